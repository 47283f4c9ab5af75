#include "core/compiled_statements.h"

#include "core/char_classes.h"
#include "core/compiled_check.h"
#include "core/control_flow.h"
#include "core/dispatch_tables.h"
#include "core/for_frames.h"
#include "core/statement_loop.h"
#include "core/threaded_parts.h"
#include "core/scanner.h"
#include "core/tokens.h"
#include "numeric/arithmetic.h"
#include "values/compiled_strings.h"
#include "values/compiled_words.h"

namespace dravelin {
namespace {

uint16_t skip_blanks(const DataArea& d, uint16_t p)
{
    while (is_text_blank(d.bytes[p]))
        p = static_cast<uint16_t>(p + 1);
    return p;
}

void compile_statement(Interpreter& in, uint16_t position, CompiledStatement& slot)
{
    slot.threaded = nullptr;
    const DataArea& d = in.data;
    slot.position = position;
    slot.generation = in.caches.generation;
    slot.kind = CompiledKind::NotCompiled;
    slot.then_jump = 0;
    slot.successor_from = 0;
    slot.steps.clear();
    slot.limit.clear();
    slot.step.clear();
    uint8_t c = d.bytes[position];
    if (c == Token::Let || is_capital(c)) {
        uint16_t name = c == Token::Let ? static_cast<uint16_t>(position + 1) : position;
        uint16_t end = compile_assignment(in, name, slot.steps);
        CompiledKind kind = CompiledKind::Assignment;
        if (end == 0) {
            end = compile_string_assignment(
                in, name, string_assignment_slot(in, position & (compiled_statement_slots - 1)));
            kind = CompiledKind::StringAssignment;
        }
        if (end == 0 || (d.bytes[end] != 0 && d.bytes[end] != ':'))
            return;
        slot.resume = end;
        slot.resume_item = d.bytes[end];
        slot.kind = kind;
        classify_steps(slot.steps);
        return;
    }
    if (c == Token::Next) {
        // NEXT with one variable or none; lists stay with stmt_next.
        uint16_t operand = skip_blanks(d, static_cast<uint16_t>(position + 1));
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
    if (c == Token::Goto || c == Token::Gosub) {
        // Once the first jump has turned the line number into a pointer.
        uint16_t at = skip_blanks(d, static_cast<uint16_t>(position + 1));
        if (d.bytes[at] == ConstantCode::LineNumber) {
            slot.kind = CompiledKind::Empty;  // try again after that
            return;
        }
        if (d.bytes[at] != ConstantCode::LinePointer || at > 0xFFFF - 3)
            return;
        slot.operand = d.word(static_cast<uint16_t>(at + 1));
        slot.variable = at;  // the scan position the jump leaves
        slot.resume = c == Token::Goto ? at : static_cast<uint16_t>(at + 3);
        slot.kind = c == Token::Goto ? CompiledKind::Goto : CompiledKind::Gosub;
        return;
    }
    if (c == Token::For) {
        ResolvedName name = resolve_simple_name(in, static_cast<uint16_t>(position + 1));
        if (name.address == 0 || (name.type != ValueType::Integer && name.type != ValueType::Single) ||
            d.bytes[name.after] != Token::Equal)
            return;
        auto bound = [&](uint16_t at, CompiledSteps& steps) -> uint16_t {
            uint16_t end = compile_expression(in, at, steps);
            if (end == 0)
                return 0;
            std::vector<Step>& list = steps.steps;
            bool operand = list.size() == 1 &&
                           (list[0].op == StepOp::Load || list[0].op == StepOp::LoadVariable);
            if (operand && list[0].op == StepOp::Load && list[0].type == ValueType::Integer &&
                name.type == ValueType::Single) {
                // An integer constant is made single now, as to_single makes it (which
                // changes nothing else).
                NumericState made;
                made.accumulator.value = list[0].value;
                made.value_type = ValueType::Integer;
                to_single(made);
                list[0].value = made.accumulator.value;
                list[0].type = ValueType::Single;
            }
            // (A value of the loop's type is not converted.)
            if (!operand || list[0].type != name.type)
                list.push_back({StepOp::Convert, 0, name.type, 0, 0, nullptr});
            classify_steps(steps);
            return end;
        };
        uint16_t to = bound(static_cast<uint16_t>(name.after + 1), slot.steps);
        if (to == 0 || d.bytes[to] != Token::To)
            return;
        uint16_t end = bound(static_cast<uint16_t>(to + 1), slot.limit);
        if (end == 0)
            return;
        if (d.bytes[end] == Token::Step) {
            end = bound(static_cast<uint16_t>(end + 1), slot.step);
            if (end == 0 || slot.step.steps.empty())
                return;
        }
        if (d.bytes[end] != 0 && d.bytes[end] != ':')
            return;
        slot.variable = name.address;
        slot.type = name.type;
        slot.operand = find_statement_end(d, to);
        slot.resume = end;
        slot.kind = CompiledKind::For;
        return;
    }
    if (c == Token::Return) {
        uint16_t end = skip_blanks(d, static_cast<uint16_t>(position + 1));
        if (d.bytes[end] != 0 && d.bytes[end] != ':')
            return;
        slot.resume = end;
        slot.kind = CompiledKind::Return;
        return;
    }
    if (c == Token::If) {
        uint16_t end = compile_expression(in, static_cast<uint16_t>(position + 1), slot.steps);
        if (end == 0)
            return;
        if (d.bytes[end] == ',') {
            end = static_cast<uint16_t>(end + 1);
            while (is_text_blank(d.bytes[end]))
                end = static_cast<uint16_t>(end + 1);
        }
        uint8_t item = d.bytes[end];
        if (item != Token::Then && item != Token::Goto)
            return;
        uint16_t after = skip_blanks(d, static_cast<uint16_t>(end + 1));
        uint8_t target = d.bytes[after];
        slot.then_jump = target == ConstantCode::LinePointer || target == ConstantCode::LineNumber
                             ? after
                             : 0;
        slot.resume = end;
        slot.resume_item = item;
        slot.kind = CompiledKind::If;
        classify_steps(slot.steps);
    }
}

} // namespace

bool run_for(Interpreter& in, const CompiledStatement& slot, BlockEnd* next,
             TopForFrame* entered)
{
    NumericState& s = in.numeric;
    bool integer = slot.type == ValueType::Integer;
    DoubleValue initial{};
    uint32_t limit = 0;
    uint32_t step = integer ? 1u : single_one.bits;
    int sign = 1;
    // A bound that is a plain operand of the loop's type runs without the step loop.
    auto run_bound = [&](const CompiledSteps& steps) {
        if (!run_compiled_shape(in, steps))
            run_compiled_steps(in, steps);
    };
    try {
        run_bound(slot.steps);
        initial = double_in_accumulator(s);
        run_bound(slot.limit);
        limit = integer ? static_cast<uint16_t>(integer_in_accumulator(s).value)
                        : single_in_accumulator(s).bits;
        if (!slot.step.steps.empty()) {
            run_bound(slot.step);
            sign = sign_test(s);
            step = integer ? static_cast<uint16_t>(integer_in_accumulator(s).value)
                           : single_in_accumulator(s).bits;
        }
    } catch (const CompiledBailout&) {
        return false;
    }
    return for_with_values(in, slot.variable, slot.type, initial, limit, step, sign, slot.operand,
                           slot.resume, next, entered);
}

namespace {

// The NEXT of `slot`, which its own statement end (`successor_from`) is followed by. When
// that end is the end of the FOR statement of the loop on top of the stack, the loop's body
// is empty (FOR I=1 TO 500: NEXT), and when the NEXT was reached from there with nothing
// to see each statement (no line to trace, no event to serve, no check), the loop's
// iterations run here, as the statement loop would run the NEXT again and again: the state
// between them is the same each time and is written only where something can see it (a
// poll, the end of the loop, a step left to stmt_next).
enum class EmptyLoop : uint8_t {
    Ran,          // the loop ended, or the runner is to go on from the loop's body
    ToHandler,    // stmt_next must take the next step; the state is as it was for the NEXT
    RunTheNext,   // the NEXT is to run as usual
};
[[gnu::noinline]] EmptyLoop run_empty_loop(Interpreter& in, CompiledStatement& slot)
{
    TopForFrame t;
    if (in.statement_start != slot.successor_from ||
        in.slow_flags->any(SlowFlags::Trace | SlowFlags::Trap) || in.options.check_compiled ||
        !read_top_for_frame(in, slot.operand, slot.variable, t) || t.body != slot.successor_from)
        return EmptyLoop::RunTheNext;
    uint16_t after = slot.resume;
    for (;;) {
        ForStep step = step_top_for_frame(in, t);
        if (step == ForStep::Rare)
            return EmptyLoop::ToHandler;
        if (step == ForStep::Ends) {
            in.on_constant = false;
            in.last_scan_position = after;
            in.data.stack_pointer = static_cast<uint16_t>(t.frame + for_frame_bytes);
            in.text_pointer = after;
            return EmptyLoop::Ran;
        }
        // Back at the end of the FOR statement, and on to this NEXT again: the statement
        // start (that end), the stack mark (this frame), the line and the text pointer
        // are what they were, unless there is something to do between the two.
        if (due_between_statements(in)) {
            in.on_constant = false;
            in.last_scan_position = after;
            in.current_line_number = t.line;
            in.text_pointer = t.body;
            poll_between_statements(in);
            if (slot.successor_new_line)
                in.current_line_number = slot.successor_line;
            in.on_constant = false;
            in.text_pointer = slot.position;
            in.last_scan_position = slot.position;
            // With an event to serve the NEXT runs once more, then the statement loop
            // serves it.
            if (in.slow_flags->any(SlowFlags::Trap) ||
                !read_top_for_frame(in, slot.operand, slot.variable, t))
                return EmptyLoop::RunTheNext;
        }
    }
}

[[gnu::always_inline]] inline bool run_slot(Interpreter& in, CompiledStatement& slot)
{
    switch (slot.kind) {
    case CompiledKind::Next:
        if (slot.successor == slot.position) [[unlikely]] {
            EmptyLoop loop = run_empty_loop(in, slot);
            if (loop != EmptyLoop::RunTheNext)
                return loop == EmptyLoop::Ran;
        }
        return next_on_top_frame(in, slot.operand, slot.variable, slot.resume);
    case CompiledKind::Goto: goto_pointer(in, slot); return true;
    case CompiledKind::Gosub: return gosub_pointer(in, slot);
    case CompiledKind::Return: return return_from_plain_gosub(in, slot.resume);
    case CompiledKind::For: return run_for(in, slot);
    case CompiledKind::StringAssignment:
        if (!run_string_assignment(
                in, *in.compiled_strings[slot.position & (compiled_statement_slots - 1)]))
            return false;
        in.on_constant = false;
        in.text_pointer = slot.resume;
        in.last_scan_position = slot.resume;
        return true;
    default: break;
    }
    if (!slot_steps_ran(in, slot))
        return false;
    leave_scanner_at(in, slot.resume);
    if (slot.kind == CompiledKind::If)
        finish_if(in, slot);
    return true;
}

} // namespace

bool run_compiled_slot(Interpreter& in, CompiledStatement& slot)
{
    if (in.options.check_compiled) [[unlikely]]
        return check_compiled_slot(in, slot);
    return run_unchecked_compiled_slot(in, slot);
}

bool run_unchecked_compiled_slot(Interpreter& in, CompiledStatement& slot)
{
    return run_slot(in, slot);
}

bool run_compiled_slot_steps(Interpreter& in, const CompiledStatement& slot)
{
    return slot_steps_ran(in, slot);
}

bool compiled_if_condition(const Interpreter& in)
{
    return if_condition(in);
}

bool compiled_if_jumps_at_once(const Interpreter& in, const CompiledStatement& slot)
{
    return if_jumps_at_once(in, slot, if_condition(in));
}

void finish_compiled_if(Interpreter& in, const CompiledStatement& slot)
{
    finish_if(in, slot);
}

void copy_compiled_form(const CompiledStatement& from, CompiledStatement& to)
{
    to.position = from.position;
    to.resume = from.resume;
    to.resume_item = from.resume_item;
    to.kind = from.kind;
    to.operand = from.operand;
    to.variable = from.variable;
    to.then_jump = from.then_jump;
    to.generation = from.generation;
    to.steps = from.steps;
    to.limit = from.limit;
    to.step = from.step;
    to.type = from.type;
}

namespace {

// The slot for the statement at `position`, when it may be compiled: only statements of the
// program (a direct-mode line is gone after it ran), and not inside a user function, where
// names may be its parameters.
CompiledStatement* program_slot(Interpreter& in, uint16_t position)
{
    const DataArea& d = in.data;
    if (!in.caches.enabled || position <= d.program_text_start || position >= d.variables_start ||
        in.user_functions.function_depth != 0)
        return nullptr;
    if (!in.compiled_statements)
        in.compiled_statements = std::make_unique<CompiledStatement[]>(compiled_statement_slots);
    return &in.compiled_statements[position & (compiled_statement_slots - 1)];
}

} // namespace

CompiledStatement* compiled_statement_at(Interpreter& in, uint16_t position)
{
    CompiledStatement* found = program_slot(in, position);
    if (found == nullptr)
        return nullptr;
    CompiledStatement& slot = *found;
    if (slot.position != position || slot.generation != in.caches.generation ||
        slot.kind == CompiledKind::Empty)
        compile_statement(in, position, slot);
    return slot.kind != CompiledKind::NotCompiled && slot.kind != CompiledKind::Empty ? &slot
                                                                                     : nullptr;
}

CompiledStatement* compile_and_run_statement(Interpreter& in)
{
    uint16_t position = in.text_pointer;
    CompiledStatement* found = program_slot(in, position);
    if (found == nullptr)
        return nullptr;
    CompiledStatement& slot = *found;
    compile_statement(in, position, slot);
    return slot.kind != CompiledKind::NotCompiled && slot.kind != CompiledKind::Empty &&
                   run_compiled_slot(in, slot)
               ? &slot
               : nullptr;
}

namespace {

// The first item of the statement after the statement end at `end`, as the top of the
// statement loop reaches it (over a colon, or into the next line), when it is a plain
// statement start.
void find_successor(const DataArea& d, uint16_t end, CompiledStatement& slot)
{
    slot.successor_from = end;
    slot.successor = 0;
    slot.successor_new_line = false;
    uint16_t p;
    if (d.bytes[end] == ':') {
        p = static_cast<uint16_t>(end + 1);
    } else if (d.bytes[end] == 0 && end <= 0xFFFF - 5) {
        if (d.word(static_cast<uint16_t>(end + 1)) == 0)
            return;  // the end of the program
        slot.successor_line = d.word(static_cast<uint16_t>(end + 3));
        slot.successor_new_line = true;
        p = static_cast<uint16_t>(end + 5);
    } else {
        return;
    }
    p = skip_blanks(d, p);
    uint8_t item = d.bytes[p];
    // An empty statement, or a first item the scanner would read as a constant.
    if (item == 0 || item == ':' || item < ' ')
        return;
    slot.successor = p;
}

} // namespace

void run_following_statements(Interpreter& in, CompiledStatement* slot)
{
    DataArea& d = in.data;
    CompiledStatement* slots = in.compiled_statements.get();
    for (;;) {
        // The statement loop must see an event to serve, a traced line and the end of a
        // user function itself.
        if (in.slow_flags->any(SlowFlags::loop_must_see))
            return;
        uint16_t end = in.text_pointer;
        if (slot->successor_from != end)
            find_successor(d, end, *slot);
        uint16_t next = slot->successor;
        if (next == 0)
            return;
        CompiledStatement& following = slots[next & (compiled_statement_slots - 1)];
        if (following.position != next || following.generation != in.caches.generation ||
            following.kind == CompiledKind::NotCompiled || following.kind == CompiledKind::Empty)
            return;
        // The top of the statement loop, then the fetch of the statement's first item.
        in.statement_stack_mark = d.stack_pointer;
        in.statement_start = end;
        if (due_between_statements(in))
            poll_between_statements(in);
        if (slot->successor_new_line)
            in.current_line_number = slot->successor_line;
        in.on_constant = false;
        in.text_pointer = next;
        in.last_scan_position = next;
        slot = &following;
        if (!run_compiled_slot(in, following)) {
            dispatch_statement(in, d.bytes[next]);
            return;
        }
    }
}

} // namespace dravelin
