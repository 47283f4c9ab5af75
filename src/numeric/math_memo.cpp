/*
 * Answers a single-precision function call from the memo when it can; otherwise runs the word form
 * and stores its outcome in the state and memo, or falls back to the reference form, whose result
 * is not remembered.
 */
#include "numeric/math_memo.h"

#include "numeric/math_reference.h"
#include "numeric/math_tables.h"

namespace dravelin {
namespace {

struct FunctionForms {
    bool (*words)(SingleValue, SingleOutcome&);
    void (*reference_form)(NumericState&);
};

// By MathFunction, from Sqr.
constexpr FunctionForms forms[] = {
    {single_sqr_in_words, reference::single_sqr}, {single_sin_in_words, reference::single_sin},
    {single_cos_in_words, reference::single_cos}, {single_tan_in_words, reference::single_tan},
    {single_atn_in_words, reference::single_atn}, {single_log_in_words, reference::single_log},
    {single_exp_in_words, reference::single_exp},
};

} // namespace

SingleFunctionMemo::SingleFunctionMemo() : entries_(entry_count) {}

void SingleFunctionMemo::remember(MathFunction function, SingleValue x, const SingleOutcome& out)
{
    uint8_t effects = 0;
    if (out.second_loaded) {
        // An entry has one bit for the second operand, replayed as 0.25, so no other value can be
        // held.
        if (out.second.bits != math_detail::double_quarter.bits)
            return;
        effects |= quarter_in_second_effect;
    }
    if (out.effects.result_sign_written)
        effects |= result_sign_effect;
    if (out.effects.guard_cleared)
        effects |= guard_effect;
    // A colliding entry is overwritten whole.
    Entry& e = entries_[index_of(function, x)];
    e.argument = x.bits;
    e.value = out.value.bits;
    e.function = static_cast<uint8_t>(function);
    e.result_sign = out.effects.result_sign_written ? out.effects.result_sign : 0;
    e.effects = effects;
}

void call_single_function(NumericState& state, SingleFunctionMemo* memo, MathFunction function)
{
    // Saved now because the result overwrites the accumulator and remember needs the argument as
    // key.
    SingleValue x = single_in_accumulator(state);
    if (memo != nullptr && memo->recall(function, x, state))
        return;
    // Function 0 marks an empty entry, so Sqr = 1 picks forms[0] and Exp = 7 forms[6].
    const FunctionForms& f = forms[static_cast<size_t>(function) - 1];
    SingleOutcome out;
    if (!f.words(x, out)) {
        // The word form never receives the state, so the accumulator still holds the argument.
        f.reference_form(state);
        return;
    }
    apply_outcome(state, out);
    if (memo != nullptr)
        memo->remember(function, x, out);
}

} // namespace dravelin
