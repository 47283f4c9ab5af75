#pragma once
// Helpers to make an interpreter with its data area laid out, and to tokenize and store
// lines directly.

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

    // Run the interpreter on `input` as a whole session and return standard output.
    static std::string session(const std::string& input, const std::string& switches = {});
};

} // namespace dravelin::testing
