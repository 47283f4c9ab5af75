// Key trapping seen from a running program: presses reach ON KEY handlers through the
// keyboard hook, the event poll and the dispatch between statements.

#include "support/screen_fixture.h"

#include <gtest/gtest.h>

namespace dravelin::testing {
namespace {

// The screen text of a session from RUN on.
std::string after_run(ScreenFixture& s)
{
    std::string screen = s.front.text();
    size_t at = screen.find("RUN\n");
    return at == std::string::npos ? screen : screen.substr(at + 4);
}

// Line 200 waits for one ordinary key; F1 presses typed before it are trapped on the way,
// and the FOR loop after it runs enough statements for the poll between statements to have
// latched them before the subroutine returns. Each program first eats a key "x" once its
// trap is on, so that no F1 reaches the type-ahead buffer before that.
constexpr const char* wait_for_key =
    "200 K$=INKEY$: IF K$=\"\" THEN 200 ELSE FOR I=1 TO 300: NEXT: RETURN{Enter}";

TEST(KeyTrapSession, PressesDuringTheHandlerAreServedOnceRightAfterItsReturn)
{
    ScreenFixture s;
    s.run_session(std::string("10 ON KEY(1) GOSUB 100: KEY(1) ON: GOSUB 200{Enter}"
                              "20 GOSUB 200: PRINT \"MAIN\";N{Enter}"
                              "30 END{Enter}"
                              "100 N=N+1: PRINT \"H\";N: GOSUB 200: RETURN{Enter}") +
                  wait_for_key + "RUN{Enter}x{F1}a{F1}{F1}bc");
    EXPECT_EQ(after_run(s).substr(0, 18), "H 1\nH 2\nMAIN 2\nOk\n") << s.front.text();
}

TEST(KeyTrapSession, StopRemembersAPressOnServesItAndOffDiscardsIt)
{
    ScreenFixture s;
    s.run_session(std::string("10 ON KEY(1) GOSUB 100: KEY(1) ON: KEY(1) STOP: GOSUB 200{Enter}"
                              "20 GOSUB 200: PRINT \"A\";N{Enter}"
                              "30 KEY(1) ON: PRINT \"B\";N{Enter}"
                              "40 KEY(1) STOP: GOSUB 200: KEY(1) OFF: KEY(1) ON: PRINT \"C\";N{Enter}"
                              "50 END{Enter}"
                              "100 N=N+1: RETURN{Enter}") +
                  wait_for_key + "RUN{Enter}x{F1}a{F1}b");
    EXPECT_EQ(after_run(s).substr(0, 15), "A 0\nB 1\nC 1\nOk\n") << s.front.text();
}

// A trapped key that arrives while the program reads keys itself is served before the
// next statement, not some hundreds of statements later.
TEST(KeyTrapSession, APressSeenWhileReadingKeysIsServedBeforeTheNextStatement)
{
    ScreenFixture s;
    s.run_session("10 ON KEY(1) GOSUB 100: KEY(1) ON{Enter}"
                  "20 K$=INKEY$: IF K$=\"\" THEN 20{Enter}"
                  "30 PRINT \"GOT \";K$;N: END{Enter}"
                  "100 N=N+1: RETURN{Enter}"
                  "RUN{Enter}{F1}a");
    EXPECT_EQ(after_run(s).substr(0, 10), "GOT a 1\nOk") << s.front.text();
}

} // namespace
} // namespace dravelin::testing
