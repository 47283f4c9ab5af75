// STICK, STRIG, PEN and port 0x201 with a front end that reports joysticks and a pen.

#include "support/screen_fixture.h"

#include <gtest/gtest.h>

namespace dravelin::testing {
namespace {

TEST(GamePort, SticksAreMeasuredByStickZeroAndReadBackByTheOthers)
{
    ScreenFixture s;
    s.front.joysticks.sticks = 1;  // joystick A only
    s.front.joysticks.axes[0] = -32768;
    s.front.joysticks.axes[1] = 32767;
    EXPECT_EQ(s.eval_int("STICK(1)"), 0);  // nothing measured yet
    EXPECT_EQ(s.eval_int("STICK(0)"), 1);
    EXPECT_EQ(s.eval_int("STICK(1)"), 200);
    EXPECT_EQ(s.eval_int("STICK(2)"), 0);  // joystick B never times out
    s.front.joysticks.axes[1] = 0;
    EXPECT_EQ(s.eval_int("STICK(1)"), 200);  // still the last measurement
    s.eval_int("STICK(0)");
    EXPECT_EQ(s.eval_int("STICK(1)"), 100);
}

TEST(GamePort, PortBitsFollowTheButtonsAndTheOneShots)
{
    ScreenFixture s;
    s.front.joysticks.sticks = 1;
    s.front.joysticks.axes[0] = -32768;  // value 1: times out after the first read
    s.front.joysticks.axes[1] = 32767;   // value 200
    s.front.joysticks.buttons = 0b0101;  // button 1 and button 2 of A
    EXPECT_EQ(s.eval_int("INP(&H201)"), 0xCC);  // A's axes timed out, B's never do
    EXPECT_EQ(s.execute("OUT &H201, 0"), 0);
    EXPECT_EQ(s.eval_int("INP(&H201)"), 0xCF);
    EXPECT_EQ(s.eval_int("INP(&H201)"), 0xCE);
}

TEST(GamePort, EvenStrigReportsAPressOnceOddStrigWhileDown)
{
    ScreenFixture s;
    s.front.joysticks.buttons = 0b0010;  // button 1 of B
    EXPECT_EQ(s.eval_int("STRIG(3)"), -1);
    EXPECT_EQ(s.eval_int("STRIG(1)"), 0);
    EXPECT_EQ(s.eval_int("STRIG(2)"), -1);
    s.front.joysticks.buttons = 0;
    EXPECT_EQ(s.eval_int("STRIG(2)"), 0);
    EXPECT_EQ(s.eval_int("STRIG(3)"), 0);
}

TEST(GamePort, OnStrigServesAButtonHeldWhileTheTrapIsOn)
{
    ScreenFixture s;
    s.front.joysticks.buttons = 1;  // held from the start: seen again by the first tick
    s.run_session("10 ON STRIG(0) GOSUB 100: STRIG(0) ON: PRINT \"ON\";N{Enter}"
                  "20 FOR I=1 TO 30000: IF N=0 THEN NEXT{Enter}"
                  "30 PRINT \"N\";N: END{Enter}"
                  "100 N=N+1: STRIG(0) OFF: RETURN{Enter}"
                  "RUN{Enter}");
    std::string screen = s.front.text();
    EXPECT_NE(screen.find("ON 0\nN 1\n"), std::string::npos) << screen;
}

TEST(GamePort, PenRecordsTheFirstPressAndTheLatestPosition)
{
    ScreenFixture s;
    EXPECT_EQ(s.eval_int("PEN(4)"), -1);  // off
    EXPECT_EQ(s.execute("SCREEN 2: PEN ON"), 0);
    s.front.pen = PenInput{true, 0.5f, 0.25f};
    EXPECT_EQ(s.execute("PEN OFF: PEN ON"), 0);  // samples once
    s.front.pen = PenInput{true, 0.75f, 0.5f};
    s.execute("PEN OFF: PEN ON");
    struct Case { const char* expression; int value; };
    for (Case c : {Case{"PEN(3)", -1}, {"PEN(1)", 320}, {"PEN(2)", 50}, {"PEN(6)", 7}, {"PEN(7)", 41},
                   {"PEN(4)", 480}, {"PEN(5)", 100}, {"PEN(8)", 13}, {"PEN(9)", 61}})
        EXPECT_EQ(s.eval_int(c.expression), c.value) << c.expression;
}

// PEN ON switches the pen's trap on too, so in a program PEN(0) reports the press the
// poll latched, once.
TEST(GamePort, PenZeroInAProgramReportsALatchedPressOnce)
{
    ScreenFixture s;
    s.front.pen = PenInput{true, 0.1f, 0.1f};
    s.run_session("10 PEN ON: FOR I=1 TO 30000: NEXT: PRINT \"P\";PEN(0);PEN(0): END{Enter}RUN{Enter}");
    std::string screen = s.front.text();
    EXPECT_NE(screen.find("P-1  0\n"), std::string::npos) << screen;
}

} // namespace
} // namespace dravelin::testing
