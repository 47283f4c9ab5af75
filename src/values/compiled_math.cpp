#include "values/compiled_math.h"

#include "core/tokens.h"
#include "numeric/float_formats.h"
#include "numeric/math_memo.h"
#include "numeric/word_arithmetic.h"
#include "values/expression_ops.h"

#include <cstring>

namespace dravelin {
namespace {

using MathShape = CompiledSteps::MathShape;

bool small(ValueType type)
{
    return type == ValueType::Integer || type == ValueType::Single;
}

bool simple_operand(const Step& step)
{
    return (step.op == StepOp::Load || step.op == StepOp::LoadVariable) && small(step.type);
}

// The single image of a simple integer or single operand: an integer is made single
// exactly, as to_single does.
[[gnu::always_inline]] inline uint32_t single_operand(const uint8_t* bytes, const Step& step)
{
    if (step.type == ValueType::Single) {
        if (step.op == StepOp::Load)
            return static_cast<uint32_t>(step.value >> 32);
        uint32_t v;
        std::memcpy(&v, bytes + step.address, 4);
        return v;
    }
    int16_t v;
    if (step.op == StepOp::Load)
        v = held_integer(step.value).value;
    else
        std::memcpy(&v, bytes + step.address, 2);
    return single_from_integer(v).bits;
}

// A power's exponent as raise_to_power takes it, when it is 0 or a whole number below
// 32768 in magnitude: that number. False for every other exponent.
[[gnu::always_inline]] inline bool whole_exponent(const uint8_t* bytes, const Step& step,
                                                  int32_t& whole)
{
    if (step.type == ValueType::Integer) {
        int16_t v;
        if (step.op == StepOp::Load)
            v = held_integer(step.value).value;
        else
            std::memcpy(&v, bytes + step.address, 2);
        whole = v;
        return v != -32768;
    }
    uint32_t bits = single_operand(bytes, step);
    uint32_t exponent = bits >> 24;
    if (exponent == 0) {
        whole = 0;
        return true;
    }
    if (exponent <= 128 || exponent > 128 + 15)
        return false;
    uint32_t mantissa = (bits & single_mantissa_mask) | 0x0080'0000u;
    uint32_t shift = 152 - exponent;
    if ((mantissa & ((uint32_t{1} << shift) - 1)) != 0)
        return false;
    auto magnitude = static_cast<int32_t>(mantissa >> shift);
    whole = (bits & single_sign_bit) != 0 ? -magnitude : magnitude;
    return true;
}

// The single result of a shape: stored, and left in the accumulator as the End step leaves it.
[[gnu::always_inline]] inline void store_single(Interpreter& in, const Step& store, uint32_t value)
{
    std::memcpy(&in.data.bytes[store.address], &value, 4);
    NumericState& s = in.numeric;
    s.accumulator.value = uint64_t{value} << 32;
    s.value_type = ValueType::Single;
    s.accumulator.overflow_report_mode = 0;
}

} // namespace

uint8_t memoised_function(uint8_t token)
{
    switch (token) {
    case Function::Sqr: return static_cast<uint8_t>(MathFunction::Sqr);
    case Function::Sin: return static_cast<uint8_t>(MathFunction::Sin);
    case Function::Cos: return static_cast<uint8_t>(MathFunction::Cos);
    case Function::Tan: return static_cast<uint8_t>(MathFunction::Tan);
    case Function::Atn: return static_cast<uint8_t>(MathFunction::Atn);
    case Function::Log: return static_cast<uint8_t>(MathFunction::Log);
    case Function::Exp: return static_cast<uint8_t>(MathFunction::Exp);
    default: return 0;
    }
}

bool classify_math_steps(CompiledSteps& compiled)
{
    const std::vector<Step>& steps = compiled.steps;
    compiled.math_shape = MathShape::None;
    auto single_store = [](const Step& step) {
        return step.op == StepOp::Store && step.arg == 0 && step.type == ValueType::Single;
    };
    if (steps.size() == 3 && simple_operand(steps[0]) && steps[1].op == StepOp::Function &&
        steps[1].arg != 0 && steps[1].value != 0 &&
        single_store(steps[2])) {
        compiled.math_shape = MathShape::FunctionStore;
        return true;
    }
    if (steps.size() == 6 && simple_operand(steps[0]) && steps[1].op == StepOp::PowerBase &&
        steps[2].op == StepOp::Push && simple_operand(steps[3]) &&
        steps[4].op == StepOp::Power && single_store(steps[5])) {
        compiled.math_shape = MathShape::PowerStore;
        return true;
    }
    return false;
}

// apply_power on a base and an exponent made single: raise_to_power's exact branch for a
// whole exponent, and its reciprocal for a negative one.
bool run_power_shape(Interpreter& in, const CompiledSteps& compiled)
{
    const Step* steps = compiled.steps.data();
    const uint8_t* bytes = in.data.bytes;
    int32_t whole = 0;
    if (!whole_exponent(bytes, steps[3], whole))
        return false;
    uint32_t result = single_one.bits;
    OperationEffects e;
    if (whole != 0) {
        uint32_t base = single_operand(bytes, steps[0]);
        if ((base >> 24) == 0)
            return false;
        result = single_whole_power_bits(e, base, static_cast<uint32_t>(whole < 0 ? -whole : whole));
        if (whole < 0) {
            if ((result >> 24) == 0)
                return false;  // the reciprocal overflows, reported
            result = single_quotient_bits(e, single_one.bits, result);
        }
        if (e.needs_report)
            return false;
    }
    NumericState& s = in.numeric;
    if (e.result_sign_written)
        s.accumulator.result_sign = e.result_sign;
    if (e.guard_cleared)
        s.accumulator.guard = 0;
    store_single(in, steps[5], result);
    return true;
}

// The function of the argument made single, when the memo knows it: the hit leaves what the
// call would (a miss is left to the steps, which call it).
bool run_function_shape(Interpreter& in, const CompiledSteps& compiled)
{
    if (in.options.no_caches)
        return false;
    const Step* steps = compiled.steps.data();
    NumericState& s = in.numeric;
    auto function = static_cast<MathFunction>(steps[1].value);
    if (!in.math_memo.recall(function, SingleValue{single_operand(in.data.bytes, steps[0])}, s))
        return false;
    in.values.function_has_argument = true;
    store_single(in, steps[2], static_cast<uint32_t>(s.accumulator.value >> 32));
    return true;
}

} // namespace dravelin
