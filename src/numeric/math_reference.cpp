// The single-precision math functions and ^ as first built: every step an operation on the
// accumulator. They are the definition the word forms of math_functions.cpp must match bit for
// bit, and the path those take when an operation on the way reports an overflow or a
// division by zero.

#include "numeric/math_reference.h"

#include "numeric/math_functions.h"
#include "numeric/math_steps.h"
#include "numeric/math_tables.h"

namespace dravelin::reference {
namespace {

using namespace math_detail;

constexpr uint8_t sign_byte(bool negative)
{
    return negative ? 0x80 : 0x00;
}

// Continue with the largest positive single, reported as an overflow.
void single_overflow(NumericState& s)
{
    s.value_type = ValueType::Single;
    s.accumulator.result_sign = 0;
    report_overflow(s);
}

// Steps 4 to 6 of SIN: u is the fraction of a turn in [0, 1) as a double; `negative` says
// the argument was negative.
void sine_of_turns(NumericState& s, DoubleValue u, bool negative)
{
    u = d_mul(s, u, double_four);
    DoubleValue quadrant = d_floor(s, u);
    int q = small_whole(s, quadrant);
    u = d_sub(s, u, quadrant);
    if ((q & 1) != 0)
        u = d_sub(s, double_one, u);
    u = d_mul(s, u, double_quarter);
    SingleValue v = to_single_value(s, u);
    SingleValue r = exponent_of(v) < 116 ? s_mul(s, v, single_two_pi)
                                         : evaluate_odd_polynomial(s, single_sine_table, v);
    if (q >= 2)
        r = s_neg(r);
    if (negative)
        r = s_neg(r);
    load_single(s, r);
}

// The integer value of a whole single below 2^24 in magnitude, or -1 when it is not whole
// or too large. Used to classify exponents of ^.
int64_t whole_magnitude(SingleValue v)
{
    uint32_t exponent = exponent_of(v);
    if (exponent == 0)
        return 0;
    if (exponent < 129 || exponent > 152)
        return -1; // below 1 (not whole, zero handled above) or 2^24 and more
    uint32_t mantissa = (v.bits & single_mantissa_mask) | 0x80'0000u;
    uint32_t shift = 152 - exponent;
    if ((mantissa & ((uint32_t{1} << shift) - 1)) != 0)
        return -1;
    return mantissa >> shift;
}

// |base| ^ whole by squaring: start with 1, multiply in the current power for each 1 bit
// from the lowest, square the power while bits remain.
void power_by_squaring(NumericState& state, SingleValue base, uint32_t whole)
{
    SingleValue result = single_one;
    SingleValue power = base;
    while (true) {
        if ((whole & 1) != 0) {
            load_single(state, power);
            single_multiply(state, result);
            result = single_in_accumulator(state);
        }
        whole >>= 1;
        if (whole == 0)
            break;
        load_single(state, power);
        single_multiply(state, power);
        power = single_in_accumulator(state);
    }
    load_single(state, result);
}

} // namespace

// --- Single precision.

// The exponent is halved (the mantissa shifted right one bit first when it is odd) and the
// root of the mantissa developed bit by bit: 25 root bits from the 50-bit radicand, which
// is floor(sqrt) exactly, then rounded to 24 bits on the 25th (halves up).
void single_sqr(NumericState& state)
{
    SingleValue x = single_in_accumulator(state);
    if (is_zero(x)) {
        load_single(state, SingleValue{});
        return;
    }
    if (is_negative(x))
        throw_basic_error(ErrorCode::IllegalFunctionCall);
    uint32_t e = exponent_of(x);
    uint64_t mantissa = (x.bits & single_mantissa_mask) | 0x80'0000u;
    uint64_t radicand = (e & 1) != 0 ? mantissa << 25 : mantissa << 26;
    uint32_t exponent = e / 2 + 64 + (e & 1);
    // Restoring square root, two radicand bits per step.
    uint64_t root = 0;
    uint64_t remainder = 0;
    for (int step = 24; step >= 0; --step) {
        remainder = (remainder << 2) | ((radicand >> (2 * step)) & 3);
        uint64_t trial = (root << 2) | 1;
        root <<= 1;
        if (remainder >= trial) {
            remainder -= trial;
            root |= 1;
        }
    }
    uint64_t rounded = (root + 1) >> 1;
    if (rounded == (uint64_t{1} << 24)) {
        rounded >>= 1;
        ++exponent;
    }
    load_single(state, SingleValue{(exponent << 24) |
                                   (static_cast<uint32_t>(rounded) & single_mantissa_mask)});
}

void single_sin(NumericState& state)
{
    SingleValue x = single_in_accumulator(state);
    if (exponent_of(x) < 119) {
        load_single(state, x);
        return;
    }
    bool negative = is_negative(x);
    x.bits &= ~single_sign_bit;
    DoubleValue u = d_mul(state, double_from_single(x), inverse_two_pi);
    u = d_sub(state, u, d_floor(state, u));
    sine_of_turns(state, u, negative);
}

void single_cos(NumericState& state)
{
    SingleValue x = single_in_accumulator(state);
    x.bits &= ~single_sign_bit;
    DoubleValue u = d_mul(state, double_from_single(x), inverse_two_pi);
    u = d_sub(state, u, d_floor(state, u));
    u = d_add(state, u, double_quarter);
    u = d_sub(state, u, d_floor(state, u));
    sine_of_turns(state, u, false);
}

void single_tan(NumericState& state)
{
    SingleValue x = single_in_accumulator(state);
    reference::single_sin(state);
    SingleValue sine = single_in_accumulator(state);
    load_single(state, x);
    reference::single_cos(state);
    // A zero cosine is a division by zero with the sine's sign.
    single_divide(state, sine);
}

void single_atn(NumericState& state)
{
    SingleValue x = single_in_accumulator(state);
    bool negative = is_negative(x) && !is_zero(x);
    x.bits &= ~single_sign_bit;
    bool reciprocal = s_cmp(state, x, single_one) >= 0;
    if (reciprocal)
        x = s_div(state, single_one, x);
    bool add_30_degrees = s_cmp(state, x, single_tan_15_degrees) >= 0;
    if (add_30_degrees) {
        SingleValue numerator = evaluate_polynomial(state, single_arctangent_reduction, x);
        x = s_div(state, numerator, s_add(state, x, single_sqrt3));
    }
    SingleValue r = evaluate_odd_polynomial(state, single_arctangent_table, x);
    if (add_30_degrees)
        r = s_add(state, r, single_pi_over_6);
    if (reciprocal)
        r = s_sub(state, single_half_pi, r);
    load_single(state, negative ? s_neg(r) : r);
}

// log2(x) = e + N(m)/D(m) for x = m 2^e, m in [0.5, 1); then times ln 2.
void single_log(NumericState& state)
{
    SingleValue x = single_in_accumulator(state);
    if (is_zero(x) || is_negative(x))
        throw_basic_error(ErrorCode::IllegalFunctionCall);
    if (x.bits == single_one.bits) {
        load_single(state, SingleValue{});
        return;
    }
    int e = static_cast<int>(exponent_of(x)) - 128;
    SingleValue m{0x8000'0000u | (x.bits & single_mantissa_mask)};
    SingleValue n = evaluate_polynomial(state, log_numerator_table, m);
    SingleValue d = evaluate_polynomial(state, log_denominator_table, m);
    SingleValue r = s_add(state, single_from_integer(e), s_div(state, n, d));
    load_single(state, s_mul(state, r, single_ln2));
}

// e^x = 2^t, t = x / ln 2 = n + f: the polynomial gives 2^f and 2^n is an exponent.
void single_exp(NumericState& state)
{
    SingleValue x = single_in_accumulator(state);
    SingleValue t = s_mul(state, x, single_inverse_ln2);
    uint32_t e = exponent_of(t);
    if (e >= 136) {
        if (is_negative(t))
            load_single(state, SingleValue{});
        else
            single_overflow(state);
        return;
    }
    if (e < 104) {
        load_single(state, single_one);
        return;
    }
    load_single(state, t);
    floor_value(state);
    SingleValue whole = single_in_accumulator(state);
    to_integer(state);
    int n = integer_in_accumulator(state).value;
    if (n == 127) {
        single_overflow(state);
        return;
    }
    SingleValue f = s_sub(state, t, whole);
    SingleValue p = evaluate_polynomial(state, two_to_fraction_table, f);
    load_single(state, s_mul(state, p, SingleValue{static_cast<uint32_t>(n + 129) << 24}));
}

void single_power_by_logarithm(NumericState& state, SingleValue base, SingleValue exponent)
{
    load_single(state, SingleValue{base.bits & ~single_sign_bit});
    reference::single_log(state);
    SingleValue product = s_mul(state, exponent, single_in_accumulator(state));
    load_single(state, product);
    reference::single_exp(state);
}

void raise_to_power(NumericState& state, SingleValue base, SingleValue exponent)
{
    ReportOnceScope scope(state);
    state.value_type = ValueType::Single;
    if (is_zero(exponent)) {
        load_single(state, single_one);
        return;
    }
    bool exponent_negative = is_negative(exponent);
    if (is_zero(base)) {
        if (exponent_negative) {
            state.accumulator.result_sign = 0;
            report_division_by_zero(state);
        } else {
            load_single(state, SingleValue{});
        }
        return;
    }
    int64_t whole = whole_magnitude(exponent);
    bool base_negative = is_negative(base);
    if (base_negative && whole < 0)
        throw_basic_error(ErrorCode::IllegalFunctionCall);
    bool odd = whole > 0 && (whole & 1) != 0;
    SingleValue magnitude_exponent{exponent.bits & ~single_sign_bit};
    // r = x ^ |y|, with the sign of x carried through the multiplications.
    if (whole >= 0 && whole < 32768) {
        power_by_squaring(state, base, static_cast<uint32_t>(whole));
    } else {
        reference::single_power_by_logarithm(state, base, magnitude_exponent);
        if (base_negative && odd)
            negate_value(state);
    }
    if (!exponent_negative)
        return;
    SingleValue r = single_in_accumulator(state);
    if (is_zero(r)) {
        state.accumulator.result_sign = sign_byte(base_negative && odd);
        report_overflow(state);
        return;
    }
    single_divide(state, single_one);
}

} // namespace dravelin::reference
