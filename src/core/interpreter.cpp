#include "core/interpreter.h"

namespace dravelin {

Interpreter::Interpreter(Host& host_, const StartupOptions& options_)
    : host(host_), options(options_), interrupt_flag(host_.interrupt_flag())
{
    console.raw_output = options.raw_output;
}

std::unique_ptr<Interpreter> make_interpreter(Host& host, const StartupOptions& options)
{
    return std::make_unique<Interpreter>(host, options);
}

} // namespace dravelin
