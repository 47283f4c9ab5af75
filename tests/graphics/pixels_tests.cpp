// Pixel addressing in the colour adapter's layout: interleaved rows, 2 or 1 bits per pixel,
// the cursor steps, colour reduction and runs of whole bytes.

#include "graphics/pixels.h"
#include "support/screen_fixture.h"

#include <gtest/gtest.h>

namespace dravelin::testing {
namespace {

// Offsets count from the start of display memory. Even pixel rows fill the first half and odd rows
// start at 0x2000, with 80 bytes for each row. For SCREEN 1 at (5,2), row 2 is the second even
// row, so the offset is 80 + 5 / 4 = 81, and pixel 1 of that byte has the two bits 0x30.
TEST(Pixels, AddressAndMaskOfAPixel)
{
    struct Case {
        int mode, x, y;
        uint16_t offset;
        uint8_t mask;
    };
    const Case cases[] = {
        {1, 0, 0, 0, 0xC0},        {1, 3, 0, 0, 0x03},       {1, 4, 0, 1, 0xC0},
        {1, 319, 0, 79, 0x03},     {1, 0, 1, 0x2000, 0xC0},  {1, 5, 2, 81, 0x30},
        {1, 319, 199, 0x2000 + 99 * 80 + 79, 0x03},          {2, 0, 0, 0, 0x80},
        {2, 7, 0, 0, 0x01},        {2, 8, 3, 0x2000 + 80 + 1, 0x80},
        {2, 639, 198, 99 * 80 + 79, 0x01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "SCREEN " << c.mode << " (" << c.x << "," << c.y << ")");
        ScreenFixture s;
        ASSERT_EQ(s.execute("SCREEN " + std::to_string(c.mode)), 0);
        PixelCursor p = pixel_cursor_at(*s.in, c.x, c.y);
        EXPECT_EQ(p.offset, c.offset);
        EXPECT_EQ(p.mask, c.mask);
    }
}

// Walking the cursor step by step lands where direct addressing does, in both directions
// and across both interleaved halves.
TEST(Pixels, StepsAgreeWithDirectAddressing)
{
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        ScreenFixture s;
        ASSERT_EQ(s.execute("SCREEN " + std::to_string(mode)), 0);
        int max_x = s.in->screen.geometry.max_x;
        PixelCursor c = pixel_cursor_at(*s.in, 0, 0);
        for (int x = 1; x <= max_x; ++x) {
            pixel_step_right(*s.in, c);
            PixelCursor d = pixel_cursor_at(*s.in, x, 0);
            ASSERT_EQ(c.offset, d.offset) << x;
            ASSERT_EQ(c.mask, d.mask) << x;
        }
        // The cursor is still at max_x after the walk right, so the whole descent is made down the
        // right edge. Each step has to cross between the two halves of display memory.
        for (int y = 1; y < graphics_rows; ++y) {
            pixel_step_down(c);
            ASSERT_EQ(c.offset, pixel_cursor_at(*s.in, max_x, y).offset) << y;
        }
        // The way back is checked only by where it ends. A step left or up that did not exactly
        // undo its opposite would leave the offset, mask or coordinates away from the start.
        for (int x = max_x - 1; x >= 0; --x)
            pixel_step_left(*s.in, c);
        for (int y = graphics_rows - 2; y >= 0; --y)
            pixel_step_up(c);
        EXPECT_EQ(c.offset, 0);
        EXPECT_EQ(c.mask, s.in->screen.geometry.left_pixel_mask);
        EXPECT_EQ(c.x, 0);
        EXPECT_EQ(c.y, 0);
    }
}

TEST(Pixels, WritesChangeOnlyThePixelsOwnBitsOfDisplayMemory)
{
    ScreenFixture s;
    ASSERT_EQ(s.execute("SCREEN 1"), 0);
    write_pixel(*s.in, 1, 1, 2);
    write_pixel(*s.in, 2, 1, 3);
    // The pixel goes from 3 to 1, which needs a bit cleared. A write that only set bits would
    // leave 3 here.
    write_pixel(*s.in, 2, 1, 1);
    EXPECT_EQ(s.in->memory.byte(0xBA000), 0x24);  // 00 10 01 00
    EXPECT_EQ(read_pixel(*s.in, 1, 1), 2);
    EXPECT_EQ(read_pixel(*s.in, 2, 1), 1);
    EXPECT_EQ(read_pixel(*s.in, 0, 1), 0);
    // A POKE is seen as pixels.
    s.in->memory.set_byte(0xB8000 + 81, 0xE4);  // row 2, pixels 4..7 = 3 2 1 0
    EXPECT_EQ(read_pixel(*s.in, 4, 2), 3);
    EXPECT_EQ(read_pixel(*s.in, 5, 2), 2);
    EXPECT_EQ(read_pixel(*s.in, 6, 2), 1);
    EXPECT_EQ(read_pixel(*s.in, 7, 2), 0);
}

TEST(Pixels, ColourReduction)
{
    struct Case {
        int mode, asked;
        uint8_t reduced, pattern;
    };
    // SCREEN 1 limits a large colour to 3, so 200 gives 3 although its two low bits are 0. SCREEN
    // 2 keeps the lowest bit, so 2 gives 0 and 255 gives 1. The pattern repeats the reduced colour
    // through a byte: colour 2 is 10 in binary, hence 0xAA.
    const Case cases[] = {
        {1, 0, 0, 0x00}, {1, 1, 1, 0x55}, {1, 2, 2, 0xAA}, {1, 3, 3, 0xFF}, {1, 200, 3, 0xFF},
        {2, 0, 0, 0x00}, {2, 1, 1, 0xFF}, {2, 2, 0, 0x00}, {2, 3, 1, 0xFF}, {2, 255, 1, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "SCREEN " << c.mode << " colour " << c.asked);
        ScreenFixture s;
        ASSERT_EQ(s.execute("SCREEN " + std::to_string(c.mode)), 0);
        EXPECT_EQ(reduce_color(*s.in, c.asked), c.reduced);
        EXPECT_EQ(color_pattern(*s.in, reduce_color(*s.in, c.asked)), c.pattern);
    }
}

TEST(Pixels, RunsFillPartialAndWholeBytes)
{
    ScreenFixture s;
    ASSERT_EQ(s.execute("SCREEN 2"), 0);
    screen_clear_row(*s.in, 1);  // the "Ok" after the statement is drawn in these pixels
    // Twenty pixels from 5 are three in byte 0 (0x07), sixteen in bytes 1 and 2, and one in byte 3
    // (0x80).
    fill_pixel_run(*s.in, 5, 0, 20, 0xFF);  // pixels 5..24
    EXPECT_EQ(s.in->memory.byte(0xB8000), 0x07);
    EXPECT_EQ(s.in->memory.byte(0xB8001), 0xFF);
    EXPECT_EQ(s.in->memory.byte(0xB8002), 0xFF);
    EXPECT_EQ(s.in->memory.byte(0xB8003), 0x80);
    EXPECT_EQ(s.in->memory.byte(0xB8004), 0x00);
    // Pixels 2 to 4 are already dark, so the byte must stay 0x07. A run one pixel too long would
    // clear pixel 5.
    fill_pixel_run(*s.in, 2, 0, 3, 0x00);   // within one byte
    EXPECT_EQ(s.in->memory.byte(0xB8000), 0x07);
    fill_pixel_run(*s.in, 5, 0, 1, 0x00);
    EXPECT_EQ(s.in->memory.byte(0xB8000), 0x03);
}

} // namespace
} // namespace dravelin::testing
