/*
 * Treats the text screen as a grid of character cells in both kinds of mode. In text modes a cell
 * is two bytes of display memory on the active page, reached through cell_address; in graphics
 * modes the same calls pass to the glyph functions. Cells outside the screen are skipped or
 * clamped by the public cell operations, while the private helpers trust their caller. Changes to
 * the cells or the cursor raise the screen's generation counter, and scrolling moves the rows
 * first and then blanks the freed one through screen_clear_row.
 */
#include "graphics/text_cells.h"

#include "core/interpreter.h"
#include "graphics/glyphs.h"
#include "graphics/screen_modes.h"
#include "machine/bios_data_area.h"
#include "sound/sound.h"

#include <algorithm>

namespace dravelin {
namespace {

bool valid_cell(const Screen& s, int row, int column)
{
    return row >= 1 && row <= screen_rows && column >= 1 && column <= s.columns;
}

// Address of the cell (row, column) of the active page (text modes).
uint32_t cell_address(const Interpreter& in, int row, int column)
{
    // Does no range check, so the caller must have a valid cell. With 80 columns, row 2, column 3
    // lies (1 * 80 + 2) * 2 = 164 bytes into the page.
    const Screen& s = in.screen;
    return screen_page_address(in, s.active_page) +
           static_cast<uint32_t>(((row - 1) * s.columns + (column - 1)) * 2);
}

void copy_cell(Interpreter& in, int from_row, int from_column, int to_row, int to_column)
{
    if (is_graphics_mode(in.screen)) {
        glyph_copy_cell(in, from_row, from_column, to_row, to_column);
        return;
    }
    // One word carries the character and its attribute together. The generation counter is left to
    // the caller, which raises it once for the whole copy.
    in.memory.set_word(cell_address(in, to_row, to_column),
                       in.memory.word(cell_address(in, from_row, from_column)));
}

CursorGlyph glyph_for(CursorKind kind)
{
    switch (kind) {
    case CursorKind::InsertBlock: return CursorGlyph::LowerHalf;
    case CursorKind::User: return CursorGlyph::Full;
    case CursorKind::Hidden:
    case CursorKind::UserUnlessHidden: return CursorGlyph::None;
    }
    return CursorGlyph::None;
}

} // namespace

void screen_set_cursor(Interpreter& in, int row, int column, CursorKind kind)
{
    Screen& s = in.screen;
    // Positions outside the screen are pulled to the nearest edge, so row 30 becomes row 25 and
    // column 0 becomes column 1.
    s.cursor_row = static_cast<uint8_t>(std::clamp(row, 1, screen_rows));
    s.cursor_column = static_cast<uint8_t>(std::clamp(column, 1, int{s.columns}));
    switch (kind) {
    case CursorKind::Hidden: s.cursor_visible = false; break;
    // Uses its own scan lines and leaves the user_cursor fields alone, so a later User cursor gets
    // the program's shape back.
    case CursorKind::InsertBlock:
        s.cursor_visible = true;
        s.cursor_start = 4;
        s.cursor_stop = 7;
        break;
    case CursorKind::User:
        s.cursor_visible = true;
        s.cursor_start = s.user_cursor_start;
        s.cursor_stop = s.user_cursor_stop;
        break;
    case CursorKind::UserUnlessHidden:
        s.cursor_visible = !s.cursor_hidden;
        s.cursor_start = s.user_cursor_start;
        s.cursor_stop = s.user_cursor_stop;
        break;
    }
    // The glyph follows the cursor: it is taken away from where it was drawn, never from
    // where the cursor is said to be, so no stray glyph is left behind.
    if (is_graphics_mode(s))
        glyph_set_cursor(in, glyph_for(kind), s.cursor_row, s.cursor_column);
    // The BIOS data area counts rows and columns from 0, so the top left cell is stored as 0, 0.
    // Graphics modes report page 0.
    bios_set_cursor(in.memory, is_graphics_mode(s) ? 0 : s.active_page,
                    static_cast<uint8_t>(s.cursor_row - 1), static_cast<uint8_t>(s.cursor_column - 1));
    // A start line of 0x20 stands for a hidden cursor. It cannot clash with a user shape, whose
    // start is at most 31.
    bios_set_cursor_shape(in.memory, s.cursor_visible ? s.cursor_start : 0x20, s.cursor_stop);
    ++s.generation;
}

bool screen_set_cursor_shape(Interpreter& in, int visible, int start, int stop)
{
    Screen& s = in.screen;
    // Checked before anything is stored and before the mode is looked at, so a bad shape is
    // refused in graphics modes too.
    if (start > 31 || stop > 31)
        return false;
    if (is_graphics_mode(s))
        return true;
    // The values are only recorded here; they reach the screen at the next screen_set_cursor with
    // a user kind.
    if (visible >= 0)
        s.cursor_hidden = visible == 0;
    if (start >= 0)
        s.user_cursor_start = static_cast<uint8_t>(start);
    if (stop >= 0)
        s.user_cursor_stop = static_cast<uint8_t>(stop);
    return true;
}

uint8_t screen_read_char(const Interpreter& in, int row, int column)
{
    const Screen& s = in.screen;
    if (!valid_cell(s, row, column))
        return ' ';
    if (is_graphics_mode(s)) {
        uint8_t c = glyph_match(in, row, column);
        return c == 0 ? ' ' : c;
    }
    return in.memory.byte(cell_address(in, row, column));
}

uint8_t screen_read_attribute(const Interpreter& in, int row, int column)
{
    const Screen& s = in.screen;
    if (!valid_cell(s, row, column) || is_graphics_mode(s))
        return 0;
    return in.memory.byte(cell_address(in, row, column) + 1);
}

void screen_write_cell(Interpreter& in, int row, int column, uint8_t code, uint8_t attribute)
{
    Screen& s = in.screen;
    if (!valid_cell(s, row, column))
        return;
    if (is_graphics_mode(s)) {
        glyph_draw(in, row, column, code, attribute);
    } else {
        uint32_t address = cell_address(in, row, column);
        in.memory.set_byte(address, code);
        in.memory.set_byte(address + 1, attribute);
    }
    ++s.generation;
}

void screen_write_char(Interpreter& in, int row, int column, uint8_t code)
{
    // Only this function treats code 7 as the bell; screen_write_cell stores it like any other
    // code.
    if (code == 7) {
        // The speaker beeps; a terminal without a sound device rings its own bell as well.
        if (FrontEnd* front = in.host.front_end(); front != nullptr && !in.sound.output->has_device())
            front->bell();
        sound_bell(in);
        return;
    }
    screen_write_cell(in, row, column, code, in.screen.text_attribute);
}

void screen_clear_row(Interpreter& in, int row)
{
    screen_clear_to_end(in, row, 1);
}

void screen_clear_to_end(Interpreter& in, int row, int column)
{
    Screen& s = in.screen;
    // A column left of the screen clears the whole row, while one past the right edge clears
    // nothing.
    column = std::max(column, 1);
    if (row < 1 || row > screen_rows || column > s.columns)
        return;
    if (is_graphics_mode(s)) {
        glyph_clear_cells(in, row, column, s.columns);
        ++s.generation;
        return;
    }
    // The cells of a row lie back to back: one pass writes them all.
    uint32_t address = cell_address(in, row, column);
    for (int c = column; c <= s.columns; ++c, address += 2) {
        in.memory.set_byte(address, ' ');
        in.memory.set_byte(address + 1, s.text_attribute);
    }
    ++s.generation;
}

void screen_scroll_up(Interpreter& in, int top, int bottom)
{
    top = std::max(top, 1);
    bottom = std::min(bottom, screen_rows);
    // With top equal to bottom there is nothing to move and the single row is just blanked; with
    // top below bottom nothing happens at all.
    if (top < bottom) {
        if (is_graphics_mode(in.screen)) {
            glyph_scroll_up(in, top, bottom);
        } else {
            // Text rows lie back to back in display memory: one move shifts them all.
            uint32_t row_bytes = in.screen.columns * 2u;
            // For rows 1 to 25 at 80 columns this moves 24 * 160 = 3840 bytes from row 2 to row 1.
            // Source and target overlap, so it relies on a move that copes with that.
            in.memory.move(cell_address(in, top, 1), cell_address(in, top + 1, 1),
                           static_cast<uint32_t>(bottom - top) * row_bytes);
        }
    }
    if (top <= bottom)
        screen_clear_row(in, bottom);
}

void screen_scroll_down(Interpreter& in, int top, int bottom)
{
    top = std::max(top, 1);
    bottom = std::min(bottom, screen_rows);
    if (top < bottom) {
        if (is_graphics_mode(in.screen)) {
            glyph_scroll_down(in, top, bottom);
        } else {
            uint32_t row_bytes = in.screen.columns * 2u;
            in.memory.move(cell_address(in, top + 1, 1), cell_address(in, top, 1),
                           static_cast<uint32_t>(bottom - top) * row_bytes);
        }
    }
    // Blanking must follow the move, or the blanks would be copied down in place of the old top
    // row.
    if (top <= bottom)
        screen_clear_row(in, top);
}

void screen_scroll(Interpreter& in, int source_row, int source_column, int destination_row,
                   int destination_column, int count)
{
    Screen& s = in.screen;
    // Within one row `count` is not used: everything from the source column to the right edge
    // moves.
    if (source_row == destination_row) {
        // Cell by cell in the order that never overwrites a cell before it is copied.
        int n = s.columns - source_column + 1;
        int shift = destination_column - source_column;
        if (shift < 0) {
            // Moving left copies upward from the source. At 80 columns, from 10 to 5, n is 71:
            // columns 10..80 land on 5..75 and clearing starts at 76.
            for (int i = 0; i < n; ++i)
                if (destination_column + i <= s.columns)
                    copy_cell(in, source_row, source_column + i, source_row, destination_column + i);
            screen_clear_to_end(in, source_row, destination_column + n);
        } else if (shift > 0) {
            // Moving right copies from the far end. From 5 to 10, columns 5..75 land on 10..80,
            // the last five characters drop off, and 5..9 are blanked.
            for (int i = n - 1; i >= 0; --i)
                if (destination_column + i <= s.columns)
                    copy_cell(in, source_row, source_column + i, source_row, destination_column + i);
            for (int c = source_column; c < destination_column; ++c) {
                if (is_graphics_mode(s))
                    glyph_clear_cells(in, source_row, c, c);
                else
                    screen_write_cell(in, source_row, c, ' ', s.text_attribute);
            }
        }
        ++s.generation;
        return;
    }
    // The distance between the rows does not matter, only its direction. Source 5 and destination
    // 6 push row 5 and those below it down; source 6 and destination 5 overwrite row 5 with row 6.
    if (count == s.columns && source_column == 1 && destination_column == 1) {
        int upper = std::min(source_row, destination_row);
        if (destination_row > source_row)
            screen_scroll_down(in, upper, s.window_bottom);
        else
            screen_scroll_up(in, upper, s.window_bottom);
        return;
    }
    // The rows differ, so copying order is free; the copy stops at the right edge.
    for (int i = 0; i < count; ++i) {
        int sc = source_column + i;
        int dc = destination_column + i;
        if (sc > s.columns || dc > s.columns)
            break;
        copy_cell(in, source_row, sc, destination_row, dc);
    }
    ++s.generation;
}

bool screen_clear(Interpreter& in, int area, bool suppress)
{
    Screen& s = in.screen;
    // An unknown area fails even when clearing is suppressed.
    if (area < 0 || area > 2)
        return false;
    if (suppress || area == 1)
        return true;
    int top = area == 0 ? 1 : s.window_top;
    int bottom = area == 0 ? screen_rows : s.window_bottom;
    for (int r = top; r <= bottom; ++r)
        screen_clear_row(in, r);
    return true;
}

} // namespace dravelin
