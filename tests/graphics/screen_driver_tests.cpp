// The display driver on emulated display memory: modes, pages, colours, the cursor shape,
// page copies and reading cells back.

#include "console/console_devices.h"
#include "graphics/screen_driver.h"
#include "support/screen_fixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace dravelin::testing {
namespace {

// Arguments as a statement would pass them: nullopt for a position left empty.
ScreenArgumentList args(const std::vector<std::optional<int>>& values)
{
    // Each position carries a flag that tells an empty one from a given 0. Values are cut to a
    // byte, so tests must keep them within 0 to 255.
    ScreenArgumentList list;
    for (const auto& v : values)
        list.add(v.has_value(), static_cast<uint8_t>(v.value_or(0)));
    return list;
}

// A text cell is two bytes, the character and then its attribute.
TEST(ScreenDriver, TextCellsLiveInDisplayMemory)
{
    ScreenFixture s;
    s.print("HI");
    EXPECT_EQ(s.in->memory.byte(0xB8000), 'H');
    EXPECT_EQ(s.in->memory.byte(0xB8001), 7);
    EXPECT_EQ(s.in->memory.byte(0xB8002), 'I');
    // A POKE into display memory is what the screen shows and reads back.
    s.in->memory.set_byte(0xB8000 + (2 * 80 + 4) * 2, 'Q');
    // Rows and columns count from 1 but memory from 0, so byte (2 * 80 + 4) * 2 = 328 is the
    // character of row 3, column 5.
    EXPECT_EQ(screen_read_char(*s.in, 3, 5), 'Q');
    EXPECT_EQ(screen_read_char(*s.in, 1, 40), ' ');  // SCREEN(1,40) on an empty cell
    EXPECT_EQ(screen_read_attribute(*s.in, 1, 40), 7);
}

TEST(ScreenDriver, ScreenStatementModesAndPages)
{
    // The numbers are the state expected after the call, whether it succeeds or not. The steps of
    // one case share a fixture, so a later step starts from what the earlier one left.
    struct Step {
        std::vector<std::optional<int>> arguments;
        bool ok;
        int mode, adapter_mode, active_page, visual_page;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // The second argument works in opposite directions: in text 0 gives adapter mode 2 and 1 gives
    // 3, while in SCREEN 1 it is 1 that gives 5 and 0 that gives 4. Refused cases expect 0, 3, 0,
    // 0, the state of a fresh fixture, so a failed call must change nothing.
    const Case cases[] = {
        {"SCREEN 1,1 is BIOS mode 5", {{{1, 1}, true, 1, 5, 0, 0}}},
        {"SCREEN 1,0 is BIOS mode 4", {{{1, 0}, true, 1, 4, 0, 0}}},
        {"SCREEN 2 is BIOS mode 6", {{{2}, true, 2, 6, 0, 0}}},
        {"write page 1 while page 0 shows, then SCREEN 0 shows page 1",
         {{{0, 0, 1, 0}, true, 0, 2, 1, 0}, {{0}, true, 0, 2, 1, 1}}},
        {"SCREEN 0,1,3 shows and writes page 3", {{{0, 1, 3}, true, 0, 3, 3, 3}}},
        {"page 4 is beyond 80 columns", {{{0, 1, 4}, false, 0, 3, 0, 0}}},
        {"mode 3 does not exist", {{{3}, false, 0, 3, 0, 0}}},
        {"no argument", {{{}, false, 0, 3, 0, 0}}},
        {"five positions", {{{0, 0, 0, 0, 0}, false, 0, 3, 0, 0}}},
        {"graphics has only page 0", {{{1, 0, 1}, false, 0, 3, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenFixture s;
        for (const Step& step : c.steps) {
            EXPECT_EQ(screen_set_mode(*s.in, args(step.arguments)), step.ok);
            EXPECT_EQ(s.in->screen.mode, step.mode);
            EXPECT_EQ(s.in->screen.adapter_mode, step.adapter_mode);
            EXPECT_EQ(s.in->screen.active_page, step.active_page);
            EXPECT_EQ(s.in->screen.visual_page, step.visual_page);
        }
    }
}

TEST(ScreenDriver, PagesAreWrittenAndShownSeparately)
{
    ScreenFixture s;
    // Page 1 is written while page 0 stays on show. An 80-column page takes 4096 bytes, so page 1
    // begins at 0xB8000 + 4096.
    ASSERT_TRUE(screen_set_mode(*s.in, args({0, 0, 1, 0})));
    s.print("ON PAGE 1");
    EXPECT_EQ(s.in->memory.byte(0xB8000 + 4096), 'O');
    EXPECT_NE(s.in->memory.byte(0xB8000), 'O');
    screen_present(*s.in, true);
    EXPECT_EQ(s.front.row_text(1).substr(0, 9), std::string(9, ' '));
    // Only the visual page changes here. The text is not printed again, so it must come from what
    // page 1 already holds.
    ASSERT_TRUE(screen_set_mode(*s.in, args({0, 0, 1, 1})));
    screen_present(*s.in, true);
    EXPECT_EQ(s.front.row_text(1).substr(0, 9), "ON PAGE 1");
}

TEST(ScreenDriver, SettingTheSameGraphicsModeAgainKeepsTheScreen)
{
    ScreenFixture s;
    ASSERT_TRUE(screen_set_mode(*s.in, args({1})));
    s.print("KEEP");
    // Byte 100 is pixel row 2, byte 20, which lies in text column 11. That is clear of the four
    // letters, so the row still reads as "KEEP".
    s.in->memory.set_byte(0xB8000 + 100, 0x55);  // a pixel byte
    ASSERT_TRUE(screen_set_mode(*s.in, args({1})));
    EXPECT_EQ(s.row(1), "KEEP");
    EXPECT_EQ(s.in->memory.byte(0xB8000 + 100), 0x55);
    ASSERT_TRUE(screen_set_mode(*s.in, args({2})));  // a real change clears
    EXPECT_EQ(s.row(1), "");
    EXPECT_EQ(s.in->memory.byte(0xB8000 + 100), 0);
}

TEST(ScreenDriver, ColorSetsTheAttribute)
{
    struct Case {
        const char* name;
        int mode;
        std::vector<std::optional<int>> arguments;
        bool ok;
        int attribute, background, palette;
    };
    // In text the attribute is the low four bits of the foreground, the background modulo 8
    // shifted up by four, and bit 7 when the foreground is 16 or more. So 20 on 1 is 4 + 16 + 128
    // = 148. A position left out keeps its old part: background 2 alone gives 0x27, still with
    // foreground 7. Refused cases expect the values from before the call.
    const Case cases[] = {
        {"blinking 4 on 1", 0, {20, 1}, true, 148, 1, 1},
        {"background is kept modulo 8", 0, {1, 9}, true, 0x11, 1, 1},
        {"foreground only", 0, {14}, true, 14, 0, 1},
        {"background only", 0, {std::nullopt, 2}, true, 0x27, 2, 1},
        {"foreground 32", 0, {32}, false, 7, 0, 1},
        {"background 16", 0, {1, 16}, false, 7, 0, 1},
        {"four positions in text", 0, {1, 2, 3, 4}, false, 7, 0, 1},
        {"no position", 0, {}, false, 7, 0, 1},
        {"SCREEN 1: background and palette", 1, {1, 0}, true, 3, 1, 0},
        {"SCREEN 1: one position keeps the palette", 1, {1}, true, 3, 1, 1},
        {"SCREEN 1: an empty last position is palette 0", 1, {2, std::nullopt}, true, 3, 2, 0},
        {"SCREEN 2 has no COLOR", 2, {1}, false, 3, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenFixture s;
        // A fresh fixture is already in text mode, so only the graphics cases switch.
        if (c.mode != 0) {
            ASSERT_TRUE(screen_set_mode(*s.in, args({c.mode})));
        }
        EXPECT_EQ(screen_set_colors(*s.in, args(c.arguments)), c.ok);
        EXPECT_EQ(s.in->screen.text_attribute, c.attribute);
        EXPECT_EQ(s.in->screen.background_color, c.background);
        EXPECT_EQ(s.in->screen.graphics_palette, c.palette);
    }
}

TEST(ScreenDriver, TextIsWrittenWithTheAttribute)
{
    ScreenFixture s;
    ASSERT_TRUE(screen_set_colors(*s.in, args({20, 1})));
    s.print("X");
    EXPECT_EQ(screen_read_attribute(*s.in, 1, 1), 148);
    screen_present(*s.in, true);
    EXPECT_EQ(s.front.attribute(1, 1), 148);
    // A clear fills with the attribute too.
    ASSERT_TRUE(screen_clear(*s.in, 2, false));
    // Nothing was printed at row 3, column 3, so its attribute can only come from the clear.
    EXPECT_EQ(screen_read_attribute(*s.in, 3, 3), 148);
    EXPECT_FALSE(screen_clear(*s.in, 3, false));
}

TEST(ScreenDriver, PcopyCopiesWholePages)
{
    ScreenFixture s;
    s.print("PAGE ZERO");
    ASSERT_TRUE(screen_copy_page(*s.in, 0, 2));
    // The comparison covers the full 4096 bytes, including the 96 beyond the 80 * 25 * 2 = 4000
    // that hold cells.
    for (uint32_t i = 0; i < 4096; ++i)
        ASSERT_EQ(s.in->memory.byte(0xB8000 + 2 * 4096 + i), s.in->memory.byte(0xB8000 + i));
    // Copying a page onto itself is accepted. Page 4 is refused because 80 columns have pages 0 to
    // 3, and graphics modes have only page 0.
    EXPECT_TRUE(screen_copy_page(*s.in, 1, 1));
    EXPECT_FALSE(screen_copy_page(*s.in, 0, 4));
    ASSERT_TRUE(screen_set_mode(*s.in, args({1})));
    EXPECT_FALSE(screen_copy_page(*s.in, 0, 1));
}

TEST(ScreenDriver, WidthSwitchesBetweenTheGraphicsModes)
{
    ScreenFixture s;
    ASSERT_TRUE(screen_set_mode(*s.in, args({2})));
    // In a graphics mode the width picks the mode: 40 columns means SCREEN 1 and 80 means SCREEN
    // 2. The two refused calls below show that other widths, or a height of 26, are not rounded to
    // something near.
    ASSERT_TRUE(screen_set_width(*s.in, 40, 25));
    EXPECT_EQ(s.in->screen.mode, 1);
    ASSERT_TRUE(screen_set_width(*s.in, 80, 25));
    EXPECT_EQ(s.in->screen.mode, 2);
    EXPECT_FALSE(screen_set_width(*s.in, 60, 25));
    EXPECT_FALSE(screen_set_width(*s.in, 80, 26));
    ASSERT_TRUE(screen_set_mode(*s.in, args({0})));
    ASSERT_TRUE(screen_set_width(*s.in, 40, 25));
    // Pages of 40 columns are half as large, so eight of 2048 bytes fill the same 16384 bytes as
    // four of 4096.
    EXPECT_EQ(s.in->screen.max_page, 7);
    EXPECT_EQ(screen_page_bytes(*s.in), 2048u);
    // Each key label takes eight columns, so 40 columns have room for only the first five.
    EXPECT_EQ(s.row(25), "1LIST   2RUN\x1B   3LOAD\"  4SAVE\"  5CONT\x1B");
}

TEST(ScreenDriver, CursorShape)
{
    ScreenFixture s;
    ASSERT_TRUE(screen_set_cursor_shape(*s.in, 1, 0, 7));
    screen_set_cursor(*s.in, 3, 4, CursorKind::UserUnlessHidden);
    EXPECT_TRUE(s.in->screen.cursor_visible);
    EXPECT_EQ(s.in->screen.cursor_start, 0);
    EXPECT_EQ(s.in->screen.cursor_stop, 7);
    // Hiding the cursor accepts -1 for both scan lines, although 32 is refused at the end of this
    // test.
    ASSERT_TRUE(screen_set_cursor_shape(*s.in, 0, -1, -1));
    screen_set_cursor(*s.in, 3, 4, CursorKind::UserUnlessHidden);
    EXPECT_FALSE(s.in->screen.cursor_visible);
    // The hidden setting binds only the UserUnlessHidden kind. The insert block is shown
    // regardless and brings its own start line, 4, in place of the 0 set above.
    screen_set_cursor(*s.in, 3, 4, CursorKind::InsertBlock);  // the editor's insert block
    EXPECT_TRUE(s.in->screen.cursor_visible);
    EXPECT_EQ(s.in->screen.cursor_start, 4);
    EXPECT_FALSE(screen_set_cursor_shape(*s.in, 1, 32, 7));
}

TEST(ScreenDriver, ScrollMovesRowsOfTheWindowOnly)
{
    ScreenFixture s;
    s.print("ONE\rTWO\rTHREE\r");
    // Row 2 moves to row 1 and the rows below follow, so "ONE" is overwritten and "THREE" ends in
    // row 2.
    screen_scroll(*s.in, 2, 1, 1, 1, 80);  // whole lines, upward from row 1
    EXPECT_EQ(s.row(1), "TWO");
    EXPECT_EQ(s.row(2), "THREE");
    EXPECT_EQ(s.row(25).substr(0, 5), "1LIST");  // below the window: untouched
    // Column 2 of row 1 moves to column 1, so "TWO" loses its first letter.
    screen_scroll(*s.in, 1, 2, 1, 1, 0);  // within a row: the rest moves left
    EXPECT_EQ(s.row(1), "WO");
}

} // namespace
} // namespace dravelin::testing
