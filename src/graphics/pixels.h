#pragma once
// Pixels of the graphics modes in the colour adapter's display memory.
//
// SCREEN 1 and SCREEN 2 keep their picture at 0xB8000 as 200 rows of 80 bytes, the rows
// interleaved: even row y starts at (y / 2) * 80, odd row y at 0x2000 + (y / 2) * 80. In
// SCREEN 1 a byte holds four 2-bit pixels, the leftmost in bits 7-6; in SCREEN 2 eight
// 1-bit pixels, the leftmost in bit 7. Everything here reads and writes those bytes, so
// PEEK, POKE, BSAVE and BLOAD of the screen see exactly what was drawn.
//
// The functions take coordinates in physical pixels and assume them on the screen
// (0 <= x <= geometry.max_x, 0 <= y <= geometry.max_y) unless said otherwise; clipping is
// the caller's (the viewport code). They must only be called in a graphics mode.

#include "core/interpreter.h"

#include <cstdint>

namespace dravelin {

constexpr uint32_t graphics_odd_rows_offset = 0x2000;
constexpr int graphics_row_bytes = 80;
constexpr int graphics_rows = 200;

// Offset within display memory of the first byte of pixel row y (0..199).
constexpr uint16_t graphics_row_offset(int y)
{
    return static_cast<uint16_t>((y & 1) * graphics_odd_rows_offset + (y >> 1) * graphics_row_bytes);
}

// The byte pattern of a colour number (already reduced to the mode): every pixel of the
// byte in that colour. SCREEN 1: 0, 1, 2, 3 -> 00, 55, AA, FF; SCREEN 2: 0, 1 -> 00, FF.
uint8_t color_pattern(const Interpreter& in, uint8_t color);

// The colour a drawing statement asks for, reduced as the adapter does: above 3 becomes 3,
// then only the bits the mode has are kept (so SCREEN 2 draws colour 2 as 0, 3 as 1).
uint8_t reduce_color(const Interpreter& in, int color);

// The first byte of the graphics picture (the active page, which is 0 in these modes). The
// writable form is how drawing reaches the picture, so it bumps the screen's generation.
inline uint8_t* graphics_memory(Interpreter& in)
{
    ++in.screen.generation;
    return in.memory.bytes.data() + color_display_address;
}
inline const uint8_t* graphics_memory(const Interpreter& in)
{
    return in.memory.bytes.data() + color_display_address;
}

// A pixel position in display memory: row, column, the byte offset and the mask of the
// pixel's bits within that byte.
struct PixelCursor {
    int x = 0;
    int y = 0;
    uint16_t offset = 0;  // from the start of display memory
    uint8_t mask = 0;     // 0xC0 >> 2k in SCREEN 1, 0x80 >> k in SCREEN 2
};

// The cursor at (x, y).
PixelCursor pixel_cursor_at(const Interpreter& in, int x, int y);

// Cursor steps. Right and left move the mask by one pixel and the byte at the byte's edge;
// up and down move to the row above or below (the other interleaved half). They do not
// check the screen's edges.
void pixel_step_right(const Interpreter& in, PixelCursor& c);
void pixel_step_left(const Interpreter& in, PixelCursor& c);
void pixel_step_up(PixelCursor& c);
void pixel_step_down(PixelCursor& c);

// The colour number of the pixel under the cursor.
inline uint8_t read_pixel_at(const Interpreter& in, const PixelCursor& c)
{
    uint8_t bits = graphics_memory(in)[c.offset] & c.mask;
    return static_cast<uint8_t>(bits >> __builtin_ctz(c.mask));
}

// The pixel under the cursor takes the colour whose byte pattern is `pattern`; only its
// own bits change.
inline void write_pixel_at(Interpreter& in, const PixelCursor& c, uint8_t pattern)
{
    uint8_t& b = graphics_memory(in)[c.offset];
    b = static_cast<uint8_t>((b & ~c.mask) | (pattern & c.mask));
}

// Colour number of pixel (x, y); (x, y) must be on the screen.
uint8_t read_pixel(const Interpreter& in, int x, int y);
// Pixel (x, y) takes colour `color` (reduced to the mode); (x, y) must be on the screen.
void write_pixel(Interpreter& in, int x, int y, uint8_t color);

// `count` pixels from (x, y) rightward take the byte pattern `pattern`, whole bytes written
// at once. The run must lie on the screen's row.
void fill_pixel_run(Interpreter& in, int x, int y, int count, uint8_t pattern);

// Byte `byte_column` (0..79) of pixel row y, for code that draws a byte at a time (glyphs,
// block transfers).
inline uint8_t& graphics_byte(Interpreter& in, int byte_column, int y)
{
    return graphics_memory(in)[graphics_row_offset(y) + byte_column];
}

} // namespace dravelin
