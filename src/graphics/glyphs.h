#pragma once
// Text in the graphics modes: 8 x 8 glyphs drawn into the pixels of display memory, as the
// video services of the colour adapter draw them, and read back by matching.
//
// A text cell of row r, column c (1-based) covers pixel rows 8(r - 1) .. 8(r - 1) + 7 and,
// glyph rows being byte-aligned, 2 bytes of each (SCREEN 1, 40 columns) or 1 byte (SCREEN 2,
// 80 columns). Callers pass cells inside the screen and call these only in a graphics mode.

#include "graphics/screen_state.h"

#include <cstdint>

namespace dravelin {

struct Interpreter;

// Draw the glyph of `code` in the cell. Its lit pixels take colour `attribute` (reduced to
// the mode's colours) and the others colour 0; with bit 7 of the attribute set, the colour
// is combined by exclusive-or with the lit pixels instead and the dark ones stay as they are.
void glyph_draw(Interpreter& in, int row, int column, uint8_t code, uint8_t attribute);

// The first code whose glyph matches the cell, a pixel counting as lit when its colour is not
// 0; 0 when no glyph matches (a blank cell matches 0 too). A cursor glyph shown in the cell
// is left out of the comparison.
uint8_t glyph_match(const Interpreter& in, int row, int column);

// Cells first..last of the row to colour 0.
void glyph_clear_cells(Interpreter& in, int row, int first_column, int last_column);

// Copy the pixels of one cell to another.
void glyph_copy_cell(Interpreter& in, int from_row, int from_column, int to_row, int to_column);

// Move the pixel rows of text rows top + 1..bottom up by one text row (or top..bottom - 1
// down by one); the freed row keeps its old pixels for the caller to clear.
void glyph_scroll_up(Interpreter& in, int top, int bottom);
void glyph_scroll_down(Interpreter& in, int top, int bottom);

// Show the cursor glyph `kind` at the cell, removing one shown elsewhere first; None only
// removes. A glyph is drawn and removed by exclusive-or with colour 3, so removing it gives
// back exactly the pixels it covered.
void glyph_set_cursor(Interpreter& in, CursorGlyph kind, int row, int column);

// Remove the cursor glyph if one is shown: called before anything else changes display
// memory, so the glyph never travels with the pixels nor is left behind.
void glyph_hide_cursor(Interpreter& in);

} // namespace dravelin
