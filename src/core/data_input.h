#pragma once
// DATA, READ, RESTORE, INPUT and LINE INPUT, and the item reader that READ and INPUT share.
//
// An item source is text in the data area read from a position: the program text at
// `data_position` for READ, line_buffer for INPUT (the byte before line_buffer is made a
// comma, so every item, the first included, follows a comma). The position is always on the
// byte before the next item: a comma, or the end of the DATA statement (its colon or the 0
// ending its line), or, after RESTORE, the 0 byte before the first line to search.

#include "core/interpreter.h"

#include <cstdint>

namespace dravelin {

// Where the item reader takes its characters from.
struct TextItemSource {
    uint16_t position = 0;      // the byte before the next item
    bool reading_data = false;  // READ: a colon also ends unquoted items and the statement
};

enum class ItemCheck : uint8_t {
    Ok,         // an item was read and the next non-blank byte ends it
    Malformed,  // something other than a comma or the end follows the item
    Overflow,   // a number overflowed (INPUT's check shows "Overflow" and asks again)
};

// Read one item for a target of type `target` from `source`, whose position is on the byte
// before the item (which the reader steps over). A string item becomes a temporary
// pointing at the characters where they lie (quoted: up to the closing quote or the end of
// the line; unquoted: up to a comma, a colon for READ, or the end, trailing blanks
// dropped). A numeric item is read with read_number from the first non-blank byte (an empty
// item is 0): double mode for a double target, typed mode otherwise; the value is left in
// the accumulator, not yet converted to the target type. Exit: `source.position` on the
// byte after the item and its trailing blanks (a comma, a colon, a 0, or the offending
// byte when Malformed). The text pointer is not used.
ItemCheck read_item(Interpreter& in, TextItemSource& source, ValueType target);

// Ctrl-C while a statement waits for input: Break, with the statement as the place CONT
// starts again (so CONT executes the INPUT once more).
[[noreturn]] void break_input(Interpreter& in);

// Back to the first DATA of the program (part of reset_program_state).
void restore_data(Interpreter& in);

// Entry: the text pointer on the first item after the keyword. Exit: at the statement's end.
void stmt_read(Interpreter& in);       // "Out of DATA", "Syntax error" in the DATA line
void stmt_restore(Interpreter& in);    // "Undefined line number"
void stmt_input(Interpreter& in);      // "?Redo from start" until the line fits
void stmt_line(Interpreter& in);       // LINE INPUT; LINE otherwise is the graphics statement
void stmt_line_input(Interpreter& in); // entry: past INPUT; "Type mismatch" for a number

} // namespace dravelin
