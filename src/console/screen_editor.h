#pragma once
// The screen editor: the console's character output (`console_put`) with its row records
// and logical lines, the editing codes, and reading an edited line back from the screen.
//
// A logical line is one or more screen rows joined because text ran past the right edge
// (overflow) or because a line feed was typed inside it. Each row has a record saying
// where its text ends and whether the logical line continues on the next row. Rows and
// columns are 1-based; the text window is the screen's window_top..window_bottom, all
// columns. The cursor column may be one beyond the width: a pending wrap.

#include <array>
#include <cstdint>

namespace dravelin {

struct Interpreter;

enum class RowEnd : uint8_t {
    End,                    // the logical line ends on this row
    LineFeed,               // continued on the next row: a line feed was typed
    Overflow,               // continued on the next row: the row is full
    OverflowAfterLineFeed,  // a line-feed row that later filled; its last cell is no text
};

struct RowRecord {
    uint8_t last_column = 0;  // last column in use (0: empty); the line-feed cell for LineFeed
    RowEnd end = RowEnd::End;
};

enum class EditorActive : uint8_t {
    Off,
    Reading,  // read_logical_line runs: bytes sent to the screen are editing echo
    Listed,   // EDIT put a line on the screen: the next input starts where it chose
};

// Result of reading a logical line.
enum class LineRead : uint8_t {
    Line,    // the line is in line_buffer, 0-terminated
    CtrlC,   // the user pressed Ctrl-C (or Ctrl-Break): no line
};

enum class LineMode : uint8_t {
    Direct,        // the whole logical line; trailing blanks and line feeds dropped
    ProgramInput,  // INPUT / LINE INPUT: the text from input_start to input_end, unchanged
    PromptInput,   // as ProgramInput, after printing "? "
};

struct ScreenEditor {
    std::array<RowRecord, 27> rows{};  // index 1..25 in use
    uint8_t columns = 80;
    uint8_t cursor_row = 1;
    uint8_t cursor_column = 1;
    bool insert_mode = false;
    EditorActive active = EditorActive::Off;
    // The program-input area; start row 0 and end row 255 when unset (direct mode).
    uint8_t input_start_row = 0;
    uint8_t input_start_column = 0;
    uint8_t input_end_row = 255;
    uint8_t input_end_column = 0;
    bool prefix_pending = false;   // a 255 was sent while reading: the next byte is a code
    bool semicolon_input = false;  // INPUT's prompt ended in ';': Enter stays on the row
    bool raw = false;              // every code is a glyph (the function-key line)
    bool listing = false;          // LIST is printing: a line feed splits the line
    bool tab_writes_spaces = false;  // the 9 being output came from CHR$: write blanks
    uint8_t last_char = 0;         // the previous character sent to the screen
    // Where EDIT wants the cursor (row 0: at the start of the listed line).
    uint8_t edit_cursor_row = 0;
    uint8_t edit_cursor_column = 0;
};

// The screen's character output, used by the console device for PRINT, LIST, messages and
// by the editor for the echo of typed keys. Interprets control codes, keeps the row
// records, wraps and scrolls. Does not write standard output (the console device does).
void console_put(Interpreter& in, uint8_t c);

// A mode or width change, and start-up: every row record cleared, the window rows 1 to
// `bottom` and columns 1 to `columns`, the cursor home.
void editor_reset(Interpreter& in, int columns, int bottom);

// VIEW PRINT top TO bottom: false when top < 1, bottom < top, or bottom beyond the last row
// available (row 25 only while the function-key line is off). Moves the cursor to `top`.
bool editor_set_window(Interpreter& in, int top, int bottom);

// CLS: every row record becomes (0, End).
void editor_forget_lines(Interpreter& in);

// The cursor to the top-left cell of the window.
void editor_home(Interpreter& in);

// Move the editor's cursor (LOCATE); the screen cursor follows.
void editor_move_cursor(Interpreter& in, int row, int column);

// The column POS reports: the cursor column, 1 while a wrap is pending.
int editor_pos(const Interpreter& in);
// The row CSRLIN reports.
int editor_csrlin(const Interpreter& in);

// The EDIT entry: show `text` (the line number, a blank and the listed text, no line end)
// at the start of a new row, with the erase-to-end code after it, and set the next input
// to begin with the cursor on the character at offset `cursor_offset` of `text` (or at the
// start of the line when it is negative or beyond the text). The next read_logical_line
// edits the shown line.
void editor_show_line_for_edit(Interpreter& in, const uint8_t* text, int length, int cursor_offset);

// Apply one editing code (the key's value with bit 7 removed) as the editor does: used by
// read_logical_line for keys and by console_put for a 255 prefix while reading.
void editor_control(Interpreter& in, uint8_t code);

// read_logical_line with the full-screen editor (a front end is present): keys are read
// and edited on the screen until Enter; then the logical line under the cursor is read
// back into line_buffer. Ctrl-C ends the input with the cursor on a new row.
LineRead editor_read_line(Interpreter& in, LineMode mode);

// Read the logical line under the cursor into `line`, as Enter does (without the moves and
// the line end that follow it). Returns the length (at most 255).
int editor_read_back(Interpreter& in, LineMode mode, uint8_t* line);

} // namespace dravelin
