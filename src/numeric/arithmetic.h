#pragma once
// Integer, single and double arithmetic on the accumulator.
//
// Every operation leaves its result in state.accumulator and sets state.value_type where the
// result type can differ from the operands'. Floating results are rounded to nearest, ties to
// even, from the exact result (a sticky bit records every bit shifted out below the guard
// byte). Two results are deliberately not the exact result rounded:
//   - single_multiply rounds the upper 32 bits of the 48-bit mantissa product only; the low
//     16 bits are dropped without a sticky bit, so a product just above a half-way point can
//     round to even as though it were exactly half way;
//   - an addition whose exponents differ by 25 or more (single) or 57 or more (double)
//     returns the larger operand unchanged.
// Underflow gives zero (all bytes 0) silently. Overflow and division by zero go through
// report_overflow / report_division_by_zero.
//
// Comparisons return -1, 0 or 1 for left less than, equal to, greater than right.

#include "numeric/float_formats.h"
#include "numeric/word_arithmetic.h"

namespace dravelin {

// While it lives, an overflow or division by zero is reported once (overflow_report_mode
// 1); afterwards the mode is 0 again however the work ended. raise_to_power and
// read_number run inside one.
struct ReportOnceScope {
    explicit ReportOnceScope(NumericState& s) : state(s)
    {
        state.accumulator.overflow_report_mode = 1;
    }
    ~ReportOnceScope() { state.accumulator.overflow_report_mode = 0; }
    ReportOnceScope(const ReportOnceScope&) = delete;
    ReportOnceScope& operator=(const ReportOnceScope&) = delete;
    NumericState& state;
};

// --- Overflow and division by zero.
//
// With the reporter's trap active: throw_basic_error(Overflow / DivisionByZero).
// Otherwise store largest_value of value_type (Double stays double, anything else becomes
// Single), negative when bit 7 of accumulator.result_sign is set, then by overflow_report_mode:
//   0: show the message; 1: show it and set the mode to 2; 2: show nothing. Then return.
void report_overflow(NumericState& state);
void report_division_by_zero(NumericState& state);

// --- Integer operations on two IntegerValues (left op right).
// Results are exact 16-bit integers unless stated; value_type is set.
// integer_add / integer_subtract: outside -32768..32767 the result is the single sum. For
// right = -32768 the difference is left + 32768 brought back to integer: raises Overflow when
// it is 32768 or more.
// The sum that left the integer range, formed in single precision.
void integer_sum_as_single(NumericState& state, IntegerValue left, IntegerValue right);
// left - (-32768): left + 32768 in single precision, brought back to integer.
void integer_subtract_minimum(NumericState& state, IntegerValue left);
inline void integer_add(NumericState& state, IntegerValue left, IntegerValue right)
{
    int32_t sum = int32_t{left.value} + int32_t{right.value};
    if (sum >= -32768 && sum <= 32767) {
        load_integer(state, IntegerValue{static_cast<int16_t>(sum)});
        return;
    }
    integer_sum_as_single(state, left, right);
}
inline void integer_subtract(NumericState& state, IntegerValue left, IntegerValue right)
{
    if (right.value == -32768) {
        integer_subtract_minimum(state, left);
        return;
    }
    integer_add(state, left, IntegerValue{static_cast<int16_t>(-right.value)});
}
// A product outside 16 bits is formed by single_multiply (result single).
void integer_multiply(NumericState& state, IntegerValue left, IntegerValue right);
// The / operator on integers: always single_divide, result single.
void integer_divide(NumericState& state, IntegerValue left, IntegerValue right);
// \ : truncating quotient. right = 0 reports division by zero with left's sign (single
// largest value); -32768 \ -1 is the single 32768.
void integer_quotient(NumericState& state, IntegerValue left, IntegerValue right);
// MOD: remainder with the sign of left. left = right gives 0 (also 0 MOD 0); -32768 MOD +-1
// gives 0; right = 0 reports division by zero with left's sign (result single).
void integer_modulo(NumericState& state, IntegerValue left, IntegerValue right);
inline int integer_compare(IntegerValue left, IntegerValue right)
{
    return left.value < right.value ? -1 : (left.value > right.value ? 1 : 0);
}

// --- Single precision: left is the argument, right is the single in the accumulator.

// left + right of two single images, the result in the accumulator: the whole algorithm.
void add_single_bits(NumericState& state, uint32_t left, uint32_t right);

// The sum of two singles when it is exact without rounding: both non-zero with the same
// sign, no bit of the smaller operand shifted out, and a carry out of the top (if any)
// dropping only a 0 bit. Then `sum` is the bits add_single_bits would store; false
// otherwise. Loop counters and most additions of whole numbers take this path.
constexpr bool exact_single_sum(uint32_t left, uint32_t right, uint32_t& sum)
{
    uint32_t left_exponent = left >> 24;
    uint32_t right_exponent = right >> 24;
    if (left_exponent == 0 || right_exponent == 0 || ((left ^ right) & single_sign_bit) != 0)
        return false;
    if (right_exponent > left_exponent) {
        uint32_t t = left;
        left = right;
        right = t;
        t = left_exponent;
        left_exponent = right_exponent;
        right_exponent = t;
    }
    uint32_t distance = left_exponent - right_exponent;
    if (distance > 23)
        return false;
    constexpr uint32_t leading_one = 0x0080'0000u;
    uint32_t larger = (left & single_mantissa_mask) | leading_one;
    uint32_t smaller = (right & single_mantissa_mask) | leading_one;
    if ((smaller & ((uint32_t{1} << distance) - 1)) != 0)
        return false;
    uint32_t mantissa = larger + (smaller >> distance);
    if (mantissa >= (uint32_t{1} << 24)) {
        if ((mantissa & 1) != 0 || left_exponent == 255)
            return false;
        mantissa >>= 1;
        ++left_exponent;
    }
    sum = (left_exponent << 24) | (left & single_sign_bit) | (mantissa & single_mantissa_mask);
    return true;
}

// left + right of two single images, the sum in the accumulator: the host's adder where it
// gives the engine's result, else the whole algorithm.
[[gnu::always_inline]] inline void single_sum_into(NumericState& state, uint32_t left,
                                                   uint32_t right)
{
    uint32_t sum = 0;
    if (host_single_sum(left, right, sum)) {
        state.accumulator.result_sign = (sum & single_sign_bit) != 0 ? 0x80 : 0x00;
        load_single(state, SingleValue{sum});
        return;
    }
    add_single_bits(state, left, right);
}

inline void single_add(NumericState& state, SingleValue left)
{
    single_sum_into(state, left.bits, single_in_accumulator(state).bits);
}

inline void single_subtract(NumericState& state, SingleValue left)
{
    single_sum_into(state, left.bits, single_in_accumulator(state).bits ^ single_sign_bit);
}

void single_multiply(NumericState& state, SingleValue left);
// left / right of two single images, the result in the accumulator: the whole algorithm.
void divide_single_bits(NumericState& state, uint32_t left, uint32_t right);
inline void single_divide(NumericState& state, SingleValue left)
{
    uint32_t right = single_in_accumulator(state).bits;
    uint32_t quotient = 0;
    if (host_single_quotient(left.bits, right, quotient)) {
        state.accumulator.result_sign = (quotient & single_sign_bit) != 0 ? 0x80 : 0x00;
        load_single(state, SingleValue{quotient});
        return;
    }
    divide_single_bits(state, left.bits, right);
}

inline int single_compare(const NumericState& state, SingleValue left)
{
    return single_order(left.bits, single_in_accumulator(state).bits);
}

// --- Double precision: left is the double in the accumulator, right is state.second.
void double_add(NumericState& state);
void double_subtract(NumericState& state);
void double_multiply(NumericState& state);
void double_divide(NumericState& state);
int double_compare(const NumericState& state);

// --- Common tails of the floating operations, also used by conversion and the functions.
// A working mantissa has the leading 1 explicit at its top bit: 24 mantissa bits and a guard
// byte (single, 32 bits) or 56 mantissa bits and a guard byte (double, 64 bits). Bit 0 is a
// valid sticky position: it must be set when any non-zero bit was lost below it.
// `exponent` is the biased exponent belonging to the working mantissa; `negative` the sign.
// normalise_* shifts left until the top bit is set (zero for a zero mantissa or an exponent
// that reaches 0), then calls round_*; round_* rounds to nearest, ties to even, reports an
// overflow past exponent 255 and stores the value (value_type set).
void normalise_single(NumericState& state, uint32_t working, int exponent, bool negative);
void round_single(NumericState& state, uint32_t working, int exponent, bool negative);
void normalise_double(NumericState& state, uint64_t working, int exponent, bool negative);
void round_double(NumericState& state, uint64_t working, int exponent, bool negative);

// --- Conversions and unary functions on the accumulator (by value_type).
// A string in the accumulator raises Type mismatch in all of them.
// CINT: halves round away from zero; outside -32768..32767 raises Overflow (never continues).
void to_integer(NumericState& state);
// CSNG: a double rounds at the single's boundary, exact halves away from zero, judging only
// the byte below the 24 bits; past the largest single reports overflow. An integer or a
// single is handled inline; a double or a string goes to double_to_single.
void double_to_single(NumericState& state);
inline void to_single(NumericState& state)
{
    if (state.value_type == ValueType::Single)
        return;
    if (state.value_type == ValueType::Integer) {
        load_single(state, single_from_integer(integer_in_accumulator(state).value));
        return;
    }
    double_to_single(state);
}
// CDBL: exact.
void to_double(NumericState& state);
// INT: largest integral value not above the argument, same type.
void floor_value(NumericState& state);
// FIX: toward zero, same type.
void truncate_value(NumericState& state);
// SGN: -1, 0 or 1 left as an integer in the accumulator and returned.
IntegerValue sign_of_value(NumericState& state);
// ABS and unary minus: floating values change the sign bit only (a zero becomes plain zero);
// the integer -32768 becomes the single 32768.
void absolute_value(NumericState& state);
void negate_value(NumericState& state);
// -1, 0 or 1 for any numeric type; the accumulator is unchanged.
int sign_test(const NumericState& state);

// Single helpers usable without a state where no overflow can happen.
constexpr SingleValue negate(SingleValue v)
{
    return SingleValue{v.bits ^ single_sign_bit};
}
constexpr DoubleValue negate(DoubleValue v)
{
    return DoubleValue{v.bits ^ double_sign_bit};
}

} // namespace dravelin
