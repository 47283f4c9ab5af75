#pragma once
// Items read from outside an expression: INPUT # and LINE INPUT # from a channel, INPUT$,
// and the assignment of an item's text to a variable that READ and the console's INPUT can
// share.
//
// The channel item reader takes characters through input_char/read_channel_char and
// push_back_char (io/channels.h), so it serves disk files and devices alike.

#include "core/interpreter.h"
#include "values/variables.h"

#include <array>
#include <cstdint>

namespace dravelin {

// The characters of one item (at most 255).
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

// Assign an item's text to `target`: a string as it is, a number as read_number reads it
// (double precision for a double target; an empty or non-numeric item reads as 0). Raises
// "Overflow" for an integer target out of range.
void assign_item(Interpreter& in, VariableRef target, const ItemText& item);

// INPUT # n, var [, var]... The console form (no "#") is not built: "Syntax error".
// Entry: past INPUT; exit: at the end of the statement.
void stmt_input(Interpreter& in);

// LINE INPUT # n, var$. LINE followed by anything but INPUT is the graphics statement,
// not built here: "Syntax error". Entry: past LINE.
void stmt_line(Interpreter& in);

// INPUT$(n [, [#]f]): n characters from file f, or from the keyboard without echo.
// Entry: the text pointer on the INPUT token of an operand; exit: past the ")".
void fn_input(Interpreter& in);

} // namespace dravelin
