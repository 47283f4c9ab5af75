// The keyboard driver: key translation, INKEY$, soft keys and the key line, Alt+letter
// keywords, key trapping and Ctrl-C while a program runs.

#include "console/console_devices.h"
#include "console/keyboard.h"
#include "platform/pc_keys.h"
#include "core/program_store.h"
#include "support/interpreter_fixture.h"
#include "support/screen_fixture.h"

#include <gtest/gtest.h>

namespace dravelin::testing {
namespace {

// INKEY$ for each key of a script, one call per result.
std::vector<std::string> inkeys(ScreenFixture& s, const std::string& keys, int calls)
{
    s.front.type(keys);
    std::vector<std::string> results;
    for (int i = 0; i < calls; ++i)
        results.push_back(inkey(*s.in));
    return results;
}

TEST(Keyboard, InkeyGivesCharactersAndExtendedCodes)
{
    struct Case {
        const char* keys;
        std::string expected;
    };
    const Case cases[] = {
        {"A", "A"},
        {"{Up}", std::string("\0H", 2)},
        {"{Home}", std::string("\0G", 2)},
        {"{Del}", std::string("\0S", 2)},
        {"{Ctrl-Home}", std::string("\0w", 2)},
        {"{Ctrl-B}", "\x02"},
        {"{Ctrl-A}", "\x01"},
        {"{Esc}", "\x1B"},
        {"{Enter}", "\r"},
        {"{Bksp}", "\x08"},
        {"{PgUp}", std::string("\0I", 2)},
        {"{Shift-F1}", std::string("\0T", 2)},
        {"{Alt-Q}", std::string("\0\x10", 2)},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        ScreenFixture s;
        s.in->current_line_number = 100;  // a running program: Alt letters are not typed out
        EXPECT_EQ(inkeys(s, c.keys, 1)[0], c.expected);
    }
}

TEST(Keyboard, SoftKeysComeOneCharacterPerCall)
{
    ScreenFixture s;
    EXPECT_EQ(inkeys(s, "{F2}", 5), (std::vector<std::string>{"R", "U", "N", "\r", ""}));
    set_soft_key(*s.in, 2, "");
    EXPECT_EQ(inkeys(s, "{F2}", 1)[0], std::string("\0<", 2));
    // An empty soft key does nothing in the editor.
    EXPECT_EQ(s.read_line("A{F2}B{Enter}"), "AB");
    EXPECT_EQ(s.read_line("{F1}.{Enter}"), "LIST .");
}

TEST(Keyboard, SoftKeysAreCutTo15Characters)
{
    ScreenFixture s;
    set_soft_key(*s.in, 1, "HELLO WORLD 12345");
    EXPECT_EQ(soft_key_text(*s.in, 1), "HELLO WORLD 123");
    draw_key_line(*s.in);
    EXPECT_EQ(s.row(25).substr(0, 8), "1HELLO  ");
}

TEST(Keyboard, DefaultKeyLine)
{
    ScreenFixture s;
    EXPECT_EQ(s.row(25), "1LIST   2RUN\x1B   3LOAD\"  4SAVE\"  5CONT\x1B  6,\"LPT1 "
                         "7TRON\x1B  8TROFF\x1B 9KEY    10SCREE");
    key_line_off(*s.in);
    EXPECT_EQ(s.row(25), "");
}

TEST(Keyboard, KeyListShowsEachSoftKey)
{
    TestInterpreter t;
    list_soft_keys(*t.in);
    EXPECT_EQ(t.host.output.substr(0, 28), "F1 LIST \nF2 RUN\xE2\x86\x90\nF3 LOAD\"\n");
}

TEST(Keyboard, AltLetterTypesAKeywordInDirectMode)
{
    const std::string expected[26] = {
        "AUTO ", "BSAVE ", "COLOR ", "DELETE ", "ELSE ", "FOR ", "GOTO ", "HEX$ ", "INPUT ",
        "J", "KEY ", "LOCATE ", "MOTOR ", "NEXT ", "OPEN ", "PRINT ", "Q", "RUN ", "SCREEN ",
        "THEN ", "USING ", "VAL ", "WIDTH ", "XOR ", "Y", "Z"};
    for (int i = 0; i < 26; ++i) {
        std::string key = std::string("{Alt-") + static_cast<char>('A' + i) + "}";
        SCOPED_TRACE(key);
        ScreenFixture s;
        EXPECT_EQ(s.read_line(key + "{Enter}") + (expected[i].back() == ' ' ? " " : ""),
                  expected[i]);
    }
}

TEST(Keyboard, TrappedKeysAreWithheldWhileAProgramRuns)
{
    ScreenFixture s;
    ASSERT_TRUE(enable_trap(*s.in, 1));
    s.in->program_running = true;
    EXPECT_EQ(inkeys(s, "{F1}X", 1)[0], "X");
    EXPECT_FALSE(poll_keyboard(*s.in));
    EXPECT_EQ(s.in->keyboard.latched_key_events, 1u << 1);
    // Shift+F1 is KEY(1) too: the scan code alone decides for the predefined keys.
    s.in->keyboard.latched_key_events = 0;
    EXPECT_EQ(inkeys(s, "{Shift-F1}", 1)[0], "");
    poll_keyboard(*s.in);
    EXPECT_EQ(s.in->keyboard.latched_key_events, 1u << 1);
    // Without a running program the key is typed as usual.
    s.in->program_running = false;
    EXPECT_EQ(inkeys(s, "{F1}", 1)[0], "L");
}

TEST(Keyboard, UserTrapKeysMatchShiftStateAndScanCode)
{
    ScreenFixture s;
    EXPECT_TRUE(define_trap_key(*s.in, 15, std::string{'\x04', '\x2E'}));  // Ctrl + C key
    EXPECT_FALSE(define_trap_key(*s.in, 15, "A"));
    EXPECT_FALSE(define_trap_key(*s.in, 11, "XY"));
    EXPECT_FALSE(enable_trap(*s.in, 21));
    ASSERT_TRUE(enable_trap(*s.in, 15));
    s.in->program_running = true;
    KeyStroke ctrl_c{3, 46, ShiftBit::Ctrl};
    EXPECT_TRUE(keyboard_hook(*s.in, ctrl_c));
    KeyStroke caps_ctrl_c{3, 46, ShiftBit::Ctrl | ShiftBit::CapsLock};
    EXPECT_FALSE(keyboard_hook(*s.in, caps_ctrl_c));  // the lock bits take part
    EXPECT_TRUE(define_trap_key(*s.in, 16, std::string{'\0', '\x1E'}));
    ASSERT_TRUE(enable_trap(*s.in, 16));
    EXPECT_TRUE(keyboard_hook(*s.in, key_for_char('a')));
    EXPECT_FALSE(keyboard_hook(*s.in, key_for_char('A')));  // with Shift: no match
    // A reset of the program state disables every trap but keeps the definitions.
    keyboard_reset_traps(*s.in);
    EXPECT_FALSE(keyboard_hook(*s.in, key_for_char('a')));
    EXPECT_EQ(s.in->keyboard.traps[17].scan, 0x1E);
}

TEST(Keyboard, CtrlCStopsARunningProgramAndContResumes)
{
    ScreenFixture s;
    s.run_session("10 RUN 10{Enter}RUN{Enter}{Ctrl-C}CONT{Enter}{Ctrl-C}");
    std::string screen = s.front.text();
    EXPECT_NE(screen.find("RUN\nBreak in 10\nOk\nCONT\nBreak in 10\nOk\n"), std::string::npos)
        << screen;
}

// A Ctrl-C that a statement reads from the front end (here INKEY$, inside a loop that runs
// as threaded code) stops the program before the very next statement, not at the next
// periodic look at the keyboard.
TEST(Keyboard, CtrlCReadByAStatementBreaksBeforeTheNextStatement)
{
    ScreenFixture s;
    s.run_session("10 FOR I=1 TO 200: X=X+1: IF I=50 THEN A$=INKEY$\r20 Y=Y+1: NEXT{Enter}"
                  "RUN{Enter}{Ctrl-C}PRINT I;X;Y{Enter}");
    std::string screen = s.front.text();
    EXPECT_NE(screen.find("RUN\nBreak in 10\nOk\nPRINT I;X;Y\n 50  50  49\nOk"), std::string::npos)
        << screen;
}

TEST(Keyboard, CtrlCAtThePromptAbandonsTheLine)
{
    ScreenFixture s;
    s.run_session("10 REM{Ctrl-C}LIST");
    EXPECT_FALSE(find_line(*s.in, 10).found);
}

} // namespace
} // namespace dravelin::testing
