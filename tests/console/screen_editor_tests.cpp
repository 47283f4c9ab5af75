// The screen editor at a scripted keyboard: logical lines, the editing keys, insert mode,
// console output and the lines read back when Enter is pressed.

#include "console/console_devices.h"
#include "console/screen_editor.h"
#include "core/program_store.h"
#include "graphics/screen_driver.h"
#include "support/screen_fixture.h"

#include <gtest/gtest.h>

namespace dravelin::testing {
namespace {

struct LineCase {
    const char* name;
    std::string keys;
    std::string expected;
};

TEST(ScreenEditor, EditingKeysChangeTheLineReadBack)
{
    const std::string hundred(100, 'A');
    const LineCase cases[] = {
        {"100 characters make one logical line", hundred + "{Enter}", hundred},
        {"Enter on the first row of it", hundred + "{Up}{Enter}", hundred},
        {"direct mode drops trailing blanks", "10 PRINT   {Enter}", "10 PRINT"},
        {"insert mode", "ABCD{Left}{Left}{Ins}XY{Enter}", "ABXYCD"},
        {"overwrite", "ABCD{Left}{Left}XY{Enter}", "ABXY"},
        {"any key but Ins leaves insert", "ABCD{Left}{Ins}X{Left}{Right}Y{Enter}", "ABCXY"},
        {"Del", "ABCD{Home}{Del}{Enter}", "BCD"},
        {"Backspace", "ABCD{Bksp}{Bksp}{Enter}", "AB"},
        {"Backspace from beyond the text", "AB{Right}{Right}{Right}{Bksp}{Enter}", "A"},
        {"Esc erases the line", "ABCD{Esc}XY{Enter}", "XY"},
        {"Ctrl-End erases to the end", "ABCDEF{Left}{Left}{Left}{Ctrl-End}{Enter}", "ABC"},
        {"Ctrl-E is erase as well", "ABCDEF{Left}{Left}{Ctrl-E}{Enter}", "ABCD"},
        {"End goes past the text", "ABCD{Home}{End}X{Enter}", "ABCDX"},
        {"Ctrl-Left to the previous word", "AB CD EF{Ctrl-Left}{Ctrl-Left}X{Enter}", "AB XD EF"},
        {"Ctrl-Right to the next word", "AB CD EF{Home}{Ctrl-Right}X{Enter}", "AB XD EF"},
        {"a data control character is text", "A{Ctrl-A}B{Enter}", "A\x01" "B"},
        {"Tab moves without changing the text", "A{Tab}B{Enter}", "A       B"},
        {"Tab in insert mode writes blanks", "AB{Home}{Ins}{Tab}{Enter}", "        AB"},
        {"a line feed in insert mode splits the line", "AB{Left}{Ins}{Ctrl-J}{Enter}", "A\nB"},
        {"Enter on the second row of a split line", "AB{Left}{Ins}{Ctrl-J}{Up}{Enter}", "A\nB"},
        {"Right past the edge continues on the next row",
         std::string(79, 'x') + "{Home}{End}YZ{Enter}",
         std::string(79, 'x') + "YZ"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenFixture s;
        EXPECT_EQ(s.read_line(c.keys), c.expected);
    }
}

TEST(ScreenEditor, EscOnTheMiddleRowOfThreeRemovesTheOthers)
{
    ScreenFixture s;
    s.print(std::string(200, 'A'));
    s.print("\r");
    s.print("BELOW\r");
    // Rows 1..3 hold the long line, row 4 "BELOW"; go back onto row 2.
    std::string line = s.read_line("{Up}{Up}{Up}{Esc}X{Enter}");
    EXPECT_EQ(line, "X");
    EXPECT_EQ(s.row(1), "X");
    EXPECT_EQ(s.row(2), "BELOW");
}

TEST(ScreenEditor, TypingPastTheBottomRowScrollsTheWindow)
{
    ScreenFixture s;
    s.print("TOP\r");
    editor_move_cursor(*s.in, 24, 1);
    std::string line = s.read_line(std::string(80, 'B') + "C{Enter}");
    EXPECT_EQ(line, std::string(80, 'B') + "C");
    // The line scrolled the window once and Enter's new line once more: "TOP" is gone.
    EXPECT_EQ(s.row(1), "");
    EXPECT_EQ(s.row(22), std::string(80, 'B'));
    EXPECT_EQ(s.row(23), "C");
    EXPECT_EQ(s.row(24), "");
    EXPECT_EQ(s.row(25).substr(0, 5), "1LIST");  // the key line stays
}

TEST(ScreenEditor, InsertIntoAFullRowOpensARowBelow)
{
    ScreenFixture s;
    s.print(std::string(80, 'A'));
    s.print("NEXT\r");  // the cursor waited past column 80, so this starts row 2
    ASSERT_EQ(s.row(2), "NEXT");
    // The 80 A's and "NEXT" are one logical line; make a new one-row line on row 1.
    s.in->editor.rows[1].end = RowEnd::End;
    std::string line = s.read_line("{Up}{Up}{Home}{Ins}Z{Enter}");
    EXPECT_EQ(line, "Z" + std::string(80, 'A'));
    EXPECT_EQ(s.row(2), "A");
    EXPECT_EQ(s.row(3), "NEXT");  // moved down to make room
}

TEST(ScreenEditor, ProgramInputTakesOnlyTheTypedArea)
{
    ScreenFixture s;
    s.print("NAME");
    // Backspace at the first cell of the input does nothing.
    EXPECT_EQ(s.read_line("{Bksp}JO  {Enter}", LineMode::PromptInput), "JO  ");
    EXPECT_EQ(s.row(1), "NAME? JO");
    // Moving left into the prompt makes the prompt part of the input.
    s.print("AGE");
    EXPECT_EQ(s.read_line("4{Left}{Left}{Left}{Enter}", LineMode::PromptInput), "? 4");
}

TEST(ScreenEditor, OutputControlCodes)
{
    struct Case {
        const char* name;
        std::string text;
        std::string row1, row2;
        int cursor_column;
    };
    const Case cases[] = {
        {"CR then LF is one line break", "A\r\nB", "A", "B", 2},
        {"CHR$(8) shows as a glyph", "AB\x08", "AB\x08", "", 4},
        {"CHR$(29) moves left", "AB\x1D" "C", "AC", "", 3},
        {"CHR$(28) moves right", "A\x1C" "B", "A B", "", 4},
        {"CHR$(11) goes home", "AB\x0B" "C", "CB", "", 2},
        {"CHR$(12) clears the window", "AB\r\x0C" "C", "C", "", 2},
        {"CHR$(27) shows as a glyph", "A\x1B", "A\x1B", "", 3},
        {"CHR$(9) moves to the next tab column", "A\tB", "A       B", "", 10},
        {"a full row then CR gives one break", std::string(80, 'x') + "\rY",
         std::string(80, 'x'), "Y", 2},
        {"CHR$(255) shows as a blank", "A\xFF" "B", "A B", "", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenFixture s;
        s.print(c.text);
        EXPECT_EQ(s.row(1), c.row1);
        EXPECT_EQ(s.row(2), c.row2);
        EXPECT_EQ(s.in->editor.cursor_column, c.cursor_column);
    }
}

TEST(ScreenEditor, PosAndCsrlinFollowTheCursor)
{
    ScreenFixture s;
    s.print(std::string(80, 'x'));
    EXPECT_EQ(editor_pos(*s.in), 1);       // a pending wrap counts as column 1
    EXPECT_EQ(editor_csrlin(*s.in), 2);    // and as the next row
    s.print("AB");
    EXPECT_EQ(editor_pos(*s.in), 3);
    EXPECT_EQ(editor_csrlin(*s.in), 2);
}

TEST(ScreenEditor, TheWindowAndTheKeyLine)
{
    ScreenFixture s;
    EXPECT_FALSE(editor_set_window(*s.in, 1, 25));  // row 25 holds the key line
    EXPECT_FALSE(editor_set_window(*s.in, 5, 4));
    EXPECT_FALSE(editor_set_window(*s.in, 0, 10));
    EXPECT_TRUE(editor_set_window(*s.in, 5, 10));
    EXPECT_EQ(s.in->editor.cursor_row, 5);
    EXPECT_TRUE(editor_set_window(*s.in, 1, 24));
    key_line_off(*s.in);
    EXPECT_EQ(s.row(25), "");
    EXPECT_TRUE(editor_set_window(*s.in, 1, 25));
    EXPECT_FALSE(key_line_on(*s.in));  // the window reaches the last row
    EXPECT_TRUE(editor_set_window(*s.in, 1, 24));
    EXPECT_TRUE(key_line_on(*s.in));
    EXPECT_EQ(s.row(25).substr(0, 5), "1LIST");
}

TEST(ScreenEditor, EditEntryPutsTheCursorOnTheChosenCharacter)
{
    ScreenFixture s;
    s.print("Ok\r");
    const std::string text = "10 PRINT X";
    editor_show_line_for_edit(*s.in, reinterpret_cast<const uint8_t*>(text.data()),
                              static_cast<int>(text.size()), 9);
    EXPECT_EQ(s.row(2), "10 PRINT X");
    EXPECT_EQ(s.read_line("Y{Enter}"), "10 PRINT Y");
    // Without a position the cursor starts at the line's start.
    editor_show_line_for_edit(*s.in, reinterpret_cast<const uint8_t*>(text.data()),
                              static_cast<int>(text.size()), -1);
    EXPECT_EQ(s.read_line("2{Enter}"), "20 PRINT X");
}

TEST(ScreenEditor, ChangingAShownLineStoresTheChangedLine)
{
    ScreenFixture s;
    // Enter a line, go back up onto it, change one character and press Enter.
    s.run_session("10 REM HELLO{Enter}{Up}{Right}{Right}{Right}{Right}{Right}{Right}{Right}J{Enter}");
    LineSearch line = find_line(*s.in, 10);
    ASSERT_TRUE(line.found);
    std::string stored(reinterpret_cast<const char*>(&s.in->data.bytes[line.position + 4]));
    EXPECT_EQ(stored, "\x8F JELLO");
    EXPECT_NE(s.front.text().find("Ok\n10 REM JELLO\n"), std::string::npos) << s.front.text();
}

} // namespace
} // namespace dravelin::testing
