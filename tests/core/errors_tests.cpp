/*
 * Runs whole typed sessions through start on a fake host and compares everything shown after the
 * banner, then checks the message texts by code. The host claims to be a terminal, so the
 * interpreter returns to its prompt after an error and the session can go on to CONT and SYSTEM.
 */
#include "core/errors.h"
#include "core/startup.h"
#include "support/fake_host.h"

#include <gtest/gtest.h>

#include <string>

namespace dravelin {
namespace {

using testing::FakeHost;

// A session typed at the keyboard (standard input a terminal): errors do not end it.
std::string keyboard_session(const std::string& input)
{
    FakeHost host(input);
    host.stdin_terminal = true;
    auto in = make_interpreter(host);
    start(*in, {});
    // Everything after the banner.
    size_t ok = host.output.find(" Bytes free\n");
    // The 12 is the length of " Bytes free\n". Without a banner the whole output is returned, so a
    // failed comparison shows what was printed instead.
    return ok == std::string::npos ? host.output : host.output.substr(ok + 12);
}

TEST(Errors, AtTheKeyboardAnErrorNamesItsLineAndCanBeContinued)
{
    std::string out = keyboard_session("10 A=A+1\n"
                                       "20 IF A<2 THEN ERROR 5\n"
                                       "30 PRINT \"after\";A\n"
                                       "RUN\n"
                                       "A=5\n"
                                       "CONT\n"
                                       "SYSTEM\n");
    EXPECT_EQ(out, "Ok\n"
                   "10 A=A+1\n"
                   "20 IF A<2 THEN ERROR 5\n"
                   "30 PRINT \"after\";A\n"
                   "RUN\n"
                   "Illegal function call in 20\n"
                   "Ok\n"
                   "A=5\n"
                   "Ok\n"
                   "CONT\n"
                   "after 5 \n"
                   "Ok\n"
                   "SYSTEM\n");
}

TEST(Errors, AtTheKeyboardStopAndBreakNameTheLine)
{
    std::string out = keyboard_session("10 STOP\n20 PRINT \"on\"\nRUN\nCONT\nSYSTEM\n");
    EXPECT_EQ(out, "Ok\n10 STOP\n20 PRINT \"on\"\nRUN\nBreak in 10\nOk\nCONT\non\nOk\nSYSTEM\n");
}

TEST(Errors, MessagesByCode)
{
    // Codes from gaps between the named messages, and up to the largest byte value, must give the
    // fallback text.
    const struct {
        int code;
        const char* message;
    } cases[] = {{1, "NEXT without FOR"},     {14, "Out of string space"},
                 {15, "String too long"},     {26, "FOR Without NEXT"},
                 {28, "Unprintable error"},   {40, "Unprintable error"},
                 {50, "FIELD overflow"},      {56, "Unprintable error"},
                 {77, "Deadlock"},            {88, "Unprintable error"},
                 {200, "Unprintable error"},  {255, "Unprintable error"}};
    for (const auto& c : cases) {
        // The code is kept as an int so that the trace prints a number; a uint8_t would print as a
        // character.
        SCOPED_TRACE(c.code);
        EXPECT_EQ(message_for(static_cast<uint8_t>(c.code)), c.message);
    }
}

} // namespace
} // namespace dravelin
