#include "core/interpreter.h"

#include "console/console_devices.h"
#include "core/compiled_statements.h"
#include "core/errors.h"
#include "events/event_traps.h"
#include "machine/machine.h"
#include "io/printer_device.h"
#include "io/serial_device.h"
#include "values/compiled_strings.h"
#include "values/memory_access.h"
#include "values/numeric_functions.h"

namespace dravelin {

Interpreter::Interpreter(Host& host_, const StartupOptions& options_)
    : host(host_), options(options_), slow_flags(host_.slow_flags())
{
    // (A Ctrl-C pressed before the interpreter was made is kept, as it always was.)
    slow_flags->clear(SlowFlags::Event | SlowFlags::loop_must_see);
    console.raw_output = options.raw_output;
    caches.enabled = !options.no_caches;
    values.compact_every_allocation = options.debug_compact_strings;
    numeric.reporter = &numeric_reporter;
    machine_clock_start(*this);
    machine_init(*this);  // the BIOS data area first: the drivers keep it from here on
    console_init(*this);
    random_init(*this);
    event_sources_init(*this);
    game_port_init(*this);
    adapter_ports_init(*this);
    printer_init(*this);
    serial_init(*this);
    sound_init(*this);
}

Interpreter::~Interpreter() = default;

bool ConsoleNumericReporter::trap_active() const
{
    return !hold_traps && in_.error_trap_target != 0;
}

// The message goes to the console whatever channel is current, and ends its line.
void ConsoleNumericReporter::show_message(ErrorCode code)
{
    for (char c : message_for(static_cast<uint8_t>(code)))
        console_output(in_, static_cast<uint8_t>(c));
    console_output(in_, '\r');
}

std::unique_ptr<Interpreter> make_interpreter(Host& host, const StartupOptions& options)
{
    return std::make_unique<Interpreter>(host, options);
}

} // namespace dravelin
