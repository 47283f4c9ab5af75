#pragma once
// The numeric operations of the evaluator on the accumulator and a held left operand, shared
// by the text evaluator and the compiled form of expressions so that both compute the same.

#include "core/tokens.h"
#include "numeric/arithmetic.h"
#include "numeric/float_formats.h"

#include <cstdint>

namespace dravelin {

// Precedences of the binary operators + - * / ^ AND OR XOR EQV IMP MOD \ (tokens 0xE9 on);
// a larger number binds tighter. Relational operators are 100, unary minus 125, NOT 90.
constexpr uint8_t binary_precedence[12] = {121, 121, 124, 124, 127, 80, 70, 60, 50, 40, 122, 123};
constexpr uint8_t relational_precedence = 100;
constexpr uint8_t negation_precedence = 125;
constexpr uint8_t not_precedence = 90;

// A value held while the right operand is evaluated: the accumulator's word and the type.
struct Held {
    uint64_t value;
    ValueType type;
};

inline IntegerValue held_integer(uint64_t v)
{
    return IntegerValue{static_cast<int16_t>(static_cast<uint16_t>(v >> 32))};
}
inline SingleValue held_single(uint64_t v)
{
    return SingleValue{static_cast<uint32_t>(v >> 32)};
}

inline SingleValue as_single(const Held& h)
{
    return h.type == ValueType::Integer ? single_from_integer(held_integer(h.value).value)
                                        : held_single(h.value);
}
inline DoubleValue as_double(const Held& h)
{
    if (h.type == ValueType::Double)
        return DoubleValue{h.value};
    return double_from_single(as_single(h));
}

enum class Arith : uint8_t { Add, Subtract, Multiply, Divide };

// left op accumulator in the common type of the two (integer, single or double).
inline void arithmetic(NumericState& s, Arith op, const Held& left)
{
    ValueType right = s.value_type;
    if (left.type == ValueType::Integer && right == ValueType::Integer) {
        IntegerValue l = held_integer(left.value);
        IntegerValue r = integer_in_accumulator(s);
        switch (op) {
        case Arith::Add: integer_add(s, l, r); break;
        case Arith::Subtract: integer_subtract(s, l, r); break;
        case Arith::Multiply: integer_multiply(s, l, r); break;
        case Arith::Divide: integer_divide(s, l, r); break;
        }
        return;
    }
    if (left.type == ValueType::Double || right == ValueType::Double) {
        to_double(s);
        load_second(s, double_in_accumulator(s));
        load_double(s, as_double(left));
        switch (op) {
        case Arith::Add: double_add(s); break;
        case Arith::Subtract: double_subtract(s); break;
        case Arith::Multiply: double_multiply(s); break;
        case Arith::Divide: double_divide(s); break;
        }
        return;
    }
    if (right != ValueType::Single)
        to_single(s);
    SingleValue l = as_single(left);
    switch (op) {
    case Arith::Add: single_add(s, l); break;
    case Arith::Subtract: single_subtract(s, l); break;
    case Arith::Multiply: single_multiply(s, l); break;
    case Arith::Divide: single_divide(s, l); break;
    }
}

// -1, 0 or 1 for left against the accumulator, in their common type.
inline int compare_numbers(NumericState& s, const Held& left)
{
    ValueType right = s.value_type;
    if (left.type == ValueType::Integer && right == ValueType::Integer)
        return integer_compare(held_integer(left.value), integer_in_accumulator(s));
    if (left.type == ValueType::Double || right == ValueType::Double) {
        to_double(s);
        load_second(s, double_in_accumulator(s));
        load_double(s, as_double(left));
        return double_compare(s);
    }
    to_single(s);
    return single_compare(s, as_single(left));
}

// AND, OR, XOR, EQV, IMP, MOD and \ (token `op`) of two integers, the result in the
// accumulator.
inline void integer_operation(NumericState& s, uint8_t op, int16_t l, int16_t r)
{
    int16_t result = 0;
    switch (op) {
    case Token::And: result = static_cast<int16_t>(l & r); break;
    case Token::Or: result = static_cast<int16_t>(l | r); break;
    case Token::Xor: result = static_cast<int16_t>(l ^ r); break;
    case Token::Eqv: result = static_cast<int16_t>(~(l ^ r)); break;
    case Token::Imp: result = static_cast<int16_t>(~l | r); break;
    case Token::Mod: integer_modulo(s, IntegerValue{l}, IntegerValue{r}); return;
    default: integer_quotient(s, IntegerValue{l}, IntegerValue{r}); return;
    }
    load_integer(s, IntegerValue{result});
}

} // namespace dravelin
