#pragma once
// A memo of single-precision function results: SQR, SIN, COS, TAN, ATN, LOG and EXP of a
// single argument are pure functions of its 32-bit image, and programs call them on the same
// arguments again and again (a table, a loop over the same range).
//
// The memo is a direct-mapped table keyed by the function and the argument's image. An entry
// is made only after a call that ran to its end on machine words, so without raising an
// error or reporting an overflow or a division by zero, and it keeps everything that call
// left in the numeric state: the value, result_sign where the call wrote it, whether it
// cleared the guard and what it loaded into the second operand. A hit stores exactly that,
// leaving alone what the call would have left alone, so it cannot be told from a call. A call
// that raises or reports is never remembered: the next call with that argument raises or
// reports again. The double-precision forms do not use it.

#include "numeric/float_formats.h"
#include "numeric/math_functions.h"
#include "numeric/math_tables.h"

#include <cstdint>
#include <vector>

namespace dravelin {

enum class MathFunction : uint8_t { Sqr = 1, Sin, Cos, Tan, Atn, Log, Exp };

class SingleFunctionMemo {
public:
    SingleFunctionMemo();

    // When the result of `function` at x is known: stores it in the state as the call would
    // and returns true. Inline: the compiled statements of one function call make it.
    bool recall(MathFunction function, SingleValue x, NumericState& state) const
    {
        const Entry& e = entries_[index_of(function, x)];
        if (e.function != static_cast<uint8_t>(function) || e.argument != x.bits)
            return false;
        load_single(state, SingleValue{e.value});
        if ((e.effects & result_sign_effect) != 0)
            state.accumulator.result_sign = e.result_sign;
        if ((e.effects & guard_effect) != 0)
            state.accumulator.guard = 0;
        if ((e.effects & quarter_in_second_effect) != 0) {
            state.second.value = math_detail::double_quarter.bits;
            state.second.guard = 0;
        }
        return true;
    }
    // Remembers what a call that ran without reports left (outcomes it cannot hold are
    // skipped).
    void remember(MathFunction function, SingleValue x, const SingleOutcome& outcome);

    static constexpr size_t entry_count = 16384;

private:
    // 12 bytes; function 0 marks an empty entry.
    struct Entry {
        uint32_t argument = 0;
        uint32_t value = 0;
        uint8_t function = 0;
        uint8_t result_sign = 0;
        uint8_t effects = 0; // the *_effect bits below
    };
    static constexpr uint8_t result_sign_effect = 1;
    static constexpr uint8_t guard_effect = 2;
    static constexpr uint8_t quarter_in_second_effect = 4; // second operand 0.25, guard 0

    // The index keeps the exponent's low four bits, the sign and the top nine mantissa bits
    // apart, so whole numbers up to 1024 and evenly spaced arguments (loops over a range)
    // land in different entries; the low mantissa bits are folded in for finely spaced
    // arguments. The function moves the index by a few exponents' worth and, for the pairs
    // programs use together (SIN and COS, SIN and LOG, LOG and EXP, SIN and TAN, SQR and
    // ATN), one of the two by the sign's place, so that their positive arguments never meet.
    static constexpr uint16_t function_spread[8] = {0,      0x0A00, 0x1000, 0x1A00,
                                                    0x2200, 0x2800, 0x3200, 0x3800};
    static size_t index_of(MathFunction function, SingleValue x)
    {
        uint32_t bits = x.bits;
        return ((bits >> 14) ^ bits ^ function_spread[static_cast<size_t>(function)]) &
               (entry_count - 1);
    }

    std::vector<Entry> entries_;
};

// `function` of the single in the accumulator, through `memo` when it is not null: a hit,
// else the function on machine words (remembered when it completed), else the reference
// form on the accumulator (when a step reports). Raises what the function raises.
void call_single_function(NumericState& state, SingleFunctionMemo* memo, MathFunction function);

} // namespace dravelin
