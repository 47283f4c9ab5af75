#include "core/compiled_statements.h"

#include "core/control_flow.h"
#include "core/tokens.h"
#include "numeric/arithmetic.h"

namespace dravelin {
namespace {

constexpr bool is_blank(uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

void compile_statement(const Interpreter& in, uint16_t position, CompiledStatement& slot)
{
    const DataArea& d = in.data;
    slot.position = position;
    slot.generation = in.caches.generation;
    slot.kind = CompiledKind::NotCompiled;
    slot.steps.steps.clear();
    slot.steps.stack_need = 0;
    slot.steps.levels = 0;
    slot.steps.held = 0;
    uint8_t c = d.bytes[position];
    if (c == Token::Let || (c >= 'A' && c <= 'Z')) {
        uint16_t name = c == Token::Let ? static_cast<uint16_t>(position + 1) : position;
        uint16_t end = compile_assignment(in, name, slot.steps);
        if (end == 0 || (d.bytes[end] != 0 && d.bytes[end] != ':'))
            return;
        slot.resume = end;
        slot.resume_item = d.bytes[end];
        slot.kind = CompiledKind::Assignment;
        return;
    }
    if (c == Token::Next) {
        // NEXT with one variable or none; lists stay with stmt_next.
        uint16_t operand = static_cast<uint16_t>(position + 1);
        while (is_blank(d.bytes[operand]))
            operand = static_cast<uint16_t>(operand + 1);
        uint16_t variable = 0;
        uint16_t end = operand;
        if (d.bytes[operand] != 0 && d.bytes[operand] != ':') {
            ResolvedName name = resolve_simple_name(in, operand);
            if (name.address == 0)
                return;
            variable = name.address;
            end = name.after;
        }
        if (d.bytes[end] != 0 && d.bytes[end] != ':')
            return;
        slot.operand = operand;
        slot.variable = variable;
        slot.resume = end;
        slot.resume_item = d.bytes[end];
        slot.kind = CompiledKind::Next;
        return;
    }
    if (c == Token::If) {
        uint16_t end = compile_expression(in, static_cast<uint16_t>(position + 1), slot.steps);
        if (end == 0)
            return;
        if (d.bytes[end] == ',') {
            end = static_cast<uint16_t>(end + 1);
            while (is_blank(d.bytes[end]))
                end = static_cast<uint16_t>(end + 1);
        }
        uint8_t item = d.bytes[end];
        if (item != Token::Then && item != Token::Goto)
            return;
        slot.resume = end;
        slot.resume_item = item;
        slot.kind = CompiledKind::If;
    }
}

} // namespace

bool run_compiled_slot(Interpreter& in, CompiledStatement& slot)
{
    if (slot.kind == CompiledKind::Next)
        return next_on_top_frame(in, slot.operand, slot.variable, slot.resume);
    try {
        run_compiled_steps(in, slot.steps);
    } catch (const CompiledBailout&) {
        return false;
    }
    uint16_t resume = slot.resume;
    uint8_t item = slot.resume_item;
    in.on_constant = false;
    in.text_pointer = resume;
    in.last_scan_position = resume;
    if (slot.kind == CompiledKind::If)
        continue_if(in, item, sign_test(in.numeric) != 0);
    return true;
}

bool compile_and_run_statement(Interpreter& in)
{
    uint16_t position = in.text_pointer;
    const DataArea& d = in.data;
    // Only statements of the program: a direct-mode line is gone after it ran. Inside a
    // user function names may be its parameters.
    if (!in.caches.enabled || position <= d.program_text_start || position >= d.variables_start ||
        in.user_functions.function_depth != 0)
        return false;
    if (!in.compiled_statements)
        in.compiled_statements = std::make_unique<CompiledStatement[]>(compiled_statement_slots);
    CompiledStatement& slot = in.compiled_statements[position & (compiled_statement_slots - 1)];
    compile_statement(in, position, slot);
    return slot.kind != CompiledKind::NotCompiled && run_compiled_slot(in, slot);
}

} // namespace dravelin
