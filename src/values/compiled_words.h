#pragma once
// The word-level pieces of compiled steps, inline so that the statement runner can run the
// common statement shapes without a call: reading a value in place, single operations on
// images with the engine's rules, and the shapes themselves.

#include "core/interpreter.h"
#include "numeric/arithmetic.h"
#include "numeric/word_arithmetic.h"
#include "values/compiled_expression.h"
#include "values/expression.h"
#include "values/expression_ops.h"

#include <cstring>

namespace dravelin {

// The value of `type` at `address` as the accumulator's word holds it.
[[gnu::always_inline]] inline uint64_t value_at(const DataArea& d, uint16_t address, ValueType type)
{
    const uint8_t* p = &d.bytes[address];
    switch (type) {
    case ValueType::Integer: {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return uint64_t{v} << 32;
    }
    case ValueType::Single: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return uint64_t{v} << 32;
    }
    default: {
        uint64_t v;
        std::memcpy(&v, p, 8);
        return v;
    }
    }
}

// left op right on two single images by the word operations, the result's image in
// `result` and the accumulator's other fields updated as the accumulator operation would
// update them. False, with nothing changed, where that operation would report. The shapes
// have it inline (single_word_operation_inline), the step runners call it.
[[gnu::always_inline]] inline bool single_word_operation_inline(NumericState& s, Arith op,
                                                                uint32_t left, uint32_t right,
                                                                uint32_t& result)
{
    if (op <= Arith::Subtract) {
        // single_add's own shortcut: the host's adder, where it gives the engine's sum.
        uint32_t r = op == Arith::Subtract ? right ^ single_sign_bit : right;
        if (host_single_sum(left, r, result)) {
            s.accumulator.result_sign = (result & single_sign_bit) != 0 ? 0x80 : 0x00;
            return true;
        }
    }
    OperationEffects e;
    switch (op) {
    case Arith::Add: result = single_sum_bits(e, left, right); break;
    case Arith::Subtract: result = single_sum_bits(e, left, right ^ single_sign_bit); break;
    case Arith::Multiply: result = single_product_bits(e, left, right); break;
    case Arith::Divide: result = single_quotient_bits(e, left, right); break;
    }
    if (e.needs_report)
        return false;
    if (e.result_sign_written)
        s.accumulator.result_sign = e.result_sign;
    if (e.guard_cleared)
        s.accumulator.guard = 0;
    return true;
}

inline bool single_word_operation(NumericState& s, Arith op, uint32_t left, uint32_t right,
                                  uint32_t& result)
{
    return single_word_operation_inline(s, op, left, right, result);
}

// The two operands of an operation done in single precision: both single, or one integer
// and one single (the integer is made single exactly, as the engine's to_single does).
// False when either is neither, or both are integers.
[[gnu::always_inline]] inline bool single_operands(uint64_t left, ValueType left_type, uint64_t right,
                            ValueType right_type, uint32_t& l, uint32_t& r)
{
    auto image = [](uint64_t value, ValueType type, uint32_t& out) {
        if (type == ValueType::Single) {
            out = static_cast<uint32_t>(value >> 32);
            return true;
        }
        if (type == ValueType::Integer) {
            out = single_from_integer(held_integer(value).value).bits;
            return true;
        }
        return false;
    };
    if (left_type == ValueType::Integer && right_type == ValueType::Integer)
        return false;
    return image(left, left_type, l) && image(right, right_type, r);
}

// The accumulator a relation leaves: -1 (true) or 0, an integer, from the order of its
// operands (negative, zero, positive) and the relation's mask (4 <, 2 =, 1 >).
[[gnu::always_inline]] inline void leave_relation_result(NumericState& s, int outcome, uint8_t mask)
{
    uint8_t bit = outcome < 0 ? 4 : outcome == 0 ? 2 : 1;
    s.accumulator.value = (mask & bit) ? uint64_t{0xFFFF} << 32 : 0;
    s.value_type = ValueType::Integer;
    s.accumulator.overflow_report_mode = 0;
}

// CINT of a single that holds a whole number of magnitude below 32768: that number, with no
// rounding to do. False for every other single (the engine's to_integer handles those).
[[gnu::always_inline]] inline bool whole_single_to_integer(uint32_t bits, int16_t& out)
{
    uint32_t exponent = bits >> 24;
    if (exponent == 0) {
        out = 0;
        return true;
    }
    if (exponent <= 128 || exponent > 128 + 15)
        return false;
    uint32_t mantissa = (bits & single_mantissa_mask) | 0x0080'0000u;
    uint32_t shift = 24 - (exponent - 128);
    if ((mantissa & ((uint32_t{1} << shift) - 1)) != 0)
        return false;
    int32_t v = static_cast<int32_t>(mantissa >> shift);
    out = static_cast<int16_t>((bits & single_sign_bit) != 0 ? -v : v);
    return true;
}

// A statement of one of the shapes, done without the step loop when its operands have
// the types of the common cases; false, with nothing changed, for every other case.
inline bool run_shape(Interpreter& in, const CompiledSteps& compiled)
{
    const Step* steps = compiled.steps.data();
    DataArea& d = in.data;
    const Step& first = steps[0];
    uint64_t left = first.op == StepOp::Load ? first.value : value_at(d, first.address, first.type);
    ValueType type = first.type;
    if (compiled.shape == CompiledSteps::Shape::Operand) {
        NumericState& s = in.numeric;
        s.accumulator.value = left;
        s.value_type = type;
        s.accumulator.overflow_report_mode = 0;
        return true;
    }
    uint64_t result = left;
    const Step* store = &steps[1];
    if (compiled.shape != CompiledSteps::Shape::Copy) {
        const Step& second = steps[1];
        uint64_t right = second.arg & operand_is_variable ? value_at(d, second.address, second.type)
                                                           : second.value;
        uint32_t ls = 0;
        uint32_t rs = 0;
        bool integers = type == ValueType::Integer && second.type == ValueType::Integer;
        bool singles = !integers && single_operands(left, type, right, second.type, ls, rs);
        if (!integers && !singles)
            return false;
        if (compiled.shape == CompiledSteps::Shape::Compare) {
            int outcome = integers ? integer_compare(held_integer(left), held_integer(right))
                                   : single_order(ls, rs);
            leave_relation_result(in.numeric, outcome, second.arg);
            return true;
        }
        Arith op = static_cast<Arith>(second.arg & 0x0F);
        if (integers) {
            int32_t l = held_integer(left).value;
            int32_t r = held_integer(right).value;
            int32_t v;
            if (op == Arith::Add)
                v = l + r;
            else if (op == Arith::Subtract && r != -32768)
                v = l - r;
            else
                return false;
            if (v < -32768 || v > 32767)
                return false;
            result = uint64_t{static_cast<uint16_t>(v)} << 32;
        } else {
            uint32_t word = 0;
            if (!single_word_operation_inline(in.numeric, op, ls, rs, word))
                return false;
            result = uint64_t{word} << 32;
            type = ValueType::Single;
        }
        store = &steps[2];
    }
    if (store->type != type)
        return false;
    uint8_t* p = &d.bytes[store->address];
    uint32_t high = static_cast<uint32_t>(result >> 32);
    switch (type) {
    case ValueType::Integer: std::memcpy(p, &high, 2); break;
    case ValueType::Single: std::memcpy(p, &high, 4); break;
    default: std::memcpy(p, &result, 8); break;
    }
    NumericState& s = in.numeric;
    s.accumulator.value = result;
    s.value_type = type;
    s.accumulator.overflow_report_mode = 0;
    return true;
}

// Whether the stack and the evaluator's levels leave the text evaluator the room it would
// check for (else it must run, and raise).
[[gnu::always_inline]] inline bool room_for_steps(const Interpreter& in, const CompiledSteps& compiled)
{
    int32_t room = int32_t{in.data.stack_pointer} - int32_t{in.data.stack_limit};
    return room >= int32_t{compiled.stack_need} &&
           in.values.eval_depth + compiled.levels < max_evaluator_levels;
}

// Compiled steps of one of the common shapes, run without the step loop: true when done
// (as run_compiled_steps would have done them), false with nothing changed otherwise.
inline bool run_compiled_shape(Interpreter& in, const CompiledSteps& compiled)
{
    if (compiled.shape >= CompiledSteps::Shape::General)
        return false;
    int32_t room = int32_t{in.data.stack_pointer} - int32_t{in.data.stack_limit};
    if (room < int32_t{compiled.stack_need} ||
        in.values.eval_depth + compiled.levels >= max_evaluator_levels)
        return false;
    return run_shape(in, compiled);
}

} // namespace dravelin
