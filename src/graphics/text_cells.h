#pragma once
// The text screen as character cells, in every mode: what the screen editor and the console
// write, read back, scroll and clear, and the cursor.
//
// Rows and columns are 1-based. The page written to is `active_page` in text modes and 0 in
// graphics modes, where a cell is an 8 x 8 glyph in the pixels (glyphs.h).

#include "graphics/screen_state.h"

#include <cstdint>

namespace dravelin {

struct Interpreter;

// Cursor kinds of screen_set_cursor. In the graphics modes InsertBlock shows a lower half
// block glyph and User a full block glyph at the cell; Hidden and UserUnlessHidden remove
// a glyph that is shown.
enum class CursorKind : uint8_t { Hidden = 0, InsertBlock = 1, User = 2, UserUnlessHidden = 3 };
void screen_set_cursor(Interpreter& in, int row, int column, CursorKind kind);

// The normal cursor's shape: each argument may be absent (negative: keep). Start and stop
// 0-31. Text modes only (graphics modes accept and ignore it).
bool screen_set_cursor_shape(Interpreter& in, int visible, int start, int stop);

// The character at the cell; in the graphics modes the code whose glyph the cell shows,
// a space when none matches.
uint8_t screen_read_char(const Interpreter& in, int row, int column);
// The attribute byte at the cell; 0 in the graphics modes.
uint8_t screen_read_attribute(const Interpreter& in, int row, int column);

// Write `code` with `text_attribute` at the cell; the cursor does not move. Code 7 sounds
// the bell instead.
void screen_write_char(Interpreter& in, int row, int column, uint8_t code);
// The same with a given attribute (in the graphics modes: the colour, bit 7 exclusive-or).
void screen_write_cell(Interpreter& in, int row, int column, uint8_t code, uint8_t attribute);

// Move the rows top..bottom up (or down) by one; the freed row is blanked with the current
// attribute (text) or colour 0 (graphics, where whatever is drawn moves with the text).
void screen_scroll_up(Interpreter& in, int top, int bottom);
void screen_scroll_down(Interpreter& in, int top, int bottom);

// The editor's copy operation: same row, the rest of the row from the source column moves
// to the destination column and what is uncovered is blanked; different rows with a whole
// line (count = width, columns 1) scroll from the upper row to the bottom of the text
// window by one; otherwise `count` characters are copied.
void screen_scroll(Interpreter& in, int source_row, int source_column, int destination_row,
                   int destination_column, int count);

// Area 0: all 25 rows; 2: the text window; 1: nothing here (the graphics viewport is the
// drawing statements'). With `suppress` nothing is cleared. False for another area.
bool screen_clear(Interpreter& in, int area, bool suppress);
void screen_clear_row(Interpreter& in, int row);
void screen_clear_to_end(Interpreter& in, int row, int column);

} // namespace dravelin
