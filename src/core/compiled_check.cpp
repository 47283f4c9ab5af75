#include "core/compiled_check.h"

#include "core/compiled_statements.h"
#include "core/control_flow.h"
#include "core/scanner.h"
#include "numeric/arithmetic.h"
#include "values/expression.h"
#include "core/errors.h"
#include "core/interpreter.h"
#include "core/statement_loop.h"
#include "core/threaded_code.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace dravelin {

// What a program can observe of the interpreter, as far as a statement of the kinds that
// are compiled (assignments, IF, FOR, NEXT, GOTO, GOSUB, RETURN and numeric expressions)
// can change it.
//
// The boundaries of the data area and the interpreter's own fields are each one list below:
// the saved state is declared from it (with the interpreter's own types), and captured,
// restored and compared from it, so the four can never disagree. A new field that a compiled
// form may change is one more name in its list.
#define DRAVELIN_DATA_AREA_BOUNDARIES(X) \
    X(program_text_start) X(variables_start) X(arrays_start) X(arrays_end) X(string_free_top) \
    X(string_space_top) X(file_block_area) X(stack_limit) X(stack_top) X(memory_ceiling) \
    X(stack_pointer)

// In the order they are compared. (The embedded constant is kept apart: it is compared only
// while the text pointer is on one.)
#define DRAVELIN_INTERPRETER_FIELDS(X) \
    X(text_pointer) X(on_constant) X(last_scan_position) X(current_line_number) \
    X(data_position) X(data_line_number) X(statement_start) X(statement_stack_mark) \
    X(continue_line) X(continue_position) X(pending_trap_count) X(program_running) \
    X(error_code) X(error_line) X(error_statement) X(error_trap_target) X(in_error_handler) \
    X(error_scan_position)

// The data area's bytes and boundaries.
struct SavedDataArea {
    std::array<uint8_t, data_area_bytes> bytes;
#define DRAVELIN_DECLARE(name) decltype(DataArea::name) name{};
    DRAVELIN_DATA_AREA_BOUNDARIES(DRAVELIN_DECLARE)
#undef DRAVELIN_DECLARE
};

struct ObservedState {
    SavedDataArea data;
    NumericState numeric;

#define DRAVELIN_DECLARE(name) decltype(Interpreter::name) name{};
    DRAVELIN_INTERPRETER_FIELDS(DRAVELIN_DECLARE)
#undef DRAVELIN_DECLARE
    ScannedConstant constant;

    ValueState values;
    ConsoleState console;
    uint64_t output_count = 0;
};

struct CompiledCheck {
    ObservedState before;
    ObservedState compiled;
    ObservedState text;
    bool replaying = false;  // the text run: nothing runs compiled
    bool active = false;     // a check is in progress: what runs inside it is not checked
    // The part of a threaded run under the check since it started or since its last poll:
    // the state it started from and what it ran since.
    struct Segment {
        bool open = false;        // a threaded run is being checked
        bool after_poll = false;  // it started after a poll, in the top of a statement
        uint16_t countdown = 0;
        uint32_t generation = 0;
        uint64_t handlers = 0;
        uint16_t position = 0;
    } segment;
    ObservedState threaded_before;
    uint64_t handlers = 0;
    uint64_t threaded_runs = 0;
    uint64_t threaded_compared = 0;
    // Runs of the compiled statement and expression at each text position.
    std::array<uint32_t, 65536> statement_runs{};
    std::array<uint32_t, 65536> expression_runs{};
};

// Every run of a compiled form is checked until it has run this often, then one run in
// `later_check_interval` (a loop that spins in virtual time would otherwise take minutes).
constexpr uint32_t runs_always_checked = 1024;
constexpr uint32_t later_check_interval = 64;

bool due_for_check(uint32_t& runs)
{
    uint32_t n = runs++;
    return n < runs_always_checked || n % later_check_interval == 0;
}

// Marks a check in progress for as long as it lives (a compiled IF runs its THEN part, and
// anything in it, before the check compares).
class ActiveCheck {
public:
    explicit ActiveCheck(CompiledCheck& c) : c_(c) { c_.active = true; }
    ~ActiveCheck()
    {
        c_.active = false;
        c_.replaying = false;
    }
    ActiveCheck(const ActiveCheck&) = delete;
    ActiveCheck& operator=(const ActiveCheck&) = delete;

private:
    CompiledCheck& c_;
};

void CompiledCheckDeleter::operator()(CompiledCheck* check) const
{
    delete check;
}

namespace {

void capture(const Interpreter& in, ObservedState& s)
{
    std::memcpy(s.data.bytes.data(), in.data.bytes, data_area_bytes);
#define DRAVELIN_SAVE(name) s.data.name = in.data.name;
    DRAVELIN_DATA_AREA_BOUNDARIES(DRAVELIN_SAVE)
#undef DRAVELIN_SAVE
    s.numeric = in.numeric;
#define DRAVELIN_SAVE(name) s.name = in.name;
    DRAVELIN_INTERPRETER_FIELDS(DRAVELIN_SAVE)
#undef DRAVELIN_SAVE
    s.constant = in.constant;
    s.values = in.values;
    s.console = in.console;
    s.output_count = in.channels.output_count;
}

void restore(Interpreter& in, const ObservedState& s)
{
    std::memcpy(in.data.bytes, s.data.bytes.data(), data_area_bytes);
#define DRAVELIN_RESTORE(name) in.data.name = s.data.name;
    DRAVELIN_DATA_AREA_BOUNDARIES(DRAVELIN_RESTORE)
#undef DRAVELIN_RESTORE
    in.numeric = s.numeric;
#define DRAVELIN_RESTORE(name) in.name = s.name;
    DRAVELIN_INTERPRETER_FIELDS(DRAVELIN_RESTORE)
#undef DRAVELIN_RESTORE
    in.constant = s.constant;
    in.values = s.values;
    in.console = s.console;
    in.slow_flags->set_to(SlowFlags::Trap, in.pending_trap_count != 0);
}

// The first difference between two observed states, described; empty when there is none.
// `complete` false leaves out what a compiled form that gives up may leave behind, because
// the text evaluator that then runs writes it again: the accumulator (undefined), and the
// result descriptor (a compiled INSTR or string relation makes its literals temporaries as
// the text does).
std::string difference(const ObservedState& a, const ObservedState& b, bool complete)
{
    bool numeric = complete;
    char text[160];
    // The free stack below the stack pointer holds whatever was pushed and popped there: the
    // text evaluator pushes operands that a compiled form keeps in registers. So do the free
    // temporary descriptors above the temporaries' stack.
    struct Range {
        size_t from, to;
    };
    size_t free_temporaries = std::min(a.values.temp_stack_top, b.values.temp_stack_top);
    Range skipped[] = {
        {std::min<size_t>(free_temporaries, temp_descriptors_end), temp_descriptors_end},
        {complete ? result_descriptor_address + 3u : result_descriptor_address,
         result_descriptor_address + 3u},
        {std::min<size_t>(a.data.stack_limit, std::max(a.data.stack_pointer, b.data.stack_pointer)),
         std::max(a.data.stack_pointer, b.data.stack_pointer)},
    };
    size_t at = 0;
    auto compare_to = [&](size_t end) -> bool {
        if (end > at && std::memcmp(&a.data.bytes[at], &b.data.bytes[at], end - at) != 0) {
            while (a.data.bytes[at] == b.data.bytes[at])
                ++at;
            std::snprintf(text, sizeof text, "data area byte &H%04zX: &H%02X and &H%02X", at,
                          a.data.bytes[at], b.data.bytes[at]);
            return true;
        }
        return false;
    };
    // The ranges lie in this order: temporaries, result descriptor, stack.
    for (const Range& r : skipped) {
        if (compare_to(r.from))
            return text;
        at = std::max(at, r.to);
    }
    if (compare_to(a.data.bytes.size()))
        return text;
    auto field = [&](const char* name, auto x, auto y) -> bool {
        if (x == y)
            return false;
        std::snprintf(text, sizeof text, "%s: %lld and %lld", name, static_cast<long long>(x),
                      static_cast<long long>(y));
        return true;
    };
#define DRAVELIN_COMPARE(expr) \
    if (field(#expr, a.expr, b.expr)) \
        return text;
#define DRAVELIN_COMPARE_BOUNDARY(name) DRAVELIN_COMPARE(data.name)
    DRAVELIN_DATA_AREA_BOUNDARIES(DRAVELIN_COMPARE_BOUNDARY)
#undef DRAVELIN_COMPARE_BOUNDARY
    if (numeric) {
        DRAVELIN_COMPARE(numeric.accumulator.value)
        DRAVELIN_COMPARE(numeric.accumulator.guard)
        DRAVELIN_COMPARE(numeric.accumulator.result_sign)
        DRAVELIN_COMPARE(numeric.accumulator.overflow_report_mode)
        DRAVELIN_COMPARE(numeric.second.value)
        DRAVELIN_COMPARE(numeric.second.guard)
        if (field("numeric.value_type", static_cast<int>(a.numeric.value_type),
                  static_cast<int>(b.numeric.value_type)))
            return text;
    }
    DRAVELIN_INTERPRETER_FIELDS(DRAVELIN_COMPARE)
    if (a.on_constant) {
        DRAVELIN_COMPARE(constant.code)
        DRAVELIN_COMPARE(constant.resume)
        if (a.constant.value != b.constant.value)
            return "constant.value";
    }
    DRAVELIN_COMPARE(values.array_base)
    DRAVELIN_COMPARE(values.array_base_set)
    DRAVELIN_COMPARE(values.temp_stack_top)
    DRAVELIN_COMPARE(values.eval_depth)
    // (values.function_has_argument is set by every function call before its handler
    // reads it: scratch, like the name buffer.)
    DRAVELIN_COMPARE(values.last_chr_code)
    if (a.values.default_types != b.values.default_types)
        return "the default types";
    DRAVELIN_COMPARE(console.column)
    DRAVELIN_COMPARE(console.last_char)
    DRAVELIN_COMPARE(output_count)
#undef DRAVELIN_COMPARE
    return {};
}

[[noreturn]] void report(Interpreter& in, const char* what, uint16_t position,
                         const std::string& detail)
{
    in.host.flush_stdout();
    std::fprintf(stderr,
                 "dravelin: --check-compiled: the %s at &H%04X in line %u %s\n",
                 what, position, in.current_line_number, detail.c_str());
    throw ExitInterpreter{compiled_check_failure_status};
}

CompiledCheck& check_of(Interpreter& in)
{
    if (!in.compiled_check)
        in.compiled_check.reset(new CompiledCheck);
    return *in.compiled_check;
}

// Runs `text` on the state `c.before`, with nothing compiled, and compares what it leaves
// with what the compiled form left (`c.compiled`).
template <class Text>
void replay_and_compare(Interpreter& in, CompiledCheck& c, const char* what, Text text)
{
    uint16_t position = c.before.text_pointer;
    restore(in, c.before);
    c.replaying = true;
    try {
        text();
    } catch (const BasicError& e) {
        report(in, what, position,
               "ran compiled, but its text raised error " + std::to_string(static_cast<int>(e.code)));
    } catch (...) {
        report(in, what, position, "ran compiled, but its text stopped the program");
    }
    c.replaying = false;
    ObservedState& after = c.before;  // no longer needed as it was
    capture(in, after);
    std::string d = difference(c.compiled, after, true);
    if (!d.empty())
        report(in, what, position, "differs from its text (compiled and text): " + d);
}

} // namespace

namespace {

// An IF runs its THEN or ELSE part, which may do anything, so only its condition and the
// way to that part are run both ways: the condition compiled and from its text, and a jump
// taken at once compiled and by continue_if. Then the rest of the IF runs once.
bool check_compiled_if(Interpreter& in, CompiledStatement& slot, CompiledCheck& c)
{
    const char* what = "compiled IF";
    uint16_t position = in.text_pointer;
    bool condition = false;
    {
        ActiveCheck active(c);
        capture(in, c.before);
        if (!run_compiled_slot_steps(in, slot)) {
            capture(in, c.compiled);
            std::string d = difference(c.before, c.compiled, false);
            if (!d.empty())
                report(in, what, position, "gave up after a change: " + d);
            return false;
        }
        capture(in, c.compiled);
        // Where the compiled IF goes on from.
        c.compiled.text_pointer = slot.resume;
        c.compiled.on_constant = false;
        c.compiled.last_scan_position = slot.resume;

        restore(in, c.before);
        c.replaying = true;
        uint8_t item = 0;
        try {
            next_char(in);
            eval_expression(in);
            item = current_char(in);
            if (item == ',')
                item = next_char(in);
        } catch (...) {
            report(in, what, position, "ran compiled, but its condition's text did not");
        }
        c.replaying = false;
        capture(in, c.text);
        std::string d = difference(c.compiled, c.text, true);
        if (d.empty() && item != slot.resume_item)
            d = "the item after the condition";
        if (!d.empty())
            report(in, what, position, "differs from its text (compiled and text): " + d);
        condition = compiled_if_condition(in);
        if (compiled_if_jumps_at_once(in, slot)) {
            finish_compiled_if(in, slot);
            capture(in, c.compiled);
            restore(in, c.text);
            continue_if(in, item, sign_test(in.numeric) != 0);
            capture(in, c.text);
            d = difference(c.compiled, c.text, true);
            if (!d.empty())
                report(in, what, position, "jumps differently from its text: " + d);
            return true;
        }
        if (condition != (sign_test(in.numeric) != 0))
            report(in, what, position, "tests its condition differently from its text");
    }
    continue_if(in, slot.resume_item, condition);
    return true;
}

} // namespace

bool check_compiled_slot(Interpreter& in, CompiledStatement& slot)
{
    CompiledCheck& c = check_of(in);
    if (c.replaying)
        return false;
    if (c.active || !due_for_check(c.statement_runs[in.text_pointer]))
        return run_unchecked_compiled_slot(in, slot);
    if (slot.kind == CompiledKind::If)
        return check_compiled_if(in, slot, c);
    ActiveCheck active(c);
    capture(in, c.before);
    if (!run_unchecked_compiled_slot(in, slot)) {
        capture(in, c.compiled);
        std::string d = difference(c.before, c.compiled, false);
        if (!d.empty())
            report(in, "compiled statement", c.before.text_pointer, "gave up after a change: " + d);
        return false;
    }
    capture(in, c.compiled);
    uint16_t position = c.before.text_pointer;
    replay_and_compare(in, c, "compiled statement", [&] {
        dispatch_statement(in, in.data.bytes[position]);
    });
    return true;
}

bool check_compiled_expression(Interpreter& in, void (*evaluate_text)(Interpreter&))
{
    CompiledCheck& c = check_of(in);
    if (c.replaying)
        return false;
    if (c.active || !due_for_check(c.expression_runs[in.text_pointer]))
        return run_unchecked_compiled_expression(in);
    ActiveCheck active(c);
    capture(in, c.before);
    if (!run_unchecked_compiled_expression(in)) {
        capture(in, c.compiled);
        std::string d = difference(c.before, c.compiled, false);
        if (!d.empty())
            report(in, "compiled expression", c.before.text_pointer, "gave up after a change: " + d);
        return false;
    }
    capture(in, c.compiled);
    replay_and_compare(in, c, "compiled expression", [&] { evaluate_text(in); });
    return true;
}

void note_statement_handler(Interpreter& in)
{
    if (in.compiled_check)
        ++in.compiled_check->handlers;
}

uint64_t compared_threaded_runs(const Interpreter& in)
{
    return in.compiled_check ? in.compiled_check->threaded_compared : 0;
}

namespace {

void start_segment(Interpreter& in, CompiledCheck& c, bool after_poll)
{
    CompiledCheck::Segment& s = c.segment;
    s.after_poll = after_poll;
    s.countdown = in.keyboard.poll_countdown;
    s.generation = in.caches.generation;
    s.handlers = c.handlers;
    s.position = in.text_pointer;
    capture(in, c.threaded_before);
}

// Replays the open segment's statements from their text and compares: at the poll between
// statements (the top of the next statement made up to its poll) or at the run's end.
// Whether the run goes on being compared.
bool compare_segment(Interpreter& in, CompiledCheck& c, bool at_poll)
{
    CompiledCheck::Segment& s = c.segment;
    uint16_t now = in.keyboard.poll_countdown;
    if (c.handlers != s.handlers || in.caches.generation != s.generation ||
        (at_poll ? now != 0 : in.slow_flags->any(SlowFlags::poll_now)))
        return false;
    // The statements it ran, each counted once at its top (a THEN part with its IF); at a
    // poll, the top of the next one is counted already.
    uint32_t statements = static_cast<uint16_t>(s.countdown - now) - (at_poll ? 1u : 0u);
    if (statements == 0 && !s.after_poll)
        return true;
    ++c.threaded_compared;
    const char* what = "threaded code";
    capture(in, c.compiled);
    uint16_t start = in.statement_start;
    uint16_t mark = in.statement_stack_mark;
    restore(in, c.threaded_before);
    in.keyboard.poll_countdown = s.countdown;
    c.replaying = true;
    try {
        run_counted_statements(in, statements, s.after_poll);
    } catch (const BasicError& e) {
        report(in, what, s.position,
               "ran, but its text raised error " + std::to_string(static_cast<int>(e.code)));
    } catch (...) {
        report(in, what, s.position, "ran, but its text stopped the program");
    }
    c.replaying = false;
    capture(in, c.text);
    // The statement loop writes these at the top of a statement.
    c.compiled.statement_start = c.text.statement_start;
    c.compiled.statement_stack_mark = c.text.statement_stack_mark;
    std::string d = difference(c.compiled, c.text, true);
    if (d.empty() && in.keyboard.poll_countdown != now + (at_poll ? 1 : 0))
        d = "the statements counted";
    if (!d.empty())
        report(in, what, s.position,
               "differs from its text after " + std::to_string(statements) +
                   " statements (threaded and text): " + d);
    if (at_poll) {
        // In the top of the next statement, as the threaded code made it.
        in.statement_start = start;
        in.statement_stack_mark = mark;
        in.keyboard.poll_countdown = now;
    }
    return true;
}

// Marks a threaded run checked for as long as it lives.
class OpenSegment {
public:
    explicit OpenSegment(CompiledCheck& c) : c_(c) { c_.segment.open = true; }
    ~OpenSegment() { c_.segment.open = false; }
    OpenSegment(const OpenSegment&) = delete;
    OpenSegment& operator=(const OpenSegment&) = delete;

private:
    CompiledCheck& c_;
};

} // namespace

void note_poll(Interpreter& in)
{
    CompiledCheck* c = in.compiled_check.get();
    if (c == nullptr || !c->segment.open || c->replaying)
        return;
    if (!compare_segment(in, *c, true))
        c->segment.open = false;  // the rest of the run is not compared
}

void note_poll_done(Interpreter& in)
{
    CompiledCheck* c = in.compiled_check.get();
    if (c != nullptr && c->segment.open && !c->replaying)
        start_segment(in, *c, true);
}

void check_threaded_run(Interpreter& in, CompiledStatement& ran)
{
    CompiledCheck& c = check_of(in);
    if (c.active || c.replaying || (c.threaded_runs++ & 1) != 0) {
        run_following_statements(in, &ran);
        return;
    }
    // (Nothing inside is checked by the slot checks, which would capture over this state.)
    ActiveCheck active(c);
    bool compared;
    {
        OpenSegment open(c);
        start_segment(in, c, false);
        run_threaded(in, ran);
        compared = c.segment.open;
    }
    if (compared)
        compare_segment(in, c, false);
}

} // namespace dravelin
