/*
 * Computes square root, sine, cosine, tangent, arctangent, logarithm, exponential and powers in
 * single and double precision, and turns a random-generator state into a fraction. The single
 * functions first run on plain machine words and gather their result and register effects in a
 * SingleOutcome, which apply_outcome then copies into the engine state. When a step needs a
 * report, that outcome is dropped and the reference form starts again from the unchanged operands.
 * The double functions work directly through the engine state, so they copy their argument out of
 * the accumulator before the first step and leave the result there. Tangent and power are built
 * from the other functions in both precisions.
 */
#include "numeric/math_functions.h"

#include "numeric/arithmetic.h"
#include "numeric/math_reference.h"
#include "numeric/math_steps.h"
#include "numeric/math_tables.h"
#include "numeric/word_arithmetic.h"

#include <cmath>

namespace dravelin {

using namespace math_detail;

namespace {

// Whether a double is a whole number, and whether that whole number is odd.
struct Wholeness {
    bool whole = false;
    bool odd = false;
};
Wholeness classify_whole(DoubleValue v)
{
    // Finds the mantissa bit worth 1 and looks at it and the bits below it. For 3 the exponent is
    // 130, so units is 54; nothing lies below bit 54 and the bit itself is 1, hence whole and odd.
    uint32_t e = exponent_of(v);
    if (e == 0)
        return {true, false};
    if (e <= 128)
        return {false, false}; // 0 < |v| < 1
    int units = 56 - static_cast<int>(e - 128); // bit of the 56-bit mantissa worth 1
    // With an exponent above 184 even the lowest mantissa bit is worth at least 2, so the number
    // is whole and even.
    if (units < 0)
        return {true, false};
    uint64_t mantissa = (v.bits & double_mantissa_mask) | (uint64_t{1} << 55);
    uint64_t fraction = units == 0 ? 0 : mantissa & ((uint64_t{1} << units) - 1);
    // The odd flag is also set for a value such as 1.5, so it means something only when whole is
    // true; callers rule out fractions first.
    return {fraction == 0, ((mantissa >> units) & 1) != 0};
}

// SIN or COS of a double by the reduction to (-pi/2, pi/2).
void double_sine_or_cosine(NumericState& s, bool cosine)
{
    // Writes the angle as a multiple of pi plus f and returns sin f, negated when the multiple n
    // is odd. Cosine is treated as a sine shifted by pi/2, which is why its sign ignores the sign
    // of x.
    DoubleValue x = double_in_accumulator(s);
    bool negative = !cosine && is_negative(x) && !is_zero(x);
    x = d_abs(x);
    // An exponent of 172 means a magnitude of 2^43 or more, which is refused rather than reduced.
    if (exponent_of(x) >= 172)
        throw_basic_error(ErrorCode::IllegalFunctionCall);
    DoubleValue n = d_floor(s, d_add(s, d_mul(s, x, double_inverse_pi),
                                     cosine ? double_one : double_half));
    // The parity must be taken before cosine lowers n by a half. For cos 0, n is 1 and the sign is
    // flipped; n then becomes 0.5, f is -pi/2, and the negated sine of that is 1.
    if (classify_whole(n).odd)
        negative = !negative;
    if (cosine)
        n = d_sub(s, n, double_half);
    // n pi is subtracted in two parts so that the low bits of pi still count after the leading
    // bits have cancelled; merging the two products would lose them.
    DoubleValue f = d_sub(s, d_sub(s, x, d_mul(s, n, pi_p1)), d_mul(s, n, pi_p2));
    DoubleValue g = d_mul(s, f, f);
    DoubleValue r = evaluate_polynomial(s, double_sine_table, g);
    // The polynomial supplies only the correction to f. Adding f last keeps its full precision
    // when the angle is small.
    DoubleValue result = d_add(s, f, d_mul(s, d_mul(s, f, g), r));
    load_double(s, negative ? d_neg(result) : result);
}

} // namespace

// --- Polynomials.

SingleValue evaluate_polynomial(NumericState& state, std::span<const SingleValue> table,
                                SingleValue x)
{
    // Horner's scheme with the highest power first: a table a, b, c gives (a x + b) x + c. The
    // table must have at least one entry, and each step rounds, so regrouping the terms can change
    // the last bit.
    SingleValue r = table[0];
    for (size_t i = 1; i < table.size(); ++i)
        r = s_add(state, s_mul(state, r, x), table[i]);
    return r;
}

DoubleValue evaluate_polynomial(NumericState& state, std::span<const DoubleValue> table,
                                DoubleValue x)
{
    // The steps use the engine state as scratch space, so a caller must hold any value it still
    // needs in a local variable.
    DoubleValue r = table[0];
    for (size_t i = 1; i < table.size(); ++i)
        r = d_add(state, d_mul(state, r, x), table[i]);
    return r;
}

SingleValue evaluate_odd_polynomial(NumericState& state, std::span<const SingleValue> table,
                                    SingleValue x)
{
    // The table holds the coefficients of powers of x squared, so a table a, b gives a x^3 + b x.
    SingleValue p = evaluate_polynomial(state, table, s_mul(state, x, x));
    return s_mul(state, x, p);
}

DoubleValue evaluate_odd_polynomial(NumericState& state, std::span<const DoubleValue> table,
                                    DoubleValue x)
{
    DoubleValue p = evaluate_polynomial(state, table, d_mul(state, x, x));
    return d_mul(state, x, p);
}

// --- Single precision on machine words.
//
// Each *_in_words function follows its reference form (math_reference.cpp) step for step,
// with the word operations of word_arithmetic.h in place of the accumulator. They add their
// effects to `out` (so TAN and ^ chain them) and return false when a step needs a report.

namespace {

// The steps of one single function, gathered in an outcome. The double steps load their
// right operand into the second operand with both guards 0, as d_op does.
class WordSteps {
public:
    // Only a reference is kept, so the outcome must outlive this object. Several WordSteps may
    // follow each other on one outcome, and their effects add up.
    explicit WordSteps(SingleOutcome& out) : out_(out) {}

    SingleValue add(SingleValue a, SingleValue b)
    {
        return SingleValue{single_sum_bits(out_.effects, a.bits, b.bits)};
    }
    SingleValue sub(SingleValue a, SingleValue b)
    {
        // Subtraction is addition with the sign bit of b flipped. A zero b remains zero, because
        // its exponent is still 0.
        return SingleValue{single_sum_bits(out_.effects, a.bits, b.bits ^ single_sign_bit)};
    }
    SingleValue mul(SingleValue a, SingleValue b)
    {
        return SingleValue{single_product_bits(out_.effects, a.bits, b.bits)};
    }
    SingleValue whole_power(SingleValue base, uint32_t whole)
    {
        return SingleValue{single_whole_power_bits(out_.effects, base.bits, whole)};
    }
    SingleValue div(SingleValue a, SingleValue b)
    {
        return SingleValue{single_quotient_bits(out_.effects, a.bits, b.bits)};
    }
    DoubleValue add(DoubleValue a, DoubleValue b)
    {
        load_second(b);
        return DoubleValue{double_sum_bits(out_.effects, a.bits, b.bits)};
    }
    DoubleValue sub(DoubleValue a, DoubleValue b)
    {
        // The second operand records b with its own sign; only the copy handed to the addition is
        // flipped.
        load_second(b);
        return DoubleValue{double_sum_bits(out_.effects, a.bits, b.bits ^ double_sign_bit)};
    }
    DoubleValue mul(DoubleValue a, DoubleValue b)
    {
        load_second(b);
        return DoubleValue{double_product_bits(out_.effects, a.bits, b.bits)};
    }
    SingleValue to_single(DoubleValue v)
    {
        return SingleValue{single_from_double_bits(out_.effects, v.bits)};
    }

    // evaluate_polynomial and evaluate_odd_polynomial.
    SingleValue polynomial(std::span<const SingleValue> table, SingleValue x)
    {
        // The order of multiplications and additions must stay that of evaluate_polynomial, or the
        // rounding would differ from the reference form.
        SingleValue r = table[0];
        for (size_t i = 1; i < table.size(); ++i)
            r = add(mul(r, x), table[i]);
        return r;
    }
    SingleValue odd_polynomial(std::span<const SingleValue> table, SingleValue x)
    {
        return mul(x, polynomial(table, mul(x, x)));
    }

    // The function's result; true when no step needed a report.
    bool finish(SingleValue result)
    {
        // The value is stored even when the answer is false, so a caller that receives false must
        // not use it.
        out_.value = result;
        return !out_.effects.needs_report;
    }

private:
    void load_second(DoubleValue b)
    {
        out_.effects.guard_cleared = true;
        out_.second_loaded = true;
        out_.second = b;
    }
    SingleOutcome& out_;
};

DoubleValue floor_of(DoubleValue v)
{
    // Taking the floor records no effect in the outcome, so it needs no WordSteps.
    return DoubleValue{double_floor_bits(v.bits)};
}

// Steps 4 to 6 of SIN (the reference's sine_of_turns).
bool sine_of_turns(WordSteps& w, DoubleValue u, bool negative)
{
    // u is a fraction of a turn from 0 up to but not including 1. Its quadrant is split off, odd
    // quadrants are mirrored, and the last two quadrants change the sign. For 0.4 turns, four
    // times u is 1.6: quadrant 1, remainder 0.6, mirrored to 0.4 and scaled back to 0.1 turns,
    // which has the same sine.
    u = w.mul(u, double_four);
    DoubleValue quadrant = floor_of(u);
    int32_t q = small_integer_of(quadrant.bits);
    u = w.sub(u, quadrant);
    if ((q & 1) != 0)
        u = w.sub(double_one, u);
    u = w.mul(u, double_quarter);
    SingleValue v = w.to_single(u);
    // Below 2^-13 turns the leading term 2 pi v stands for the whole series.
    SingleValue r = exponent_of(v) < 116 ? w.mul(v, single_two_pi)
                                         : w.odd_polynomial(single_sine_table, v);
    if (q >= 2)
        r = s_neg(r);
    // This flip is separate from the quadrant's, and the two cancel for a negative angle whose
    // magnitude lies in the upper half turn.
    if (negative)
        r = s_neg(r);
    return w.finish(r);
}

// Square root of a radicand below 2^50, rounded down: exact. The host's square root gives a
// start within one of the answer; the two loops make it exact whatever that start.
uint64_t integer_square_root(uint64_t radicand)
{
    // A radicand below 2^50 converts to a host double exactly, and the squares formed in the loops
    // stay far inside 64 bits.
    auto root = static_cast<uint64_t>(std::sqrt(static_cast<double>(radicand)));
    while (root * root > radicand)
        --root;
    while ((root + 1) * (root + 1) <= radicand)
        ++root;
    return root;
}

// The integer value of a whole single below 2^24 in magnitude, or -1 when it is not whole
// or too large.
int64_t whole_magnitude(SingleValue v)
{
    uint32_t exponent = exponent_of(v);
    if (exponent == 0)
        return 0;
    // Exponents 129 to 152 cover 1 up to just below 2^24. Larger singles are whole too but still
    // give -1, and callers depend on that limit.
    if (exponent < 129 || exponent > 152)
        return -1;
    // The sign is ignored, so -3 gives 3: its exponent 130 makes the shift 22, and C00000 shifted
    // down by 22 is 3.
    uint32_t mantissa = (v.bits & single_mantissa_mask) | 0x80'0000u;
    uint32_t shift = 152 - exponent;
    if ((mantissa & ((uint32_t{1} << shift) - 1)) != 0)
        return -1;
    return mantissa >> shift;
}

using WordFunction = bool (*)(SingleValue, SingleOutcome&);
using StateFunction = void (*)(NumericState&);

void run_in_words(NumericState& state, WordFunction words, StateFunction reference_form)
{
    // The word form sees only a copy of the argument. The state is therefore unchanged both when
    // the reference form has to start over and when the word form throws.
    SingleOutcome out;
    if (words(single_in_accumulator(state), out))
        apply_outcome(state, out);
    else
        reference_form(state);
}

} // namespace

void apply_outcome(NumericState& state, const SingleOutcome& out)
{
    load_single(state, out.value);
    // The remaining registers are written only if some step recorded an effect on them; otherwise
    // they keep what an earlier operation left there.
    if (out.effects.result_sign_written)
        state.accumulator.result_sign = out.effects.result_sign;
    if (out.effects.guard_cleared)
        state.accumulator.guard = 0;
    if (out.second_loaded) {
        state.second.value = out.second.bits;
        state.second.guard = 0;
    }
}

// The 25 root bits of the 50-bit radicand, rounded to 24 on the 25th (halves up). No
// operation reports, so this is the whole function.
bool single_sqr_in_words(SingleValue x, SingleOutcome& out)
{
    // Zero is tested before the sign because a pattern with exponent 0 may have its sign bit set
    // and must still give zero, not an error.
    if (is_zero(x)) {
        out.value = SingleValue{};
        return true;
    }
    if (is_negative(x))
        throw_basic_error(ErrorCode::IllegalFunctionCall);
    uint32_t e = exponent_of(x);
    uint64_t mantissa = (x.bits & single_mantissa_mask) | 0x80'0000u;
    // The shift depends on the parity of the exponent, so that halving the exponent comes out even
    // and the root always has 25 bits. For 4 the exponent is 131 and the radicand 2^48; the root
    // 2^24 rounds to 2^23, and the new exponent 65 + 64 + 1 = 130 makes it 2.
    uint64_t radicand = (e & 1) != 0 ? mantissa << 25 : mantissa << 26;
    uint32_t exponent = e / 2 + 64 + (e & 1);
    uint64_t rounded = (integer_square_root(radicand) + 1) >> 1;
    if (rounded == (uint64_t{1} << 24)) {
        rounded >>= 1;
        ++exponent;
    }
    out.value = SingleValue{(exponent << 24) | (static_cast<uint32_t>(rounded) & single_mantissa_mask)};
    return true;
}

bool single_sin_in_words(SingleValue x, SingleOutcome& out)
{
    WordSteps w(out);
    // Below 2^-10 the argument is its own sine and is returned bit for bit, which also covers
    // zero.
    if (exponent_of(x) < 119)
        return w.finish(x);
    bool negative = is_negative(x);
    x.bits &= ~single_sign_bit;
    // The angle is converted to turns in double precision, so that bits remain for the fraction
    // once the whole turns are removed.
    DoubleValue u = w.mul(double_from_single(x), inverse_two_pi);
    u = w.sub(u, floor_of(u));
    return sine_of_turns(w, u, negative);
}

bool single_cos_in_words(SingleValue x, SingleOutcome& out)
{
    WordSteps w(out);
    // Cosine is even, so the sign is simply dropped.
    x.bits &= ~single_sign_bit;
    DoubleValue u = w.mul(double_from_single(x), inverse_two_pi);
    u = w.sub(u, floor_of(u));
    // cos x is the sine a quarter turn further on, and the second floor brings a sum such as 1.15
    // back to 0.15. For x = 0, u is 0.25: quadrant 1 with remainder 0 is mirrored to a full
    // quarter turn, whose sine is 1.
    u = w.add(u, double_quarter);
    u = w.sub(u, floor_of(u));
    return sine_of_turns(w, u, false);
}

bool single_tan_in_words(SingleValue x, SingleOutcome& out)
{
    if (!single_sin_in_words(x, out))
        return false;
    // The cosine writes its result into the same outcome, so the sine has to be copied out first.
    SingleValue sine = out.value;
    if (!single_cos_in_words(x, out))
        return false;
    WordSteps w(out);
    // If the quotient needs a report, finish returns false and the whole tangent is redone in the
    // reference form.
    return w.finish(w.div(sine, out.value));
}

bool single_atn_in_words(SingleValue x, SingleOutcome& out)
{
    WordSteps w(out);
    bool negative = is_negative(x) && !is_zero(x);
    x.bits &= ~single_sign_bit;
    // Arguments of 1 and above are replaced by their reciprocal, using atn x = pi/2 - atn(1/x), so
    // the later steps see at most 1.
    bool reciprocal = single_order(x.bits, single_one.bits) >= 0;
    if (reciprocal)
        x = w.div(single_one, x);
    bool add_30_degrees = single_order(x.bits, single_tan_15_degrees.bits) >= 0;
    if (add_30_degrees) {
        SingleValue numerator = w.polynomial(single_arctangent_reduction, x);
        x = w.div(numerator, w.add(x, single_sqrt3));
    }
    SingleValue r = w.odd_polynomial(single_arctangent_table, x);
    // The reductions are undone in reverse order: the 30 degrees go back first, then the
    // reciprocal. For the square root of 3, the reciprocal 0.577 reduces to about 0, giving 30
    // degrees and then 90 - 30 = 60.
    if (add_30_degrees)
        r = w.add(r, single_pi_over_6);
    if (reciprocal)
        r = w.sub(single_half_pi, r);
    return w.finish(negative ? s_neg(r) : r);
}

bool single_log_in_words(SingleValue x, SingleOutcome& out)
{
    if (is_zero(x) || is_negative(x))
        throw_basic_error(ErrorCode::IllegalFunctionCall);
    WordSteps w(out);
    // The logarithm of 1 is returned as an exact zero. Otherwise it would be the sum of 1 and an
    // approximation of -1, which need not cancel completely.
    if (x.bits == single_one.bits)
        return w.finish(SingleValue{});
    // Splits x into m 2^e with m from 0.5 up to 1, so that log2 x is e plus the approximation n/d
    // of log2 m. For 8, e is 4 and m is 0.5, giving 4 - 1 = 3 before the factor ln 2.
    int e = static_cast<int>(exponent_of(x)) - 128;
    SingleValue m{0x8000'0000u | (x.bits & single_mantissa_mask)};
    SingleValue n = w.polynomial(log_numerator_table, m);
    SingleValue d = w.polynomial(log_denominator_table, m);
    SingleValue r = w.add(single_from_integer(e), w.div(n, d));
    return w.finish(w.mul(r, single_ln2));
}

bool single_exp_in_words(SingleValue x, SingleOutcome& out)
{
    WordSteps w(out);
    SingleValue t = w.mul(x, single_inverse_ln2);
    uint32_t e = exponent_of(t);
    // Here t is at least 128 in magnitude: too large for a single when positive, zero when
    // negative. If the product t itself needed a report, finish returns false even on the zero
    // path.
    if (e >= 136) {
        if (!is_negative(t))
            return false; // the overflow is reported
        return w.finish(SingleValue{});
    }
    // Below 2^-25 in magnitude t no longer affects a 24-bit result, so the answer is 1.
    if (e < 104)
        return w.finish(single_one);
    SingleValue whole{single_floor_bits(t.bits)};
    int32_t n = small_integer_of(uint64_t{whole.bits} << 32);
    // 2^127 lies just past the largest single, and n + 129 would be 256, which does not fit the
    // exponent byte.
    if (n == 127)
        return false;
    // The floor, not truncation, keeps f from 0 up to 1 for negative t as well: -0.5 gives n = -1
    // and f = 0.5.
    SingleValue f = w.sub(t, whole);
    SingleValue p = w.polynomial(two_to_fraction_table, f);
    // 2^n is built directly as an exponent with an empty mantissa; n from -128 to 126 gives
    // exponents 1 to 255. For n = 3 the exponent is 132, which is 8.
    return w.finish(w.mul(p, SingleValue{static_cast<uint32_t>(n + 129) << 24}));
}

bool single_power_by_logarithm_in_words(SingleValue base, SingleValue exponent, SingleOutcome& out)
{
    // The logarithm is taken of the magnitude of the base, so restoring the sign of an odd power
    // is left to the caller. A zero base raises the logarithm's error.
    if (!single_log_in_words(SingleValue{base.bits & ~single_sign_bit}, out))
        return false;
    WordSteps w(out);
    SingleValue product = w.mul(exponent, out.value);
    // An overflowed product must not reach the exponential as if it were a valid exponent.
    if (out.effects.needs_report)
        return false;
    return single_exp_in_words(product, out);
}

bool single_power_in_words(SingleValue base, SingleValue exponent, SingleOutcome& out)
{
    WordSteps w(out);
    // This test comes before the one for a zero base, so 0 ^ 0 is 1.
    if (is_zero(exponent))
        return w.finish(single_one);
    bool exponent_negative = is_negative(exponent);
    if (is_zero(base)) {
        if (exponent_negative)
            return false; // division by zero, reported
        return w.finish(SingleValue{});
    }
    int64_t whole = whole_magnitude(exponent);
    bool base_negative = is_negative(base);
    // whole is -1 for fractions and for magnitudes of 2^24 and above, so a negative base is
    // refused for both.
    if (base_negative && whole < 0)
        throw_basic_error(ErrorCode::IllegalFunctionCall);
    bool odd = whole > 0 && (whole & 1) != 0;
    SingleValue r;
    if (whole > 0 && whole < 32768) {
        // Whole exponents from 1 to 32767 use the signed base, so the sign needs no repair
        // afterwards; only the logarithm path below works on magnitudes.
        r = w.whole_power(base, static_cast<uint32_t>(whole));
    } else {
        SingleValue magnitude_exponent{exponent.bits & ~single_sign_bit};
        if (!single_power_by_logarithm_in_words(base, magnitude_exponent, out))
            return false;
        r = out.value;
        if (base_negative && odd)
            r = s_neg(r);
    }
    if (!exponent_negative)
        return w.finish(r);
    // A result that underflowed cannot be inverted: 0.5 ^ -200 first forms 2^-200, which is below
    // the smallest single and becomes zero.
    if (is_zero(r))
        return false; // the reciprocal overflows, reported
    return w.finish(w.div(single_one, r));
}

// --- Single precision on the accumulator.

void single_sqr(NumericState& state)
{
    run_in_words(state, single_sqr_in_words, reference::single_sqr);
}

void single_sin(NumericState& state)
{
    run_in_words(state, single_sin_in_words, reference::single_sin);
}

void single_cos(NumericState& state)
{
    run_in_words(state, single_cos_in_words, reference::single_cos);
}

void single_tan(NumericState& state)
{
    run_in_words(state, single_tan_in_words, reference::single_tan);
}

void single_atn(NumericState& state)
{
    run_in_words(state, single_atn_in_words, reference::single_atn);
}

void single_log(NumericState& state)
{
    run_in_words(state, single_log_in_words, reference::single_log);
}

void single_exp(NumericState& state)
{
    run_in_words(state, single_exp_in_words, reference::single_exp);
}

void single_power_by_logarithm(NumericState& state, SingleValue base, SingleValue exponent)
{
    // The operands come as parameters rather than from the accumulator, so run_in_words does not
    // fit here.
    SingleOutcome out;
    if (single_power_by_logarithm_in_words(base, exponent, out))
        apply_outcome(state, out);
    else
        reference::single_power_by_logarithm(state, base, exponent);
}

// On machine words; the reference form runs when a step would report. Both leave
// value_type Single and overflow_report_mode 0, also when Illegal function call is raised.
void raise_to_power(NumericState& state, SingleValue base, SingleValue exponent)
{
    // These two are set before any work because the word form can throw before apply_outcome is
    // reached.
    state.value_type = ValueType::Single;
    state.accumulator.overflow_report_mode = 0;
    SingleOutcome out;
    if (single_power_in_words(base, exponent, out))
        apply_outcome(state, out);
    else
        reference::raise_to_power(state, base, exponent);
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
    // An odd exponent puts a in 1 to 2 and an even one in 0.5 to 1, so that the power of two left
    // over is even and can be halved exactly.
    uint64_t a_exponent = (e & 1) != 0 ? 129 : 128;
    DoubleValue a{(a_exponent << 56) | (x.bits & double_mantissa_mask)};
    DoubleValue y = a;
    for (int step = 0; step < 5; ++step)
        y = d_mul(state, d_add(state, d_div(state, a, y), y), double_half);
    // Puts back half of the power of two removed above. For x = 4, a and y are 1 with exponent
    // 129, and 129 + 65 - 64 = 130 gives 2.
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
    // Sine overwrites the accumulator, so x is kept for the cosine. An argument outside the sine's
    // range raises its error there.
    DoubleValue x = double_in_accumulator(state);
    double_sin(state);
    DoubleValue sine = double_in_accumulator(state);
    load_double(state, x);
    double_cos(state);
    DoubleValue cosine = double_in_accumulator(state);
    // The returned value is not needed, since the division leaves its quotient in the accumulator.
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
    // By the tangent difference formula this is the tangent of the angle less 30 degrees. For x =
    // 1 it is 0.732 / 2.732 = 0.268, the tangent of 15 degrees.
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
        // Here the mantissa counts as 2f with the exponent lowered by one. The numerator and
        // denominator already allow for the doubling, so z keeps the same form. For x = 1, f is
        // 0.5, e falls to 0 and the numerator is 0, so the logarithm is exactly zero.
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
    // The small terms are added together first and the large part of e ln 2 last, so that their
    // low bits are not rounded away early.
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
    // At 128 and above in magnitude the result is out of range: zero for negative t, otherwise an
    // Overflow error thrown directly, without continuing with the largest value.
    if (te >= 136) {
        if (is_negative(t)) {
            load_double(state, DoubleValue{});
            return;
        }
        throw_basic_error(ErrorCode::Overflow);
    }
    // Below 2^-57 in magnitude t cannot change a 56-bit result of 1.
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
    // The extra 1 undoes the halving. The exponent is worked out as an int so that values outside
    // 1 to 255 are caught before they are packed into the byte.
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
    // An exponent byte up to 143 means a magnitude below 32768; such whole powers are formed by
    // multiplication alone.
    if (w.whole && exponent_of(magnitude) <= 128 + 15) {
        auto bits = static_cast<uint32_t>(small_whole(state, magnitude));
        DoubleValue result = double_one;
        DoubleValue power = base;
        // Squares the base once for each binary digit of the exponent and multiplies in the digits
        // that are 1: for 5, binary 101, the result takes the base and its fourth power.
        for (;;) {
            if ((bits & 1) != 0)
                result = d_mul(state, result, power);
            bits >>= 1;
            // Leaving before the next squaring matters, because an unused square could overflow
            // although the result fits: 1E20 to the power 1 would otherwise form 1E40.
            if (bits == 0)
                break;
            power = d_mul(state, power, power);
        }
        if (!exponent_negative) {
            load_double(state, result);
            return;
        }
        // The positive power underflowed, so its reciprocal is reported as an overflow, not as a
        // division by zero. The type and sign are set first because report_overflow builds the
        // stored value from them.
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
    // The signed exponent is used here, so unlike the multiplication path no reciprocal follows.
    load_double(state, d_mul(state, exponent, double_in_accumulator(state)));
    double_exp(state);
    // The logarithm saw only the magnitude of the base. For -1 to the power 32769 it yields 1, and
    // the odd exponent turns that into -1.
    if (base_negative && w.odd)
        load_double(state, d_neg(double_in_accumulator(state)));
}

// --- The random-number generator.

SingleValue random_fraction(uint32_t state)
{
    // The low 24 bits are taken as a fraction of 2^24, so the result is at least 0 and below 1.
    uint32_t mantissa = state & 0xFF'FFFFu;
    // Zero has to leave here, since the loop below would never find a leading 1.
    if (mantissa == 0)
        return SingleValue{};
    uint32_t exponent = 128;
    // Each shift doubles the mantissa and lowers the exponent to compensate. 400000 needs one
    // shift, giving exponent 127 and the value 0.25.
    while ((mantissa & 0x80'0000u) == 0) {
        mantissa <<= 1;
        --exponent;
    }
    return SingleValue{(exponent << 24) | (mantissa & single_mantissa_mask)};
}

} // namespace dravelin
