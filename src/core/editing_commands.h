#pragma once
// The commands that change the program as a whole or the division of memory: AUTO, DELETE,
// RENUM and CLEAR (NEW is with the statement loop).
//
// Each checks everything it can before it changes anything, so an error leaves the program
// and memory as they were.

#include "core/interpreter.h"

#include <cstdint>

namespace dravelin {

// AUTO [start] [, [increment]] (start may be `.`): start defaults to 10 and to 0 before a
// lone comma; the increment to 10, or to the current auto_increment after a comma with
// nothing following. Turns AUTO numbering on and returns to the direct-mode loop without
// "Ok". Raises "Syntax error" for text after the increment and "Illegal function call"
// for an increment of 0.
void stmt_auto(Interpreter& in);

// DELETE [range]: removes the lines of the range (all lines without one), prints "Ok" and
// returns to the direct-mode loop. Raises "Illegal function call" when the last number of
// the range names no line but a higher line exists, or when the range holds no line;
// "Syntax error" for anything after the range.
void stmt_delete(Interpreter& in);

// RENUM [new] [, [old] [, increment]]: see renumber_program. Prints "Ok" and returns to the
// direct-mode loop.
void stmt_renum(Interpreter& in);

// Give the lines from the first one numbered `old_start` or above the numbers new_start,
// new_start + increment, ..., and change every reference to them. References to missing
// lines print "Undefined line N in M" (old numbers) and keep their numbers. Raises
// "Illegal function call" before changing anything when the increment is 0, when a line
// that keeps its number would stand after the renumbered ones, or when a new number would
// pass 65529.
void renumber_program(Interpreter& in, uint16_t new_start, uint16_t old_start,
                      uint16_t increment);

// CLEAR [n] [, [top] [, stack]]: closes the files, empties the variables, arrays and
// strings and resets the program state; with top or stack, re-divides memory first.
// Entry: the text pointer after CLEAR; exit: at the end of the statement.
void stmt_clear(Interpreter& in);

// CLEAR's division of memory: the stack gets `stack_bytes` bytes below `top`, string space
// ends 2 bytes below the stack, and nothing above `top` is used. Raises "Out of memory"
// for a top above memory_ceiling, a stack of 240 bytes or less, a stack larger than top,
// or a stack limit that leaves 20 bytes or less above the program; "Illegal function
// call" for a top or stack of 0. Nothing changes when it raises. Does not reset the
// program state (the caller does).
void divide_memory(Interpreter& in, uint16_t top, uint16_t stack_bytes);

} // namespace dravelin
