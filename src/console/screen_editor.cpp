/*
 * Keeps the text screen editable as logical lines: a record for each row tells how far its text
 * reaches and whether the line goes on below, and the routines here keep these records in step
 * with the screen cells. Output enters through console_put, which hands glyphs to put_glyph and
 * control codes to editor_control; either may wrap, scroll or split rows. editor_read_line takes
 * keys from read_key, edits the screen with the same routines and, on Enter, lets editor_read_back
 * collect the line from the screen itself. The input_start and input_end fields bound what a
 * program's input takes in, so they have to move whenever their rows do.
 */
#include "console/screen_editor.h"

#include "sound/sound.h"

#include "console/console_devices.h"
#include "console/keyboard.h"
#include "core/char_classes.h"
#include "core/interpreter.h"
#include "graphics/screen_driver.h"

#include <algorithm>

namespace dravelin {
namespace {

int window_top(const Interpreter& in)
{
    return in.screen.window_top;
}
int window_bottom(const Interpreter& in)
{
    return in.screen.window_bottom;
}

// A row below 1 gives row 1's record and one past the screen gives the entry after the last row,
// so callers may ask for row + 1 on the last row.
RowRecord& record(Interpreter& in, int row)
{
    return in.editor.rows[static_cast<size_t>(std::clamp(row, 1, screen_rows + 1))];
}

// Rows off the screen never continue; without the range check the clamp in record would let row 0
// answer for row 1.
bool continues(Interpreter& in, int row)
{
    return row >= 1 && row <= screen_rows && record(in, row).end != RowEnd::End;
}

bool reading(const Interpreter& in)
{
    return in.editor.active == EditorActive::Reading;
}

// An end row of 255 means that no program-input area exists; editor_read_line sets it for a direct
// line and again when a read ends.
bool program_input(const Interpreter& in)
{
    return in.editor.input_end_row != 255;
}

// Show the editor's cursor on the screen: the insert block while inserting, the user's
// shape while reading a line, and otherwise the user's shape unless LOCATE hid it.
void sync_cursor(Interpreter& in)
{
    const ScreenEditor& e = in.editor;
    CursorKind kind = CursorKind::UserUnlessHidden;
    if (reading(in))
        kind = e.insert_mode ? CursorKind::InsertBlock : CursorKind::User;
    // The cursor column stands one past the width while a wrap is pending; the screen is given the
    // last column instead.
    screen_set_cursor(in, e.cursor_row, std::min<int>(e.cursor_column, e.columns), kind);
}

// Rows top..bottom move up one, screen and records; the bottom row becomes empty.
void scroll_rows_up(Interpreter& in, int top, int bottom)
{
    if (top > bottom)
        return;
    screen_scroll_up(in, top, bottom);
    // Going from the top down, each record is copied before it is overwritten.
    for (int r = top; r < bottom; ++r)
        record(in, r) = record(in, r + 1);
    record(in, bottom) = RowRecord{};
}

// Rows top..bottom move down one, screen and records; the top row becomes empty and the old bottom
// row is lost. The loop runs from the bottom so that no record is overwritten before it is copied.
void scroll_rows_down(Interpreter& in, int top, int bottom)
{
    if (top > bottom)
        return;
    screen_scroll_down(in, top, bottom);
    for (int r = bottom; r > top; --r)
        record(in, r) = record(in, r - 1);
    record(in, top) = RowRecord{};
}

// Climbs while the row above continues into this one. It stops at the top of the window even if
// the line began above it.
int line_first_row(Interpreter& in, int row)
{
    while (row > window_top(in) && continues(in, row - 1))
        --row;
    return row;
}

// Descends while the row continues, but not past the bottom of the window.
int line_last_row(Interpreter& in, int row)
{
    while (row < window_bottom(in) && continues(in, row))
        ++row;
    return row;
}

// While reading: an empty row directly below `row` for the logical line to continue on.
// When the line reaches the bottom of the window the rows above move up instead (the top
// row is lost). Returns where `row` now is; the cursor row moves with it.
int open_row_below(Interpreter& in, int row)
{
    ScreenEditor& e = in.editor;
    // Callers pass a row that ends its line, so last is row itself and the row opened or emptied
    // lies directly below the row returned.
    int last = line_last_row(in, row);
    if (last < window_bottom(in)) {
        scroll_rows_down(in, row + 1, window_bottom(in));
        return row;
    }
    if (row <= window_top(in)) {
        // A one-row window: nothing above to give up; the line is cut.
        return row;
    }
    // With a window of rows 1..24 and a line ending on row 24, rows 1..24 move up, row 24 becomes
    // empty and the result is 23.
    scroll_rows_up(in, window_top(in), last);
    // The cursor and the input area follow their text up. A mark already on the top row stays
    // there, since its own row is the one lost; a start row of 0 means no area and is left alone.
    if (e.cursor_row > window_top(in) && e.cursor_row <= last)
        --e.cursor_row;
    if (e.input_start_row != 0 && e.input_start_row > window_top(in))
        --e.input_start_row;
    if (program_input(in) && e.input_end_row > window_top(in))
        --e.input_end_row;
    return row - 1;
}

// The cursor to the left column of the next row, scrolling the window at its bottom.
void next_row(Interpreter& in)
{
    ScreenEditor& e = in.editor;
    // The test also catches a cursor below the window: the window scrolls and the cursor comes
    // back to its bottom row.
    if (e.cursor_row >= window_bottom(in)) {
        scroll_rows_up(in, window_top(in), window_bottom(in));
        if (program_input(in) && e.input_start_row > window_top(in))
            --e.input_start_row;
        if (program_input(in) && e.input_end_row > window_top(in))
            --e.input_end_row;
        e.cursor_row = static_cast<uint8_t>(window_bottom(in));
    } else {
        ++e.cursor_row;
    }
    e.cursor_column = 1;
}

// The logical line continues on the next row (the cursor is past the width, or a
// character pushed out of a full row needs a place).
void wrap_to_next_row(Interpreter& in)
{
    ScreenEditor& e = in.editor;
    int row = e.cursor_row;
    if (row > window_bottom(in)) {
        // Below the window (row 25 reached by LOCATE): the window scrolls instead.
        next_row(in);
        return;
    }
    // A row that already continues needs no new row: the cursor just moves down and writes over
    // the text there.
    if (!continues(in, row)) {
        if (reading(in)) {
            // While reading, a fresh row is opened so that text further down the screen is pushed
            // away, not overwritten.
            row = open_row_below(in, row);
        } else if (row >= window_bottom(in)) {
            scroll_rows_up(in, window_top(in), window_bottom(in));
            --row;
        } else {
            // Plain output does overwrite the next row, so its old record is dropped; otherwise
            // leftover text there would join this line.
            record(in, row + 1) = RowRecord{};
        }
        RowRecord& r = record(in, row);
        r.end = r.end == RowEnd::LineFeed ? RowEnd::OverflowAfterLineFeed : RowEnd::Overflow;
        r.last_column = e.columns;
    }
    // In a one-row window no row below exists, so the cursor goes back to column 1 of the same
    // row.
    e.cursor_row = static_cast<uint8_t>(std::min(row + 1, window_bottom(in)));
    e.cursor_column = 1;
}

// Only ever moves the end forward, comparing rows before columns: with the end at row 5, column
// 40, the cell (6,2) moves it and (5,39) does not.
void extend_input_end(Interpreter& in, int row, int column)
{
    ScreenEditor& e = in.editor;
    if (!program_input(in))
        return;
    if (row > e.input_end_row || (row == e.input_end_row && column > e.input_end_column)) {
        e.input_end_row = static_cast<uint8_t>(row);
        e.input_end_column = static_cast<uint8_t>(column);
    }
}

struct Cell {
    uint8_t code = ' ';
    uint8_t attribute = 7;
};

Cell read_cell(Interpreter& in, int row, int column)
{
    return {screen_read_char(in, row, column), screen_read_attribute(in, row, column)};
}

// Only in mode 0 does a moved character keep its own attribute; in the other modes it is written
// with the current text attribute.
void write_cell(Interpreter& in, int row, int column, Cell cell)
{
    screen_write_cell(in, row, column, cell.code,
                      in.screen.mode == 0 ? cell.attribute : in.screen.text_attribute);
}

// Insert mode: `c` goes in at the cursor and the rest of the logical line moves one cell
// right; a character pushed out of a row's last column moves to the next row, and a full
// last row gets a continuation row.
void insert_glyph(Interpreter& in, uint8_t c)
{
    ScreenEditor& e = in.editor;
    Cell carry{c, in.screen.text_attribute};
    int row = e.cursor_row;
    int column = e.cursor_column;
    for (;;) {
        RowRecord& r = record(in, row);
        // A row that continues counts as full to the last column, whatever its last_column says.
        int used = r.end == RowEnd::End ? r.last_column : e.columns;
        // Beyond the row's text nothing has to move. The cells skipped over become part of the
        // text, because last_column rises to the cursor column.
        if (column > used) {
            write_cell(in, row, column, carry);
            r.last_column = static_cast<uint8_t>(std::max<int>(r.last_column, column));
            return;
        }
        // The last character is saved first, then the cells are copied from right to left so that
        // none is overwritten before it is read. Inserting X at column 2 of "abc" saves c, moves b
        // to column 3, writes X and puts c in column 4: "aXbc".
        Cell out = read_cell(in, row, used);
        for (int col = used; col > column; --col)
            write_cell(in, row, col, read_cell(in, row, col - 1));
        write_cell(in, row, column, carry);
        if (used < e.columns) {
            // Room on this row: the text just grew by one cell.
            write_cell(in, row, used + 1, out);
            r.last_column = static_cast<uint8_t>(used + 1);
            return;
        }
        // The row was full, so its last character becomes the one to insert at column 1 of the
        // next row, and the loop repeats there.
        carry = out;
        if (!continues(in, row)) {
            // The new row may have been made by moving this one up, so the work goes on from the
            // row number returned.
            int moved = open_row_below(in, row);
            RowRecord& full = record(in, moved);
            full.end = RowEnd::Overflow;
            full.last_column = e.columns;
            row = moved;
        }
        if (row >= window_bottom(in))
            return;  // nowhere further down: the pushed-out character is lost
        ++row;
        column = 1;
    }
}

// Write a glyph at the cursor and move the cursor on.
void put_glyph(Interpreter& in, uint8_t c)
{
    ScreenEditor& e = in.editor;
    // The wrap waits for the next glyph, so filling the last column does not scroll the window by
    // itself.
    if (e.cursor_column > e.columns)
        wrap_to_next_row(in);
    int row = e.cursor_row;
    int column = e.cursor_column;
    if (e.insert_mode && reading(in)) {
        insert_glyph(in, c);
        // Inserting may have scrolled the line up a row, and the input end has to be set for where
        // the cursor is now.
        row = e.cursor_row;
    } else {
        screen_write_char(in, row, column, c);
        RowRecord& r = record(in, row);
        // In a row that ends with a line feed, last_column marks the line-feed cell, so writing a
        // glyph must not move it.
        if (r.end == RowEnd::End || r.end == RowEnd::Overflow)
            r.last_column = static_cast<uint8_t>(std::max<int>(r.last_column, column));
    }
    extend_input_end(in, row, column);
    ++e.cursor_column;
    // When the line already goes on below, the cursor moves there at once instead of waiting past
    // the width.
    if (e.cursor_column > e.columns && continues(in, row) && row < window_bottom(in)) {
        e.cursor_row = static_cast<uint8_t>(row + 1);
        e.cursor_column = 1;
    }
}

// Delete the character at (row, column): the rest of the logical line moves one cell left;
// a continuation row that becomes empty is removed.
void delete_at(Interpreter& in, int row, int column)
{
    ScreenEditor& e = in.editor;
    for (;;) {
        RowRecord& r = record(in, row);
        bool overflow = r.end == RowEnd::Overflow || r.end == RowEnd::OverflowAfterLineFeed;
        // An overflow row is taken as full; other rows end at last_column, which for a line-feed
        // row includes the line-feed cell.
        int used = overflow ? e.columns : r.last_column;
        if (column > used)
            return;
        for (int col = column; col < used; ++col)
            write_cell(in, row, col, read_cell(in, row, col + 1));
        // The line's text stops on this row, or the window does: the gap is closed by a blank in
        // the last used cell.
        if (!overflow || row >= window_bottom(in)) {
            write_cell(in, row, used, Cell{' ', in.screen.text_attribute});
            // A row ended by a line feed keeps a last_column of at least 1, the cell of the line
            // feed itself.
            if (r.end != RowEnd::LineFeed)
                r.last_column = static_cast<uint8_t>(used - 1);
            else if (used > 1)
                r.last_column = static_cast<uint8_t>(used - 1);
            return;
        }
        // Pull the first character of the next row up into the last column.
        int next = row + 1;
        RowRecord& n = record(in, next);
        if (n.last_column == 0 && n.end == RowEnd::End) {
            write_cell(in, row, used, Cell{' ', in.screen.text_attribute});
            // Only rows from next on move, so r still refers to the record of the current row
            // after the scroll.
            scroll_rows_up(in, next, window_bottom(in));
            r.end = RowEnd::End;
            r.last_column = static_cast<uint8_t>(e.columns - 1);
            return;
        }
        // With 80 columns and "yz" on the next row, y comes up into column 80; the loop then
        // deletes it from column 1 below, which leaves "z" there.
        write_cell(in, row, used, read_cell(in, next, 1));
        if (n.last_column <= 1 && n.end == RowEnd::End) {
            // The continuation row held one character: it is gone now.
            scroll_rows_up(in, next, window_bottom(in));
            r.end = RowEnd::End;
            return;
        }
        row = next;
        column = 1;
    }
}

// Erase from the cursor to the end of the logical line. In program input the row of
// input_end is blanked rather than removed, and erasing stops there.
void erase_to_end(Interpreter& in)
{
    ScreenEditor& e = in.editor;
    int row = e.cursor_row;
    // A pending wrap is column columns + 1: nothing on this row is erased and its record stays at
    // full width.
    int column = std::min<int>(e.cursor_column, e.columns + 1);
    // Has to be read before the record is replaced below, or the continuation rows would be left
    // behind as separate lines.
    bool more = continues(in, row);
    screen_clear_to_end(in, row, column);
    record(in, row) = RowRecord{static_cast<uint8_t>(column - 1), RowEnd::End};
    while (more && row < window_bottom(in)) {
        int next = row + 1;
        more = continues(in, next);
        if (program_input(in) && next >= e.input_end_row) {
            screen_clear_row(in, next);
            record(in, next) = RowRecord{};
            break;
        }
        // The row number does not advance: the scroll brings the following continuation row into
        // the same place, and `more` was taken from the removed row beforehand.
        scroll_rows_up(in, next, window_bottom(in));
    }
}

// The character at a cell as a word move sees it: past a row's text counts as a blank.
uint8_t text_at(Interpreter& in, int row, int column)
{
    if (column > record(in, row).last_column)
        return ' ';
    return screen_read_char(in, row, column);
}

// Leaves the word under the cursor, then skips to the next word character: in "abc def" column 2
// leads to column 5. The search crosses logical lines, and if the window ends first the cursor is
// not moved.
void word_right(Interpreter& in)
{
    ScreenEditor& e = in.editor;
    int row = e.cursor_row;
    int column = std::min<int>(e.cursor_column, e.columns);
    auto step = [&]() {
        if (column < e.columns) {
            ++column;
            return true;
        }
        if (row >= window_bottom(in))
            return false;
        ++row;
        column = 1;
        return true;
    };
    while (is_word_char(text_at(in, row, column)))
        if (!step())
            return;
    while (!is_word_char(text_at(in, row, column)))
        if (!step())
            return;
    e.cursor_row = static_cast<uint8_t>(row);
    e.cursor_column = static_cast<uint8_t>(column);
}

// A start row of 0 means no input area, so nothing lies before it.
bool before_input_start(const Interpreter& in, int row, int column)
{
    const ScreenEditor& e = in.editor;
    return e.input_start_row != 0 &&
           (row < e.input_start_row || (row == e.input_start_row && column < e.input_start_column));
}

void word_left(Interpreter& in)
{
    ScreenEditor& e = in.editor;
    int row = e.cursor_row;
    int column = std::min<int>(e.cursor_column, e.columns);
    // Goes back one cell, from column 1 to the last column of the row above. At the window top or
    // the start of the input it returns false and leaves the position unchanged.
    auto step = [&]() {
        int r = row, c = column;
        if (c > 1) {
            --c;
        } else {
            if (r <= window_top(in))
                return false;
            --r;
            c = e.columns;
        }
        if (before_input_start(in, r, c))
            return false;
        row = r;
        column = c;
        return true;
    };
    // One step first, so that from the start of a word the move goes to the word before it.
    if (!step())
        return;
    while (!is_word_char(text_at(in, row, column)))
        if (!step())
            break;
    // Walks back to the word's first letter; the step that lands on a blank is undone. From column
    // 5 of "abc def" it passes the blank and ends on column 1.
    while (true) {
        int r = row, c = column;
        if (!step())
            break;
        if (!is_word_char(text_at(in, row, column))) {
            row = r;
            column = c;
            break;
        }
    }
    e.cursor_row = static_cast<uint8_t>(row);
    e.cursor_column = static_cast<uint8_t>(column);
}

void cursor_left(Interpreter& in)
{
    ScreenEditor& e = in.editor;
    // A pending wrap counts as the last column, where the cursor is shown: with 80 columns, 81
    // becomes 80 and then 79.
    if (e.cursor_column > e.columns)
        e.cursor_column = e.columns;
    if (e.cursor_column > 1) {
        --e.cursor_column;
    } else if (e.cursor_row > window_top(in)) {
        --e.cursor_row;
        e.cursor_column = e.columns;
    }
}

void cursor_right(Interpreter& in)
{
    ScreenEditor& e = in.editor;
    if (e.cursor_column < e.columns) {
        ++e.cursor_column;
    } else if (e.cursor_row < window_bottom(in)) {
        ++e.cursor_row;
        e.cursor_column = 1;
    }
}

void to_end_of_line(Interpreter& in)
{
    ScreenEditor& e = in.editor;
    int last = line_last_row(in, e.cursor_row);
    e.cursor_row = static_cast<uint8_t>(last);
    // After a row with text in its last column this is columns + 1, the pending wrap, so typing
    // goes on in a new row.
    e.cursor_column = static_cast<uint8_t>(record(in, last).last_column + 1);
}

// A line feed inside a line: the text from the cursor on moves to a new row below that
// continues the logical line; the current row ends at the cursor with the line-feed cell.
void split_line(Interpreter& in)
{
    ScreenEditor& e = in.editor;
    // In a one-row window there is no place for a second row, so program input rings the bell and
    // leaves the line as it was.
    if (program_input(in) && e.cursor_row == window_bottom(in) && !continues(in, e.cursor_row) &&
        line_last_row(in, e.cursor_row) == window_bottom(in) && e.cursor_row == window_top(in)) {
        if (FrontEnd* front = in.host.front_end())
            front->bell();
        return;
    }
    int row = e.cursor_row;
    int column = std::min<int>(e.cursor_column, e.columns);
    RowRecord old = record(in, row);
    // Holds what one row can give up, so the width must not exceed 80 columns.
    std::array<Cell, 80> rest{};
    int rest_length = 0;
    int used = old.end == RowEnd::End ? old.last_column : e.columns;
    for (int c = column; c <= used; ++c)
        rest[static_cast<size_t>(rest_length++)] = read_cell(in, row, c);
    // Make this row the end of its line for a moment, so the new row opens right below.
    record(in, row).end = RowEnd::End;
    row = open_row_below(in, row);
    screen_clear_to_end(in, row, column);
    // The line-feed cell counts in last_column. Splitting "abcde" at column 3 leaves "ab" with
    // last_column 3, and "cde" goes to the next row with the cursor on its column 1.
    record(in, row) = RowRecord{static_cast<uint8_t>(column), RowEnd::LineFeed};
    int next = std::min(row + 1, window_bottom(in));
    for (int i = 0; i < rest_length; ++i)
        write_cell(in, next, i + 1, rest[static_cast<size_t>(i)]);
    // The new row takes over the old row's ending, so continuation rows that followed the old row
    // still belong to the line.
    record(in, next) = RowRecord{static_cast<uint8_t>(rest_length),
                                 old.end == RowEnd::LineFeed ? RowEnd::LineFeed : old.end};
    e.cursor_row = static_cast<uint8_t>(next);
    e.cursor_column = 1;
}

// The editor's cursor moves extend or move the program-input area.
void follow_input_area(Interpreter& in)
{
    ScreenEditor& e = in.editor;
    if (!program_input(in))
        return;
    int row = e.cursor_row;
    int column = std::min<int>(e.cursor_column, e.columns);
    // Moving left of the start on its own row takes the cells passed over into the input, even
    // those of a prompt.
    if (row == e.input_start_row && column < e.input_start_column)
        e.input_start_column = static_cast<uint8_t>(column);
    // The end grows only while the cursor is in the logical line where the input began; a visit to
    // another line does not extend it.
    if (line_first_row(in, row) == line_first_row(in, e.input_start_row))
        extend_input_end(in, row, column);
}

void clear_window(Interpreter& in)
{
    screen_clear(in, 2, false);
    // Old records would otherwise link the blank rows and let earlier line ends apply to new text.
    editor_forget_lines(in);
    draw_key_line(in);
    editor_home(in);
}

} // namespace

void editor_control(Interpreter& in, uint8_t code)
{
    ScreenEditor& e = in.editor;
    // Codes that leave this true end insert mode after they are served. Code 18 has to clear it,
    // or its own toggle would be undone at once.
    bool leaves_insert = true;
    switch (code) {
    case 2:
        word_left(in);
        follow_input_area(in);
        break;
    case 5: erase_to_end(in); break;
    case 6:
        word_right(in);
        follow_input_area(in);
        break;
    case 7:
        // The front end's bell stands in only when the sound output has no device; sound_bell is
        // called in either case.
        if (FrontEnd* front = in.host.front_end(); front != nullptr && !in.sound.output->has_device())
            front->bell();
        sound_bell(in);
        break;
    case 8: {
        leaves_insert = false;
        int row = e.cursor_row;
        int column = e.cursor_column;
        int last = record(in, row).last_column;
        // A cursor well past the text of an ended row goes straight to the last character: with
        // text to column 5 and the cursor at 20, column 5 is deleted.
        if (column > last + 1 && last > 0 && record(in, row).end == RowEnd::End) {
            column = last;
        } else if (column > 1) {
            column = std::min<int>(column, e.columns + 1) - 1;
        } else {
            if (row <= window_top(in))
                break;
            --row;
            column = e.columns;
        }
        // Checked before the cursor is stored, so a backspace at the start of the input changes
        // nothing and the prompt stays.
        if (before_input_start(in, row, column))
            break;
        e.cursor_row = static_cast<uint8_t>(row);
        e.cursor_column = static_cast<uint8_t>(column);
        delete_at(in, row, column);
        break;
    }
    case 9: {
        leaves_insert = false;
        // A TAB that CHR$ made last is written as blanks; printing one clears the mark.
        bool from_chr = in.values.last_chr_code == 9;
        in.values.last_chr_code = 0;
        if (e.insert_mode || e.tab_writes_spaces || from_chr) {
            // Writes at least one blank and stops on a column one past a multiple of 8 or past the
            // width: from column 3 it fills 3..8 and stops at 9.
            do
                put_glyph(in, ' ');
            while ((e.cursor_column - 1) % 8 != 0 && e.cursor_column <= e.columns);
        } else {
            // Moves without writing: column 3 gives 9. With 80 columns, column 75 gives 81, which
            // is past the width and goes to the next row.
            int next = ((std::min<int>(e.cursor_column, e.columns) - 1) / 8 + 1) * 8 + 1;
            if (next > e.columns)
                next_row(in);
            else
                e.cursor_column = static_cast<uint8_t>(next);
        }
        break;
    }
    case 10:
        leaves_insert = false;
        // After a carriage return or in plain output a line feed only moves down; in insert mode
        // or a listing it becomes part of the logical line.
        if (e.last_char == 13 || (!e.insert_mode && !e.listing))
            next_row(in);
        else
            split_line(in);
        break;
    case 11: editor_home(in); break;
    case 12: clear_window(in); break;
    case 13:
        leaves_insert = false;
        if (e.cursor_row <= screen_rows)
            record(in, e.cursor_row).end = RowEnd::End;
        e.cursor_column = 1;
        break;
    case 14: to_end_of_line(in); break;
    case 18:
        leaves_insert = false;
        e.insert_mode = !e.insert_mode;
        break;
    // Clears the whole logical line from any place in it, but in program input it starts at the
    // input start, so the prompt remains.
    case 21: {
        int first = line_first_row(in, e.cursor_row);
        if (e.input_start_row != 0 && first <= e.input_start_row) {
            e.cursor_row = e.input_start_row;
            e.cursor_column = e.input_start_column;
        } else {
            e.cursor_row = static_cast<uint8_t>(first);
            e.cursor_column = 1;
        }
        erase_to_end(in);
        break;
    }
    case 28:
        cursor_right(in);
        follow_input_area(in);
        break;
    case 29:
        cursor_left(in);
        follow_input_area(in);
        break;
    case 30:
        if (e.cursor_row > window_top(in))
            --e.cursor_row;
        follow_input_area(in);
        break;
    case 31:
        if (e.cursor_row < window_bottom(in))
            ++e.cursor_row;
        follow_input_area(in);
        break;
    case 127:
        leaves_insert = false;
        // While a wrap is pending no cell lies under the cursor, so there is nothing to delete.
        if (e.cursor_column <= e.columns)
            delete_at(in, e.cursor_row, e.cursor_column);
        break;
    default: leaves_insert = false; break;
    }
    if (leaves_insert)
        e.insert_mode = false;
    sync_cursor(in);
}

void console_put(Interpreter& in, uint8_t c)
{
    ScreenEditor& e = in.editor;
    // In raw mode control codes are shown as glyphs instead of being obeyed, with 13 drawn as
    // glyph 27.
    if (e.raw) {
        put_glyph(in, c == 13 ? 27 : c);
    } else if (reading(in)) {
        // Byte 255 announces an editing code: the next byte, cut to 7 bits, goes to
        // editor_control. The prefix itself returns early, so last_char still holds the character
        // before it.
        if (e.prefix_pending) {
            e.prefix_pending = false;
            editor_control(in, c & 0x7F);
        } else if (c == 255) {
            e.prefix_pending = true;
            return;
        } else if (c == 3) {
            // Ends the line as a return would, then asks for the break through the slow flags.
            editor_control(in, 13);
            in.slow_flags->set(SlowFlags::Break);
        } else if (c < 32 || c == 127) {
            editor_control(in, c == 27 ? 21 : c);
        } else {
            put_glyph(in, c);
        }
    } else {
        // When not reading, only these control codes act; the others are drawn as glyphs, so a
        // printed 8 does not delete anything.
        switch (c) {
        case 7:
        case 9:
        case 10:
        case 11:
        case 12:
        case 13:
        case 28:
        case 29:
        case 30:
        case 31: editor_control(in, c); break;
        case 255: put_glyph(in, ' '); break;
        default: put_glyph(in, c); break;
        }
    }
    // Stored after the code is served, because the line-feed case looks at the character before
    // it.
    e.last_char = c;
    sync_cursor(in);
}

// Changes state only: the screen cells and the shown cursor are not touched here.
void editor_reset(Interpreter& in, int columns, int bottom)
{
    ScreenEditor& e = in.editor;
    e.rows.fill(RowRecord{});
    e.columns = static_cast<uint8_t>(columns);
    in.screen.window_top = 1;
    in.screen.window_bottom = static_cast<uint8_t>(std::clamp(bottom, 1, screen_rows));
    e.cursor_row = 1;
    e.cursor_column = 1;
}

bool editor_set_window(Interpreter& in, int top, int bottom)
{
    // The key line takes the last row, so a window may not reach it. A refused range leaves the
    // old window and cursor in place.
    int last = in.console.key_line_on ? screen_rows - 1 : screen_rows;
    if (top < 1 || bottom < top || bottom > last)
        return false;
    in.screen.window_top = static_cast<uint8_t>(top);
    in.screen.window_bottom = static_cast<uint8_t>(bottom);
    editor_move_cursor(in, top, 1);
    return true;
}

// The text stays on the screen but no longer counts as line content: each row becomes an ended
// line of length 0.
void editor_forget_lines(Interpreter& in)
{
    in.editor.rows.fill(RowRecord{});
}

void editor_home(Interpreter& in)
{
    in.editor.cursor_row = in.screen.window_top;
    in.editor.cursor_column = 1;
    sync_cursor(in);
}

// Limits the row to the screen, not to the window, so the cursor can be placed on a row below the
// window.
void editor_move_cursor(Interpreter& in, int row, int column)
{
    in.editor.cursor_row = static_cast<uint8_t>(std::clamp(row, 1, screen_rows));
    in.editor.cursor_column = static_cast<uint8_t>(std::clamp(column, 1, int{in.editor.columns}));
    sync_cursor(in);
}

// A pending wrap reads as column 1, the place where the next glyph will go.
int editor_pos(const Interpreter& in)
{
    const ScreenEditor& e = in.editor;
    return e.cursor_column > e.columns ? 1 : e.cursor_column;
}

int editor_csrlin(const Interpreter& in)
{
    const ScreenEditor& e = in.editor;
    // A pending wrap counts as the next row, except on the last row of the window.
    if (e.cursor_column > e.columns && e.cursor_row < in.screen.window_bottom)
        return e.cursor_row + 1;
    return e.cursor_row;
}

void editor_show_line_for_edit(Interpreter& in, const uint8_t* text, int length, int cursor_offset)
{
    ScreenEditor& e = in.editor;
    if (e.cursor_column != 1) {
        console_put(in, 13);
        console_put(in, 10);
    }
    // Stays 0 when the offset is not within the text; editor_read_line then starts at the first
    // row of the line.
    e.edit_cursor_row = 0;
    for (int i = 0; i < length; ++i) {
        if (i == cursor_offset) {
            // The wrap is made first so that the stored position is the cell the character will
            // occupy.
            if (e.cursor_column > e.columns)
                wrap_to_next_row(in);
            e.edit_cursor_row = e.cursor_row;
            e.edit_cursor_column = e.cursor_column;
        }
        if (text[i] == 10) {
            erase_to_end(in);
            bool listing = e.listing;
            // Outside insert mode, code 10 without listing would go to next_row, and the text
            // after it would start a separate logical line.
            e.listing = true;
            editor_control(in, 10);
            e.listing = listing;
        } else {
            put_glyph(in, text[i] == 255 ? ' ' : text[i]);
        }
    }
    erase_to_end(in);
    e.last_char = 0;
    // Tells editor_read_line to begin inside this line instead of cutting it off from the row
    // above.
    e.active = EditorActive::Listed;
    sync_cursor(in);
}

// Collects the logical line around the cursor, up to 255 characters, and returns its length. The
// caller adds a 0 byte, so the buffer needs 256.
int editor_read_back(Interpreter& in, LineMode mode, uint8_t* line)
{
    ScreenEditor& e = in.editor;
    bool input = mode != LineMode::Direct && program_input(in);
    int row = std::min<int>(e.cursor_row, screen_rows);
    // In program input the climb stops at the start row, so rows of earlier output joined above it
    // are not read.
    while (row > window_top(in) && continues(in, row - 1) &&
           !(input && row <= e.input_start_row))
        --row;
    int column = (input && row == e.input_start_row) ? e.input_start_column : 1;
    int length = 0;
    auto past_end = [&](int r, int c) {
        return input && (r > e.input_end_row || (r == e.input_end_row && c > e.input_end_column));
    };
    for (;;) {
        const RowRecord r = record(in, row);
        int last = r.last_column;
        if (r.end == RowEnd::OverflowAfterLineFeed)
            --last;
        // The last cell of a line-feed row is not read from the screen but returned as code 10:
        // "ab" with last_column 3 followed by "cde" gives a, b, 10, c, d, e.
        int text_last = r.end == RowEnd::LineFeed ? last - 1 : last;
        for (int c = column; c <= text_last && length < 255; ++c) {
            if (past_end(row, c))
                return length;
            line[length++] = screen_read_char(in, row, c);
        }
        if (r.end == RowEnd::LineFeed && length < 255) {
            if (past_end(row, last))
                return length;
            line[length++] = 10;
        }
        if (length >= 255 || r.end == RowEnd::End || row >= window_bottom(in))
            return length;
        ++row;
        column = 1;
    }
}

// Read one line with the full-screen editor (a front end is present).
LineRead editor_read_line(Interpreter& in, LineMode mode)
{
    ScreenEditor& e = in.editor;
    // The line is built in place in the interpreter's data memory and ended by a 0 byte; the
    // return value tells only whether it was completed or broken off.
    uint8_t* line = &in.data.bytes[line_buffer_address];
    // Printed before the start of the input is noted below, so the question mark and blank are not
    // part of the answer.
    if (mode == LineMode::PromptInput) {
        console_put(in, '?');
        console_put(in, ' ');
    }
    e.insert_mode = false;
    e.prefix_pending = false;
    if (e.active == EditorActive::Listed && e.edit_cursor_row != 0) {
        e.cursor_row = e.edit_cursor_row;
        e.cursor_column = e.edit_cursor_column;
    } else if (e.active == EditorActive::Listed) {
        e.cursor_row = static_cast<uint8_t>(line_first_row(in, e.cursor_row));
        e.cursor_column = 1;
    } else if (e.cursor_row > window_top(in) && e.cursor_row <= screen_rows) {
        // Unlinks the row above, so that earlier output running up to this row is not entered with
        // the line.
        record(in, e.cursor_row - 1).end = RowEnd::End;
        if (record(in, e.cursor_row - 1).last_column > e.columns)
            record(in, e.cursor_row - 1).last_column = e.columns;
    }
    if (mode == LineMode::Direct) {
        // A direct line has no bounds: the cursor may go to any line in the window, and Enter
        // takes that whole logical line.
        e.input_start_row = 0;
        e.input_end_row = 255;
    } else {
        if (e.cursor_column > e.columns)
            wrap_to_next_row(in);
        e.input_start_row = e.input_end_row = e.cursor_row;
        e.input_start_column = e.cursor_column;
        // One column before the start makes the area empty: after "? " the start is 3 and the end
        // 2, so Enter at once gives length 0.
        e.input_end_column = static_cast<uint8_t>(e.cursor_column - 1);
    }
    // Set before sync_cursor, which picks the cursor shape by it.
    e.active = EditorActive::Reading;
    e.edit_cursor_row = 0;
    sync_cursor(in);

    bool broke = false;
    for (;;) {
        KeyCode key = read_key(in, true);
        if (key.none) {
            broke = true;
            break;
        }
        // Enter is not written to the screen, and the line is taken whole wherever in it the
        // cursor stands.
        if (key.prefix == KeyPrefix::Character && key.value == 13)
            break;
        // These keys have no meaning in the line editor and are dropped.
        if (key.prefix == KeyPrefix::Extended || key.prefix == KeyPrefix::Special)
            continue;
        // A character from a soft key or keyword is written as text, even if its value is that of
        // an editing code.
        if (key.prefix == KeyPrefix::Editing && !key.from_expansion) {
            // Values 224..255 stand for the glyphs 0..31, which could not be entered as characters
            // because those codes act as controls.
            if (key.value >= 224) {
                put_glyph(in, static_cast<uint8_t>(key.value - 224));
            } else {
                uint8_t code = key.value & 0x7F;
                if (code == 3) {
                    broke = true;
                    break;
                }
                editor_control(in, code == 27 ? 21 : code);
            }
        } else {
            put_glyph(in, key.value);
        }
        e.last_char = key.value;
        sync_cursor(in);
    }

    int length = 0;
    if (!broke) {
        length = editor_read_back(in, mode, line);
        // Blanks and line feeds at the end of a direct line are dropped; a program's input keeps
        // them.
        if (mode == LineMode::Direct)
            while (length > 0 && is_space_or_line_feed(line[length - 1]))
                --length;
    }
    // Area and reading state are ended before the return and line feed below, so those are treated
    // as plain output and the line feed does not split the line.
    e.input_start_row = 0;
    e.input_end_row = 255;
    e.active = EditorActive::Off;
    e.insert_mode = false;
    // The reading cursor goes: in the graphics modes its glyph leaves display memory before
    // the program draws again.
    sync_cursor(in);
    // The closing return and line feed start from the line's last row, or they would land in the
    // middle of a line of several rows. Semicolon input leaves the cursor where it is, except
    // after a break.
    if (broke || !e.semicolon_input) {
        to_end_of_line(in);
        console_put(in, 13);
        console_put(in, 10);
    }
    e.semicolon_input = false;
    e.raw = false;
    // The statements of this line start a fresh count to the next look at the keyboard.
    in.keyboard.poll_countdown = statements_per_poll;
    line[length] = 0;
    in.console.last_char = '\r';
    if (broke) {
        poll_keyboard(in);
        // The break is reported by the return value; if the bit stayed set, the same break would
        // be seen again later.
        in.slow_flags->clear(SlowFlags::Break);
        return LineRead::CtrlC;
    }
    return LineRead::Line;
}

} // namespace dravelin
