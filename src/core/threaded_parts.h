#pragma once
// The pieces of a compiled statement's run that the slot runner (core/compiled_statements.cpp)
// and threaded code (core/threaded_code.cpp) share, inline in both: so each rule is written
// once and each runner still runs it without a call.

#include "core/compiled_statements.h"
#include "core/control_flow.h"
#include "core/tokens.h"
#include "values/compiled_words.h"

namespace dravelin {

// The steps of an assignment or of an IF's condition: false when they gave up, with
// nothing changed.
[[gnu::always_inline]] inline bool slot_steps_ran(Interpreter& in, const CompiledStatement& slot)
{
    if (!run_compiled_shape(in, slot.steps)) {
        try {
            run_compiled_steps(in, slot.steps);
        } catch (const CompiledBailout&) {
            return false;
        }
    }
    return true;
}

// The scanner as the text evaluator leaves it at the end `resume` of what it read.
[[gnu::always_inline]] inline void leave_scanner_at(Interpreter& in, uint16_t resume)
{
    in.on_constant = false;
    in.text_pointer = resume;
    in.last_scan_position = resume;
}

[[gnu::always_inline]] inline bool if_condition(const Interpreter& in)
{
    const NumericState& s = in.numeric;
    // A relation leaves an integer: its sign test is whether it is 0.
    return s.value_type == ValueType::Integer
               ? static_cast<uint16_t>(s.accumulator.value >> 32) != 0
               : sign_test(s) != 0;
}

[[gnu::always_inline]] inline bool if_jumps_at_once(const Interpreter& in,
                                                    const CompiledStatement& slot, bool condition)
{
    uint16_t jump = slot.then_jump;
    return condition && jump != 0 && in.data.bytes[jump] == ConstantCode::LinePointer;
}

// THEN or GOTO a line already turned into a pointer: jump_to_line_constant, the scanner
// already off the constant.
[[gnu::always_inline]] inline void if_jump(Interpreter& in, const CompiledStatement& slot)
{
    uint16_t jump = slot.then_jump;
    in.last_scan_position = jump;
    in.program_running = true;
    in.text_pointer = in.data.word(static_cast<uint16_t>(jump + 1));
}

[[gnu::always_inline]] inline void finish_if(Interpreter& in, const CompiledStatement& slot)
{
    bool condition = if_condition(in);
    if (if_jumps_at_once(in, slot, condition)) {
        if_jump(in, slot);
        return;
    }
    continue_if(in, slot.resume_item, condition);
}

// GOTO a line pointer: jump_to_line_constant.
[[gnu::always_inline]] inline void goto_pointer(Interpreter& in, const CompiledStatement& slot)
{
    in.last_scan_position = slot.variable;
    in.program_running = true;
    in.on_constant = false;
    in.text_pointer = slot.operand;
}

// GOSUB a line pointer: false, with nothing changed, when the stack has no room.
[[gnu::always_inline]] inline bool gosub_pointer(Interpreter& in, const CompiledStatement& slot)
{
    if (!gosub_to_pointer(in, slot.operand, slot.resume))
        return false;
    in.last_scan_position = slot.variable;
    return true;
}

} // namespace dravelin
