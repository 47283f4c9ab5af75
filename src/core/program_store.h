#pragma once
// The stored program: finding, inserting, replacing and deleting lines, relinking, the
// conversion between line-number constants and line pointers, and the reset that every
// change of the program performs.
//
// A stored line is: link (2 bytes, the address of the next line's link), line number
// (2 bytes), tokenized text, a 0 terminator. Lines lie in ascending order from
// `program_text_start`; a link of 0 is the end marker, and `variables_start` follows it.

#include "core/interpreter.h"

#include <cstdint>

namespace dravelin {

struct LineSearch {
    bool found = false;
    uint16_t position = 0;  // link field of the first line numbered >= n, or the end marker
    uint16_t next = 0;      // link field of the line after it (its link), 0 at the end
};

// Find line n, walking from the start of the program.
LineSearch find_line(const Interpreter& in, uint16_t n);

// The same walk from the line whose link field is at `position`.
LineSearch find_line_from(const Interpreter& in, uint16_t position, uint16_t n);

// Rebuild the links of every line from the one at `position` to the end of the program.
void relink_program(Interpreter& in, uint16_t position);

// Insert, replace or delete line n. The tokenized text is in token_buffer; `length` is the
// stored length from tokenize_line (5 means the text is empty: delete). Ends with a reset
// of the program state. Raises "Undefined line number" (deleting a missing line) and
// "Out of memory".
void store_numbered_line(Interpreter& in, uint16_t n, int length);

// Replace every 0x0D line pointer in the program by the 0x0E line number it points to.
void line_pointers_to_numbers(Interpreter& in);

// The reset performed by line entry, RUN, CLEAR, NEW, LOAD and CHAIN: variables, arrays and
// strings emptied, error trapping off, CONT impossible, the stack emptied. Execution
// continues at `continue_position` (the caller points the text pointer there).
void reset_program_state(Interpreter& in, uint16_t continue_position);

// Make the program empty (NEW's work, without its checks).
void clear_program(Interpreter& in);

// A line number at the text pointer, for statements such as RUN n and GOTO n: a 0x0E or
// 0x0D constant (a 0x0D gives the pointer, which `is_pointer` reports), otherwise decimal
// digits. No digits gives 0. The text pointer is left on the first item after the number.
struct LineNumberArgument {
    uint16_t value = 0;
    bool is_pointer = false;
    bool stopped_early = false;
};
LineNumberArgument parse_line_number(Interpreter& in);

// parse_line_number, or the line named by `.` (dot_line_number) when the text pointer is on
// a point, which is then stepped over. A line pointer is read as its target's number.
uint16_t parse_line_number_or_dot(Interpreter& in);

// A range of lines `[n] [- [m]]` (each number may be `.`) for LIST, LLIST and DELETE:
// n defaults to 0; m to 65530 when the minus is given without it, to n when n stands alone,
// and to 65530 when there is no range at all. The range must be followed by the end of the
// statement or a comma ("Syntax error" otherwise); the text pointer is left there.
struct LineRange {
    uint16_t first_position = 0;  // link field of the first line numbered n or above
    uint16_t last = 0;            // the highest line number in the range
};
LineRange parse_line_range(Interpreter& in);

// Replace every 0x0E line-number constant in the program whose line exists by a 0x0D line
// pointer, and set text_has_line_pointers. When `report` is true, each reference to a
// missing line prints "Undefined line N in M" on a line of its own (M the line holding the
// reference); the 0 of ON ERROR GOTO 0 is no reference and is passed over silently.
void line_numbers_to_pointers(Interpreter& in, bool report);

// The address of the 0 byte before the line whose link field is at `position`: where the
// statement loop enters that line.
constexpr uint16_t line_entry_point(uint16_t position)
{
    return static_cast<uint16_t>(position - 1);
}

} // namespace dravelin
