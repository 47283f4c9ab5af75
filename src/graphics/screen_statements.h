#pragma once
// The statements and functions of the text screen: SCREEN, COLOR, CLS, LOCATE, WIDTH (the
// screen form), PCOPY, LCOPY, PALETTE, VIEW PRINT, and the SCREEN and CSRLIN functions.
//
// They read their arguments through the scanner and the evaluator and hand the work to the
// screen driver and the editor. Every check is made before anything changes; a driver
// operation that refuses its arguments becomes "Illegal function call".

#include "core/interpreter.h"
#include "graphics/screen_driver.h"

namespace dravelin {

// The argument list of SCREEN and COLOR (and LOCATE): positions separated by commas, each
// an expression of 0..255 ("Illegal function call" otherwise) or empty. A statement that
// ends at once has no positions; "1," has two, the second empty. More than 127 positions
// is "Illegal function call". Entry: the text pointer on the first item after the keyword.
// Exit: at the end of the statement (anything else there is "Syntax error").
ScreenArgumentList parse_screen_arguments(Interpreter& in);

// The screen half of WIDTH: `columns` 40 or 80 and `lines` 1..25, or -1 for the current
// value. No change does nothing; a new width re-establishes the mode. "Illegal function
// call" for any other value. Used by WIDTH n and by the SCRN: and KYBD: devices.
void set_screen_width(Interpreter& in, int columns, int lines = -1);

// Rows the SCREEN function accepts: the text window, or row 25 when the function-key line
// is off. (LOCATE accepts row 25 only while no VIEW PRINT window is set as well.)
bool locate_row_allowed(const Interpreter& in, int row);

// SCREEN [mode][, [burst][, [apage][, vpage]]]
void stmt_screen(Interpreter& in);
// COLOR [foreground][, [background][, border]] in text; COLOR [background][, palette] in
// SCREEN 1; always "Illegal function call" in SCREEN 2.
void stmt_color(Interpreter& in);
// CLS [n], n 0, 1 or 2.
void stmt_cls(Interpreter& in);
// LOCATE [row][, [column][, [cursor][, [start][, stop]]]]
void stmt_locate(Interpreter& in);
// WIDTH columns[, lines] for the screen; WIDTH #n, w, WIDTH spec$, w and WIDTH LPRINT w go
// to the channel layer's forms.
void stmt_width(Interpreter& in);
// PCOPY source, destination
void stmt_pcopy(Interpreter& in);
// LCOPY [n]: the text page to the printer.
void stmt_lcopy(Interpreter& in);
// PALETTE [attribute, colour] and PALETTE USING array: validated, then refused.
void stmt_palette(Interpreter& in);
// VIEW PRINT [top TO bottom]. The graphics VIEW belongs to the drawing statements.
void stmt_view(Interpreter& in);

// SCREEN(row, column[, z]): the character code at the cell, or with z not 0 its attribute.
// Entry: the text pointer on the SCREEN token. Exit: past the ")".
void fn_screen(Interpreter& in);
// CSRLIN: the cursor row. Entry: on the CSRLIN token; exit: past it.
void fn_csrlin(Interpreter& in);

} // namespace dravelin
