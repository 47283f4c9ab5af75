/*
 * Runs a session while recording snapshots of the interpreter, and explains where two such
 * recordings part. observe_session builds the host and the interpreter, points active_observer at
 * a local Observer and registers look_service, which passes each call on to Observer::look. That
 * appends to the ObservedRun and arranges when the next look comes. The pointer must be set before
 * start and is cleared after it. first_difference repeats both runs when it needs the bytes of a
 * data area, so a run has to depend on nothing but its input, plan and options.
 */
#include "support/observed_runs.h"

#include "console/keyboard.h"
#include "core/data_area.h"
#include "core/startup.h"
#include "events/machine_clock.h"
#include "platform/pc_keys.h"
#include "support/fake_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string_view>

namespace dravelin::testing {
namespace {

// The fields of a look, each a name and how to read it; the data area's boundaries first.
#define DRAVELIN_LOOK_FIELDS(X) \
    X(data.program_text_start) X(data.variables_start) X(data.arrays_start) X(data.arrays_end) \
    X(data.string_free_top) X(data.string_space_top) X(data.file_block_area) \
    X(data.stack_limit) X(data.stack_top) X(data.memory_ceiling) X(data.stack_pointer) \
    X(text_pointer) X(on_constant) X(last_scan_position) X(current_line_number) \
    X(data_position) X(data_line_number) X(statement_start) X(statement_stack_mark) \
    X(slow_flags->any(SlowFlags::Trace)) X(continue_line) X(continue_position) X(pending_trap_count) \
    X(program_running) X(error_code) X(error_line) X(error_statement) X(error_trap_target) \
    X(in_error_handler) X(error_scan_position) X(error_edit_line) \
    X(numeric.accumulator.value) X(numeric.accumulator.guard) \
    X(numeric.accumulator.result_sign) X(numeric.accumulator.overflow_report_mode) \
    X(numeric.second.value) X(numeric.second.guard) X(numeric.value_type) \
    X(values.array_base) X(values.array_base_set) X(values.temp_stack_top) \
    X(values.eval_depth) X(values.last_chr_code) X(console.column) X(console.last_char) \
    X(channels.output_count) X(keyboard.poll_countdown) X(slow_flags->any(SlowFlags::Event)) \
    X(keyboard.latched_key_events) X(machine_clock.ticks) X(events.timer_countdown) \
    X(events.timer_elapsed) X(events.timer_running)

// Where the line number is among the fields.
constexpr size_t line_field = 14;

// Reads the listed fields in order, then five more that need a condition or a conversion. A value
// added at the end here needs its name at the same place in look_field_names.
Look look_at(const Interpreter& in, size_t output_size)
{
    Look look;
#define DRAVELIN_READ(name) look.fields.push_back(static_cast<int64_t>(in.name));
    DRAVELIN_LOOK_FIELDS(DRAVELIN_READ)
#undef DRAVELIN_READ
    look.fields.push_back(in.on_constant ? in.constant.code : -1);
    look.fields.push_back(in.on_constant ? in.constant.resume : -1);
    // The constant's bytes are compared as raw bits. When on_constant is false the three entries
    // are -1, -1 and 0, which keeps a stale constant out of the comparison.
    uint64_t constant = 0;
    if (in.on_constant)
        std::memcpy(&constant, in.constant.value.data(), sizeof constant);
    look.fields.push_back(static_cast<int64_t>(constant));
    // Packed as base-3 digits, the first type the most significant: Integer, Double and then
    // another type give 0, then 0 * 3 + 2 = 2, then 2 * 3 + 1 = 7.
    int64_t types = 0;
    for (ValueType t : in.values.default_types)
        types = types * 3 + (t == ValueType::Integer ? 0 : t == ValueType::Double ? 2 : 1);
    look.fields.push_back(types);
    look.fields.push_back(static_cast<int64_t>(output_size));
    return look;
}

// The data area with the free stack and the free temporary descriptors cleared.
std::string comparable_data(const Interpreter& in)
{
    const DataArea& d = in.data;
    std::string bytes(reinterpret_cast<const char*>(d.bytes), data_area_bytes);
    // With the limit at or above the pointer there is no free stack, and the fill would get a
    // reversed range.
    if (d.stack_limit < d.stack_pointer)
        std::fill(bytes.begin() + d.stack_limit, bytes.begin() + d.stack_pointer, '\0');
    size_t free_temporaries = std::min<size_t>(in.values.temp_stack_top, temp_descriptors_end);
    std::fill(bytes.begin() + static_cast<long>(free_temporaries),
              bytes.begin() + temp_descriptors_end, '\0');
    return bytes;
}

// A hash of comparable_data(in), without the copy.
uint64_t comparable_data_hash(const Interpreter& in)
{
    const DataArea& d = in.data;
    // An end that is not past its start gives an empty part; the unsigned subtraction would wrap
    // otherwise.
    auto part = [&](size_t from, size_t to) -> uint64_t {
        std::string_view bytes(reinterpret_cast<const char*>(d.bytes) + from, to > from ? to - from : 0);
        return std::hash<std::string_view>{}(bytes);
    };
    size_t free_temporaries = std::min<size_t>(in.values.temp_stack_top, temp_descriptors_end);
    // The parts leave out the ranges comparable_data clears, so the two functions must change
    // together. The maxima keep the parts in ascending order: with the stack pointer below the
    // limit, stack equals free_stack and no stack bytes are skipped.
    size_t free_stack = std::max<size_t>(d.stack_limit, temp_descriptors_end);
    size_t stack = std::max<size_t>(d.stack_pointer, free_stack);
    uint64_t h = part(0, free_temporaries);
    // Multiplying before each XOR makes the position of a part count, so equal parts do not simply
    // cancel out.
    h = h * 0x100000001B3ull ^ part(temp_descriptors_end, free_stack);
    h = h * 0x100000001B3ull ^ part(stack, data_area_bytes);
    return h;
}

// The bits of the slow flags that stand for a count (an event trap ready, a user function
// being evaluated) must be set exactly while the count is not 0: a change of the count
// that missed its bit would leave compiled code running past an event, or never again.
void expect_slow_flags_in_step(const Interpreter& in, const char* where)
{
    bool trap = in.slow_flags->any(SlowFlags::Trap);
    bool function = in.slow_flags->any(SlowFlags::Function);
    EXPECT_EQ(trap, in.pending_trap_count != 0) << "the trap bit " << where;
    EXPECT_EQ(function, in.user_functions.function_depth != 0) << "the function bit " << where;
}

// Records the looks and steers the session between them. It keeps references to the host, plan,
// options and run, which must outlive it. The generator is seeded from the plan, so two runs of
// one plan draw the same numbers.
class Observer {
public:
    Observer(FakeHost& host, const ObservationPlan& plan, const RunOptions& options,
             ObservedRun& run)
        : host_(host), plan_(plan), options_(options), run_(run), rng_(plan.seed)
    {
    }

    void look(Interpreter& in)
    {
        // A look's index is the number of looks recorded before it, so the first is 0;
        // keep_data_at, breaks and look_budget count the same way. The state is recorded before
        // the code below changes the clock, the countdown or the flags.
        int index = static_cast<int>(run_.looks.size());
        if (index == options_.keep_data_at) {
            std::string data = comparable_data(in);
            run_.data_at.assign(data.begin(), data.end());
        }
        expect_slow_flags_in_step(in, "at a look");
        Look look = look_at(in, host_.output.size());
        look.data_hash = comparable_data_hash(in);
        run_.looks.push_back(std::move(look));

        // The next look: a tick due at once, and the statements until the next poll.
        host_.fake_clock.ticks_ms += static_cast<uint64_t>(ms_until_next_tick(in));
        // For a max_gap of 24 the remainder is 0 to 23 and the countdown 1 to 24. max_gap must be
        // at least 1, since 0 would divide by zero, and at most 65535 to fit the countdown.
        in.keyboard.poll_countdown = static_cast<uint16_t>(1 + rng_() % static_cast<uint32_t>(plan_.max_gap));
        // The number is drawn before program_running is tested, so a look in direct mode uses up
        // as many numbers as one in a program and the later gaps do not shift. With key_one_in at
        // 0 none is drawn.
        bool press_key = plan_.key_one_in > 0 && rng_() % static_cast<uint32_t>(plan_.key_one_in) == 0;
        if (press_key && in.program_running)
            keyboard_hook(in, KeyStroke{0, Scan::F1, 0});
        // With a budget of 3000, look 3000 is the first to set Break for it, and each later look
        // sets it again, so a script that goes on with CONT is stopped once more.
        if (index >= plan_.look_budget ||
            std::find(plan_.breaks.begin(), plan_.breaks.end(), index) != plan_.breaks.end())
            in.slow_flags->set(SlowFlags::Break);
    }

private:
    FakeHost& host_;
    const ObservationPlan& plan_;
    const RunOptions& options_;
    ObservedRun& run_;
    std::mt19937 rng_;
};

// The service is handed only the interpreter, so it finds its observer here. Each thread has its
// own pointer, and while it is null look_service does nothing.
thread_local Observer* active_observer = nullptr;

void look_service(Interpreter& in)
{
    if (active_observer != nullptr)
        active_observer->look(in);
}

} // namespace

// Built once, on the first call, by expanding the same field list look_at reads, with each
// expression turned into text. The five names at the end are written by hand and must follow the
// order of the last pushes in look_at.
const std::vector<std::string>& look_field_names()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
#define DRAVELIN_NAME(name) n.push_back(#name);
        DRAVELIN_LOOK_FIELDS(DRAVELIN_NAME)
#undef DRAVELIN_NAME
        n.insert(n.end(), {"constant.code", "constant.resume", "constant.value",
                           "default types", "output size"});
        return n;
    }();
    return names;
}

ObservedRun observe_session(const std::string& input, const ObservationPlan& plan,
                            const RunOptions& options)
{
    // Declared before the interpreter and so destroyed after it, since the interpreter works on
    // this host.
    FakeHost host(input);
    host.stdin_terminal = true;
    for (const auto& [path, bytes] : options.files)
        host.fake_files.files[path] = bytes;
    StartupOptions startup;
    startup.no_caches = !options.caches;
    startup.check_compiled = options.check_compiled;
    startup.double_math_enabled = options.double_math;
    auto in = make_interpreter(host, startup);
    ObservedRun run;
    Observer observer(host, plan, options, run);
    active_observer = &observer;
    add_tick_service(*in, TickOrder::IntervalTimer, look_service);
    // A look at the first statement, and at the first after every line typed (reading a
    // line starts a fresh count of statements to the next poll).
    host.fake_clock.ticks_ms += static_cast<uint64_t>(ms_until_next_tick(*in));
    Interpreter* running = in.get();
    host.on_stdin_read = [running] { running->slow_flags->set(SlowFlags::Event); };
    run.exit_status = start(*in, options.switches);
    // The observer is a local of this call, so the pointer must not outlast it. The state after
    // the session goes to final_look and is not added to the looks.
    active_observer = nullptr;
    run.output = host.output;
    expect_slow_flags_in_step(*in, "at the end");
    run.final_look = look_at(*in, host.output.size());
    std::string data = comparable_data(*in);
    run.final_look.data_hash = comparable_data_hash(*in);
    // The data area is compared as the looks compare it.
    run.memory = in->memory.bytes;
    // The data area lies inside the memory map, so the distance between the two pointers is its
    // offset there. Writing the cleared copy over it keeps leftovers in the free stack and free
    // temporaries from counting as a difference in memory.
    size_t data_offset = static_cast<size_t>(in->data.bytes - in->memory.bytes.data());
    std::copy(data.begin(), data.end(), run.memory.begin() + static_cast<long>(data_offset));
    return run;
}

namespace {

// Gives the name and both values of each field that differs. The data area's hash is not among the
// fields, so looks that differ only there give an empty text.
std::string describe_fields(const Look& a, const Look& b)
{
    const std::vector<std::string>& names = look_field_names();
    std::string text;
    for (size_t i = 0; i < a.fields.size() && i < b.fields.size(); ++i)
        if (a.fields[i] != b.fields[i])
            text += " " + (i < names.size() ? names[i] : "field " + std::to_string(i)) + ": " +
                    std::to_string(a.fields[i]) + " and " + std::to_string(b.fields[i]) + ";";
    return text;
}

// The addresses shown are offsets into the vectors: from the start of the data area for data_at,
// but from the start of the whole map for memory.
std::string describe_bytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                           size_t limit)
{
    std::string text;
    int shown = 0;
    for (size_t i = 0; i < a.size() && i < b.size() && i < limit; ++i) {
        if (a[i] == b[i])
            continue;
        // The count is compared before it is raised: the first eight differences see 0 to 7 and
        // are written, the ninth sees 8 and ends the text with dots.
        if (shown++ == 8) {
            text += " ...";
            break;
        }
        char one[48];
        std::snprintf(one, sizeof one, " &H%05zX: &H%02X and &H%02X;", i, a[i], b[i]);
        text += one;
    }
    return text;
}

} // namespace

// Goes from the evidence that places a difference best to the least exact: the looks both runs
// have, their number, the output, the exit status, the final state, the memory. The first hit
// returns, so later kinds may differ too without being mentioned.
std::string first_difference(const std::string& input, const ObservationPlan& plan,
                             const RunOptions& a_options, const ObservedRun& a,
                             const RunOptions& b_options, const ObservedRun& b)
{
    size_t n = std::min(a.looks.size(), b.looks.size());
    for (size_t i = 0; i < n; ++i) {
        if (a.looks[i] == b.looks[i])
            continue;
        std::string text = "look " + std::to_string(i) + " (line " +
                           std::to_string(a.looks[i].fields[line_field]) + " and " +
                           std::to_string(b.looks[i].fields[line_field]) + "):" +
                           describe_fields(a.looks[i], b.looks[i]);
        // A look keeps only a hash of the data area, so the bytes come from running both again
        // with keep_data_at at this index.
        if (a.looks[i].data_hash != b.looks[i].data_hash) {
            RunOptions again_a = a_options;
            RunOptions again_b = b_options;
            again_a.keep_data_at = again_b.keep_data_at = static_cast<int>(i);
            ObservedRun ra = observe_session(input, plan, again_a);
            ObservedRun rb = observe_session(input, plan, again_b);
            text += " data area:" + describe_bytes(ra.data_at, rb.data_at, data_area_bytes);
        }
        return text;
    }
    // Reached only when the looks both runs have are equal, so one run simply made more of them.
    if (a.looks.size() != b.looks.size())
        return "looks: " + std::to_string(a.looks.size()) + " and " +
               std::to_string(b.looks.size());
    if (a.output != b.output)
        return "output";
    if (a.exit_status != b.exit_status)
        return "exit status: " + std::to_string(a.exit_status) + " and " +
               std::to_string(b.exit_status);
    if (!(a.final_look == b.final_look))
        return "at the end:" + describe_fields(a.final_look, b.final_look) +
               (a.final_look.data_hash != b.final_look.data_hash ? " (data area)" : "");
    if (a.memory != b.memory)
        return "memory at the end:" + describe_bytes(a.memory, b.memory, a.memory.size());
    return {};
}

} // namespace dravelin::testing
