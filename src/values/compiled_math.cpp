#include "values/compiled_math.h"

#include "core/tokens.h"
#include "numeric/float_formats.h"
#include "numeric/math_memo.h"
#include "numeric/word_arithmetic.h"
#include "values/compiled_words.h"
#include "values/expression_ops.h"

#include <cstring>

namespace dravelin {
namespace {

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

namespace {

// A simple operand by kind, known when the steps are classified.
enum class Operand : uint8_t { SingleVariable, IntegerVariable, Constant };

Operand kind_of(const Step& step)
{
    if (step.op == StepOp::Load)
        return Operand::Constant;
    return step.type == ValueType::Single ? Operand::SingleVariable : Operand::IntegerVariable;
}

// single_operand with the operand's kind known; a constant's image is `constant`.
template <Operand kind>
[[gnu::always_inline]] inline uint32_t single_of(const uint8_t* bytes, const Step& step,
                                                 uint32_t constant)
{
    if constexpr (kind == Operand::Constant) {
        return constant;
    } else if constexpr (kind == Operand::SingleVariable) {
        uint32_t v;
        std::memcpy(&v, bytes + step.address, 4);
        return v;
    } else {
        int16_t v;
        std::memcpy(&v, bytes + step.address, 2);
        return single_from_integer(v).bits;
    }
}

// The function of the argument made single, when the memo knows it: the hit leaves what the
// call would (a miss is left to the prepared code, which calls it).
template <Operand argument>
bool run_function(Interpreter& in, const CompiledSteps& compiled)
{
    if (!room_for_steps(in, compiled))
        return false;
    const Step* steps = compiled.steps.data();
    NumericState& s = in.numeric;
    uint32_t x = single_of<argument>(in.data.bytes, steps[0], compiled.math_constant);
    if (in.options.no_caches ||
        !in.math_memo.recall(static_cast<MathFunction>(steps[1].value), SingleValue{x}, s))
        return run_prepared_code(in, compiled);
    in.values.function_has_argument = true;
    store_single(in, steps[2], static_cast<uint32_t>(s.accumulator.value >> 32));
    return true;
}

// base ^ whole for a whole exponent not 0 and a base not 0, with its effects on the
// accumulator: false, with nothing changed, where the engine would report.
[[gnu::always_inline]] inline bool whole_power(Interpreter& in, const Step& store, uint32_t base,
                                               int32_t whole)
{
    OperationEffects e;
    uint32_t result = single_whole_power_bits(e, base, static_cast<uint32_t>(whole < 0 ? -whole : whole));
    if (whole < 0) {
        if ((result >> 24) == 0)
            return false;  // the reciprocal overflows, reported
        result = single_quotient_bits(e, single_one.bits, result);
    }
    if (e.needs_report)
        return false;
    NumericState& s = in.numeric;
    if (e.result_sign_written)
        s.accumulator.result_sign = e.result_sign;
    if (e.guard_cleared)
        s.accumulator.guard = 0;
    store_single(in, store, result);
    return true;
}

// apply_power on a base and an exponent made single, raise_to_power's exact branch for a
// whole exponent (its reciprocal for a negative one): a variable base to the whole constant
// exponent `fixed`, or (`fixed` 0) to the one the shape keeps, not 0.
template <Operand base, int fixed>
bool run_power(Interpreter& in, const CompiledSteps& compiled)
{
    if (!room_for_steps(in, compiled))
        return false;
    const Step* steps = compiled.steps.data();
    uint32_t b = single_of<base>(in.data.bytes, steps[0], 0);
    int32_t whole = fixed != 0 ? fixed : static_cast<int32_t>(compiled.math_constant);
    if ((b >> 24) == 0 || !whole_power(in, steps[5], b, whole))
        return run_prepared_code(in, compiled);
    return true;
}

// The same for any simple operands, the exponent read as it is run.
bool run_any_power(Interpreter& in, const CompiledSteps& compiled)
{
    if (!room_for_steps(in, compiled))
        return false;
    const Step* steps = compiled.steps.data();
    const uint8_t* bytes = in.data.bytes;
    int32_t whole = 0;
    if (!whole_exponent(bytes, steps[3], whole))
        return run_prepared_code(in, compiled);
    if (whole == 0) {
        store_single(in, steps[5], single_one.bits);
        return true;
    }
    uint32_t b = single_operand(bytes, steps[0]);
    if ((b >> 24) == 0 || !whole_power(in, steps[5], b, whole))
        return run_prepared_code(in, compiled);
    return true;
}

template <Operand base>
StepsRunner power_of_constant(int32_t whole)
{
    switch (whole) {
    case 2: return run_power<base, 2>;
    case 3: return run_power<base, 3>;
    default: return run_power<base, 0>;
    }
}

} // namespace

StepsRunner math_runner(CompiledSteps& compiled)
{
    const std::vector<Step>& steps = compiled.steps;
    auto single_store = [](const Step& step) {
        return step.op == StepOp::Store && step.arg == 0 && step.type == ValueType::Single;
    };
    compiled.math_constant = 0;
    if (steps.size() == 3 && simple_operand(steps[0]) && steps[1].op == StepOp::Function &&
        steps[1].arg != 0 && steps[1].value != 0 && single_store(steps[2])) {
        switch (kind_of(steps[0])) {
        case Operand::SingleVariable: return run_function<Operand::SingleVariable>;
        case Operand::IntegerVariable: return run_function<Operand::IntegerVariable>;
        case Operand::Constant:
            compiled.math_constant = single_operand(nullptr, steps[0]);
            return run_function<Operand::Constant>;
        }
    }
    if (steps.size() == 6 && simple_operand(steps[0]) && steps[1].op == StepOp::PowerBase &&
        steps[2].op == StepOp::Push && simple_operand(steps[3]) &&
        steps[4].op == StepOp::Power && single_store(steps[5])) {
        int32_t whole = 0;
        Operand base = kind_of(steps[0]);
        if (base == Operand::Constant || kind_of(steps[3]) != Operand::Constant)
            return run_any_power;
        if (!whole_exponent(nullptr, steps[3], whole) || whole == 0)
            return nullptr;  // always the prepared code's
        compiled.math_constant = static_cast<uint32_t>(whole);
        return base == Operand::SingleVariable ? power_of_constant<Operand::SingleVariable>(whole)
                                               : power_of_constant<Operand::IntegerVariable>(whole);
    }
    return nullptr;
}

} // namespace dravelin
