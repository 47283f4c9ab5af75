// The console devices as the channel layer will call them (KYBD: input with its EOF, LOC
// and LOF, SCRN: output with its widths, CONS: output), INKEY$ and INPUT$ from BASIC,
// POS and LPOS, and the tab that CHR$ made.

#include "console/console_devices.h"
#include "console/screen_editor.h"
#include "core/error_codes.h"
#include "support/interpreter_fixture.h"
#include "support/screen_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace dravelin::testing {
namespace {

// The bytes of `reads` KYBD: reads, with -1 standing for the end of file.
std::vector<int> kybd_reads(ScreenFixture& s, const std::string& keys, int reads)
{
    s.front.type(keys);
    std::vector<int> bytes;
    for (int i = 0; i < reads; ++i) {
        KeyboardByte b = kybd_read_char(*s.in);
        bytes.push_back(b.end_of_file ? -1 : b.byte);
    }
    return bytes;
}

TEST(ConsoleDevices, KybdDeliversKeysInTheInternalForm)
{
    struct Case {
        const char* keys;
        std::vector<int> bytes;
    };
    const Case cases[] = {
        {"A", {'A'}},
        {"{F1}", {'L', 'I', 'S', 'T', ' '}},  // soft-key text as characters
        {"{F2}B", {'B'}},                      // an empty soft key is skipped
        {"{Up}", {255, 30}},                   // an editing code: prefix, then code
        {"{Ctrl-A}", {255, 224 + 1}},          // a data control character
        {"{Alt-Q}", {128, 'Q'}},
        {"{PgUp}X", {254, 'X'}},               // another extended key: the marker alone
        {"{Ctrl-Z}Y", {-1, 'Y'}},              // Ctrl-Z is the end of the file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        ScreenFixture s;
        s.in->current_line_number = 10;  // a running program: Alt letters are not typed out
        set_soft_key(*s.in, 2, "");
        EXPECT_EQ(kybd_reads(s, c.keys, static_cast<int>(c.bytes.size())), c.bytes);
    }
}

TEST(ConsoleDevices, KybdEofLocAndLofLeaveTheKeyUnread)
{
    ScreenFixture s;
    EXPECT_EQ(kybd_loc(*s.in), 0);
    EXPECT_EQ(kybd_lof(*s.in), 1);
    s.front.type("X{Ctrl-Z}{Up}");
    EXPECT_EQ(kybd_loc(*s.in), 1);
    EXPECT_EQ(kybd_lof(*s.in), 0);
    EXPECT_EQ(kybd_eof(*s.in), 0);
    EXPECT_EQ(kybd_reads(s, "", 1), std::vector<int>{'X'});
    EXPECT_EQ(kybd_loc(*s.in), 2);
    EXPECT_EQ(kybd_eof(*s.in), -1);
    EXPECT_EQ(kybd_reads(s, "", 2), (std::vector<int>{-1, 255}));
    // The second byte of a key waits: it counts as a key, and not as Ctrl-Z.
    EXPECT_EQ(kybd_loc(*s.in), 1);
    EXPECT_EQ(kybd_eof(*s.in), 0);
    EXPECT_EQ(kybd_reads(s, "", 1), std::vector<int>{30});
}

// Letters written to SCRN: with a file width, from column 1 of an 80-column screen (row 5,
// below the "Ok" of the CLS).
std::vector<std::string> scrn_letters(int file_width, int letters)
{
    ScreenFixture s;
    s.execute("CLS");
    editor_move_cursor(*s.in, 5, 1);
    for (int i = 0; i < letters; ++i)
        scrn_write_char(*s.in, static_cast<uint8_t>(file_width), static_cast<uint8_t>('A' + i % 26));
    return {s.row(5), s.row(6), s.row(7)};
}

TEST(ConsoleDevices, ScrnWidthRules)
{
    std::string alphabet;
    for (int i = 0; i < 100; ++i)
        alphabet += static_cast<char>('A' + i % 26);
    // Unlimited: the row fills, then every further letter overwrites column 80.
    auto unlimited = scrn_letters(255, 100);
    EXPECT_EQ(unlimited[0], alphabet.substr(0, 79) + alphabet[99]);
    EXPECT_EQ(unlimited[1], "");
    // A file width below the screen's ends the line at the file's width.
    EXPECT_EQ(scrn_letters(20, 30), (std::vector<std::string>{alphabet.substr(0, 20),
                                                              alphabet.substr(20, 10), ""}));
    // The screen's own width: the row wraps as console output does.
    EXPECT_EQ(scrn_letters(80, 90), (std::vector<std::string>{alphabet.substr(0, 80),
                                                              alphabet.substr(80, 10), ""}));
}

TEST(ConsoleDevices, ScrnWidthSetting)
{
    ScreenFixture s;
    EXPECT_EQ(scrn_open_width(*s.in), 80);
    scrn_set_width(*s.in, 255);  // later files unlimited; the screen stays
    EXPECT_EQ(scrn_open_width(*s.in), 255);
    EXPECT_EQ(s.in->screen.columns, 80);
    scrn_set_width(*s.in, 40);
    EXPECT_EQ(scrn_open_width(*s.in), 40);
    EXPECT_EQ(s.in->screen.columns, 40);
    EXPECT_THROW(scrn_set_width(*s.in, 50), BasicError);
    EXPECT_EQ(s.in->screen.columns, 40);
    EXPECT_EQ(scrn_open_width(*s.in), 40);
    s.print("ABC");
    EXPECT_EQ(scrn_column(*s.in), 3);
}

TEST(ConsoleDevices, ConsWritesStandardOutputAndNotTheScreen)
{
    TestInterpreter t;
    for (uint8_t c : std::string("A\r\nB\xFF\x82\n"))
        cons_write_char(*t.in, c);
    EXPECT_EQ(t.host.output, "A\nB\xC3\xA9\n");  // 0x82 is e-acute; 255 is not written
    EXPECT_EQ(t.in->editor.cursor_column, 1);   // the screen's cursor did not move
    TestInterpreter raw;
    raw.in->console.raw_output = true;
    for (uint8_t c : std::string("A\r\n\xFF"))
        cons_write_char(*raw.in, c);
    EXPECT_EQ(raw.host.output, "A\r\n");
}

TEST(ConsoleDevices, InkeyAndInputFromTheKeyboard)
{
    ScreenFixture s;
    s.in->current_line_number = 10;
    EXPECT_EQ(s.eval_string("INKEY$"), "");
    s.front.type("{Up}{Ctrl-B}");
    EXPECT_EQ(s.eval_string("INKEY$"), std::string("\0H", 2));
    EXPECT_EQ(s.eval_string("INKEY$"), "\x02");
    // INPUT$ waits, takes two-byte keys a byte at a time, and echoes nothing.
    s.front.type("{F10}{Up}X{Alt-Q}");
    set_soft_key(*s.in, 10, "");
    EXPECT_EQ(s.eval_string("INPUT$(3)"), std::string("\0D\0", 3));
    EXPECT_EQ(s.eval_string("INPUT$(1+1)"), std::string("H" "X"));
    EXPECT_EQ(s.eval_string("INPUT$(2)"), std::string("\0\x10", 2));
    EXPECT_EQ(s.row(1), "");
    EXPECT_EQ(s.execute("A$=INPUT$(0)"), static_cast<int>(ErrorCode::IllegalFunctionCall));
    EXPECT_EQ(s.execute("A$=INPUT$(256)"), static_cast<int>(ErrorCode::IllegalFunctionCall));
    EXPECT_EQ(s.execute("A$=INPUT$(1,#1)"), static_cast<int>(ErrorCode::BadFileMode));
    EXPECT_EQ(s.execute("A$=INPUT$(1"), static_cast<int>(ErrorCode::SyntaxError));
}

TEST(ConsoleDevices, CtrlCWhileInputWaitsIsABreak)
{
    ScreenFixture s;
    s.run_session("10 A$=INPUT$(1){Enter}RUN{Enter}{Ctrl-C}");
    EXPECT_NE(s.front.text().find("RUN\nBreak in 10\nOk"), std::string::npos) << s.front.text();
}

TEST(ConsoleDevices, PosAndLpos)
{
    ScreenFixture s;
    ASSERT_EQ(s.execute("CLS:PRINT \"ABC\";:A=POS(0):B=POS(5)"), 0);
    EXPECT_EQ(s.eval_int("A"), 4);
    EXPECT_EQ(s.eval_int("B"), 4);
    // A row written to its last column leaves the cursor waiting: POS is 1.
    ASSERT_EQ(s.execute("CLS:LOCATE 1,80:PRINT \"Z\";:A=POS(0):B=CSRLIN"), 0);
    EXPECT_EQ(s.eval_int("A"), 1);
    EXPECT_EQ(s.eval_int("B"), 2);
    EXPECT_EQ(s.eval_int("LPOS(0)"), 1);
    ASSERT_EQ(s.execute("LPRINT \"ABCDE\";"), 0);
    EXPECT_EQ(s.eval_int("LPOS(0)"), 6);
    EXPECT_EQ(s.eval_int("LPOS(3)"), 1);  // each printer has its own column
    ASSERT_EQ(s.execute("WIDTH LPRINT 5:LPRINT \"ABCDE\";"), 0);
    EXPECT_EQ(s.eval_int("LPOS(1)"), 1);  // the column equals the width
    EXPECT_EQ(s.execute("A=LPOS(4)"), static_cast<int>(ErrorCode::IllegalFunctionCall));
    EXPECT_EQ(s.execute("A=LPOS(-1)"), static_cast<int>(ErrorCode::IllegalFunctionCall));
}

TEST(ConsoleDevices, ATabMadeByChrWritesBlanks)
{
    ScreenFixture s;
    s.print("ABCDEFGHIJ");
    editor_move_cursor(*s.in, 1, 1);
    console_output(*s.in, 9);  // a tab from a literal moves over the text
    EXPECT_EQ(s.row(1), "ABCDEFGHIJ");
    EXPECT_EQ(s.in->editor.cursor_column, 9);
    editor_move_cursor(*s.in, 1, 2);
    note_chr_result(*s.in, 9);  // CHR$(9) was evaluated last
    console_output(*s.in, 9);
    EXPECT_EQ(s.row(1), "A       IJ");
    EXPECT_EQ(s.in->editor.cursor_column, 9);
    note_chr_result(*s.in, 65);
    editor_move_cursor(*s.in, 1, 1);
    console_output(*s.in, 9);
    EXPECT_EQ(s.row(1), "A       IJ");
}

} // namespace
} // namespace dravelin::testing
