#pragma once
// DATA, READ, RESTORE, INPUT and LINE INPUT (from the console and, with "#", from a channel),
// and the item readers.
//
// An item source is text in the data area read from a position: the program text at
// `data_position` for READ, line_buffer for INPUT (the byte before line_buffer is made a
// comma, so every item, the first included, follows a comma). The position is always on the
// byte before the next item: a comma, or the end of the DATA statement (its colon or the 0
// ending its line), or, after RESTORE, the 0 byte before the first line to search.
//
// INPUT # and LINE INPUT # read a channel instead: the channel item reader takes characters
// through read_channel_char and push_back_char (io/channels.h), so it serves disk files and
// devices alike, and collects each item into an ItemText.

#include "core/interpreter.h"
#include "values/variables.h"

#include <array>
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

// The characters of one channel item (at most 255).
struct ItemText {
    std::array<uint8_t, 255> bytes{};
    uint8_t length = 0;
};

// Read one item for INPUT # from the current input channel; `numeric` when the target is a
// number. Leading blanks are skipped; a string item may be quoted (commas and line ends are
// then ordinary characters); an unquoted item ends at a comma, at a carriage return, and
// for a number also at a blank. On a disk file a carriage return takes the line feed after
// it, and a line feed not followed by a carriage return ends the line too (host text files
// end their lines so); a line feed followed by a carriage return is data. Raises "Input
// past end" when the data ends before the item begins.
ItemText read_channel_item(Interpreter& in, bool numeric);

// Read one line for LINE INPUT #: everything up to the line end, at most 255 characters.
// Raises "Input past end" at the end of the data.
ItemText read_channel_line(Interpreter& in);

// Assign a channel item's text to `target`: a string as it is, a number as read_number
// reads it (double precision for a double target; an empty or non-numeric item reads as
// 0). Raises "Overflow" for an integer target out of range.
void assign_item(Interpreter& in, VariableRef target, const ItemText& item);

// Ctrl-C while a statement waits for input: Break, with the statement as the place CONT
// starts again (so CONT executes the INPUT once more).
[[noreturn]] void break_input(Interpreter& in);

// Back to the first DATA of the program (part of reset_program_state).
void restore_data(Interpreter& in);

// Entry: the text pointer on the first item after the keyword. Exit: at the statement's end.
void stmt_read(Interpreter& in);       // "Out of DATA", "Syntax error" in the DATA line
void stmt_restore(Interpreter& in);    // "Undefined line number"
void stmt_input(Interpreter& in);      // "?Redo from start" until the line fits; # n: a channel
void stmt_line(Interpreter& in);       // LINE INPUT; LINE otherwise is the graphics statement
void stmt_line_input(Interpreter& in); // entry: past INPUT; "Type mismatch" for a number; # n

} // namespace dravelin
