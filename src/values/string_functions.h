#pragma once
// The string functions LEN, ASC, CHR$, STRING$, SPACE$, LEFT$, RIGHT$, MID$, INSTR, VAL,
// STR$, HEX$ and OCT$, and the MID$ statement. INPUT$ reads a channel or the keyboard and
// lives with the other input (core/data_input).
//
// Every function consumes its string arguments with release_temporary and returns an
// integer, a number, or a new temporary pushed with push_temporary. All errors are raised
// before the result is pushed; a string already allocated for the result is then garbage.
// Counts and positions are bytes 0..255 ("Illegal function call" outside, rounded first).

#include "core/interpreter.h"

namespace dravelin {

// Reached through the function table with the argument already evaluated into the
// accumulator (the text pointer is restored past the ")" by the caller).
// INSTR's search: the first position q >= p (p from 1) where the string of descriptor y
// occurs in that of descriptor x, or 0.
int find_substring(const Interpreter& in, unsigned p, uint16_t x, uint16_t y);

void fn_len(Interpreter& in);    // "Type mismatch" for a number
void fn_asc(Interpreter& in);    // "Illegal function call" for ""
void fn_chr(Interpreter& in);    // sets last_chr_code
void fn_space(Interpreter& in);
void fn_val(Interpreter& in);    // the number the text begins with, 0 if none
void fn_str(Interpreter& in);    // the free format of PRINT, without the trailing blank
void fn_hex(Interpreter& in);    // "Overflow" outside -32768..65535
void fn_oct(Interpreter& in);

// LEFT$, RIGHT$, MID$ read their whole argument list. Entry: the text pointer on the "(";
// exit: past the ")".
void fn_left(Interpreter& in);
void fn_right(Interpreter& in);
void fn_mid(Interpreter& in);

// Operand keywords that read their own arguments. Entry: the text pointer on the keyword
// token; exit: past the ")".
void fn_instr(Interpreter& in);
void fn_string(Interpreter& in);

// MID$(v$, p [, m]) = r$. Entry: the text pointer past the MID$ token. Exit: at the end of
// the expression. The length of v$ never changes; characters of a literal in the program
// text are copied into string space first, so the program is never altered.
void stmt_mid_assignment(Interpreter& in);

} // namespace dravelin
