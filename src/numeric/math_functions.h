#pragma once
// The transcendental functions SQR, SIN, COS, TAN, ATN, LOG, EXP in single and double
// precision, the single and double powers (^), and the random-number generator.
//
// Every function takes its argument from the accumulator and leaves its result there with
// value_type set. The single forms expect a single argument, the double forms a double one.
// They are built only from the engine's own operations (arithmetic.h), so their results are
// the same bits on every host: short polynomials evaluated by Horner's rule, with the
// argument reductions done as described at each function.
//
// Errors: "Illegal function call" is raised (throw_basic_error) for SQR and LOG of a
// negative number, LOG(0), and a double SIN/COS argument of 2^43 or more. Overflows and
// divisions by zero go through report_overflow / report_division_by_zero, except where the
// double forms raise the error outright (double EXP overflow; 0 ^ negative in double).

#include "numeric/float_formats.h"
#include "numeric/word_arithmetic.h"

#include <cstdint>
#include <span>

namespace dravelin {

// --- Polynomials: c[0] x^(n-1) + ... + c[n-1] by Horner's rule, in the table's precision:
// r = c[0]; r = r * x + c[i] for each following coefficient.
SingleValue evaluate_polynomial(NumericState& state, std::span<const SingleValue> table,
                                SingleValue x);
DoubleValue evaluate_polynomial(NumericState& state, std::span<const DoubleValue> table,
                                DoubleValue x);
// x * P(x^2).
SingleValue evaluate_odd_polynomial(NumericState& state, std::span<const SingleValue> table,
                                    SingleValue x);
DoubleValue evaluate_odd_polynomial(NumericState& state, std::span<const DoubleValue> table,
                                    DoubleValue x);

// --- Single precision (argument single in the accumulator). Computed on machine words
// (below); when a step on the way would report, the reference form (math_reference.h) runs
// instead, so reports, errors and every field of the numeric state are those of the
// reference form.
void single_sqr(NumericState& state);
void single_sin(NumericState& state);
void single_cos(NumericState& state);
void single_tan(NumericState& state);
void single_atn(NumericState& state);
void single_log(NumericState& state);
void single_exp(NumericState& state);

// --- Double precision (argument double in the accumulator).
void double_sqr(NumericState& state);
void double_sin(NumericState& state);
void double_cos(NumericState& state);
void double_tan(NumericState& state);
void double_atn(NumericState& state);
void double_log(NumericState& state);
void double_exp(NumericState& state);

// x ^ y in double precision (the ^ operator when double functions are on and an operand is
// double; the other operand widened by the caller). 0 ^ negative raises "Division by zero";
// a negative base with a non-whole exponent raises "Illegal function call".
void double_power(NumericState& state, DoubleValue base, DoubleValue exponent);

// base ^ exponent in single precision, result single (the ^ operator otherwise). A whole
// exponent below 32768 in magnitude is computed exactly by repeated squaring with
// single_multiply; a negative base needs a whole exponent below 2^24 (else Illegal function
// call); 0 ^ negative reports division by zero. overflow_report_mode is 1 during the
// operation (one message at most) and 0 afterwards.
void raise_to_power(NumericState& state, SingleValue base, SingleValue exponent);

// EXP(y * LOG(|x|)) for x not 0 in single precision: the non-whole branch of raise_to_power.
void single_power_by_logarithm(NumericState& state, SingleValue base, SingleValue exponent);

// --- The single functions on machine words.
//
// What a single function leaves in the numeric state: its result (value_type Single), the
// effects of the operations it is built of, and the value its last double-precision step
// loaded into the second operand (whose guard it cleared), if it had one.
struct SingleOutcome {
    SingleValue value;
    OperationEffects effects;
    bool second_loaded = false;
    DoubleValue second;
};

// Stores an outcome in the numeric state: the value, value_type Single, and the effects.
void apply_outcome(NumericState& state, const SingleOutcome& outcome);

// Each computes its function of x exactly as the reference form does and adds the effects to
// `out`. The errors the function raises are raised first, before anything else. They return
// false when an operation on the way would report an overflow or a division by zero; `out`
// is then meaningless and the reference form must be run on the accumulator.
bool single_sqr_in_words(SingleValue x, SingleOutcome& out);
bool single_sin_in_words(SingleValue x, SingleOutcome& out);
bool single_cos_in_words(SingleValue x, SingleOutcome& out);
bool single_tan_in_words(SingleValue x, SingleOutcome& out);
bool single_atn_in_words(SingleValue x, SingleOutcome& out);
bool single_log_in_words(SingleValue x, SingleOutcome& out);
bool single_exp_in_words(SingleValue x, SingleOutcome& out);
bool single_power_by_logarithm_in_words(SingleValue base, SingleValue exponent,
                                        SingleOutcome& out);
// base ^ exponent as raise_to_power computes it (Illegal function call for a negative base
// and a non-whole exponent); the caller keeps overflow_report_mode and value_type.
bool single_power_in_words(SingleValue base, SingleValue exponent, SingleOutcome& out);

// --- The random-number generator: 24 bits of state.
constexpr uint32_t random_initial_state = 0x4FC752;
constexpr uint32_t random_multiplier = 0x343FD;
constexpr uint32_t random_increment = 0x269EC3;

// state * 214013 + 2531011 modulo 2^24.
constexpr uint32_t random_step(uint32_t state)
{
    return (state * random_multiplier + random_increment) & 0xFF'FFFFu;
}

// The state read as a fraction of 2^24: a single in [0, 1), exact.
SingleValue random_fraction(uint32_t state);

// The state a negative RND argument seeds: the low three bytes of the single.
constexpr uint32_t random_seed_from_single(SingleValue v)
{
    return v.bits & 0xFF'FFFFu;
}

// The 16-bit seed RANDOMIZE takes from a single or double: the low word of its upper four
// bytes exclusive-or the high word.
constexpr uint16_t randomize_seed(SingleValue upper_four_bytes)
{
    return static_cast<uint16_t>((upper_four_bytes.bits & 0xFFFF) ^ (upper_four_bytes.bits >> 16));
}

// RANDOMIZE: the seed replaces bits 23..8 of the state; bits 7..0 stay.
constexpr uint32_t random_reseed(uint32_t state, uint16_t seed)
{
    return (uint32_t{seed} << 8) | (state & 0xFF);
}

} // namespace dravelin
