/*
 * Turns pixel coordinates into a byte offset and bit mask in the interleaved display memory, and
 * draws through them. Single reads and writes build a cursor and use it once; longer work builds
 * one cursor and steps it, avoiding a division per pixel. Colours are reduced to the mode, then
 * spread into a byte pattern from which the mask picks the pixel's bits.
 */
#include "graphics/pixels.h"

#include <algorithm>
#include <cstring>

namespace dravelin {

uint8_t color_pattern(const Interpreter& in, uint8_t color)
{
    // Multiplying by 0x55 copies the two bits into all four pixels: 2 * 0x55 = 0xAA.
    if (in.screen.geometry.bits_per_pixel == 2)
        return static_cast<uint8_t>((color & 3) * 0x55);
    return (color & 1) ? 0xFF : 0x00;
}

uint8_t reduce_color(const Interpreter& in, int color)
{
    // Capping comes before masking, so in SCREEN 2 colour 4 becomes 3 and then 1, not 0.
    int c = std::min(color, 3);
    return static_cast<uint8_t>(c & in.screen.geometry.max_color);
}

PixelCursor pixel_cursor_at(const Interpreter& in, int x, int y)
{
    const GraphicsGeometry& g = in.screen.geometry;
    PixelCursor c;
    c.x = x;
    c.y = y;
    c.offset = static_cast<uint16_t>(graphics_row_offset(y) + x / g.pixels_per_byte);
    // In SCREEN 1, x = 5 gives byte 1 of the row and mask 0xC0 >> 2 = 0x30.
    c.mask = static_cast<uint8_t>(g.left_pixel_mask >> ((x % g.pixels_per_byte) * g.bits_per_pixel));
    return c;
}

void pixel_step_right(const Interpreter& in, PixelCursor& c)
{
    uint8_t bits = in.screen.geometry.bits_per_pixel;
    ++c.x;
    c.mask = static_cast<uint8_t>(c.mask >> bits);
    if (c.mask == 0) {
        c.mask = in.screen.geometry.left_pixel_mask;
        ++c.offset;
    }
}

void pixel_step_left(const Interpreter& in, PixelCursor& c)
{
    uint8_t bits = in.screen.geometry.bits_per_pixel;
    --c.x;
    // The edge is tested before shifting, since the leftmost mask would shift out of the byte.
    if (c.mask == in.screen.geometry.left_pixel_mask) {
        c.mask = bits == 2 ? 0x03 : 0x01;
        --c.offset;
    } else {
        c.mask = static_cast<uint8_t>(c.mask << bits);
    }
}

void pixel_step_down(PixelCursor& c)
{
    // Even rows step into the odd half at the same column; odd rows back into the even
    // half one row of bytes further on.
    if ((c.y & 1) == 0)
        c.offset = static_cast<uint16_t>(c.offset + graphics_odd_rows_offset);
    else
        c.offset = static_cast<uint16_t>(c.offset - graphics_odd_rows_offset + graphics_row_bytes);
    ++c.y;
}

void pixel_step_up(PixelCursor& c)
{
    // From row 2 at offset 80 this gives 0x2000, the start of row 1.
    if ((c.y & 1) == 0)
        c.offset = static_cast<uint16_t>(c.offset + graphics_odd_rows_offset - graphics_row_bytes);
    else
        c.offset = static_cast<uint16_t>(c.offset - graphics_odd_rows_offset);
    --c.y;
}

uint8_t read_pixel(const Interpreter& in, int x, int y)
{
    return read_pixel_at(in, pixel_cursor_at(in, x, y));
}

void write_pixel(Interpreter& in, int x, int y, uint8_t color)
{
    write_pixel_at(in, pixel_cursor_at(in, x, y), color_pattern(in, reduce_color(in, color)));
}

void fill_pixel_run(Interpreter& in, int x, int y, int count, uint8_t pattern)
{
    if (count <= 0)
        return;
    const GraphicsGeometry& g = in.screen.geometry;
    PixelCursor c = pixel_cursor_at(in, x, y);
    // The partial byte on the left, pixel by pixel.
    while (count > 0 && c.mask != g.left_pixel_mask) {
        write_pixel_at(in, c, pattern);
        pixel_step_right(in, c);
        --count;
    }
    // Whole bytes.
    int whole = count / g.pixels_per_byte;
    if (whole > 0) {
        // The cursor is at a byte's left edge here, so the mask stays right after the jump. In
        // SCREEN 1, 11 pixels from x = 6 split into 2 single pixels, 2 whole bytes and 1 pixel.
        std::memset(graphics_memory(in) + c.offset, pattern, static_cast<size_t>(whole));
        c.offset = static_cast<uint16_t>(c.offset + whole);
        c.x += whole * g.pixels_per_byte;
        count -= whole * g.pixels_per_byte;
    }
    // The partial byte on the right.
    while (count > 0) {
        write_pixel_at(in, c, pattern);
        pixel_step_right(in, c);
        --count;
    }
}

} // namespace dravelin
