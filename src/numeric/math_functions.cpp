#include "numeric/math_functions.h"

#include "numeric/arithmetic.h"

namespace dravelin {
namespace {

// --- Constants. Coefficient tables run from the highest power down.

// 2^f for f in [0, 1).
constexpr SingleValue two_to_fraction_table[] = {
    {0x7459887C}, {0x772697E0}, {0x7A1E1DC4}, {0x7C63505E},
    {0x7E75FE1A}, {0x80317218}, {0x81000000},
};
// Sine in u squared, u in turns (the last coefficient is 2 pi).
constexpr SingleValue single_sine_table[] = {
    {0x861ED7FB}, {0x87992665}, {0x87233458}, {0x86A55DE1}, {0x83490FDB},
};
constexpr SingleValue single_arctangent_table[] = {
    {0x7E833562}, {0x7E4C2450}, {0x7FAAA979}, {0x81000000},
};
// sqrt(3) x - 1: the numerator of the 30-degree reduction.
constexpr SingleValue single_arctangent_reduction[] = {{0x815DB3D7}, {0x81800000}};
constexpr SingleValue log_numerator_table[] = {
    {0x8319F79A}, {0x83436324}, {0x848DCD75}, {0x82837FA9},
};
constexpr SingleValue log_denominator_table[] = {
    {0x81000000}, {0x834DB0E2}, {0x8311720A}, {0x7F3504F4},
};
constexpr SingleValue single_inverse_ln2{0x8138AA3B};   // 1.442695022
constexpr SingleValue single_ln2{0x80317218};           // 0.6931471824646
constexpr SingleValue single_two_pi{0x83490FDB};        // 6.283185482
constexpr SingleValue single_half_pi{0x81490FDB};       // 1.570796371
constexpr SingleValue single_pi_over_6{0x80060A92};     // 0.5235987902
constexpr SingleValue single_sqrt3{0x815DB3D7};         // 1.732050776
constexpr SingleValue single_tan_15_degrees{0x7F0930A2};  // 0.2679491639
constexpr DoubleValue inverse_two_pi{0x7E22F9836E4E440Bull};  // 0.1591549430918953

// Double tables: g = f^2 for the sine; r^2 for P and Q of the exponential; w = z^2 for the
// logarithm; x^2 for the arctangent.
constexpr DoubleValue double_sine_table[] = {
    {0x504407FB4C9EFCA8ull}, // 2.7204790957888847E-15
    {0x58D72106E0424CE1ull}, // -7.642917806891047E-13
    {0x603091E34356A182ull}, // 1.605893649037159E-10
    {0x67D7322A5AEE0558ull}, // -2.5052106798274583E-08
    {0x6E38EF1D29278318ull}, // 2.7557319210152756E-06
    {0x74D00D00D009F0D0ull}, // -0.0001984126984120184
    {0x7A08888888888580ull}, // 0.008333333333333165
    {0x7EAAAAAAAAAAAAA9ull}, // -0.16666666666666666
};
constexpr DoubleValue exp_p_table[] = {
    {0x710A95237AC6E0DFull}, // 1.6520330026827912E-05
    {0x796387237D9FB701ull}, // 0.006943600015117929
    {0x7F00000000000000ull}, // 0.25
};
constexpr DoubleValue exp_q_table[] = {
    {0x7601FCCB7EF1C04Bull}, // 0.0004958628849054413
    {0x7C638C738A128D96ull}, // 0.05555386669690012
    {0x8000000000000000ull}, // 0.5
};
constexpr DoubleValue log_a_table[] = {
    {0x80CA20AD9AB5E949ull}, // -0.7895611288749126
    {0x8503125100B57F69ull}, // 16.383943563021536
    {0x87803FF8959DACD2ull}, // -64.12494342374558
};
constexpr DoubleValue log_b_table[] = {
    {0x8100000000000000ull}, // 1.0
    {0x868EAC025B3E707Bull}, // -35.66797773903465
    {0x891C041FD0A933F0ull}, // 312.03222091924533
    {0x8AC05FF4E06C83C3ull}, // -769.4993210849489
};
constexpr DoubleValue double_arctangent_table[] = {
    {0x7C35D1C7E4C0E618ull}, // 0.0443895157187
    {0x7D84C69B0808010Bull}, // -0.06483193510303
    {0x7D1D46022E6CC526ull}, // 0.0767936869066
    {0x7DBA2BB99D0A6B98ull}, // -0.0909037114191074
    {0x7D638E2727952B01ull}, // 0.11111097898051048
    {0x7E92492472DD9C69ull}, // -0.14285714102825545
    {0x7E4CCCCCCC94EBA8ull}, // 0.19999999998729448
    {0x7FAAAAAAAAAA9782ull}, // -0.3333333333332993
    {0x8100000000000000ull}, // 1.0
};
constexpr DoubleValue double_inverse_ln2{0x8138AA3B295C17F0ull};  // 1.4426950408889634
// ln 2 = C1 + C2: C1 has few bits, so n C1 is exact for every n the reduction meets.
constexpr DoubleValue ln2_c1{0x8031800000000000ull};              // 0.693359375
constexpr DoubleValue ln2_c2{0x74DE8082E3086540ull};              // -0.00021219444005469057
constexpr DoubleValue double_inverse_pi{0x7F22F9836E4E4419ull};   // 0.3183098861837907
// pi = P1 + P2, P1 exact in few bits, for the same reason.
constexpr DoubleValue pi_p1{0x8249100000000000ull};               // 3.1416015625
constexpr DoubleValue pi_p2{0x7095777A5CF72CF0ull};               // -8.908910206761538E-06
constexpr DoubleValue double_half_pi{0x81490FDAA22168C2ull};      // 1.5707963267948966
constexpr DoubleValue double_pi_over_6{0x80060A91C16B9B2Eull};    // 0.5235987755982989
constexpr DoubleValue sqrt_half{0x803504F333F9DE6Aull};           // 0.7071067811865476
constexpr DoubleValue double_sqrt3{0x815DB3D742C26550ull};        // 1.7320508075688772
constexpr DoubleValue two_minus_sqrt3{0x7F0930A2F4F66AB1ull};     // 0.2679491924311227

// --- The engine's operations on values. Each goes through the accumulator, so rounding,
// underflow and overflow reporting are exactly those of the operators.

SingleValue s_add(NumericState& s, SingleValue a, SingleValue b)
{
    load_single(s, b);
    single_add(s, a);
    return single_in_accumulator(s);
}
SingleValue s_sub(NumericState& s, SingleValue a, SingleValue b)
{
    load_single(s, b);
    single_subtract(s, a);
    return single_in_accumulator(s);
}
SingleValue s_mul(NumericState& s, SingleValue a, SingleValue b)
{
    load_single(s, b);
    single_multiply(s, a);
    return single_in_accumulator(s);
}
SingleValue s_div(NumericState& s, SingleValue a, SingleValue b)
{
    load_single(s, b);
    single_divide(s, a);
    return single_in_accumulator(s);
}
// -1, 0 or 1 for a against b.
int s_cmp(NumericState& s, SingleValue a, SingleValue b)
{
    load_single(s, b);
    return single_compare(s, a);
}
SingleValue s_neg(SingleValue v)
{
    return is_zero(v) ? SingleValue{} : negate(v);
}

DoubleValue d_op(NumericState& s, void (*op)(NumericState&), DoubleValue a, DoubleValue b)
{
    load_double(s, a);
    load_second(s, b);
    s.accumulator.guard = 0;
    s.second.guard = 0;
    op(s);
    return double_in_accumulator(s);
}
DoubleValue d_add(NumericState& s, DoubleValue a, DoubleValue b)
{
    return d_op(s, double_add, a, b);
}
DoubleValue d_sub(NumericState& s, DoubleValue a, DoubleValue b)
{
    return d_op(s, double_subtract, a, b);
}
DoubleValue d_mul(NumericState& s, DoubleValue a, DoubleValue b)
{
    return d_op(s, double_multiply, a, b);
}
DoubleValue d_div(NumericState& s, DoubleValue a, DoubleValue b)
{
    return d_op(s, double_divide, a, b);
}
int d_cmp(NumericState& s, DoubleValue a, DoubleValue b)
{
    load_double(s, a);
    load_second(s, b);
    return double_compare(s);
}
DoubleValue d_floor(NumericState& s, DoubleValue v)
{
    load_double(s, v);
    floor_value(s);
    return double_in_accumulator(s);
}
DoubleValue d_neg(DoubleValue v)
{
    return is_zero(v) ? DoubleValue{} : negate(v);
}
DoubleValue d_abs(DoubleValue v)
{
    return DoubleValue{v.bits & ~double_sign_bit};
}
SingleValue to_single_value(NumericState& s, DoubleValue v)
{
    load_double(s, v);
    to_single(s);
    return single_in_accumulator(s);
}
// A whole double of magnitude below 32768 as an integer (CINT of it).
int16_t small_whole(NumericState& s, DoubleValue v)
{
    load_double(s, v);
    to_integer(s);
    return integer_in_accumulator(s).value;
}

// Whether a double is a whole number, and whether that whole number is odd.
struct Wholeness {
    bool whole = false;
    bool odd = false;
};
Wholeness classify_whole(DoubleValue v)
{
    uint32_t e = exponent_of(v);
    if (e == 0)
        return {true, false};
    if (e <= 128)
        return {false, false}; // 0 < |v| < 1
    int units = 56 - static_cast<int>(e - 128); // bit of the 56-bit mantissa worth 1
    if (units < 0)
        return {true, false};
    uint64_t mantissa = (v.bits & double_mantissa_mask) | (uint64_t{1} << 55);
    uint64_t fraction = units == 0 ? 0 : mantissa & ((uint64_t{1} << units) - 1);
    return {fraction == 0, ((mantissa >> units) & 1) != 0};
}

// Continue with the largest positive single, reported as an overflow.
void single_overflow(NumericState& s)
{
    s.value_type = ValueType::Single;
    s.accumulator.result_sign = 0;
    report_overflow(s);
}

// Steps 4 to 6 of SIN: u is the fraction of a turn in [0, 1) as a double; q2_negates adds
// the sign of a negative argument.
void sine_of_turns(NumericState& s, DoubleValue u, bool negative)
{
    constexpr DoubleValue four{0x8300000000000000ull};
    constexpr DoubleValue quarter{0x7F00000000000000ull};
    u = d_mul(s, u, four);
    DoubleValue quadrant = d_floor(s, u);
    int q = small_whole(s, quadrant);
    u = d_sub(s, u, quadrant);
    if ((q & 1) != 0)
        u = d_sub(s, double_one, u);
    u = d_mul(s, u, quarter);
    SingleValue v = to_single_value(s, u);
    SingleValue r = exponent_of(v) < 116 ? s_mul(s, v, single_two_pi)
                                         : evaluate_odd_polynomial(s, single_sine_table, v);
    if (q >= 2)
        r = s_neg(r);
    if (negative)
        r = s_neg(r);
    load_single(s, r);
}

// SIN or COS of a double by the reduction to (-pi/2, pi/2).
void double_sine_or_cosine(NumericState& s, bool cosine)
{
    DoubleValue x = double_in_accumulator(s);
    bool negative = !cosine && is_negative(x) && !is_zero(x);
    x = d_abs(x);
    if (exponent_of(x) >= 172)
        throw_basic_error(ErrorCode::IllegalFunctionCall);
    DoubleValue n = d_floor(s, d_add(s, d_mul(s, x, double_inverse_pi),
                                     cosine ? double_one : double_half));
    if (classify_whole(n).odd)
        negative = !negative;
    if (cosine)
        n = d_sub(s, n, double_half);
    DoubleValue f = d_sub(s, d_sub(s, x, d_mul(s, n, pi_p1)), d_mul(s, n, pi_p2));
    DoubleValue g = d_mul(s, f, f);
    DoubleValue r = evaluate_polynomial(s, double_sine_table, g);
    DoubleValue result = d_add(s, f, d_mul(s, d_mul(s, f, g), r));
    load_double(s, negative ? d_neg(result) : result);
}

} // namespace

// --- Polynomials.

SingleValue evaluate_polynomial(NumericState& state, std::span<const SingleValue> table,
                                SingleValue x)
{
    SingleValue r = table[0];
    for (size_t i = 1; i < table.size(); ++i)
        r = s_add(state, s_mul(state, r, x), table[i]);
    return r;
}

DoubleValue evaluate_polynomial(NumericState& state, std::span<const DoubleValue> table,
                                DoubleValue x)
{
    DoubleValue r = table[0];
    for (size_t i = 1; i < table.size(); ++i)
        r = d_add(state, d_mul(state, r, x), table[i]);
    return r;
}

SingleValue evaluate_odd_polynomial(NumericState& state, std::span<const SingleValue> table,
                                    SingleValue x)
{
    SingleValue p = evaluate_polynomial(state, table, s_mul(state, x, x));
    return s_mul(state, x, p);
}

DoubleValue evaluate_odd_polynomial(NumericState& state, std::span<const DoubleValue> table,
                                    DoubleValue x)
{
    DoubleValue p = evaluate_polynomial(state, table, d_mul(state, x, x));
    return d_mul(state, x, p);
}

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
    constexpr DoubleValue quarter{0x7F00000000000000ull};
    SingleValue x = single_in_accumulator(state);
    x.bits &= ~single_sign_bit;
    DoubleValue u = d_mul(state, double_from_single(x), inverse_two_pi);
    u = d_sub(state, u, d_floor(state, u));
    u = d_add(state, u, quarter);
    u = d_sub(state, u, d_floor(state, u));
    sine_of_turns(state, u, false);
}

void single_tan(NumericState& state)
{
    SingleValue x = single_in_accumulator(state);
    single_sin(state);
    SingleValue sine = single_in_accumulator(state);
    load_single(state, x);
    single_cos(state);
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
    single_log(state);
    SingleValue product = s_mul(state, exponent, single_in_accumulator(state));
    load_single(state, product);
    single_exp(state);
}

// --- Double precision.

// Newton's method on the mantissa brought to [0.5, 2): five steps from y = a.
void double_sqr(NumericState& state)
{
    DoubleValue x = double_in_accumulator(state);
    if (is_zero(x)) {
        load_double(state, DoubleValue{});
        return;
    }
    if (is_negative(x))
        throw_basic_error(ErrorCode::IllegalFunctionCall);
    uint32_t e = exponent_of(x);
    uint64_t a_exponent = (e & 1) != 0 ? 129 : 128;
    DoubleValue a{(a_exponent << 56) | (x.bits & double_mantissa_mask)};
    DoubleValue y = a;
    for (int step = 0; step < 5; ++step)
        y = d_mul(state, d_add(state, d_div(state, a, y), y), double_half);
    uint64_t exponent = exponent_of(y) + e / 2 - 64;
    load_double(state, DoubleValue{(exponent << 56) | (y.bits & double_mantissa_mask)});
}

void double_sin(NumericState& state)
{
    double_sine_or_cosine(state, false);
}

void double_cos(NumericState& state)
{
    double_sine_or_cosine(state, true);
}

void double_tan(NumericState& state)
{
    DoubleValue x = double_in_accumulator(state);
    double_sin(state);
    DoubleValue sine = double_in_accumulator(state);
    load_double(state, x);
    double_cos(state);
    DoubleValue cosine = double_in_accumulator(state);
    d_div(state, sine, cosine);
}

void double_atn(NumericState& state)
{
    DoubleValue x = double_in_accumulator(state);
    if (is_zero(x)) {
        load_double(state, DoubleValue{});
        return;
    }
    bool negative = is_negative(x);
    x = d_abs(x);
    bool reciprocal = d_cmp(state, x, double_one) >= 0;
    if (reciprocal)
        x = d_div(state, double_one, x);
    bool add_30_degrees = d_cmp(state, x, two_minus_sqrt3) > 0;
    if (add_30_degrees)
        x = d_div(state, d_sub(state, d_mul(state, double_sqrt3, x), double_one),
                  d_add(state, x, double_sqrt3));
    DoubleValue r = evaluate_odd_polynomial(state, double_arctangent_table, x);
    if (add_30_degrees)
        r = d_add(state, r, double_pi_over_6);
    if (reciprocal)
        r = d_sub(state, double_half_pi, r);
    load_double(state, negative ? d_neg(r) : r);
}

// x = f 2^e with f in [sqrt(1/2), sqrt(2)); log f from the rational approximation in
// z = (f - 1)/(f + 1) form; ln 2 split in two so that e ln 2 keeps its low bits.
void double_log(NumericState& state)
{
    DoubleValue x = double_in_accumulator(state);
    if (is_zero(x) || is_negative(x))
        throw_basic_error(ErrorCode::IllegalFunctionCall);
    int e = static_cast<int>(exponent_of(x)) - 128;
    DoubleValue f{(uint64_t{128} << 56) | (x.bits & double_mantissa_mask)};
    DoubleValue numerator;
    DoubleValue denominator;
    if (d_cmp(state, f, sqrt_half) > 0) {
        numerator = d_sub(state, f, double_one);
        denominator = d_add(state, d_mul(state, f, double_half), double_half);
    } else {
        --e;
        numerator = d_sub(state, f, double_half);
        denominator = d_add(state, d_mul(state, numerator, double_half), double_half);
    }
    DoubleValue z = d_div(state, numerator, denominator);
    DoubleValue w = d_mul(state, z, z);
    DoubleValue ratio = d_div(state, d_mul(state, w, evaluate_polynomial(state, log_a_table, w)),
                              evaluate_polynomial(state, log_b_table, w));
    DoubleValue r = d_add(state, z, d_mul(state, z, ratio));
    load_integer(state, IntegerValue{static_cast<int16_t>(e)});
    to_double(state);
    DoubleValue ed = double_in_accumulator(state);
    DoubleValue low = d_add(state, d_mul(state, ed, ln2_c2), r);
    load_double(state, d_add(state, d_mul(state, ed, ln2_c1), low));
}

// e^x = 2^n e^r, n the nearest integer to x / ln 2 and r = x - n ln 2; e^r from the
// rational form 1 + 2 g / (Q - g), here halved and the halving undone in the exponent.
void double_exp(NumericState& state)
{
    DoubleValue x = double_in_accumulator(state);
    DoubleValue t = d_mul(state, x, double_inverse_ln2);
    uint32_t te = exponent_of(t);
    if (te >= 136) {
        if (is_negative(t)) {
            load_double(state, DoubleValue{});
            return;
        }
        throw_basic_error(ErrorCode::Overflow);
    }
    if (te < 72) {
        load_double(state, double_one);
        return;
    }
    int n = small_whole(state, t);
    load_integer(state, IntegerValue{static_cast<int16_t>(n)});
    to_double(state);
    DoubleValue nd = double_in_accumulator(state);
    DoubleValue r = d_sub(state, d_sub(state, x, d_mul(state, nd, ln2_c1)), d_mul(state, nd, ln2_c2));
    DoubleValue r2 = d_mul(state, r, r);
    DoubleValue g = d_mul(state, r, evaluate_polynomial(state, exp_p_table, r2));
    DoubleValue q = d_sub(state, evaluate_polynomial(state, exp_q_table, r2), g);
    DoubleValue result = d_add(state, double_half, d_div(state, g, q));
    int exponent = static_cast<int>(exponent_of(result)) + n + 1;
    if (exponent > 255)
        throw_basic_error(ErrorCode::Overflow);
    if (exponent < 1 || is_zero(result)) {
        load_double(state, DoubleValue{});
        return;
    }
    load_double(state, DoubleValue{(static_cast<uint64_t>(exponent) << 56) |
                                   (result.bits & (double_mantissa_mask | double_sign_bit))});
}

void double_power(NumericState& state, DoubleValue base, DoubleValue exponent)
{
    if (is_zero(exponent)) {
        load_double(state, double_one);
        return;
    }
    bool exponent_negative = is_negative(exponent);
    if (is_zero(base)) {
        if (exponent_negative)
            throw_basic_error(ErrorCode::DivisionByZero);
        load_double(state, DoubleValue{});
        return;
    }
    Wholeness w = classify_whole(exponent);
    bool base_negative = is_negative(base);
    if (base_negative && !w.whole)
        throw_basic_error(ErrorCode::IllegalFunctionCall);
    DoubleValue magnitude = d_abs(exponent);
    if (w.whole && exponent_of(magnitude) <= 128 + 15) {
        auto bits = static_cast<uint32_t>(small_whole(state, magnitude));
        DoubleValue result = double_one;
        DoubleValue power = base;
        for (;;) {
            if ((bits & 1) != 0)
                result = d_mul(state, result, power);
            bits >>= 1;
            if (bits == 0)
                break;
            power = d_mul(state, power, power);
        }
        if (!exponent_negative) {
            load_double(state, result);
            return;
        }
        if (is_zero(result)) {
            state.value_type = ValueType::Double;
            state.accumulator.result_sign = base_negative && w.odd ? 0x80 : 0;
            report_overflow(state);
            return;
        }
        d_div(state, double_one, result);
        return;
    }
    load_double(state, d_abs(base));
    double_log(state);
    load_double(state, d_mul(state, exponent, double_in_accumulator(state)));
    double_exp(state);
    if (base_negative && w.odd)
        load_double(state, d_neg(double_in_accumulator(state)));
}

// --- The random-number generator.

SingleValue random_fraction(uint32_t state)
{
    uint32_t mantissa = state & 0xFF'FFFFu;
    if (mantissa == 0)
        return SingleValue{};
    uint32_t exponent = 128;
    while ((mantissa & 0x80'0000u) == 0) {
        mantissa <<= 1;
        --exponent;
    }
    return SingleValue{(exponent << 24) | (mantissa & single_mantissa_mask)};
}

} // namespace dravelin
