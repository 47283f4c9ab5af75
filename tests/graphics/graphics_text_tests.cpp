// Text in the graphics modes lives in the pixels of display memory: glyphs drawn in the
// text colour, read back by matching, scrolled and cleared with whatever else is drawn, and
// the editor's cursor drawn by exclusive-or.

#include "graphics/glyphs.h"
#include "graphics/pixels.h"
#include "graphics/screen_driver.h"
#include "support/screen_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace dravelin::testing {
namespace {

ScreenArgumentList mode(int m)
{
    ScreenArgumentList list;
    list.add(true, static_cast<uint8_t>(m));
    return list;
}

uint8_t pixel_byte(const ScreenFixture& s, int y, int byte)
{
    return s.in->memory.byte(color_display_address + graphics_row_offset(y) + static_cast<uint32_t>(byte));
}

void set_pixel_byte(ScreenFixture& s, int y, int byte, uint8_t value)
{
    s.in->memory.set_byte(color_display_address + graphics_row_offset(y) + static_cast<uint32_t>(byte), value);
}

// The bytes of display memory, to compare before and after.
std::vector<uint8_t> graphics_page(const ScreenFixture& s)
{
    const auto& bytes = s.in->memory.bytes;
    return {bytes.begin() + color_display_address, bytes.begin() + color_display_address + graphics_bytes};
}

TEST(GraphicsText, EveryCharacterReadsBackAsItselfInBothModes)
{
    for (int m : {1, 2}) {
        ScreenFixture s;
        ASSERT_TRUE(screen_set_mode(*s.in, mode(m)));
        for (int code = 0; code < 256; ++code) {
            SCOPED_TRACE(::testing::Message() << "SCREEN " << m << ", code " << code);
            screen_write_cell(*s.in, 3, 7, static_cast<uint8_t>(code), 3);
            bool blank = code == 0 || code == ' ' || code == 255;
            EXPECT_EQ(screen_read_char(*s.in, 3, 7), blank ? ' ' : code);
            EXPECT_EQ(screen_read_attribute(*s.in, 3, 7), 0);
        }
    }
}

TEST(GraphicsText, GlyphsArePixelsInTheTextColour)
{
    // Row 4 of "A" is .#####.. : in SCREEN 2 the byte 0x7C; in SCREEN 1 colour 1 the pixels
    // 0 1 1 1 | 1 1 0 0, the bytes 0x15 0x50; colour 2 doubles them, 0x2A 0xA0.
    ScreenFixture s;
    ASSERT_TRUE(screen_set_mode(*s.in, mode(2)));
    screen_write_cell(*s.in, 2, 3, 'A', 3);
    EXPECT_EQ(pixel_byte(s, 8 + 4, 2), 0x7C);    // an even pixel row: the first half
    EXPECT_EQ(pixel_byte(s, 8 + 7, 2), 0x00);
    EXPECT_EQ(s.in->memory.byte(0xB8000 + 0x2000 + 4 * 80 + 2 + 80 * 1), 0x44); // row 11: .#...#..

    ASSERT_TRUE(screen_set_mode(*s.in, mode(1)));
    screen_write_cell(*s.in, 1, 2, 'A', 1);
    EXPECT_EQ(pixel_byte(s, 4, 2), 0x15);
    EXPECT_EQ(pixel_byte(s, 4, 3), 0x50);
    screen_write_cell(*s.in, 1, 2, 'A', 2);      // a write replaces the whole cell
    EXPECT_EQ(pixel_byte(s, 4, 2), 0x2A);
    EXPECT_EQ(pixel_byte(s, 4, 3), 0xA0);
    screen_write_cell(*s.in, 1, 2, 'A', 0x81);   // bit 7: exclusive-or, 2 ^ 1 = 3
    EXPECT_EQ(pixel_byte(s, 4, 2), 0x3F);
    EXPECT_EQ(pixel_byte(s, 4, 3), 0xF0);
    EXPECT_EQ(screen_read_char(*s.in, 1, 2), 'A');
}

TEST(GraphicsText, CellsAreReadByMatchingWhateverPutTheirPixelsThere)
{
    ScreenFixture s;
    ASSERT_TRUE(screen_set_mode(*s.in, mode(2)));
    // "T" POKEd row by row: .#####.. then ...#.... six times.
    set_pixel_byte(s, 16, 5, 0x7C);
    for (int k = 1; k < 7; ++k)
        set_pixel_byte(s, 16 + k, 5, 0x10);
    EXPECT_EQ(screen_read_char(*s.in, 3, 6), 'T');
    set_pixel_byte(s, 23, 5, 0x01);  // one stray pixel: no glyph matches
    EXPECT_EQ(screen_read_char(*s.in, 3, 6), ' ');

    // SCREEN 1: any colour but 0 counts as lit; mixed colours still match.
    ASSERT_TRUE(screen_set_mode(*s.in, mode(1)));
    screen_write_cell(*s.in, 1, 1, 'H', 3);
    set_pixel_byte(s, 0, 0, 0x10);  // the left stroke's top pixel in colour 1 instead of 3
    EXPECT_EQ(screen_read_char(*s.in, 1, 1), 'H');
    EXPECT_EQ(s.eval_int("SCREEN(1,1)"), 'H');
}

TEST(GraphicsText, ScrollingMovesEveryPixelOfTheRowsWithTheText)
{
    ScreenFixture s;
    ASSERT_TRUE(screen_set_mode(*s.in, mode(2)));
    s.print("TOP\r");
    set_pixel_byte(s, 8 + 3, 40, 0x81);   // a drawing in text row 2
    set_pixel_byte(s, 23 * 8, 0, 0xFF);  // and one in row 24, the window's last
    screen_scroll_up(*s.in, 1, 24);
    EXPECT_EQ(pixel_byte(s, 3, 40), 0x81);
    EXPECT_EQ(pixel_byte(s, 22 * 8, 0), 0xFF);
    EXPECT_EQ(pixel_byte(s, 23 * 8, 0), 0x00);   // the freed row is colour 0
    EXPECT_EQ(s.row(1), "");
    EXPECT_EQ(s.row(25).substr(0, 5), "1LIST");   // below the window: untouched
    screen_scroll_down(*s.in, 1, 24);
    EXPECT_EQ(pixel_byte(s, 8 + 3, 40), 0x81);
    EXPECT_EQ(pixel_byte(s, 3, 40), 0x00);
}

TEST(GraphicsText, ClsAndTheKeyLineWorkOnThePixels)
{
    ScreenFixture s;
    ASSERT_EQ(s.execute("SCREEN 1"), 0);
    EXPECT_EQ(s.row(25), "1LIST   2RUN\x1B   3LOAD\"  4SAVE\"  5CONT\x1B");
    set_pixel_byte(s, 50, 10, 0x55);
    set_pixel_byte(s, 199, 0, 0xFF);   // the key line's last pixel row
    ASSERT_EQ(s.execute("CLS 2"), 0);
    EXPECT_EQ(pixel_byte(s, 50, 10), 0);
    EXPECT_EQ(s.row(25).substr(0, 5), "1LIST");
    ASSERT_EQ(s.execute("KEY OFF"), 0);
    EXPECT_EQ(s.row(25), "");
    for (int y = 192; y < 200; ++y)
        for (int b = 0; b < 80; ++b)
            ASSERT_EQ(pixel_byte(s, y, b), 0) << y << "," << b;
}

TEST(GraphicsText, TheCursorGlyphIsDrawnAndTakenAwayByExclusiveOr)
{
    ScreenFixture s;
    ASSERT_TRUE(screen_set_mode(*s.in, mode(1)));
    screen_write_cell(*s.in, 3, 4, 'A', 2);
    std::vector<uint8_t> before = graphics_page(s);

    screen_set_cursor(*s.in, 3, 4, CursorKind::User);   // a full block over the "A"
    EXPECT_EQ(pixel_byte(s, 16 + 4, 6), 0xD5);           // lit 2 ^ 3 = 1, dark 0 ^ 3 = 3
    EXPECT_EQ(pixel_byte(s, 16 + 7, 7), 0xFF);
    EXPECT_EQ(screen_read_char(*s.in, 3, 4), 'A');       // reading leaves the cursor out
    screen_set_cursor(*s.in, 3, 5, CursorKind::InsertBlock);  // moves: lower half at 3,5
    EXPECT_EQ(pixel_byte(s, 16 + 4, 6), 0x2A);
    EXPECT_EQ(pixel_byte(s, 16 + 3, 8), 0x00);
    EXPECT_EQ(pixel_byte(s, 16 + 4, 8), 0xFF);
    screen_set_cursor(*s.in, 9, 9, CursorKind::UserUnlessHidden);  // taken away where it is
    EXPECT_EQ(graphics_page(s), before);

    // Output while a glyph is shown takes it away first, so it never moves with a scroll.
    screen_set_cursor(*s.in, 24, 1, CursorKind::User);
    screen_scroll_up(*s.in, 1, 24);
    EXPECT_EQ(s.in->screen.cursor_glyph, CursorGlyph::None);
    EXPECT_EQ(pixel_byte(s, 22 * 8, 0), 0x00);
}

TEST(GraphicsText, TheEditorReadsTypedTextBackFromThePixels)
{
    ScreenFixture s;
    ASSERT_EQ(s.execute("SCREEN 2"), 0);
    EXPECT_EQ(s.read_line("PRINT 1{Left}{Ins}X{Enter}"), "PRINT X1");
    // The line read, no cursor glyph is left in display memory.
    EXPECT_EQ(s.in->screen.cursor_glyph, CursorGlyph::None);
    EXPECT_EQ(s.row(2), "PRINT X1");
    for (int b = 8; b < 80; ++b)
        ASSERT_EQ(pixel_byte(s, 8 + 4, b), 0) << b;
    screen_present(*s.in, true);
    EXPECT_EQ(s.front.row_text(2).substr(0, 8), "PRINT X1");
}

TEST(GraphicsText, TheViewShowsThePageAndTheAdaptersColours)
{
    ScreenFixture s;
    DisplayView text = screen_view(*s.in);
    EXPECT_EQ(text.mode, DisplayMode::Text80);
    EXPECT_EQ(text.memory, s.in->memory.bytes.data() + 0xB8000);
    ASSERT_EQ(s.execute("SCREEN 0,0,0,1"), 0);
    EXPECT_EQ(screen_view(*s.in).memory, s.in->memory.bytes.data() + 0xB8000 + 4096);

    ASSERT_EQ(s.execute("SCREEN 1:COLOR 9,0"), 0);
    DisplayView one = screen_view(*s.in);
    EXPECT_EQ(one.mode, DisplayMode::Graphics320);
    EXPECT_EQ(one.memory, s.in->memory.bytes.data() + 0xB8000);
    EXPECT_EQ(one.memory_bytes, 16384u);
    EXPECT_EQ(one.palette, (std::array<uint8_t, 4>{9, 2, 4, 6}));
    EXPECT_EQ(one.border, 9);
    EXPECT_FALSE(one.cursor_visible);
    ASSERT_EQ(s.execute("COLOR 0,1"), 0);
    EXPECT_EQ(screen_view(*s.in).palette, (std::array<uint8_t, 4>{0, 3, 5, 7}));
    ASSERT_EQ(s.execute("SCREEN 2"), 0);
    EXPECT_EQ(screen_view(*s.in).mode, DisplayMode::Graphics640);
    EXPECT_EQ(screen_view(*s.in).palette[1], 15);
}

} // namespace
} // namespace dravelin::testing
