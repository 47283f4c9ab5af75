#pragma once
// An interpreter at a screen: a headless front end gives it keys from a script and shows
// what display memory holds, as a person at a terminal would see it.

#include "core/interpreter.h"
#include "platform/headless_frontend.h"
#include "support/fake_host.h"

#include <memory>
#include <string>

namespace dravelin::testing {

struct ScreenFixture {
    ScreenFixture();

    // Type `keys` and read one line with the editor; returns line_buffer.
    std::string read_line(const std::string& keys, LineMode mode = LineMode::Direct);

    // Run a whole session (banner, direct mode) on the key script until the keys run out.
    void run_session(const std::string& keys);

    // Row `row` of the active page as characters (trailing blanks removed).
    std::string row(int row) const;

    // Send text through the console output, as PRINT would.
    void print(const std::string& text);

    // Execute one direct-mode line; returns the code of the error it raised, or 0.
    int execute(const std::string& line);

    // Evaluate a string expression; returns its characters.
    std::string eval_string(const std::string& expression);

    // Evaluate a numeric expression as an integer.
    int eval_int(const std::string& expression);

    FakeHost host;
    HeadlessFrontEnd front;
    std::unique_ptr<Interpreter> in;
};

} // namespace dravelin::testing
