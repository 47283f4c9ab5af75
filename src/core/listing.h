#pragma once
// Listing: tokenized text back to characters (detokenize_line), LIST, LLIST and EDIT.
//
// The text a line lists as, typed in again, tokenizes to the same bytes apart from blanks
// the lister puts between a keyword and a name or number that were stored without one
// (`?A` lists as `PRINT A`); those blanks change nothing the scanner sees, and a listed line
// lists again unchanged. This is what lets a listed line be edited on the screen and stored
// again.

#include "core/interpreter.h"

#include <cstdint>
#include <string_view>

namespace dravelin {

// The most characters a listed line holds; a longer line is cut after this many.
constexpr int max_listed_chars = 255;

struct DetokenizedLine {
    int length = 0;           // characters in line_buffer (a 0 follows them)
    int cursor_position = -1; // where the byte at the cursor target was rendered, -1 if not
};

// Render the tokenized text at `text` (a line's text, without its link and number) into
// line_buffer: keywords spelled out, constants as numbers, blanks between items that would
// run together. `cursor_target` is a text address whose output position is to be reported
// (0 for none). Reads the text only; never raises.
DetokenizedLine detokenize_line(Interpreter& in, uint16_t text, uint16_t cursor_target = 0);

// Send line_buffer (as detokenize_line left it) and a line end to the current channel. A
// line feed inside the text is sent as a line feed, followed by a carriage return except
// on the console, where the rest of the logical line is erased before it and after the
// last character.
void print_listed_line(Interpreter& in);

// Show the line whose link field is at `position` for editing: line pointers become
// numbers, the line is rendered with its number, and the cursor goes to the character
// rendered from `cursor_target` (or to the start of the line). error_scan_position is
// cleared. Used by EDIT and by the "Ok" that follows a syntax error in a program line.
void show_line_for_editing(Interpreter& in, uint16_t position, uint16_t cursor_target);

// Put a rendered line on the console for the next read_logical_line to edit, with the
// cursor `cursor_offset` characters from its start (-1: at its start). With a screen the
// editor shows it in place; without one the next line comes from standard input, so the
// line is only shown, on a line of its own.
void present_line_for_editing(Interpreter& in, std::string_view line, int cursor_offset);

// LIST [range]: lists the lines of the range, then "Ok". Entry: the text pointer after
// LIST. Raises "Syntax error" for text after the range; a comma and a file name (listing
// to a file) is not available yet and also raises "Syntax error". Never returns normally:
// leaves for the direct-mode loop.
void stmt_list(Interpreter& in);

// LLIST [range]: as LIST, to the printer's LPRINT stream; a comma after the range is
// "Syntax error".
void stmt_llist(Interpreter& in);

// EDIT n (n may be `.`): shows line n for editing and returns to the direct-mode loop
// without "Ok". Raises "Illegal function call" for text after the number and "Undefined
// line number" for a missing line.
void stmt_edit(Interpreter& in);

// The step of the "Ok" sequence after a syntax error in a program line: when error_code
// is "Syntax error" and error_line is a program line, error_code becomes 0 and that line
// is shown for editing with the cursor where the scanner stopped.
void edit_line_after_syntax_error(Interpreter& in);

} // namespace dravelin
