// The command-string scanner of DRAW and PLAY: commands, numbers, "=" references by name and
// by VARPTR$, X sub-strings and their nesting, and the errors of each.

#include "core/data_area.h"
#include "core/errors.h"
#include "core/tokenizer.h"
#include "io/channels.h"
#include "support/screen_fixture.h"
#include "values/command_string.h"

#include <gtest/gtest.h>

#include <cstring>

namespace dravelin::testing {
namespace {

// Run the string expression through the scanner with a small table: the commands U, R and
// M take a number (shown as "-" when absent); every other command is shown as it comes.
// Returns the trace, or "error N".
std::string scan(ScreenFixture& s, const std::string& expression)
{
    Interpreter& in = *s.in;
    std::memset(&in.data.bytes[line_buffer_address], 0, line_buffer_size);
    std::memcpy(&in.data.bytes[line_buffer_address], expression.data(), expression.size());
    tokenize_line(in, line_buffer_address);
    in.text_pointer = token_buffer_address;
    in.on_constant = false;
    uint16_t stack = in.data.stack_pointer;
    std::string trace;
    try {
        CommandString commands(in);
        for (int c = commands.next_command(); c >= 0; c = commands.next_command()) {
            if (!trace.empty())
                trace += ' ';
            trace += static_cast<char>(c);
            if (c == 'U' || c == 'R' || c == 'M') {
                std::optional<int16_t> n = commands.number();
                trace += n ? std::to_string(*n) : "-";
            }
        }
    } catch (const BasicError& e) {
        end_file_statement(in);
        in.data.stack_pointer = stack;
        return "error " + std::to_string(static_cast<int>(e.code));
    }
    EXPECT_EQ(in.data.stack_pointer, stack) << "the sub-string levels gave their stack back";
    return trace;
}

TEST(CommandString, CommandsNumbersAndReferences)
{
    ScreenFixture s;
    ASSERT_EQ(s.execute("A=3.6:A%=-2:DIM B(3):B(2)=9:S$=\"U2 r\":T$=\"XS$;M1\""), 0);
    struct Case {
        const char* expression;
        const char* trace;
    };
    const Case cases[] = {
        {"\"u10 r 5\"", "U10 R5"},
        {"\"U;R\"", "U0 R-"},            // no digits is 0; a letter after a command: absent
        {"\"UR\"", "U- R-"},
        {"\"U\"", "U-"},
        {"\"U-5R+7\"", "U-5 R7"},
        {"\"U1 0\"", "U10"},             // blanks are skipped inside numbers too
        {"\"U65537\"", "U1"},            // digits are taken modulo 65536
        {"\"U40000\"", "U-25536"},
        {"\"U123456\"", "error 5"},      // a sixth digit
        {"\"U=A;\"", "U4"},
        {"\"U=a;R\"", "U4 R-"},
        {"\"U=B(2);\"", "U9"},
        {"\"U=-\"", "error 5"},          // a reference must start with a letter
        {"\"U=A\"", "error 5"},          // a name needs its ";"
        {"\"U=S$;\"", "error 13"},
        {"\"U-=A;\"", "U-4"},
        {"\"U=\"+VARPTR$(A%)+\"R\"", "U-2 R-"},
        {"\"U=\"+VARPTR$(A)", "U4"},
        {"\"U=\"+CHR$(1)+\"AB\"", "error 5"},   // not a type byte VARPTR$ makes
        {"\"XS$;R1\"", "U2 R- R1"},
        {"\"XT$;\"", "U2 R- M1"},        // nested sub-strings resume in order
        {"\"X\"+VARPTR$(S$)+\"Q\"", "U2 R- Q"},
        {"\"X\"+VARPTR$(A%)", "error 13"},
        {"\"XS$\"", "error 5"},
        {"\"XA;\"", "error 13"},
        {"\"\"", ""},
        {"\",\"", ","},                  // the caller's table refuses what it does not know
        {"42", "error 13"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(scan(s, c.expression), c.trace);
    }
}

TEST(CommandString, ASubStringThatRunsItselfRunsOutOfStack)
{
    ScreenFixture s;
    ASSERT_EQ(s.execute("R$=\"U1XR$;\""), 0);
    EXPECT_EQ(scan(s, "R$"), "error 7");
}

} // namespace
} // namespace dravelin::testing
