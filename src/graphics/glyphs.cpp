/*
 * Draws, matches and moves text cells directly in the pixel bytes of display memory, with one path
 * for the two-byte cells of SCREEN 1 and another for one-byte cells. Drawing and reading share the
 * same address arithmetic, and tables built at compile time convert between glyph bits and 2-bit
 * pixels. The state shared between calls is the cursor glyph recorded in Screen: it lies in the
 * pixels by exclusive-or, so the functions that change cells take it off first and leave it off.
 * Reading cannot do that, and cancels the cursor in a local copy instead.
 */
#include "graphics/glyphs.h"

#include "core/interpreter.h"
#include "graphics/font_8x8.h"
#include "graphics/pixels.h"

#include <array>

namespace dravelin {
namespace {

// Each bit of a glyph row doubled, for the 2-bit pixels of SCREEN 1: bit 7 becomes bits
// 15-14, so the high byte is the left one.
constexpr std::array<uint16_t, 256> make_doubled_bits()
{
    // Bit n of the index lands in bits 2n and 2n + 1 of the entry: 0x81 has bits 7 and 0 set and
    // gives 0xC003.
    std::array<uint16_t, 256> table{};
    for (int b = 0; b < 256; ++b) {
        uint16_t v = 0;
        for (int bit = 0; bit < 8; ++bit)
            if (b & (1 << bit))
                v = static_cast<uint16_t>(v | (3u << (2 * bit)));
        table[static_cast<size_t>(b)] = v;
    }
    return table;
}
constexpr std::array<uint16_t, 256> doubled_bits = make_doubled_bits();

// The four 2-bit pixels of a byte as four bits, one per pixel that is not colour 0.
constexpr std::array<uint8_t, 256> make_lit_pixels()
{
    // Pixel 0 is the rightmost, in bits 1-0, so the result keeps the left-to-right order: 0x1B
    // holds the colours 0, 1, 2, 3 and gives 0x07.
    std::array<uint8_t, 256> table{};
    for (int b = 0; b < 256; ++b) {
        uint8_t v = 0;
        for (int pixel = 0; pixel < 4; ++pixel)
            if ((b >> (2 * pixel)) & 3)
                v = static_cast<uint8_t>(v | (1 << pixel));
        table[static_cast<size_t>(b)] = v;
    }
    return table;
}
constexpr std::array<uint8_t, 256> lit_pixels = make_lit_pixels();

// Colours 0-3 spread over the eight pixels of a SCREEN 1 cell row.
constexpr uint16_t color_words[4] = {0x0000, 0x5555, 0xAAAA, 0xFFFF};

bool wide_cells(const Screen& s)
{
    return s.mode == 1;
}

// The address of the first byte of glyph row k (0-7) of the cell.
uint32_t cell_row_address(const Interpreter& in, int row, int column, int k)
{
    // Columns count from 1 and take 2 bytes each in SCREEN 1, so column 40 starts at byte 78 of
    // the row.
    uint32_t x = static_cast<uint32_t>(column - 1) * (wide_cells(in.screen) ? 2u : 1u);
    return color_display_address + graphics_row_offset((row - 1) * 8 + k) + x;
}

// The glyph row k of a cursor glyph: the lower half block covers rows 4-7.
uint8_t cursor_row_bits(CursorGlyph kind, int k)
{
    switch (kind) {
    case CursorGlyph::Full: return 0xFF;
    case CursorGlyph::LowerHalf: return k >= 4 ? 0xFF : 0;
    case CursorGlyph::None: return 0;
    }
    return 0;
}

// Exclusive-or of glyph row bits in colour 3 (every pixel bit flips where a bit is set).
void xor_row(Interpreter& in, uint32_t address, uint8_t bits)
{
    if (wide_cells(in.screen)) {
        uint16_t pattern = doubled_bits[bits];
        in.memory.set_byte(address, static_cast<uint8_t>(in.memory.byte(address) ^ (pattern >> 8)));
        in.memory.set_byte(address + 1, static_cast<uint8_t>(in.memory.byte(address + 1) ^ (pattern & 0xFF)));
    } else {
        in.memory.set_byte(address, static_cast<uint8_t>(in.memory.byte(address) ^ bits));
    }
}

// Running this twice with the same arguments restores the pixels. It does not touch the cursor
// fields of Screen, so the caller has to keep them in step. The byte layout comes from the current
// mode, which therefore must not change between showing a cursor and removing it.
void xor_cursor(Interpreter& in, CursorGlyph kind, int row, int column)
{
    for (int k = 0; k < 8; ++k)
        if (uint8_t bits = cursor_row_bits(kind, k))
            xor_row(in, cell_row_address(in, row, column, k), bits);
}

// Text rows are whole 320-byte runs in each half of display memory (4 pixel rows of 80
// bytes), one after another, so a scroll is one move in each half.
constexpr uint32_t text_row_bytes_per_half = 4 * graphics_row_bytes;

// Source and destination overlap as soon as count exceeds 1, in either direction, so this depends
// on a move that copes with overlap. A count of 0, from a scroll region of one row, moves nothing.
void move_text_rows(Interpreter& in, int to_row, int from_row, int count)
{
    if (count <= 0)
        return;
    for (uint32_t half : {0u, graphics_odd_rows_offset}) {
        uint32_t base = color_display_address + half;
        in.memory.move(base + static_cast<uint32_t>(to_row - 1) * text_row_bytes_per_half,
                       base + static_cast<uint32_t>(from_row - 1) * text_row_bytes_per_half,
                       static_cast<uint32_t>(count) * text_row_bytes_per_half);
    }
}

} // namespace

void glyph_draw(Interpreter& in, int row, int column, uint8_t code, uint8_t attribute)
{
    // A cursor still shown here would later be removed by exclusive-or from pixels it was never
    // combined with, leaving its shape in the new glyph.
    glyph_hide_cursor(in);
    const uint8_t* glyph = font_8x8[code];
    // max_color serves as a bit mask, which works because it is one less than a power of two. Bit
    // 7 is tested separately: in SCREEN 1 attribute 0x82 means colour 2 combined by exclusive-or.
    // Colour 0 blanks the cell when not combining and leaves it unchanged when combining.
    uint8_t color = attribute & in.screen.geometry.max_color;
    bool combine = (attribute & 0x80) != 0;
    for (int k = 0; k < 8; ++k) {
        uint32_t address = cell_row_address(in, row, column, k);
        if (wide_cells(in.screen)) {
            // The doubled row has both bits set for a lit pixel, so the mask keeps just the
            // colour's bits there and 0 elsewhere: row 0x80 in colour 2 gives 0xC000 & 0xAAAA =
            // 0x8000.
            uint16_t pattern = doubled_bits[glyph[k]] & color_words[color & 3];
            uint8_t left = static_cast<uint8_t>(pattern >> 8);
            uint8_t right = static_cast<uint8_t>(pattern & 0xFF);
            if (combine) {
                left = static_cast<uint8_t>(left ^ in.memory.byte(address));
                right = static_cast<uint8_t>(right ^ in.memory.byte(address + 1));
            }
            in.memory.set_byte(address, left);
            in.memory.set_byte(address + 1, right);
        } else {
            uint8_t pattern = color ? glyph[k] : 0;
            if (combine)
                pattern = static_cast<uint8_t>(pattern ^ in.memory.byte(address));
            in.memory.set_byte(address, pattern);
        }
    }
}

uint8_t glyph_match(const Interpreter& in, int row, int column)
{
    const Screen& s = in.screen;
    // The interpreter is const here, so the cursor stays on the screen and its bits are flipped
    // back in the bytes read.
    bool under_cursor = s.cursor_glyph != CursorGlyph::None && s.cursor_glyph_row == row &&
                        s.cursor_glyph_column == column;
    uint8_t cell[8];
    for (int k = 0; k < 8; ++k) {
        uint32_t address = cell_row_address(in, row, column, k);
        uint8_t cursor = under_cursor ? cursor_row_bits(s.cursor_glyph, k) : 0;
        if (wide_cells(s)) {
            uint16_t pattern = doubled_bits[cursor];
            uint8_t left = static_cast<uint8_t>(in.memory.byte(address) ^ (pattern >> 8));
            uint8_t right = static_cast<uint8_t>(in.memory.byte(address + 1) ^ (pattern & 0xFF));
            // The left byte supplies the upper four pixels of the row. Colours are lost at this
            // point, so a glyph matches whatever colour it was drawn in, even several at once.
            cell[k] = static_cast<uint8_t>(lit_pixels[left] << 4 | lit_pixels[right]);
        } else {
            cell[k] = static_cast<uint8_t>(in.memory.byte(address) ^ cursor);
        }
    }
    // Codes are tried in ascending order, so when two glyphs have the same shape the lower code is
    // returned.
    for (int code = 0; code < 256; ++code) {
        const uint8_t* glyph = font_8x8[code];
        int k = 0;
        while (k < 8 && glyph[k] == cell[k])
            ++k;
        if (k == 8)
            return static_cast<uint8_t>(code);
    }
    return 0;
}

void glyph_clear_cells(Interpreter& in, int row, int first_column, int last_column)
{
    // An empty range returns before the cursor is hidden, so it leaves the screen exactly as it
    // was.
    if (first_column > last_column)
        return;
    glyph_hide_cursor(in);
    uint32_t width = static_cast<uint32_t>(last_column - first_column + 1) * (wide_cells(in.screen) ? 2u : 1u);
    for (int k = 0; k < 8; ++k) {
        uint32_t address = cell_row_address(in, row, first_column, k);
        for (uint32_t i = 0; i < width; ++i)
            in.memory.set_byte(address + i, 0);
    }
}

// The cursor goes first even when it stands in neither cell; in the source cell it would otherwise
// be copied along with the pixels.
void glyph_copy_cell(Interpreter& in, int from_row, int from_column, int to_row, int to_column)
{
    glyph_hide_cursor(in);
    uint32_t width = wide_cells(in.screen) ? 2 : 1;
    for (int k = 0; k < 8; ++k)
        in.memory.move(cell_row_address(in, to_row, to_column, k),
                       cell_row_address(in, from_row, from_column, k), width);
}

// With top 1 and bottom 24, 23 text rows move: rows 2-24 land on rows 1-23 and row 24 keeps its
// pixels.
void glyph_scroll_up(Interpreter& in, int top, int bottom)
{
    glyph_hide_cursor(in);
    move_text_rows(in, top, top + 1, bottom - top);
}

void glyph_scroll_down(Interpreter& in, int top, int bottom)
{
    glyph_hide_cursor(in);
    move_text_rows(in, top + 1, top, bottom - top);
}

void glyph_set_cursor(Interpreter& in, CursorGlyph kind, int row, int column)
{
    Screen& s = in.screen;
    // Showing the same cursor again returns early, so generation does not rise for an unchanged
    // picture. Moving a cursor raises it twice, once for the removal and once for the new glyph.
    if (s.cursor_glyph == kind && s.cursor_glyph_row == row && s.cursor_glyph_column == column)
        return;
    glyph_hide_cursor(in);
    if (kind == CursorGlyph::None)
        return;
    // The old glyph must be gone before this runs, since the fields below have room for just one
    // cursor and the old position would be lost.
    xor_cursor(in, kind, row, column);
    s.cursor_glyph = kind;
    s.cursor_glyph_row = static_cast<uint8_t>(row);
    s.cursor_glyph_column = static_cast<uint8_t>(column);
    ++s.generation;
}

void glyph_hide_cursor(Interpreter& in)
{
    Screen& s = in.screen;
    // This test makes repeated calls harmless: a second exclusive-or would draw the glyph again.
    if (s.cursor_glyph == CursorGlyph::None)
        return;
    // The recorded kind and position are used, not those of the cell the caller is about to
    // change.
    xor_cursor(in, s.cursor_glyph, s.cursor_glyph_row, s.cursor_glyph_column);
    s.cursor_glyph = CursorGlyph::None;
    ++s.generation;
}

} // namespace dravelin
