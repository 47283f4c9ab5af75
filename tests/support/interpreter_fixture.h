#pragma once
// Helpers to make an interpreter with its data area laid out, and to tokenize and store
// lines directly.

#include "core/error_codes.h"
#include "core/interpreter.h"
#include "support/fake_host.h"

#include <memory>
#include <string>
#include <vector>

namespace dravelin::testing {

struct TestInterpreter {
    explicit TestInterpreter(std::string input = {}, StartupOptions options = {});

    FakeHost host;
    std::unique_ptr<Interpreter> in;

    // Put `text` into line_buffer and tokenize it; returns the text bytes produced (without
    // the three closing 0 bytes).
    std::vector<uint8_t> tokenize(const std::string& text);

    // Store a numbered line as the direct-mode loop would.
    void store_line(const std::string& line);

    // Execute one direct-mode line; returns the error it raised, or ErrorCode::None. After
    // an error the processor stack and the temporaries are cut back as the error handler
    // does.
    ErrorCode run(const std::string& line);

    // The address of a simple variable's value, found the way the evaluator finds it (0 when
    // it does not exist).
    uint16_t address_of(const std::string& name);

    // Run the interpreter on `input` as a whole session and return standard output.
    static std::string session(const std::string& input, const std::string& switches = {});
};

} // namespace dravelin::testing
