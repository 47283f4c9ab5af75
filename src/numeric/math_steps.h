#pragma once
// The engine's operations on values, each through the accumulator, so rounding, underflow and
// overflow reporting are exactly those of the operators. The double-precision functions and the
// reference forms of the single ones (math_reference.h) are built of them.

#include "numeric/arithmetic.h"

namespace dravelin::math_detail {

inline SingleValue s_add(NumericState& s, SingleValue a, SingleValue b)
{
    load_single(s, b);
    single_add(s, a);
    return single_in_accumulator(s);
}
inline SingleValue s_sub(NumericState& s, SingleValue a, SingleValue b)
{
    load_single(s, b);
    single_subtract(s, a);
    return single_in_accumulator(s);
}
inline SingleValue s_mul(NumericState& s, SingleValue a, SingleValue b)
{
    load_single(s, b);
    single_multiply(s, a);
    return single_in_accumulator(s);
}
inline SingleValue s_div(NumericState& s, SingleValue a, SingleValue b)
{
    load_single(s, b);
    single_divide(s, a);
    return single_in_accumulator(s);
}
// -1, 0 or 1 for a against b.
inline int s_cmp(NumericState& s, SingleValue a, SingleValue b)
{
    load_single(s, b);
    return single_compare(s, a);
}
inline SingleValue s_neg(SingleValue v)
{
    return is_zero(v) ? SingleValue{} : negate(v);
}

inline DoubleValue d_op(NumericState& s, void (*op)(NumericState&), DoubleValue a, DoubleValue b)
{
    load_double(s, a);
    load_second(s, b);
    s.accumulator.guard = 0;
    s.second.guard = 0;
    op(s);
    return double_in_accumulator(s);
}
inline DoubleValue d_add(NumericState& s, DoubleValue a, DoubleValue b)
{
    return d_op(s, double_add, a, b);
}
inline DoubleValue d_sub(NumericState& s, DoubleValue a, DoubleValue b)
{
    return d_op(s, double_subtract, a, b);
}
inline DoubleValue d_mul(NumericState& s, DoubleValue a, DoubleValue b)
{
    return d_op(s, double_multiply, a, b);
}
inline DoubleValue d_div(NumericState& s, DoubleValue a, DoubleValue b)
{
    return d_op(s, double_divide, a, b);
}
inline int d_cmp(NumericState& s, DoubleValue a, DoubleValue b)
{
    load_double(s, a);
    load_second(s, b);
    return double_compare(s);
}
inline DoubleValue d_floor(NumericState& s, DoubleValue v)
{
    load_double(s, v);
    floor_value(s);
    return double_in_accumulator(s);
}
inline DoubleValue d_neg(DoubleValue v)
{
    return is_zero(v) ? DoubleValue{} : negate(v);
}
inline DoubleValue d_abs(DoubleValue v)
{
    return DoubleValue{v.bits & ~double_sign_bit};
}
inline SingleValue to_single_value(NumericState& s, DoubleValue v)
{
    load_double(s, v);
    to_single(s);
    return single_in_accumulator(s);
}
// A whole double of magnitude below 32768 as an integer (CINT of it).
inline int16_t small_whole(NumericState& s, DoubleValue v)
{
    load_double(s, v);
    to_integer(s);
    return integer_in_accumulator(s).value;
}

} // namespace dravelin::math_detail
