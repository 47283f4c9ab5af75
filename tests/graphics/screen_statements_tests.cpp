// The screen statements and functions as a program uses them: argument lists and their
// errors, LOCATE and the function-key line, CLS n, VIEW PRINT, WIDTH, pages, PALETTE and
// LCOPY, and the SCREEN and CSRLIN functions.

#include "core/error_codes.h"
#include "events/event_traps.h"
#include "graphics/screen_driver.h"
#include "io/printer_device.h"
#include "support/screen_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace dravelin::testing {
namespace {

constexpr int ok = 0;
constexpr int illegal = static_cast<int>(ErrorCode::IllegalFunctionCall);
constexpr int syntax = static_cast<int>(ErrorCode::SyntaxError);
constexpr int mismatch = static_cast<int>(ErrorCode::TypeMismatch);

// Each case runs its lines in a fresh interpreter; the last line's error is checked.
struct ErrorCase {
    std::vector<const char*> lines;
    int error;
};

void check_errors(const std::vector<ErrorCase>& cases)
{
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.lines.back());
        ScreenFixture s;
        for (size_t i = 0; i + 1 < c.lines.size(); ++i)
            ASSERT_EQ(s.execute(c.lines[i]), ok) << c.lines[i];
        EXPECT_EQ(s.execute(c.lines.back()), c.error);
    }
}

TEST(ScreenStatements, ArgumentErrors)
{
    check_errors({
        {{"SCREEN 0,1,4"}, illegal},         // page 4 is beyond 80 columns
        {{"SCREEN 0,1,3"}, ok},
        {{"SCREEN"}, illegal},
        {{"SCREEN 0,0,0,0,0"}, illegal},
        {{"SCREEN 256"}, illegal},
        {{"SCREEN 1,"}, ok},
        {{"SCREEN 0 X"}, syntax},
        {{"COLOR 32"}, illegal},
        {{"COLOR"}, illegal},
        {{"COLOR ,,15"}, ok},
        {{"SCREEN 2", "COLOR 1"}, illegal},
        {{"SCREEN 1", "COLOR 1,0,0,0"}, ok},
        {{"SCREEN 1", "COLOR 1,0,0,0,0"}, illegal},
        {{"CLS 3"}, illegal},
        {{"CLS -1"}, illegal},
        {{"CLS 0"}, ok},
        {{"PCOPY 0,4"}, illegal},
        {{"PCOPY 0"}, syntax},
        {{"SCREEN 1", "PCOPY 0,1"}, illegal},
        {{"WIDTH 40", "PCOPY 0,7"}, ok},
        {{"WIDTH 60"}, illegal},
        {{"WIDTH 80,26"}, illegal},
        {{"WIDTH 80,25"}, ok},
        {{"WIDTH -1"}, illegal},
        {{"WIDTH #0,20"}, static_cast<int>(ErrorCode::BadFileNumber)},
        {{"WIDTH \"A:X\",20"}, static_cast<int>(ErrorCode::BadFileName)},
        {{"WIDTH \"SCRN:\",50"}, illegal},
        {{"PALETTE"}, illegal},
        {{"PALETTE 1,2"}, illegal},
        {{"PALETTE 16,2"}, illegal},
        {{"PALETTE 1,\"A\""}, mismatch},
        {{"PALETTE 1"}, syntax},
        {{"DIM A%(15)", "PALETTE USING A%(0)"}, illegal},
        {{"DIM A(15)", "PALETTE USING A(0)"}, mismatch},
        {{"LCOPY 3"}, illegal},
        {{"VIEW PRINT 0 TO 5"}, illegal},
        {{"VIEW PRINT 5 TO 4"}, illegal},
        {{"VIEW PRINT 1 TO 25"}, illegal},   // row 25 holds the function-key line
        {{"KEY OFF", "VIEW PRINT 1 TO 25"}, ok},
        {{"KEY OFF", "VIEW PRINT 1 TO 25", "KEY ON"}, illegal},
        {{"VIEW PRINT 5"}, syntax},
        {{"VIEW (1,1)-(5,5)"}, illegal},     // the graphics viewport needs a graphics mode
    });
}

TEST(ScreenStatements, LocateChecksRowColumnAndCursor)
{
    check_errors({
        {{"LOCATE 25,1"}, illegal},  // the function keys are displayed
        {{"KEY OFF", "LOCATE 25,1"}, ok},
        {{"KEY OFF", "VIEW PRINT 2 TO 20", "LOCATE 25,1"}, illegal},
        {{"VIEW PRINT 2 TO 20", "LOCATE 21"}, illegal},
        {{"VIEW PRINT 2 TO 20", "LOCATE 1"}, illegal},
        {{"VIEW PRINT 2 TO 20", "LOCATE 20,80"}, ok},
        {{"LOCATE 0"}, illegal},
        {{"LOCATE 1,0"}, illegal},
        {{"LOCATE 1,81"}, illegal},
        {{"WIDTH 40", "LOCATE 1,41"}, illegal},
        {{"LOCATE ,,1,0,32"}, illegal},
        {{"LOCATE ,,1,0,31"}, ok},
        {{"LOCATE"}, ok},
        {{"LOCATE 1,1,1,1,1,1"}, illegal},
    });
}

// Each direct line ends with "Ok", which moves the cursor: what a test reads of the cursor
// is taken into variables on the same line.
TEST(ScreenStatements, LocateMovesTheCursorAndSetsItsShape)
{
    ScreenFixture s;
    ASSERT_EQ(s.execute("LOCATE 10,20:R=CSRLIN:C=POS(0)"), ok);
    EXPECT_EQ(s.eval_int("R"), 10);
    EXPECT_EQ(s.eval_int("C"), 20);
    ASSERT_EQ(s.execute("LOCATE 10,20:LOCATE ,5:PRINT \"AB\";:C=POS(7):R=CSRLIN"), ok);
    EXPECT_EQ(s.row(10), "    AB");
    EXPECT_EQ(s.eval_int("C"), 7);
    EXPECT_EQ(s.eval_int("R"), 10);
    ASSERT_EQ(s.execute("LOCATE ,,1,0,7"), ok);  // a full-height cursor
    EXPECT_TRUE(s.in->screen.cursor_visible);
    EXPECT_EQ(s.in->screen.cursor_start, 0);
    EXPECT_EQ(s.in->screen.cursor_stop, 7);
    ASSERT_EQ(s.execute("LOCATE ,,0"), ok);
    EXPECT_FALSE(s.in->screen.cursor_visible);
    // A failed LOCATE changes nothing, not even the parts that were valid.
    int row = s.in->editor.cursor_row;
    int column = s.in->editor.cursor_column;
    EXPECT_EQ(s.execute("LOCATE 3,3,1,40"), illegal);
    EXPECT_TRUE(s.in->screen.cursor_hidden);
    EXPECT_EQ(s.in->editor.cursor_row, row);
    EXPECT_EQ(s.in->editor.cursor_column, column);
}

TEST(ScreenStatements, RowTwentyFiveAfterKeyOff)
{
    ScreenFixture s;
    ASSERT_EQ(s.execute("KEY OFF:LOCATE 25,1:PRINT \"BOTTOM\";:R=CSRLIN:C=SCREEN(25,1)"), ok);
    EXPECT_EQ(s.row(25), "BOTTOM");
    EXPECT_EQ(s.eval_int("R"), 25);
    EXPECT_EQ(s.eval_int("C"), 'B');
    // KEY ON draws over it again; row 25 can no longer be read.
    ASSERT_EQ(s.execute("KEY ON"), ok);
    EXPECT_EQ(s.row(25).substr(0, 8), "1LIST   ");
    EXPECT_EQ(s.execute("PRINT SCREEN(25,1)"), illegal);
}

TEST(ScreenStatements, ScreenFunctionReadsCharactersAndAttributes)
{
    ScreenFixture s;
    ASSERT_EQ(s.execute("CLS:A=SCREEN(1,1):B=SCREEN(1,1,1)"), ok);
    EXPECT_EQ(s.eval_int("A"), 32);
    EXPECT_EQ(s.eval_int("B"), 7);
    ASSERT_EQ(s.execute("LOCATE 3,10:COLOR 20,1:PRINT \"Z\";:COLOR 1,9:PRINT \"Y\";:COLOR 7,0"), ok);
    EXPECT_EQ(s.eval_int("SCREEN(3,10)"), 'Z');
    EXPECT_EQ(s.eval_int("SCREEN(3,10,1)"), 148);  // blinking 4 on 1
    EXPECT_EQ(s.eval_int("SCREEN(3,10,0)"), 'Z');
    EXPECT_EQ(s.eval_int("SCREEN(3,11,1)"), 0x11);  // background 9 is kept as 1
    EXPECT_EQ(s.eval_int("SCREEN(3,12,2)"), 7);
    check_errors({{{"PRINT SCREEN(0,1)"}, illegal},
                  {{"PRINT SCREEN(1,81)"}, illegal},
                  {{"PRINT SCREEN(1)"}, syntax},
                  {{"VIEW PRINT 3 TO 5", "PRINT SCREEN(2,1)"}, illegal}});
}

TEST(ScreenStatements, PagesAreWrittenShownAndCopied)
{
    ScreenFixture s;
    ASSERT_EQ(s.execute("SCREEN 0,0,1,0:LOCATE 1,1:PRINT \"ON PAGE 1\";"), ok);
    EXPECT_EQ(s.row(1), "ON PAGE 1");  // the row of the page being written
    screen_present(*s.in, true);
    EXPECT_EQ(s.front.row_text(1).substr(0, 9), std::string(9, ' '));  // page 0 is shown
    ASSERT_EQ(s.execute("PCOPY 1,2"), ok);
    ASSERT_EQ(s.execute("SCREEN 0,0,2,2"), ok);
    EXPECT_EQ(s.eval_int("SCREEN(1,4)"), 'P');
    ASSERT_EQ(s.execute("SCREEN 0,0,1"), ok);  // no vpage: the active page is shown
    screen_present(*s.in, true);
    EXPECT_EQ(s.front.row_text(1).substr(0, 9), "ON PAGE 1");
    EXPECT_EQ(s.in->screen.visual_page, 1);
}

TEST(ScreenStatements, ClsAreas)
{
    ScreenFixture s;
    ASSERT_EQ(s.execute("KEY OFF:VIEW PRINT 1 TO 25:LOCATE 25,1:PRINT \"LAST\";"), ok);
    ASSERT_EQ(s.execute("VIEW PRINT:LOCATE 2,1:PRINT \"TWO\";:LOCATE 10,1:PRINT \"TEN\";"), ok);
    // CLS alone clears the window and leaves the cursor at its top.
    ASSERT_EQ(s.execute("VIEW PRINT 10 TO 12:CLS:R=CSRLIN:VIEW PRINT"), ok);
    EXPECT_EQ(s.row(2), "TWO");
    EXPECT_EQ(s.row(10), "");
    EXPECT_EQ(s.row(25), "");  // with the key line off, CLS blanks row 25 outside the window
    EXPECT_EQ(s.eval_int("R"), 10);
    ASSERT_EQ(s.execute("LOCATE 2,1:PRINT \"TWO\";:CLS 1"), ok);  // no graphics viewport
    EXPECT_EQ(s.row(2), "TWO");
    ASSERT_EQ(s.execute("CLS 0"), ok);  // the whole screen, row 25 too
    EXPECT_EQ(s.row(2), "");
    EXPECT_EQ(s.row(25), "");
}

TEST(ScreenStatements, WidthChangesTheScreenAndTheConsole)
{
    ScreenFixture s;
    ASSERT_EQ(s.execute("WIDTH 40"), ok);
    EXPECT_EQ(s.in->screen.columns, 40);
    EXPECT_EQ(s.in->screen.adapter_mode, 1);
    EXPECT_EQ(s.row(25), "1LIST   2RUN\x1B   3LOAD\"  4SAVE\"  5CONT\x1B");
    // PRINT's zones follow the console width: in 40 columns the last zone starts at 14.
    ASSERT_EQ(s.execute("CLS:PRINT \"A\",\"B\",\"C\""), ok);
    EXPECT_EQ(s.row(1), "A             B");
    EXPECT_EQ(s.row(2), "C");
    ASSERT_EQ(s.execute("SCREEN 2:WIDTH 40"), ok);
    EXPECT_EQ(s.in->screen.mode, 1);
    ASSERT_EQ(s.execute("WIDTH 80"), ok);
    EXPECT_EQ(s.in->screen.mode, 2);
    ASSERT_EQ(s.execute("WIDTH \"SCRN:\",40"), ok);
    EXPECT_EQ(s.in->screen.mode, 1);
    // 255 only makes later SCRN: files unlimited.
    ASSERT_EQ(s.execute("WIDTH \"scrn:\",255"), ok);
    EXPECT_EQ(s.in->screen.columns, 40);
    ASSERT_EQ(s.execute("WIDTH LPRINT 0"), ok);
    EXPECT_EQ(printer_width(*s.in, 0), 1);
}

TEST(ScreenStatements, LcopySendsTheTextPageToThePrinter)
{
    ScreenFixture s;
    ASSERT_EQ(s.execute("CLS:PRINT \"HELLO\":PRINT \"  WORLD\":LCOPY"), ok);
    std::string expected = "HELLO\r\n  WORLD\r\n";
    for (int row = 3; row <= 24; ++row)
        expected += "\r\n";
    expected += "1LIST   2RUN    3LOAD\"  4SAVE\"  5CONT   6,\"LPT1 7TRON   8TROFF  9KEY    10SCREE\r\n";
    EXPECT_EQ(s.host.printers[0].output, expected);
    EXPECT_EQ(s.execute("LCOPY 2"), ok);
    EXPECT_EQ(s.execute("LCOPY 3"), illegal);
}

TEST(ScreenStatements, KeyStatementSetsSoftAndTrapKeys)
{
    ScreenFixture s;
    ASSERT_EQ(s.execute("KEY 1,\"HELLO WORLD 12345\""), ok);
    EXPECT_EQ(soft_key_text(*s.in, 1), "HELLO WORLD 123");
    EXPECT_EQ(s.row(25).substr(0, 8), "1HELLO  ");  // redrawn at once
    ASSERT_EQ(s.execute("KEY 10,\"AB\"+\"CDEFGH\""), ok);
    EXPECT_EQ(s.row(25).substr(72), "10ABCDE");
    ASSERT_EQ(s.execute("KEY 15,\"  \""), ok);
    EXPECT_EQ(s.in->keyboard.traps[16].scan, ' ');
    EXPECT_NE(s.in->keyboard.traps[16].state & TrapState::Defined, 0);
    // KEY(n): the event entry always; the keyboard's interception only while a program runs.
    ASSERT_EQ(s.execute("KEY(1) ON"), ok);
    EXPECT_NE(event_state(*s.in, first_key_event), 0);
    EXPECT_EQ(s.in->keyboard.traps[2].state & TrapState::Enabled, 0);
    ScreenFixture program;
    program.run_session("10 KEY(2) ON{Enter}RUN{Enter}");
    EXPECT_NE(program.in->keyboard.traps[3].state & TrapState::Enabled, 0);
    EXPECT_EQ(program.in->keyboard.traps[2].state & TrapState::Enabled, 0);
    check_errors({
        {{"KEY 15,\"A\""}, illegal},
        {{"KEY 11,\"X\""}, illegal},
        {{"KEY 0,\"X\""}, illegal},
        {{"KEY 21,\"XY\""}, illegal},
        {{"KEY 256,\"X\""}, illegal},
        {{"KEY 1,2"}, mismatch},
        {{"KEY 1"}, syntax},
        {{"KEY(21) ON"}, illegal},
        {{"KEY(1) GO"}, syntax},
        {{"KEY(0) STOP"}, ok},
        {{"KEY OFF 1"}, syntax},
    });
}

} // namespace
} // namespace dravelin::testing
