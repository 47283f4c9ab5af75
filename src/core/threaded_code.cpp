#include "core/threaded_code.h"

#include "core/char_classes.h"
#include "core/compiled_statements.h"
#include "core/control_flow.h"
#include "core/for_frames.h"
#include "core/statement_loop.h"
#include "core/threaded_parts.h"
#include "core/tokens.h"
#include "values/compiled_strings.h"

#include <algorithm>
#include <cstring>
#include <deque>

// Ops are dispatched by computed goto where the compiler has it, else by a switch.
#if defined(__GNUC__) && !defined(DRAVELIN_THREADED_SWITCH)
#define DRAVELIN_THREADED_GOTO 1
#endif

namespace dravelin {

enum class OpCode : uint8_t {
    Assign,   // an assignment's steps
    If,       // the condition's steps, then a jump, the THEN op, or the rest of the IF
    Goto,
    Gosub,
    Return,
    For,
    Next,     // with the runner's descriptor of the top FOR frame
    Slot,     // any other compiled kind: the slot's own run
    // Assignments and IF conditions of the commonest shapes on operands of one type, an
    // operand being a variable or a constant (`left`, `right`: its value in place):
    IntegerCopy,      // an integer variable given an integer operand
    IntegerSum,       // an integer variable given the sum or difference of two
    SingleOperation,  // a single variable given +, -, * or / of two singles
    IntegerIf,        // IF of a relation of two integer operands
    SingleIf,         // IF of a relation of two single operands
    StringAssign,     // a string assignment, from the op's own copy (`strings`)
    // A FOR whose initial value, limit and STEP (if any) are each a variable or a constant
    // of the loop's type: `left`, `right` and `step` (null without STEP) in place.
    ForOperands,
};

struct ThreadedOp {
    // Where control went on to after this op: when the op leaves the text pointer at
    // `from`, the op `to` follows (null: a statement without a compiled form).
    struct Link {
        uint16_t from = 0;
        ThreadedOp* to = nullptr;
    };

    OpCode code = OpCode::Slot;
    bool new_line = false;     // the first statement of line `line`
    // Where the runner starts the statement (computed goto): the test between statements,
    // the line when it starts one, then the op; set when the op is first followed to.
    void* start_label = nullptr;
    bool then_part = false;    // the statement after an IF's THEN: part of the IF statement
    bool then_resolved = false;
    uint16_t line = 0;
    uint16_t position = 0;     // the statement's first item
    uint16_t start = 0;        // the statement end the statement loop stands on before it
    // The statement's compiled form: a copy of its slot's (`form`), or for a kind of its
    // own the slot itself, valid while slot->position == position.
    CompiledStatement form;
    CompiledStatement* slot = nullptr;
    ThreadedOp* then_op = nullptr;      // If: the op of its THEN statement, when it has one
    Link links[2];
    // The specialised shapes: where the operands' values and the target's value are,
    // constants' images, the operation or the relational mask, and what the text
    // evaluator would ask of the stack (its levels are looked at when the op is made).
    const uint8_t* left = nullptr;
    const uint8_t* right = nullptr;
    const uint8_t* step = nullptr;
    uint8_t* target = nullptr;
    uint32_t left_constant = 0;
    uint32_t right_constant = 0;
    uint32_t step_constant = 0;
    uint8_t operation = 0;
    // SingleIf of a constant right operand: the key by which it orders (single_order_key).
    bool right_keyed = false;
    int64_t right_key = 0;
    uint16_t lowest_stack = 0;  // the lowest stack pointer that leaves the evaluator room
    // An IF whose condition was false and that has no ELSE: where skip_to_else left the
    // text pointer and the last scan position (0: not yet seen). It depends on the text
    // alone.
    uint16_t false_end = 0;
    uint16_t false_scan = 0;
    ReturnSkip return_skip;  // Return: the last skip over the GOSUB statement returned to
    std::unique_ptr<CompiledStringAssignment> strings;  // StringAssign
    BlockEnd for_next;       // For: the NEXT its look-ahead found (position 0: not yet)
};

struct ThreadedRuns {
    uint32_t generation = 0;
    uint16_t stack_limit = 0;  // the data area's when the ops were made
    std::deque<ThreadedOp> ops;
    // What a link to a statement without a compiled form leads to: the runner leaves
    // there, before the test between statements (the statement loop makes it).
    ThreadedOp leave;
};

void ThreadedRunsDeleter::operator()(ThreadedRuns* runs) const
{
    delete runs;
}

namespace {

// A generation makes at most this many ops; the statements beyond run at the statement
// loop.
constexpr size_t most_ops = 8192;

uint16_t skip_text_blanks(const DataArea& d, uint16_t p)
{
    while (is_text_blank(d.bytes[p]))
        p = static_cast<uint16_t>(p + 1);
    return p;
}

OpCode code_of(CompiledKind kind)
{
    switch (kind) {
    case CompiledKind::Assignment: return OpCode::Assign;
    case CompiledKind::If: return OpCode::If;
    case CompiledKind::Goto: return OpCode::Goto;
    case CompiledKind::Gosub: return OpCode::Gosub;
    case CompiledKind::Return: return OpCode::Return;
    case CompiledKind::For: return OpCode::For;
    case CompiledKind::Next: return OpCode::Next;
    case CompiledKind::StringAssignment: return OpCode::StringAssign;
    default: return OpCode::Slot;
    }
}

// The specialised op for an assignment or IF of one of the common shapes whose operands
// have one type; the op stays as it is otherwise.
void specialise(Interpreter& in, ThreadedOp& op)
{
    using Shape = CompiledSteps::Shape;
    const CompiledSteps& compiled = op.form.steps;
    const std::vector<Step>& steps = compiled.steps;
    Shape shape = compiled.shape;
    bool assign = op.code == OpCode::Assign;
    if (!(assign && (shape == Shape::Copy || shape == Shape::Binary)) &&
        !(op.code == OpCode::If && shape == Shape::Compare))
        return;
    // The operation's type: the operands' own, or single when one is single and the other
    // an integer constant, which is made single once here as single_operands makes it at
    // every run (an integer variable beside a single stays with the shape's run).
    auto is_variable = [](const Step& step, bool first) {
        return first ? step.op == StepOp::LoadVariable : (step.arg & operand_is_variable) != 0;
    };
    ValueType type = steps[0].type;
    if (shape != Shape::Copy && steps[1].type != type) {
        bool first_integer = type == ValueType::Integer;
        const Step& integer = first_integer ? steps[0] : steps[1];
        const Step& single = first_integer ? steps[1] : steps[0];
        if (integer.type != ValueType::Integer || single.type != ValueType::Single ||
            is_variable(integer, first_integer))
            return;
        type = ValueType::Single;
    }
    if (type != ValueType::Integer && type != ValueType::Single)
        return;
    // An operand in place: a variable's value, or the constant's image (of `type`) kept in
    // the op.
    auto place = [&](const Step& step, bool first, uint32_t& constant) -> const uint8_t* {
        if (is_variable(step, first))
            return step.type == type ? &in.data.bytes[step.address] : nullptr;
        if ((step.value & 0xFFFF'FFFFu) != 0)
            return nullptr;
        constant = static_cast<uint32_t>(step.value >> 32);
        if (step.type == ValueType::Integer && type == ValueType::Single)
            constant = single_from_integer(static_cast<int16_t>(constant & 0xFFFF)).bits;
        else if (step.type != type)
            return nullptr;
        return reinterpret_cast<const uint8_t*>(&constant);
    };
    const uint8_t* left = place(steps[0], true, op.left_constant);
    if (left == nullptr)
        return;
    const uint8_t* right = nullptr;
    if (shape != Shape::Copy) {
        const Step& second = steps[1];
        right = place(second, false, op.right_constant);
        if (right == nullptr)
            return;
        op.operation = static_cast<uint8_t>(second.arg & 0x0F);
    }
    if (assign && steps.back().type != type)
        return;
    OpCode code;
    if (shape == Shape::Compare)
        code = type == ValueType::Integer ? OpCode::IntegerIf : OpCode::SingleIf;
    else if (shape == Shape::Copy)
        code = OpCode::IntegerCopy;
    else if (type == ValueType::Single)
        code = OpCode::SingleOperation;
    else
        code = OpCode::IntegerSum;
    if ((code == OpCode::IntegerCopy && type != ValueType::Integer) ||
        (code == OpCode::IntegerSum && static_cast<Arith>(op.operation) > Arith::Subtract))
        return;
    op.left = left;
    op.right = right;
    op.target = assign ? &in.data.bytes[steps.back().address] : nullptr;
    if (code == OpCode::SingleIf && right == reinterpret_cast<const uint8_t*>(&op.right_constant)) {
        op.right_keyed = true;
        op.right_key = single_order_key(op.right_constant);
    }
    if (compiled.levels >= max_evaluator_levels)
        return;
    op.lowest_stack = static_cast<uint16_t>(
        std::min<int32_t>(0xFFFF, int32_t{in.data.stack_limit} + compiled.stack_need));
    op.code = code;
}

// The ForOperands op for a FOR whose bounds are each one operand of the loop's type (the
// compiled form converts an integer constant for a single loop already, and a bound of
// another type gets a conversion): the op stays as it is otherwise.
void specialise_for(Interpreter& in, ThreadedOp& op)
{
    const CompiledStatement& form = op.form;
    ValueType type = form.type;
    uint16_t need = 0;
    uint16_t levels = 0;
    auto place = [&](const CompiledSteps& bound, uint32_t& constant) -> const uint8_t* {
        const std::vector<Step>& steps = bound.steps;
        if (bound.shape != CompiledSteps::Shape::Operand || steps[0].type != type)
            return nullptr;
        need = std::max(need, bound.stack_need);
        levels = std::max(levels, bound.levels);
        const Step& load = steps[0];
        if (load.op == StepOp::LoadVariable)
            return &in.data.bytes[load.address];
        // (The word an integer leaves in the accumulator has nothing above its 16 bits.)
        uint64_t clear = type == ValueType::Integer ? 0xFFFF'0000'FFFF'FFFFu : 0xFFFF'FFFFu;
        if (load.op != StepOp::Load || (load.value & clear) != 0)
            return nullptr;
        constant = static_cast<uint32_t>(load.value >> 32);
        return reinterpret_cast<const uint8_t*>(&constant);
    };
    const uint8_t* initial = place(form.steps, op.left_constant);
    const uint8_t* limit = place(form.limit, op.right_constant);
    const uint8_t* step = nullptr;
    if (!form.step.steps.empty() && (step = place(form.step, op.step_constant)) == nullptr)
        return;
    if (initial == nullptr || limit == nullptr || levels >= max_evaluator_levels)
        return;
    op.left = initial;
    op.right = limit;
    op.step = step;
    op.lowest_stack = static_cast<uint16_t>(
        std::min<int32_t>(0xFFFF, int32_t{in.data.stack_limit} + need));
    op.code = OpCode::ForOperands;
}

// Whether the stack and the evaluator's levels are as the text evaluator needs them for a
// specialised op (else the statement's handler must run, and raise). (The stack limit
// moves only with CLEAR, which starts a new generation. No evaluator level is active
// while ops run, loop_must_see makes sure, so the levels were looked at when the op was
// made.)
[[gnu::always_inline]] inline bool room_for(const Interpreter& in, const ThreadedOp& op)
{
    return in.data.stack_pointer >= op.lowest_stack;
}

// The accumulator as an assignment or a relation leaves it.
[[gnu::always_inline]] inline void leave_accumulator(Interpreter& in, uint64_t value,
                                                     ValueType type)
{
    NumericState& s = in.numeric;
    s.accumulator.value = value;
    s.value_type = type;
    s.accumulator.overflow_report_mode = 0;
}

// The accumulator a relation leaves (-1 or 0), from the order of its operands.
[[gnu::always_inline]] inline bool relation_holds(Interpreter& in, int outcome, uint8_t mask)
{
    uint8_t bit = outcome < 0 ? 4 : outcome == 0 ? 2 : 1;
    bool holds = (mask & bit) != 0;
    leave_accumulator(in, holds ? uint64_t{0xFFFF} << 32 : 0, ValueType::Integer);
    return holds;
}

[[gnu::always_inline]] inline int16_t integer_in_place(const uint8_t* p)
{
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

[[gnu::always_inline]] inline uint32_t single_in_place(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The op of the statement whose first item is at `position`, made now if need be: null
// when the statement has no compiled form.
ThreadedOp* op_at(Interpreter& in, ThreadedRuns& runs, uint16_t position)
{
    CompiledStatement* slot = compiled_statement_at(in, position);
    if (slot == nullptr)
        return nullptr;
    if (slot->threaded != nullptr)
        return slot->threaded;
    if (runs.ops.size() >= most_ops || runs.generation != in.caches.generation)
        return nullptr;
    ThreadedOp& op = runs.ops.emplace_back();
    op.code = code_of(slot->kind);
    op.position = position;
    op.slot = slot;
    if (op.code != OpCode::Slot) {
        copy_compiled_form(*slot, op.form);
        if (op.code == OpCode::For)
            specialise_for(in, op);
        else
            specialise(in, op);
        if (op.code == OpCode::StringAssign)
            op.strings = std::make_unique<CompiledStringAssignment>(
                *in.compiled_strings[position & (compiled_statement_slots - 1)]);
    }
    slot->threaded = &op;
    return &op;
}

// The op of the statement after the statement end at `end`, as the top of the statement
// loop reaches it (over a colon, or into the next line): null when it is no plain
// statement with a compiled form, or its op is a THEN part. `lasting` tells whether a null
// answer holds for the rest of the generation (all but a jump whose line number is not yet
// a pointer, which is compiled once it is).
ThreadedOp* op_after(Interpreter& in, ThreadedRuns& runs, uint16_t end, bool& lasting)
{
    const DataArea& d = in.data;
    lasting = true;
    uint16_t p;
    bool new_line = false;
    uint16_t line = 0;
    if (d.bytes[end] == ':') {
        p = static_cast<uint16_t>(end + 1);
    } else if (d.bytes[end] == 0 && end <= 0xFFFF - 5) {
        if (d.word(static_cast<uint16_t>(end + 1)) == 0)
            return nullptr;  // the end of the program
        line = d.word(static_cast<uint16_t>(end + 3));
        new_line = true;
        p = static_cast<uint16_t>(end + 5);
    } else {
        return nullptr;
    }
    p = skip_text_blanks(d, p);
    uint8_t item = d.bytes[p];
    // An empty statement, or a first item the scanner would read as a constant.
    if (item == 0 || item == ':' || item < ' ')
        return nullptr;
    ThreadedOp* op = op_at(in, runs, p);
    if (op == nullptr) {
        if (in.compiled_statements) {
            const CompiledStatement& slot = in.compiled_statements[p & (compiled_statement_slots - 1)];
            lasting = slot.position != p || slot.generation != in.caches.generation ||
                      slot.kind != CompiledKind::Empty;
        }
        return nullptr;
    }
    if (op->then_part)
        return nullptr;
    if (op->start == 0) {
        op->start = end;
        op->new_line = new_line;
        op->line = line;
    }
    // A statement is reached from one statement end only; anything else is left to the
    // statement loop.
    return op->start == end ? op : nullptr;
}

// The op that follows `op`, which left the text pointer at `end`: found, and remembered
// as one of its links (runs.leave for a statement without a compiled form). Its start
// label is taken from `starts`, by its code and whether it starts a line.
[[gnu::noinline]] ThreadedOp* follow(Interpreter& in, ThreadedRuns& runs, ThreadedOp* op,
                                     uint16_t end, void* const* starts)
{
    bool lasting = true;
    ThreadedOp* next = op_after(in, runs, end, lasting);
    if (next == nullptr && !lasting)
        return nullptr;
    ThreadedOp::Link& link = op->links[0].from == 0 ? op->links[0] : op->links[1];
    link.from = end;
    link.to = next != nullptr ? next : &runs.leave;
    if (next != nullptr && starts != nullptr)
        next->start_label = starts[2 * static_cast<size_t>(next->code) + next->new_line];
    return next;
}

// The op of an IF's THEN statement (the IF's text pointer on THEN), when it has one.
ThreadedOp* then_op_of(Interpreter& in, ThreadedRuns& runs, ThreadedOp* op)
{
    if (op->then_resolved)
        return op->then_op;
    op->then_resolved = true;
    const CompiledStatement& slot = op->form;
    if (slot.resume_item != Token::Then || slot.then_jump != 0)
        return nullptr;
    uint16_t p = skip_text_blanks(in.data, static_cast<uint16_t>(slot.resume + 1));
    uint8_t item = in.data.bytes[p];
    if (item == 0 || item == ':' || item < ' ')
        return nullptr;
    ThreadedOp* then = op_at(in, runs, p);
    if (then == nullptr || then->start != 0)
        return nullptr;
    then->then_part = true;
    op->then_op = then;
    return then;
}

// The steps of a loop with an empty body, from its end back to its NEXT, as long as it
// continues and nothing is due between statements: the step that did not continue, or
// Continues with `due` set (the poll before the NEXT is to be made).
[[gnu::noinline]] ForStep repeat_empty_body(Interpreter& in, TopForFrame& frame, bool& due)
{
    // (A copy of the descriptor, which the stores into the data area cannot reach, so its
    // fields stay in registers.)
    TopForFrame t = frame;
    for (;;) {
        if (due_between_statements(in)) [[unlikely]] {
            due = true;
            frame = t;
            return ForStep::Continues;
        }
        ForStep step = step_top_for_frame(in, t);
        if (step != ForStep::Continues) {
            frame = t;
            return step;
        }
    }
}

ThreadedRuns& runs_of(Interpreter& in)
{
    if (!in.threaded_runs)
        in.threaded_runs.reset(new ThreadedRuns);
    ThreadedRuns& runs = *in.threaded_runs;
    if (runs.generation != in.caches.generation || runs.stack_limit != in.data.stack_limit) {
        // The slots of the old generation are compiled again before any is used, which
        // drops their ops.
        runs.ops.clear();
        runs.generation = in.caches.generation;
        runs.stack_limit = in.data.stack_limit;
    }
    return runs;
}

// What the statement loop must see itself, looked at after anything that may have
// changed it: an event to serve, a line to trace, a user function's statements, a new
// generation of the compiled forms; and statements run with an evaluator level active,
// which the specialised ops do not look for.
bool loop_must_see(const Interpreter& in, uint32_t generation)
{
    // (The counts rather than their bits of the slow flags: with one test of the word here
    // GCC no longer keeps `in` in a register through the runner.)
    return in.pending_trap_count != 0 || in.slow_flags->any(SlowFlags::Trace) ||
           in.user_functions.function_depth != 0 || in.caches.generation != generation ||
           in.values.eval_depth != 0;
}

} // namespace

void run_threaded(Interpreter& in, CompiledStatement& ran)
{
    uint32_t generation = in.caches.generation;
    // (The statement that ran may have started a new generation itself: a FOR, an IF's
    // THEN part.)
    if (loop_must_see(in, generation) || ran.generation != generation)
        return;
    ThreadedRuns& runs = runs_of(in);
    DataArea& d = in.data;
    // The op of the statement that ran, made now if need be: the statement loop has just
    // set its statement start.
    ThreadedOp* op = ran.threaded;
    if (op == nullptr) {
        op = op_at(in, runs, ran.position);
        if (op == nullptr)
            return;
        // (The line it starts is read from the text: the statement may have changed the
        // line number.)
        uint16_t start = in.statement_start;
        if (op->start == 0 && !op->then_part && start <= 0xFFFF - 5) {
            op->start = start;
            op->new_line = d.bytes[start] == 0;
            op->line = op->new_line ? d.word(static_cast<uint16_t>(start + 3)) : 0;
        }
    }
    if (op->then_part || op->start != in.statement_start)
        return;

    ThreadedOp* top = op;  // the op of the statement running (an IF for its THEN part)
    ThreadedOp* if_op = op;  // the IF whose THEN statement `op` is, for a THEN part
    // After an op: on to the next statement, or first look at what the statement loop
    // must see (after_unsettled) when a poll came before the op. (Ops after which that is
    // to be looked at, a handler's among them, go there themselves.)
#ifdef DRAVELIN_THREADED_GOTO
    void* after = &&after_op;
#define DRAVELIN_AFTER_OP() goto* after
#define DRAVELIN_POLLED() (after = &&after_unsettled)
#define DRAVELIN_WAS_POLLED (after != &&after_op)
#else
    bool polled = false;
#define DRAVELIN_AFTER_OP() goto after_op
#define DRAVELIN_POLLED() (polled = true)
#define DRAVELIN_WAS_POLLED polled
#endif
    // The top FOR frame as last read, while `frame_known`: the NEXT at `frame_next` steps
    // it without reading it again while the stack pointer still addresses it. A FOR that
    // enters its loop leaves its new frame here (`frame_fresh`, `frame_next` the NEXT its
    // look-ahead found, whose variable is yet to be checked); GOSUB pushes below it, and a
    // RETURN that takes the GOSUB frame on top leaves it as it was. Every other op that
    // moves the stack, and every handler, forgets it.
    TopForFrame frame;
    bool frame_known = false;
    bool frame_fresh = false;
    uint16_t frame_next = 0;
    bool condition = false;  // an IF's
    bool looked_ahead = false;  // a FOR's: whether it looked for its NEXT

    // The statement state a handler, an error or a poll reads. (Wherever it is written,
    // the stack pointer is where it was at the statement's start: before the op moved the
    // stack, or after an op that gave up, or in a loop that goes on.)
    auto settle_statement = [&] {
        in.statement_start = top->start;
        in.statement_stack_mark = d.stack_pointer;
    };

#ifdef DRAVELIN_THREADED_GOTO
    static void* const labels[] = {&&op_assign,       &&op_if,           &&op_goto,
                                   &&op_gosub,        &&op_return,       &&op_for,
                                   &&op_next,         &&op_slot,         &&op_integer_copy,
                                   &&op_integer_sum,  &&op_single_operation,
                                   &&op_integer_if,   &&op_single_if,    &&op_string_assign,
                                   &&op_for_operands};
#define DRAVELIN_DISPATCH() goto* labels[static_cast<uint8_t>(op->code)]
    // Each op's start, without and with the line it starts (by OpCode).
#define DRAVELIN_STARTS(name) &&start_##name, &&start_##name##_line
    static void* const starts[] = {
        DRAVELIN_STARTS(assign),         DRAVELIN_STARTS(if),           DRAVELIN_STARTS(goto),
        DRAVELIN_STARTS(gosub),          DRAVELIN_STARTS(return),       DRAVELIN_STARTS(for),
        DRAVELIN_STARTS(next),           DRAVELIN_STARTS(slot),         DRAVELIN_STARTS(integer_copy),
        DRAVELIN_STARTS(integer_sum),    DRAVELIN_STARTS(single_operation),
        DRAVELIN_STARTS(integer_if),     DRAVELIN_STARTS(single_if),    DRAVELIN_STARTS(string_assign),
        DRAVELIN_STARTS(for_operands)};
#undef DRAVELIN_STARTS
    runs.leave.start_label = &&leave;
#else
    void* const* starts = nullptr;
#define DRAVELIN_DISPATCH()                                  \
    switch (op->code) {                                      \
    case OpCode::Assign: goto op_assign;                     \
    case OpCode::If: goto op_if;                             \
    case OpCode::Goto: goto op_goto;                         \
    case OpCode::Gosub: goto op_gosub;                       \
    case OpCode::Return: goto op_return;                     \
    case OpCode::For: goto op_for;                           \
    case OpCode::Next: goto op_next;                         \
    case OpCode::Slot: goto op_slot;                         \
    case OpCode::IntegerCopy: goto op_integer_copy;          \
    case OpCode::IntegerSum: goto op_integer_sum;            \
    case OpCode::SingleOperation: goto op_single_operation;  \
    case OpCode::IntegerIf: goto op_integer_if;              \
    case OpCode::SingleIf: goto op_single_if;                \
    case OpCode::StringAssign: goto op_string_assign;        \
    case OpCode::ForOperands: goto op_for_operands;          \
    }                                                        \
    goto op_slot
#endif

    goto after_op;

next_statement:
    // The top of the statement loop for the statement of `op`: the test between
    // statements, the line it starts, then the op.
    top = op;
#ifdef DRAVELIN_THREADED_GOTO
    goto* op->start_label;
    // Each op's start, one for each kind of op, so that each makes its own test and jump.
#define DRAVELIN_START(name)                                   \
    start_##name##_line:                                       \
    if (due_between_statements(in)) [[unlikely]]               \
        goto due;                                              \
    in.current_line_number = op->line;                         \
    goto op_##name;                                            \
    start_##name:                                              \
    if (due_between_statements(in)) [[unlikely]]               \
        goto due;                                              \
    goto op_##name;
    DRAVELIN_START(assign)
    DRAVELIN_START(if)
    DRAVELIN_START(goto)
    DRAVELIN_START(gosub)
    DRAVELIN_START(return)
    DRAVELIN_START(for)
    DRAVELIN_START(next)
    DRAVELIN_START(slot)
    DRAVELIN_START(integer_copy)
    DRAVELIN_START(integer_sum)
    DRAVELIN_START(single_operation)
    DRAVELIN_START(integer_if)
    DRAVELIN_START(single_if)
    DRAVELIN_START(string_assign)
    DRAVELIN_START(for_operands)
#undef DRAVELIN_START
#else
    if (op == &runs.leave)
        return;
    if (due_between_statements(in)) [[unlikely]]
        goto due;
    if (op->new_line)
        in.current_line_number = op->line;
    goto run_op;
#endif
due:
    settle_statement();
    poll_between_statements(in);
    DRAVELIN_POLLED();
    if (op->new_line)
        in.current_line_number = op->line;

run_op:
    DRAVELIN_DISPATCH();

op_assign:
    if (!slot_steps_ran(in, op->form))
        goto cannot_run;
    leave_scanner_at(in, op->form.resume);
    DRAVELIN_AFTER_OP();

op_integer_copy: {
    if (!room_for(in, *op))
        goto cannot_run;
    uint16_t v;
    std::memcpy(&v, op->left, 2);
    std::memcpy(op->target, &v, 2);
    leave_accumulator(in, uint64_t{v} << 32, ValueType::Integer);
    leave_scanner_at(in, op->form.resume);
    DRAVELIN_AFTER_OP();
}

op_integer_sum: {
    // As the shape's run: a sum out of range, and a difference by -32768, are left to the
    // handler.
    if (!room_for(in, *op))
        goto cannot_run;
    int32_t l = integer_in_place(op->left);
    int32_t r = integer_in_place(op->right);
    int32_t v;
    if (static_cast<Arith>(op->operation) == Arith::Add)
        v = l + r;
    else if (r != -32768)
        v = l - r;
    else
        goto cannot_run;
    if (v < -32768 || v > 32767)
        goto cannot_run;
    uint16_t word = static_cast<uint16_t>(v);
    std::memcpy(op->target, &word, 2);
    leave_accumulator(in, uint64_t{word} << 32, ValueType::Integer);
    leave_scanner_at(in, op->form.resume);
    DRAVELIN_AFTER_OP();
}

op_single_operation: {
    if (!room_for(in, *op))
        goto cannot_run;
    uint32_t word = 0;
    // (Inline here: the engine's shortcut for a sum the host's adder gives exactly.)
    if (!single_word_operation_inline(in.numeric, static_cast<Arith>(op->operation),
                                      single_in_place(op->left), single_in_place(op->right),
                                      word))
        goto cannot_run;
    std::memcpy(op->target, &word, 4);
    leave_accumulator(in, uint64_t{word} << 32, ValueType::Single);
    leave_scanner_at(in, op->form.resume);
    DRAVELIN_AFTER_OP();
}

op_integer_if: {
    if (!room_for(in, *op))
        goto cannot_run;
    int l = integer_in_place(op->left);
    int r = integer_in_place(op->right);
    condition = relation_holds(in, (l > r) - (l < r), op->operation);
    leave_scanner_at(in, op->form.resume);
    goto if_decided;
}

op_single_if:
    if (!room_for(in, *op))
        goto cannot_run;
    {
        // single_order, a constant's key found once.
        int64_t l = single_order_key(single_in_place(op->left));
        int64_t r = op->right_keyed ? op->right_key : single_order_key(single_in_place(op->right));
        condition = relation_holds(in, (l > r) - (l < r), op->operation);
    }
    leave_scanner_at(in, op->form.resume);
    goto if_decided;

op_if:
    if (!slot_steps_ran(in, op->form))
        goto cannot_run;
    leave_scanner_at(in, op->form.resume);
    condition = if_condition(in);
if_decided: {
    const CompiledStatement& slot = op->form;
    if (condition) {
        if (if_jumps_at_once(in, slot, condition)) {
            if_jump(in, slot);
            DRAVELIN_AFTER_OP();
        }
        if (ThreadedOp* then = then_op_of(in, runs, op)) {
            // The THEN statement runs as part of the IF: nothing between them.
            if_op = op;
            op = then;
            goto run_op;
        }
        settle_statement();
        continue_if(in, slot.resume_item, true);
        goto after_unsettled;
    }
    if (op->false_end != 0) {
        in.on_constant = false;
        in.text_pointer = op->false_end;
        in.last_scan_position = op->false_scan;
        DRAVELIN_AFTER_OP();
    }
    if (skip_to_else(in)) {
        settle_statement();
        run_then_part(in);
        goto after_unsettled;
    }
    op->false_end = in.text_pointer;
    op->false_scan = in.last_scan_position;
    DRAVELIN_AFTER_OP();
}

op_goto:
    goto_pointer(in, op->form);
    DRAVELIN_AFTER_OP();

op_gosub:
    if (!gosub_pointer(in, op->form))
        goto cannot_run;
    DRAVELIN_AFTER_OP();

op_return: {
    uint16_t gosub_frame = d.stack_pointer;
    if (!return_from_plain_gosub(in, op->form.resume, &op->return_skip))
        goto cannot_run;
    if (d.stack_pointer != gosub_frame + gosub_frame_bytes)
        frame_known = frame_fresh = false;  // it took FOR or WHILE frames too
    DRAVELIN_AFTER_OP();
}

op_for_operands: {
    // The bounds as run_for's steps would leave them, each read in place.
    if (!room_for(in, *op))
        goto op_for;
    const CompiledStatement& slot = op->form;
    bool integer = slot.type == ValueType::Integer;
    auto word = [integer](const uint8_t* p) -> uint32_t {
        return integer ? static_cast<uint16_t>(integer_in_place(p)) : single_in_place(p);
    };
    uint32_t initial = word(op->left);
    uint32_t limit = word(op->right);
    uint32_t step = integer ? 1u : single_one.bits;
    uint32_t last = limit;  // the last bound's word, which the accumulator keeps
    int sign = 1;
    if (op->step != nullptr) {
        step = last = word(op->step);
        // sign_test of the step.
        if (integer)
            sign = (static_cast<int16_t>(step) > 0) - (static_cast<int16_t>(step) < 0);
        else
            sign = (step >> 24) == 0 ? 0 : (step & single_sign_bit) != 0 ? -1 : 1;
    }
    leave_accumulator(in, uint64_t{last} << 32, slot.type);
    settle_statement();
    looked_ahead = op->for_next.position == 0;
    frame_known = frame_fresh = false;
    if (!for_with_kept_next(in, slot.variable, slot.type, DoubleValue{uint64_t{initial} << 32},
                            limit, step, sign, slot.operand, slot.resume, op->for_next, &frame))
        goto cannot_run;
    goto for_entered;
}

op_for:
    settle_statement();
    frame_known = frame_fresh = false;
    looked_ahead = op->for_next.position == 0;
    if (!run_for(in, op->form, &op->for_next, &frame))
        goto cannot_run;
for_entered:
    // A FOR that looked ahead for its NEXT, or whose loop ran no times (past its NEXT,
    // where stmt_next may have run), may have changed what the statement loop must see.
    if (frame.frame == 0 || looked_ahead)
        goto after_unsettled;
    frame_fresh = true;
    frame_next = op->for_next.position;
    DRAVELIN_AFTER_OP();

op_next: {
    const CompiledStatement& slot = op->form;
    if (!frame_known || frame.frame != d.stack_pointer || frame_next != slot.operand) {
        // A FOR's new frame is this NEXT's when its look-ahead found this NEXT and this
        // NEXT names no other variable.
        bool made = frame_fresh && frame.frame == d.stack_pointer && frame_next == slot.operand &&
                    (slot.variable == 0 || slot.variable == frame.variable);
        if (!made && !read_top_for_frame(in, slot.operand, slot.variable, frame))
            goto cannot_run;
        frame_known = true;
        frame_fresh = false;
        frame_next = slot.operand;
    }
    ForStep step = step_top_for_frame(in, frame);
    // (Not after a poll: what it brought must be seen after this NEXT.)
    if (step == ForStep::Continues && frame.body == op->start && !DRAVELIN_WAS_POLLED) {
        // The loop's body is empty (FOR I=1 TO 500: NEXT): on to this NEXT again and again.
        // Between its runs the state is the same each time; it is written when the loop
        // leaves here (a poll, the loop's end, a step left to stmt_next).
        bool due = false;
        step = repeat_empty_body(in, frame, due);
        if (due) {
            finish_top_for_step(in, frame, step, slot.resume);
            settle_statement();
            poll_between_statements(in);
            DRAVELIN_POLLED();
            if (op->new_line)
                in.current_line_number = op->line;
            goto run_op;
        }
        in.current_line_number = op->new_line ? op->line : frame.line;
    }
    if (step == ForStep::Rare)
        goto cannot_run;
    finish_top_for_step(in, frame, step, slot.resume);
    if (step == ForStep::Ends)
        frame_known = frame_fresh = false;
    DRAVELIN_AFTER_OP();
}

op_string_assign:
    // It gives up before it changes anything, and raises nothing.
    if (!run_string_assignment(in, *op->strings))
        goto cannot_run;
    leave_scanner_at(in, op->form.resume);
    DRAVELIN_AFTER_OP();

op_slot:
    if (op->slot->position != op->position) [[unlikely]] {
        // Its slot went to another statement that shares it: compile it again.
        CompiledStatement* slot = compiled_statement_at(in, op->position);
        if (slot == nullptr || code_of(slot->kind) != OpCode::Slot)
            goto cannot_run;
        slot->threaded = op;
        op->slot = slot;
    }
    // The slot runs the statement at the text pointer, fetched.
    leave_scanner_at(in, op->position);
    settle_statement();
    if (!run_unchecked_compiled_slot(in, *op->slot))
        goto cannot_run;
    goto after_unsettled;

cannot_run:
    // The statement runs through its handler, from the state the statement loop would
    // have given it (a THEN statement: from the IF's THEN, as the rest of the IF).
    settle_statement();
    if (op->then_part) {
        leave_scanner_at(in, if_op->form.resume);
        continue_if(in, Token::Then, true);
    } else {
        leave_scanner_at(in, op->position);
        dispatch_statement(in, d.bytes[op->position]);
    }

after_unsettled:
#ifdef DRAVELIN_THREADED_GOTO
    after = &&after_op;
#else
    polled = false;
#endif
    frame_known = frame_fresh = false;
    if (loop_must_see(in, generation))
        return;

after_op:
#ifndef DRAVELIN_THREADED_GOTO
    if (polled) [[unlikely]]
        goto after_unsettled;
#endif
    {
        // (A link leads to an op, or to runs.leave.)
        uint16_t end = in.text_pointer;
        if (end == op->links[0].from) {
            op = op->links[0].to;
            goto next_statement;
        }
        if (end == op->links[1].from) {
            op = op->links[1].to;
            goto next_statement;
        }
        ThreadedOp* next = follow(in, runs, op, end, starts);
        if (next == nullptr)
            return;
        op = next;
    }
    goto next_statement;

#ifdef DRAVELIN_THREADED_GOTO
leave:
    // (At runs.leave: the statement loop runs the statement.)
    return;
#endif
#undef DRAVELIN_DISPATCH
#undef DRAVELIN_AFTER_OP
#undef DRAVELIN_POLLED
#undef DRAVELIN_WAS_POLLED
}

void spoil_threaded_constants(Interpreter& in)
{
    if (!in.threaded_runs)
        return;
    for (ThreadedOp& op : in.threaded_runs->ops) {
        op.left_constant ^= 1;
        op.right_constant ^= 1;
        op.step_constant ^= 1;
    }
}

} // namespace dravelin
