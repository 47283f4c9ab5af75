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

// The address of the 0 byte before the line whose link field is at `position`: where the
// statement loop enters that line.
constexpr uint16_t line_entry_point(uint16_t position)
{
    return static_cast<uint16_t>(position - 1);
}

} // namespace dravelin
