#pragma once
// The expression evaluator: reads tokenized text at the text pointer, leaves one value in
// the numeric accumulator with its type in `numeric.value_type`, and stops at the first item
// that cannot continue the expression (a comma, a closing parenthesis, a colon, the end of
// the line, or a keyword such as THEN, TO, STEP, USING).
//
// Every entry point is entered with the text pointer on the first item of its text (blanks
// are skipped) and leaves it on the first item it did not consume, fetched as next_char
// does. A string value is the address of its descriptor in the accumulator's integer place.
//
// Pending left operands are held by the evaluator's levels; every level takes its frame
// from the processor stack (`data.stack_pointer`, growing down toward `stack_limit`) and
// checks `ensure_stack_room(1)` first, so deep nesting ends in "Out of memory" at the depth
// the stack allows, before the host's own stack could run short.

#include "core/interpreter.h"

#include <cstdint>

namespace dravelin {

// Evaluator levels active at once on the host stack. The processor stack normally runs out
// long before this; the bound holds even when a program has made that stack very large.
constexpr int max_evaluator_levels = 2000;

// --- The accumulator as a string value.
inline void load_string(Interpreter& in, uint16_t descriptor)
{
    in.numeric.accumulator.value = uint64_t{descriptor} << 32;
    in.numeric.value_type = ValueType::String;
}
inline uint16_t string_in_accumulator(const Interpreter& in)
{
    return static_cast<uint16_t>(in.numeric.accumulator.value >> 32);
}

// The whole expression. Raises "Missing operand", "Type mismatch", "Syntax error", "Out of
// memory", and whatever the operations and functions raise.
void eval_expression(Interpreter& in);

// "=" (the token) through expect_char, then eval_expression.
void eval_expression_after_equals(Interpreter& in);

// "(" through expect_char, then eval_expression; the caller checks the ")".
void eval_expression_after_paren(Interpreter& in);

// "(", expression, ")": any other character where a parenthesis belongs is "Syntax error".
void eval_parenthesized(Interpreter& in);

// A value read as a 16-bit signed integer.
struct IntegerResult {
    int16_t value = 0;
    bool high_byte_zero = false;  // 0..255
};

// eval_expression, then to_integer (halves away from zero; "Overflow" outside
// -32768..32767; "Type mismatch" for a string).
IntegerResult eval_integer(Interpreter& in);
// The same after advancing past the current item.
IntegerResult eval_integer_after_next(Interpreter& in);

// eval_integer, then "Illegal function call" unless 0..255.
uint8_t eval_byte(Interpreter& in);
uint8_t eval_byte_after_next(Interpreter& in);

// Advances past the current item, then eval_integer; "Illegal function call" when negative.
// Used for subscripts and counts.
uint16_t eval_nonnegative_integer(Interpreter& in);

// eval_expression, then to_address: any number from -32768 to 65535 as 16 bits.
uint16_t eval_address(Interpreter& in);

// The accumulator as a 16-bit address: an integer's bits unchanged; a positive single or
// double of 32768 to 65535.99 is reduced by 65536 in single precision first; then
// to_integer ("Overflow" outside the integer range).
uint16_t to_address(Interpreter& in);

// "Type mismatch" unless the accumulator holds a string.
void require_string(Interpreter& in);

// Bring the accumulator to the type of an assignment target: to_integer, to_single,
// to_double, or require_string; a number meeting a string target, or a string meeting a
// numeric target, is "Type mismatch".
void convert_for_assignment(Interpreter& in, ValueType target);

// One operand with its prefix operators: a constant, a variable or array element, a
// literal, a function call, a parenthesized expression, or unary -, + or NOT applied to one.
void eval_operand(Interpreter& in);

// ERR and ERL as operands: the last error's code and line. Entry on the token, exit past it.
void fn_err(Interpreter& in);
void fn_erl(Interpreter& in);

// "Out of memory" unless at least 2n + 220 bytes lie between `stack_limit` and the stack
// pointer.
void ensure_stack_room(Interpreter& in, uint16_t n);

// The order of the strings of two descriptors, as the relations take it: byte by byte as
// unsigned values, a proper prefix the smaller. -1, 0 or 1.
int compare_strings(const Interpreter& in, uint16_t left, uint16_t right);

// Functions built on the numeric engine (argument in the accumulator, result left there).
void fn_sgn(Interpreter& in);
void fn_int(Interpreter& in);
void fn_abs(Interpreter& in);
void fn_fix(Interpreter& in);
void fn_cint(Interpreter& in);
void fn_csng(Interpreter& in);
void fn_cdbl(Interpreter& in);

} // namespace dravelin
