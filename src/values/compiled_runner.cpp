// Running compiled steps (see compiled_expression.h).
//
// The steps the compiler emits are general: each looks at the types of its operands when it
// runs. Before their first run they are prepared: the types of the accumulator and of every
// held value are followed through the list, and each step whose operand types are known then
// becomes its specialised form (an integer sum of a variable, a single product of a
// constant, a comparison of two singles), with conversions of constants made once and
// conversions that change nothing left out. The prepared code is threaded: each step holds
// the address of the code that does it and ends by jumping to the next one's (with GCC and
// clang; a switch elsewhere).
//
// Every specialised step does exactly what its general form does for those types, with the
// engine's own word operations. Where it meets a case it does not do (an integer sum that
// leaves the integer range and so becomes a single) it gives up, and the general steps run
// from the first, which is always possible because nothing a program can see has been
// changed before the final store. Where the engine would report an overflow or raise an
// error, both forms give up with CompiledBailout and the text evaluator does it.

#include "values/compiled_expression.h"
#include "values/compiled_math.h"
#include "values/compiled_words.h"

#include "core/dispatch_tables.h"
#include "core/errors.h"
#include "core/tokens.h"
#include "numeric/arithmetic.h"
#include "numeric/math_memo.h"
#include "numeric/word_arithmetic.h"
#include "values/expression.h"
#include "values/expression_ops.h"
#include "values/numeric_functions.h"
#include "values/string_functions.h"
#include "values/string_space.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#if defined(__GNUC__)
#define DRAVELIN_THREADED_STEPS 1
#else
#define DRAVELIN_THREADED_STEPS 0
#endif

namespace dravelin {
namespace {

// DataArea::word, inline in the runners.
[[gnu::always_inline]] inline uint32_t header_word(const DataArea& d, uint32_t address)
{
    auto at = static_cast<uint16_t>(address);
    return d.bytes[at] | (uint32_t{d.bytes[static_cast<uint16_t>(at + 1)]} << 8);
}

// The address of the element of the array at `entry` named by the `dims` subscripts at
// `subscripts` (the first one first), checked as reference_element checks it: 0 where
// reference_element would raise an error.
[[gnu::always_inline]] inline uint32_t checked_element_address(const DataArea& d, uint16_t entry,
                                                               int dims, const Held* subscripts,
                                                               ValueType type)
{
    uint32_t body = entry + 4u + d.bytes[entry + 3u];
    uint32_t dimensions = body + 2;
    uint32_t next = dimensions + header_word(d, body);
    if (dimensions + 1 + 2u * static_cast<uint32_t>(dims) > 0xFFFF || d.bytes[dimensions] != dims)
        return 0;
    uint32_t offset = 0;
    for (int j = 0; j < dims; ++j) {
        uint32_t size = header_word(d, dimensions + 1 + 2 * j);
        uint32_t s = static_cast<uint16_t>(subscripts[dims - 1 - j].value);
        if (s >= size)
            return 0;
        offset = s + offset * size;
        if (offset > 0xFFFF)
            return 0;
    }
    uint32_t address = dimensions + 1 + 2u * static_cast<uint32_t>(dims) +
                       offset * static_cast<uint32_t>(type);
    if (address + static_cast<uint32_t>(type) > next)
        return 0;
    return address;
}

uint16_t element_address(const DataArea& d, uint16_t entry, int dims, const Held* subscripts,
                         ValueType type)
{
    uint32_t address = checked_element_address(d, entry, dims, subscripts, type);
    if (address == 0)
        throw CompiledBailout{};
    return static_cast<uint16_t>(address);
}

// A subscript as reference_element takes it: a negative one is "Illegal function call",
// and under OPTION BASE 1 the subscript 0 is out of range and the others count from 1.
// False where it would raise.
[[gnu::always_inline]] inline bool array_subscript(const Interpreter& in, int16_t value,
                                                   uint16_t& subscript)
{
    if (value < 0)
        return false;
    subscript = static_cast<uint16_t>(value);
    if (in.values.array_base == 1) {
        if (subscript == 0)
            return false;
        --subscript;
    }
    return true;
}

// A simple subscript operand of LoadElementAt / TargetElementAt (a constant, or with
// `variable` the variable at `bits`), as its load and a Subscript step would take it.
// False where reference_element would raise; an error of the conversion is raised.
[[gnu::always_inline]] inline bool simple_subscript(Interpreter& in, bool variable, uint64_t bits,
                                                    ValueType index_type, uint16_t& subscript)
{
    const DataArea& d = in.data;
    uint64_t index = variable ? value_at(d, static_cast<uint16_t>(bits), index_type) : bits;
    int16_t v = 0;
    if (index_type == ValueType::Integer) {
        v = held_integer(index).value;
    } else if (index_type != ValueType::Single ||
               !whole_single_to_integer(static_cast<uint32_t>(index >> 32), v)) {
        NumericState& s = in.numeric;
        s.accumulator.value = index;
        s.value_type = index_type;
        to_integer(s);
        v = integer_in_accumulator(s).value;
    }
    return array_subscript(in, v, subscript);
}

// The element named by a LoadElementAt or TargetElementAt step: its address, or 0 where
// reference_element would raise.
[[gnu::always_inline]] inline uint32_t simple_element(Interpreter& in, const Step& step)
{
    uint16_t first = 0;
    if (!simple_subscript(in, (step.arg & operand_is_variable) != 0, step.value, step.index_type,
                          first))
        return 0;
    Held h[2] = {{first, ValueType::Integer}, {0, ValueType::Integer}};
    if (step.index_count == 1)
        return checked_element_address(in.data, step.address, 1, h, step.type);
    uint16_t second = 0;
    if (!simple_subscript(in, (step.arg & second_is_variable) != 0, step.value2, step.index_type2,
                          second))
        return 0;
    h[1].value = second;
    return checked_element_address(in.data, step.address, 2, h, step.type);
}

// Reports from the engine while compiled steps run: whatever the text evaluator would do
// (raise or show a message), the compiled steps give up first.
struct BailoutReporter final : NumericReporter {
    bool trap_active() const override { throw CompiledBailout{}; }
    void show_message(ErrorCode) override { throw CompiledBailout{}; }
};
BailoutReporter bailout_reporter;

class ReporterSwap {
public:
    explicit ReporterSwap(NumericState& s) : s_(s), saved_(s.reporter) { s.reporter = &bailout_reporter; }
    ~ReporterSwap() { s_.reporter = saved_; }
    ReporterSwap(const ReporterSwap&) = delete;
    ReporterSwap& operator=(const ReporterSwap&) = delete;

private:
    NumericState& s_;
    NumericReporter* saved_;
};

// What running steps keeps outside the engine: the accumulator's word and type (handed to
// the engine's NumericState only around the operations done there), the held values and
// the element an assignment stores into. The held values are an array of the runner's own,
// so that the rest can stay in machine registers.
struct Registers {
    explicit Registers(Held* values) : held(values) {}
    uint64_t acc = 0;
    ValueType type = ValueType::Integer;
    int top = 0;
    uint16_t target = 0;
    Held* held;

    [[gnu::always_inline]] void to_engine(NumericState& s) const
    {
        s.accumulator.value = acc;
        s.value_type = type;
    }
    [[gnu::always_inline]] void from_engine(const NumericState& s)
    {
        acc = s.accumulator.value;
        type = s.value_type;
    }
    [[gnu::always_inline]] void relation_result(int outcome, uint8_t mask)
    {
        uint8_t bit = outcome < 0 ? 4 : outcome == 0 ? 2 : 1;
        acc = (mask & bit) ? uint64_t{0xFFFF} << 32 : 0;
        type = ValueType::Integer;
    }
};

// --- The general steps, shared by both runners. Each throws CompiledBailout (or lets the
// engine raise) where it cannot finish as the text evaluator would.

[[gnu::always_inline]] inline void general_arithmetic(NumericState& s, Registers& r, Arith op,
                                                      const Held& left)
{
    if (op <= Arith::Subtract && left.type == r.type && r.type == ValueType::Integer) {
        // integer_add / integer_subtract inside the integer range.
        int32_t l = held_integer(left.value).value;
        int32_t rv = held_integer(r.acc).value;
        int32_t v = op == Arith::Add ? l + rv : l - rv;
        if (v >= -32768 && v <= 32767 && (op == Arith::Add || rv != -32768)) {
            r.acc = uint64_t{static_cast<uint16_t>(v)} << 32;
            return;
        }
    }
    uint32_t l = 0;
    uint32_t rs = 0;
    uint32_t result = 0;
    if (single_operands(left.value, left.type, r.acc, r.type, l, rs) &&
        single_word_operation(s, op, l, rs, result)) {
        r.acc = uint64_t{result} << 32;
        r.type = ValueType::Single;
        return;
    }
    r.to_engine(s);
    arithmetic(s, op, left);
    r.from_engine(s);
}

[[gnu::always_inline]] inline void general_relation(NumericState& s, Registers& r, uint8_t mask,
                                                    const Held& left)
{
    if (left.type == ValueType::Integer && r.type == ValueType::Integer) {
        r.relation_result(integer_compare(held_integer(left.value), held_integer(r.acc)), mask);
        return;
    }
    uint32_t l = 0;
    uint32_t rs = 0;
    if (single_operands(left.value, left.type, r.acc, r.type, l, rs)) {
        r.relation_result(single_order(l, rs), mask);
        return;
    }
    r.to_engine(s);
    r.relation_result(compare_numbers(s, left), mask);
}

[[gnu::always_inline]] inline void general_operand(const DataArea& d, Registers& r, const Step& step)
{
    r.acc = step.arg & operand_is_variable ? value_at(d, step.address, step.type) : step.value;
    r.type = step.type;
}

// assign_to_variable for a numeric target: convert, then the value's bytes.
[[gnu::always_inline]] inline void general_store(Interpreter& in, Registers& r, const Step& step)
{
    if (r.type != step.type) {
        r.to_engine(in.numeric);
        convert_for_assignment(in, step.type);
        r.from_engine(in.numeric);
    }
    uint8_t* p = &in.data.bytes[step.arg != 0 ? r.target : step.address];
    uint32_t high = static_cast<uint32_t>(r.acc >> 32);
    switch (step.type) {
    case ValueType::Integer: std::memcpy(p, &high, 2); break;
    case ValueType::Single: std::memcpy(p, &high, 4); break;
    default: std::memcpy(p, &r.acc, 8); break;
    }
}

[[gnu::always_inline]] inline void general_function(Interpreter& in, Registers& r, const Step& step)
{
    NumericState& s = in.numeric;
    r.to_engine(s);
    if (step.arg != 0 && !(in.options.double_math_enabled && s.value_type == ValueType::Double))
        to_single(s);
    in.values.function_has_argument = true;
    s.accumulator.overflow_report_mode = 1;
    step.handler(in);
    r.from_engine(s);
}

[[gnu::always_inline]] inline void string_measure(Interpreter& in, Registers& r, const Step& step)
{
    const DataArea& d = in.data;
    // Without an address, of the element a TargetElement step named.
    uint16_t descriptor = step.address != 0 ? step.address : r.target;
    uint8_t length = d.bytes[descriptor];
    uint8_t value = length;
    if (step.op == StepOp::StringFirst) {
        if (length == 0)
            throw CompiledBailout{};  // "Illegal function call" from fn_asc
        uint16_t chars = d.word(static_cast<uint16_t>(descriptor + 1));
        value = d.bytes[chars];
    }
    in.values.function_has_argument = true;
    r.acc = uint64_t{value} << 32;
    r.type = ValueType::Integer;
}

// fn_instr: a literal becomes a temporary (the result descriptor and a slot of the
// temporaries are written) and is given back before the search.
[[gnu::always_inline]] inline void instr(Interpreter& in, Registers& r, const Step& step)
{
    DataArea& d = in.data;
    uint16_t slot = in.values.temp_stack_top;
    auto argument = [&](bool literal, uint64_t bits) -> uint16_t {
        uint16_t where = static_cast<uint16_t>(bits);
        if (!literal)
            return where;
        if (slot >= temp_descriptors_end)
            throw CompiledBailout{};  // "String formula too complex"
        set_descriptor(in, result_descriptor_address, static_cast<uint8_t>(bits >> 16), where);
        std::memcpy(&d.bytes[slot], &d.bytes[result_descriptor_address], 3);
        uint16_t descriptor = slot;
        slot = static_cast<uint16_t>(slot + 3);
        return descriptor;
    };
    if ((step.arg & 3) == 3 && uint32_t{slot} + 3 >= temp_descriptors_end)
        throw CompiledBailout{};  // check both before writing either
    uint16_t x = argument((step.arg & 1) != 0, step.value);
    uint16_t y = argument((step.arg & 2) != 0, step.value >> 32);
    r.acc = uint64_t{static_cast<uint16_t>(find_substring(in, 1, x, y))} << 32;
    r.type = ValueType::Integer;
}

// apply_relation on two strings, each a variable or a literal, which make_literal makes a
// temporary (the result descriptor and a slot of the temporaries are written) and which are
// given back after the comparison. Out of line: rare beside the numeric steps.
[[gnu::noinline]] int compared_strings(Interpreter& in, const Step& step)
{
    DataArea& d = in.data;
    uint16_t slot = in.values.temp_stack_top;
    bool x_literal = (step.arg & 0x10) != 0;
    bool y_literal = (step.arg & 0x20) != 0;
    if (uint32_t{slot} + 3u * (unsigned{x_literal} + unsigned{y_literal}) > temp_descriptors_end)
        throw CompiledBailout{};  // "String formula too complex"
    auto argument = [&](bool literal, uint64_t bits) -> uint16_t {
        uint16_t where = static_cast<uint16_t>(bits);
        if (!literal)
            return where;
        set_descriptor(in, result_descriptor_address, static_cast<uint8_t>(bits >> 16), where);
        std::memcpy(&d.bytes[slot], &d.bytes[result_descriptor_address], 3);
        uint16_t descriptor = slot;
        slot = static_cast<uint16_t>(slot + 3);
        return descriptor;
    };
    uint16_t x = argument(x_literal, step.value);
    uint16_t y = argument(y_literal, step.value >> 32);
    return compare_strings(in, x, y);
}

// Runs one general step: `known` when it is known where the step is run (the threaded
// code), its own op otherwise.
template <StepOp known = StepOp::End>
[[gnu::always_inline]] inline void general_step(Interpreter& in, Registers& r, const Step& step)
{
    NumericState& s = in.numeric;
    DataArea& d = in.data;
    StepOp op = known == StepOp::End ? step.op : known;
    switch (op) {
    case StepOp::Load:
        r.acc = step.value;
        r.type = step.type;
        break;
    case StepOp::LoadVariable:
        r.acc = value_at(d, step.address, step.type);
        r.type = step.type;
        break;
    case StepOp::LoadElement:
        r.top -= step.arg;
        r.acc = value_at(d, element_address(d, step.address, step.arg, &r.held[r.top], step.type),
                         step.type);
        r.type = step.type;
        break;
    case StepOp::TargetElement:
        r.top -= step.arg;
        r.target = element_address(d, step.address, step.arg, &r.held[r.top], step.type);
        break;
    case StepOp::LoadElementAt:
    case StepOp::TargetElementAt: {
        uint32_t address = simple_element(in, step);
        if (address == 0)
            throw CompiledBailout{};
        if (op == StepOp::TargetElementAt) {
            r.target = static_cast<uint16_t>(address);
        } else {
            r.acc = value_at(d, static_cast<uint16_t>(address), step.type);
            r.type = step.type;
        }
        break;
    }
    case StepOp::StringLength:
    case StepOp::StringFirst: string_measure(in, r, step); break;
    case StepOp::Instr: instr(in, r, step); break;
    case StepOp::StringCompare: r.relation_result(compared_strings(in, step), step.arg & 0x0F); break;
    case StepOp::LoadErr:
        r.acc = uint64_t{static_cast<uint16_t>(in.error_code)} << 32;
        r.type = ValueType::Integer;
        break;
    case StepOp::LoadErl:
        r.acc = uint64_t{single_from_integer(in.error_line).bits} << 32;
        r.type = ValueType::Single;
        break;
    case StepOp::Push: r.held[r.top++] = {r.acc, r.type}; break;
    case StepOp::Arithmetic: {
        Held left = r.held[--r.top];
        general_arithmetic(s, r, static_cast<Arith>(step.arg), left);
        break;
    }
    case StepOp::Relation: {
        Held left = r.held[--r.top];
        general_relation(s, r, step.arg, left);
        break;
    }
    case StepOp::ArithmeticOperand: {
        Held left{r.acc, r.type};
        general_operand(d, r, step);
        general_arithmetic(s, r, static_cast<Arith>(step.arg & 0x0F), left);
        break;
    }
    case StepOp::RelationOperand: {
        Held left{r.acc, r.type};
        general_operand(d, r, step);
        general_relation(s, r, step.arg & 0x0F, left);
        break;
    }
    case StepOp::PowerBase:
        if (!in.options.double_math_enabled) {
            r.to_engine(s);
            to_single(s);
            r.from_engine(s);
        }
        break;
    case StepOp::Power: {
        r.to_engine(s);
        const Held& base = r.held[--r.top];
        apply_power(in, base.value, base.type);
        r.from_engine(s);
        break;
    }
    case StepOp::ToInteger: {
        // A whole single below 32768 is its own integer (to_integer changes nothing else).
        int16_t whole = 0;
        if (r.type == ValueType::Single &&
            whole_single_to_integer(static_cast<uint32_t>(r.acc >> 32), whole)) {
            r.acc = uint64_t{static_cast<uint16_t>(whole)} << 32;
            r.type = ValueType::Integer;
        } else if (r.type != ValueType::Integer) {
            r.to_engine(s);
            to_integer(s);
            r.from_engine(s);
        }
        break;
    }
    case StepOp::IntegerOp: {
        r.to_engine(s);
        int16_t left = held_integer(r.held[--r.top].value).value;
        integer_operation(s, step.arg, left, integer_in_accumulator(s).value);
        r.from_engine(s);
        break;
    }
    case StepOp::Negate:
        r.to_engine(s);
        negate_value(s);
        r.from_engine(s);
        break;
    case StepOp::Not:
        r.to_engine(s);
        to_integer(s);
        r.acc = uint64_t{static_cast<uint16_t>(~integer_in_accumulator(s).value)} << 32;
        r.type = ValueType::Integer;
        break;
    case StepOp::Subscript: {
        int16_t whole = 0;
        if (r.type == ValueType::Single &&
            whole_single_to_integer(static_cast<uint32_t>(r.acc >> 32), whole)) {
            r.acc = uint64_t{static_cast<uint16_t>(whole)} << 32;
            r.type = ValueType::Integer;
        }
        if (r.type != ValueType::Integer) {
            r.to_engine(s);
            to_integer(s);
            r.from_engine(s);
        }
        uint16_t subscript = 0;
        if (!array_subscript(in, held_integer(r.acc).value, subscript))
            throw CompiledBailout{};
        r.held[r.top++] = {subscript, ValueType::Integer};
        break;
    }
    case StepOp::Function: general_function(in, r, step); break;
    case StepOp::Convert:
        if (r.type != step.type) {
            r.to_engine(s);
            convert_for_assignment(in, step.type);
            r.from_engine(s);
        }
        break;
    case StepOp::Store: general_store(in, r, step); break;
    default: throw CompiledBailout{};  // the specialised forms are only in prepared code
    }
}

// The general steps, one after the other.
void run_general_steps(Interpreter& in, const CompiledSteps& compiled)
{
    Held held[max_compiled_held + 1];
    Registers r(held);
    r.acc = in.numeric.accumulator.value;
    r.type = in.numeric.value_type;
    for (const Step& step : compiled.steps)
        general_step(in, r, step);
    r.to_engine(in.numeric);
    in.numeric.accumulator.overflow_report_mode = 0;
}

// --- The prepared code.

enum class CodeResult : uint8_t {
    Done,       // the value is in the accumulator, the store (if any) made
    General,    // the general steps must do it (nothing a program can see has changed)
    Bailout,    // the text evaluator must do it
};

// l op r of two single images, as single_word_operation: out of the threaded code, which
// keeps its registers for the dispatch.
template <Arith op>
[[gnu::noinline]] bool single_op(NumericState& s, uint32_t l, uint32_t r, uint32_t& out)
{
    return single_word_operation_inline(s, op, l, r, out);
}

[[gnu::always_inline]] inline uint32_t integer_as_single(uint64_t integer_word)
{
    return single_from_integer(held_integer(integer_word).value).bits;
}

[[gnu::always_inline]] inline uint32_t variable_single(const DataArea& d, uint16_t address)
{
    uint32_t v;
    std::memcpy(&v, &d.bytes[address], 4);
    return v;
}

[[gnu::always_inline]] inline int32_t variable_integer(const DataArea& d, uint16_t address)
{
    int16_t v;
    std::memcpy(&v, &d.bytes[address], 2);
    return v;
}

// Runs the prepared code of `compiled`. Called with `table` (and no interpreter), gives the
// address of each step's code, by StepOp, instead.
CodeResult run_code(Interpreter* interpreter, const CompiledSteps* compiled,
                    const void* const** table)
{
#if DRAVELIN_THREADED_STEPS
#define DRAVELIN_STEP_LABEL(name) &&step_##name,
    static const void* const labels[] = {DRAVELIN_STEP_OPS(DRAVELIN_STEP_LABEL)};
#undef DRAVELIN_STEP_LABEL
    if (table != nullptr) {
        *table = labels;
        return CodeResult::Done;
    }
#define STEP(name) step_##name:
#define NEXT_STEP \
    ++pc;         \
    goto* pc->label
#else
    if (table != nullptr) {
        *table = nullptr;
        return CodeResult::Done;
    }
#define STEP(name) case StepOp::name:
#define NEXT_STEP \
    ++pc;         \
    continue
#endif
    Interpreter& in = *interpreter;
    NumericState& s = in.numeric;
    DataArea& d = in.data;
    Held held[max_compiled_held + 1];
    Registers r(held);
    const Step* pc = compiled->code.data();

    // The integer operations of two operands, inside the integer range; outside it the
    // general steps make the result single.
#define INTEGER_STEP(name, left, right, expression)                 \
    STEP(name)                                                      \
    {                                                               \
        int32_t l = (left);                                         \
        int32_t rv = (right);                                       \
        int32_t v = (expression);                                   \
        if (v < -32768 || v > 32767)                                \
            return CodeResult::General;                             \
        r.acc = uint64_t{static_cast<uint16_t>(v)} << 32;           \
        r.type = ValueType::Integer;                                \
    }                                                               \
    NEXT_STEP;
#define ACC_INTEGER held_integer(r.acc).value
#define HELD_INTEGER held_integer(r.held[--r.top].value).value
#define CONSTANT_INTEGER held_integer(pc->value).value
#define VARIABLE_INTEGER variable_integer(d, pc->address)
    // Single operations: the left and right images, then the word operation.
#define SINGLE_STEP(name, op, left, right)                          \
    STEP(name)                                                      \
    {                                                               \
        uint32_t rv = (right);                                      \
        uint32_t l = (left);                                        \
        uint32_t result = 0;                                        \
        if (!single_op<op>(s, l, rv, result))                       \
            return CodeResult::Bailout;                             \
        r.acc = uint64_t{result} << 32;                             \
        r.type = ValueType::Single;                                 \
    }                                                               \
    NEXT_STEP;
#define ACC_SINGLE static_cast<uint32_t>(r.acc >> 32)
#define CONSTANT_SINGLE static_cast<uint32_t>(pc->value >> 32)
#define VARIABLE_SINGLE variable_single(d, pc->address)
#define VARIABLE_INTEGER_AS_SINGLE single_from_integer(variable_integer(d, pc->address)).bits
    // The held left operand, an integer made single or a single.
#define HELD_SINGLE                                                                      \
    (--r.top, r.held[r.top].type == ValueType::Integer ? integer_as_single(r.held[r.top].value) \
                                                       : static_cast<uint32_t>(r.held[r.top].value >> 32))

#define INTEGER_COMPARE(name, left, right)                                    \
    STEP(name)                                                                \
    {                                                                         \
        int32_t rv = (right);                                                 \
        int32_t l = (left);                                                   \
        r.relation_result(l < rv ? -1 : l > rv ? 1 : 0, pc->arg & 0x0F);      \
    }                                                                         \
    NEXT_STEP;
#define SINGLE_COMPARE(name, left, right)                                     \
    STEP(name)                                                                \
    {                                                                         \
        uint32_t rv = (right);                                                \
        uint32_t l = (left);                                                  \
        r.relation_result(single_order(l, rv), pc->arg & 0x0F);               \
    }                                                                         \
    NEXT_STEP;

#if DRAVELIN_THREADED_STEPS
    goto* pc->label;
#else
    for (;;) {
        switch (pc->op) {
#endif
    STEP(End)
    {
        r.to_engine(s);
        s.accumulator.overflow_report_mode = 0;
        return CodeResult::Done;
    }
    STEP(LoadInteger)
    {
        uint16_t v;
        std::memcpy(&v, &d.bytes[pc->address], 2);
        r.acc = uint64_t{v} << 32;
        r.type = ValueType::Integer;
    }
    NEXT_STEP;
    STEP(LoadSingle)
    {
        r.acc = uint64_t{variable_single(d, pc->address)} << 32;
        r.type = ValueType::Single;
    }
    NEXT_STEP;
    STEP(LoadDouble)
    {
        std::memcpy(&r.acc, &d.bytes[pc->address], 8);
        r.type = ValueType::Double;
    }
    NEXT_STEP;
    STEP(LoadElementAt)
    {
        uint32_t address = simple_element(in, *pc);
        if (address == 0)
            return CodeResult::Bailout;
        r.acc = value_at(d, static_cast<uint16_t>(address), pc->type);
        r.type = pc->type;
    }
    NEXT_STEP;
    STEP(TargetElementAt)
    {
        uint32_t address = simple_element(in, *pc);
        if (address == 0)
            return CodeResult::Bailout;
        r.target = static_cast<uint16_t>(address);
    }
    NEXT_STEP;
    STEP(AccumulatorToSingle)
    {
        r.acc = uint64_t{integer_as_single(r.acc)} << 32;
        r.type = ValueType::Single;
    }
    NEXT_STEP;

    INTEGER_STEP(IntAddK, ACC_INTEGER, CONSTANT_INTEGER, l + rv)
    INTEGER_STEP(IntAddV, ACC_INTEGER, VARIABLE_INTEGER, l + rv)
    INTEGER_STEP(IntAddH, HELD_INTEGER, ACC_INTEGER, l + rv)
    // Subtracting -32768 (integer_subtract_minimum) is left to the general steps: -32768 is
    // out of the range the test below lets through as a difference's right operand.
    INTEGER_STEP(IntSubtractK, ACC_INTEGER, CONSTANT_INTEGER, rv == -32768 ? 32768 : l - rv)
    INTEGER_STEP(IntSubtractV, ACC_INTEGER, VARIABLE_INTEGER, rv == -32768 ? 32768 : l - rv)
    INTEGER_STEP(IntSubtractH, HELD_INTEGER, ACC_INTEGER, rv == -32768 ? 32768 : l - rv)
    INTEGER_STEP(IntMultiplyK, ACC_INTEGER, CONSTANT_INTEGER, l * rv)
    INTEGER_STEP(IntMultiplyV, ACC_INTEGER, VARIABLE_INTEGER, l * rv)
    INTEGER_STEP(IntMultiplyH, HELD_INTEGER, ACC_INTEGER, l * rv)
    INTEGER_COMPARE(IntCompareK, ACC_INTEGER, CONSTANT_INTEGER)
    INTEGER_COMPARE(IntCompareV, ACC_INTEGER, VARIABLE_INTEGER)
    INTEGER_COMPARE(IntCompareH, HELD_INTEGER, ACC_INTEGER)
    STEP(IntLogic)
    {
        int16_t l = held_integer(r.held[--r.top].value).value;
        int16_t rv = held_integer(r.acc).value;
        int16_t v = 0;
        switch (pc->arg) {
        case Token::And: v = static_cast<int16_t>(l & rv); break;
        case Token::Or: v = static_cast<int16_t>(l | rv); break;
        case Token::Xor: v = static_cast<int16_t>(l ^ rv); break;
        case Token::Eqv: v = static_cast<int16_t>(~(l ^ rv)); break;
        default: v = static_cast<int16_t>(~l | rv); break;
        }
        r.acc = uint64_t{static_cast<uint16_t>(v)} << 32;
        r.type = ValueType::Integer;
    }
    NEXT_STEP;
    STEP(IntModulo)
    {
        // integer_modulo; a zero divisor is reported.
        int32_t l = held_integer(r.held[--r.top].value).value;
        int32_t rv = held_integer(r.acc).value;
        int32_t v = 0;
        if (l == rv || (l == -32768 && (rv == 1 || rv == -1)))
            v = 0;
        else if (rv == 0)
            return CodeResult::Bailout;
        else
            v = l % rv;
        r.acc = uint64_t{static_cast<uint16_t>(v)} << 32;
        r.type = ValueType::Integer;
    }
    NEXT_STEP;
    STEP(IntQuotient)
    {
        // integer_quotient; a zero divisor is reported, -32768 \ -1 is a single.
        int32_t l = held_integer(r.held[--r.top].value).value;
        int32_t rv = held_integer(r.acc).value;
        if (rv == 0)
            return CodeResult::Bailout;
        if (l == -32768 && rv == -1)
            return CodeResult::General;
        r.acc = uint64_t{static_cast<uint16_t>(l / rv)} << 32;
        r.type = ValueType::Integer;
    }
    NEXT_STEP;

    SINGLE_STEP(SingleAddK, Arith::Add, ACC_SINGLE, CONSTANT_SINGLE)
    SINGLE_STEP(SingleAddV, Arith::Add, ACC_SINGLE, VARIABLE_SINGLE)
    SINGLE_STEP(SingleAddVI, Arith::Add, ACC_SINGLE, VARIABLE_INTEGER_AS_SINGLE)
    SINGLE_STEP(SingleAddH, Arith::Add, HELD_SINGLE, ACC_SINGLE)
    SINGLE_STEP(SingleSubtractK, Arith::Subtract, ACC_SINGLE, CONSTANT_SINGLE)
    SINGLE_STEP(SingleSubtractV, Arith::Subtract, ACC_SINGLE, VARIABLE_SINGLE)
    SINGLE_STEP(SingleSubtractVI, Arith::Subtract, ACC_SINGLE, VARIABLE_INTEGER_AS_SINGLE)
    SINGLE_STEP(SingleSubtractH, Arith::Subtract, HELD_SINGLE, ACC_SINGLE)
    SINGLE_STEP(SingleMultiplyK, Arith::Multiply, ACC_SINGLE, CONSTANT_SINGLE)
    SINGLE_STEP(SingleMultiplyV, Arith::Multiply, ACC_SINGLE, VARIABLE_SINGLE)
    SINGLE_STEP(SingleMultiplyVI, Arith::Multiply, ACC_SINGLE, VARIABLE_INTEGER_AS_SINGLE)
    SINGLE_STEP(SingleMultiplyH, Arith::Multiply, HELD_SINGLE, ACC_SINGLE)
    SINGLE_STEP(SingleDivideK, Arith::Divide, ACC_SINGLE, CONSTANT_SINGLE)
    SINGLE_STEP(SingleDivideV, Arith::Divide, ACC_SINGLE, VARIABLE_SINGLE)
    SINGLE_STEP(SingleDivideVI, Arith::Divide, ACC_SINGLE, VARIABLE_INTEGER_AS_SINGLE)
    SINGLE_STEP(SingleDivideH, Arith::Divide, HELD_SINGLE, ACC_SINGLE)
    SINGLE_COMPARE(SingleCompareK, ACC_SINGLE, CONSTANT_SINGLE)
    SINGLE_COMPARE(SingleCompareV, ACC_SINGLE, VARIABLE_SINGLE)
    SINGLE_COMPARE(SingleCompareVI, ACC_SINGLE, VARIABLE_INTEGER_AS_SINGLE)
    SINGLE_COMPARE(SingleCompareH, HELD_SINGLE, ACC_SINGLE)

    STEP(NegateInteger)
    {
        // negate_value; -(-32768) is a single.
        int16_t v = held_integer(r.acc).value;
        if (v == -32768)
            return CodeResult::General;
        r.acc = uint64_t{static_cast<uint16_t>(-v)} << 32;
    }
    NEXT_STEP;
    STEP(NegateSingle)
    {
        // negate_value: the sign bit; a zero becomes plain zero.
        r.acc = (r.acc >> 56) == 0 ? 0 : r.acc ^ double_sign_bit;
    }
    NEXT_STEP;
    STEP(SingleFunction)
    {
        // call_function for a single argument, then the function's memoised form.
        r.to_engine(s);
        in.values.function_has_argument = true;
        s.accumulator.overflow_report_mode = 1;
        call_single_function(s, in.options.no_caches ? nullptr : &in.math_memo,
                             static_cast<MathFunction>(pc->arg));
        r.from_engine(s);
    }
    NEXT_STEP;
    STEP(SubscriptInteger)
    {
        uint16_t subscript = 0;
        if (!array_subscript(in, held_integer(r.acc).value, subscript))
            return CodeResult::Bailout;
        r.held[r.top++] = {subscript, ValueType::Integer};
    }
    NEXT_STEP;
    STEP(SubscriptSingle)
    {
        // A whole single below 32768 is its own subscript; CINT does the others.
        int16_t v = 0;
        if (!whole_single_to_integer(static_cast<uint32_t>(r.acc >> 32), v)) {
            r.to_engine(s);
            to_integer(s);
            v = integer_in_accumulator(s).value;
        }
        r.acc = uint64_t{static_cast<uint16_t>(v)} << 32;
        r.type = ValueType::Integer;
        uint16_t subscript = 0;
        if (!array_subscript(in, v, subscript))
            return CodeResult::Bailout;
        r.held[r.top++] = {subscript, ValueType::Integer};
    }
    NEXT_STEP;
#define ELEMENT_STEP(name, dims, action)                                                   \
    STEP(name)                                                                             \
    {                                                                                      \
        r.top -= (dims);                                                                   \
        uint32_t address =                                                                 \
            checked_element_address(d, pc->address, (dims), &r.held[r.top], pc->type);   \
        if (address == 0)                                                                  \
            return CodeResult::Bailout;                                                    \
        action;                                                                            \
    }                                                                                      \
    NEXT_STEP;
#define LOAD_ELEMENT                                                                       \
    r.acc = value_at(d, static_cast<uint16_t>(address), pc->type);                         \
    r.type = pc->type
#define TARGET_ELEMENT r.target = static_cast<uint16_t>(address)
    ELEMENT_STEP(LoadElement1, 1, LOAD_ELEMENT)
    ELEMENT_STEP(LoadElement2, 2, LOAD_ELEMENT)
    ELEMENT_STEP(TargetElement1, 1, TARGET_ELEMENT)
    ELEMENT_STEP(TargetElement2, 2, TARGET_ELEMENT)
#undef ELEMENT_STEP
#undef LOAD_ELEMENT
#undef TARGET_ELEMENT
    STEP(StoreInteger)
    {
        uint32_t high = static_cast<uint32_t>(r.acc >> 32);
        std::memcpy(&d.bytes[pc->arg != 0 ? r.target : pc->address], &high, 2);
    }
    NEXT_STEP;
    STEP(StoreSingle)
    {
        uint32_t high = static_cast<uint32_t>(r.acc >> 32);
        std::memcpy(&d.bytes[pc->arg != 0 ? r.target : pc->address], &high, 4);
    }
    NEXT_STEP;
    STEP(StoreDouble)
    {
        std::memcpy(&d.bytes[pc->arg != 0 ? r.target : pc->address], &r.acc, 8);
    }
    NEXT_STEP;

    // The general steps.
#define GENERAL_STEP(name)                       \
    STEP(name)                                   \
    general_step<StepOp::name>(in, r, *pc);      \
    NEXT_STEP;
    GENERAL_STEP(Load)
    GENERAL_STEP(LoadVariable)
    GENERAL_STEP(LoadElement)
    GENERAL_STEP(TargetElement)
    GENERAL_STEP(LoadErr)
    GENERAL_STEP(LoadErl)
    GENERAL_STEP(Push)
    GENERAL_STEP(Arithmetic)
    GENERAL_STEP(Relation)
    GENERAL_STEP(ArithmeticOperand)
    GENERAL_STEP(RelationOperand)
    GENERAL_STEP(PowerBase)
    GENERAL_STEP(Power)
    GENERAL_STEP(ToInteger)
    GENERAL_STEP(IntegerOp)
    GENERAL_STEP(Negate)
    GENERAL_STEP(Not)
    GENERAL_STEP(Subscript)
    GENERAL_STEP(Function)
    GENERAL_STEP(Store)
    GENERAL_STEP(Convert)
    GENERAL_STEP(StringLength)
    GENERAL_STEP(StringFirst)
    GENERAL_STEP(Instr)
    GENERAL_STEP(StringCompare)
#undef GENERAL_STEP
#if !DRAVELIN_THREADED_STEPS
        }
    }
#endif
#undef STEP
#undef NEXT_STEP
#undef INTEGER_STEP
#undef ACC_INTEGER
#undef HELD_INTEGER
#undef CONSTANT_INTEGER
#undef VARIABLE_INTEGER
#undef SINGLE_STEP
#undef ACC_SINGLE
#undef CONSTANT_SINGLE
#undef VARIABLE_SINGLE
#undef VARIABLE_INTEGER_AS_SINGLE
#undef HELD_SINGLE
#undef INTEGER_COMPARE
#undef SINGLE_COMPARE
}

// Builds the prepared code from the general steps (see the top of the file).
class Preparer {
public:
    explicit Preparer(CompiledSteps& compiled) : compiled_(compiled), code_(compiled.code) {}

    void run()
    {
        code_.clear();
        for (const Step& step : compiled_.steps)
            prepare(step);
        emit(Step{}, StepOp::End);
    }

private:
    using Known = std::optional<ValueType>;

    // The forms of the binary operations, by operand form (K, V, VI, H).
    enum Form { K, V, VI, H };

    void emit(Step step, StepOp op)
    {
        step.op = op;
        code_.push_back(step);
    }
    void emit(const Step& step) { code_.push_back(step); }
    void to_single() { emit(Step{}, StepOp::AccumulatorToSingle); }

    static bool integer(Known t) { return t == ValueType::Integer; }
    static bool single(Known t) { return t == ValueType::Single; }
    static bool small(Known t) { return integer(t) || single(t); }

    // The column of an integer operation's form: K, V or H.
    static int integer_form(const Step& step, bool held)
    {
        return held ? 2 : (step.arg & operand_is_variable) != 0 ? 1 : 0;
    }

    // The right operand's form, its constant made single when it is done in single.
    // The form of an operation of two integers or singles done in single: an integer operand
    // is made single exactly first (the accumulator here; a simple operand by operand_form,
    // which changes `s`: take the form before the step is emitted).
    Form single_form(Step& s, Known left, Known right, bool held)
    {
        if (held) {
            if (integer(right))
                to_single();
            return H;
        }
        if (integer(left))
            to_single();
        return operand_form(s, true);
    }

    static Form operand_form(Step& step, bool in_single)
    {
        if ((step.arg & operand_is_variable) == 0) {
            if (in_single && step.type == ValueType::Integer)
                step.value = uint64_t{integer_as_single(step.value)} << 32;
            return K;
        }
        return in_single && step.type == ValueType::Integer ? VI : V;
    }

    // left op right, `right` the accumulator (held) or the step's operand.
    void binary(const Step& step, Known left, Known right, bool held)
    {
        static constexpr StepOp integer_ops[3][3] = {
            {StepOp::IntAddK, StepOp::IntAddV, StepOp::IntAddH},
            {StepOp::IntSubtractK, StepOp::IntSubtractV, StepOp::IntSubtractH},
            {StepOp::IntMultiplyK, StepOp::IntMultiplyV, StepOp::IntMultiplyH},
        };
        static constexpr StepOp single_ops[4][4] = {
            {StepOp::SingleAddK, StepOp::SingleAddV, StepOp::SingleAddVI, StepOp::SingleAddH},
            {StepOp::SingleSubtractK, StepOp::SingleSubtractV, StepOp::SingleSubtractVI,
             StepOp::SingleSubtractH},
            {StepOp::SingleMultiplyK, StepOp::SingleMultiplyV, StepOp::SingleMultiplyVI,
             StepOp::SingleMultiplyH},
            {StepOp::SingleDivideK, StepOp::SingleDivideV, StepOp::SingleDivideVI,
             StepOp::SingleDivideH},
        };
        auto op = static_cast<Arith>(step.arg & 0x0F);
        Step s = step;
        if (integer(left) && integer(right) && op != Arith::Divide) {
            // Integers stay integers (or the general steps take over).
            emit(s, integer_ops[static_cast<int>(op)][integer_form(step, held)]);
            acc_ = ValueType::Integer;
            return;
        }
        if (small(left) && small(right)) {
            Form form = single_form(s, left, right, held);
            emit(s, single_ops[static_cast<int>(op)][form]);
            acc_ = ValueType::Single;
            return;
        }
        emit(s);
        acc_ = left == ValueType::Double || right == ValueType::Double ? Known{ValueType::Double}
                                                                        : Known{};
    }

    void relation(const Step& step, Known left, Known right, bool held)
    {
        static constexpr StepOp integer_ops[3] = {StepOp::IntCompareK, StepOp::IntCompareV,
                                                  StepOp::IntCompareH};
        static constexpr StepOp single_ops[4] = {StepOp::SingleCompareK, StepOp::SingleCompareV,
                                                 StepOp::SingleCompareVI, StepOp::SingleCompareH};
        Step s = step;
        acc_ = ValueType::Integer;
        if (integer(left) && integer(right)) {
            emit(s, integer_ops[integer_form(step, held)]);
            return;
        }
        if (small(left) && small(right)) {
            Form form = single_form(s, left, right, held);
            emit(s, single_ops[form]);
            return;
        }
        emit(s);
    }

    Known pop() { return held_[--top_]; }
    void push(Known t) { held_[top_++] = t; }

    void prepare(const Step& step)
    {
        switch (step.op) {
        case StepOp::Load:
        case StepOp::LoadElementAt:
        case StepOp::LoadErr:
        case StepOp::LoadErl:
            emit(step);
            acc_ = step.op == StepOp::LoadErr   ? ValueType::Integer
                   : step.op == StepOp::LoadErl ? ValueType::Single
                                                : step.type;
            return;
        case StepOp::LoadVariable:
            emit(step, step.type == ValueType::Integer  ? StepOp::LoadInteger
                       : step.type == ValueType::Single ? StepOp::LoadSingle
                                                        : StepOp::LoadDouble);
            acc_ = step.type;
            return;
        case StepOp::LoadElement:
        case StepOp::TargetElement: {
            top_ -= step.arg;
            bool load = step.op == StepOp::LoadElement;
            if (step.arg == 1)
                emit(step, load ? StepOp::LoadElement1 : StepOp::TargetElement1);
            else if (step.arg == 2)
                emit(step, load ? StepOp::LoadElement2 : StepOp::TargetElement2);
            else
                emit(step);
            if (load)
                acc_ = step.type;
            return;
        }
        case StepOp::TargetElementAt: emit(step); return;
        case StepOp::Push:
            push(acc_);
            emit(step);
            return;
        case StepOp::Arithmetic: {
            Known left = pop();
            binary(step, left, acc_, true);
            return;
        }
        case StepOp::ArithmeticOperand: binary(step, acc_, step.type, false); return;
        case StepOp::Relation: {
            Known left = pop();
            relation(step, left, acc_, true);
            return;
        }
        case StepOp::RelationOperand: relation(step, acc_, step.type, false); return;
        case StepOp::PowerBase: emit(step); acc_.reset(); return;
        case StepOp::Power:
            pop();
            emit(step);
            acc_.reset();
            return;
        case StepOp::ToInteger:
            if (!integer(acc_))
                emit(step);
            acc_ = ValueType::Integer;
            return;
        case StepOp::IntegerOp: {
            // Both operands were made integers by ToInteger steps.
            pop();
            StepOp op = step.arg == Token::Mod              ? StepOp::IntModulo
                        : step.arg == Token::IntegerDivide ? StepOp::IntQuotient
                                                           : StepOp::IntLogic;
            emit(step, op);
            acc_ = ValueType::Integer;
            return;
        }
        case StepOp::Negate:
            if (integer(acc_))
                emit(step, StepOp::NegateInteger);
            else if (single(acc_))
                emit(step, StepOp::NegateSingle);
            else
                emit(step);
            return;
        case StepOp::Not:
            emit(step);
            acc_ = ValueType::Integer;
            return;
        case StepOp::Subscript:
            if (integer(acc_))
                emit(step, StepOp::SubscriptInteger);
            else if (single(acc_))
                emit(step, StepOp::SubscriptSingle);
            else
                emit(step);
            push(ValueType::Integer);
            return;
        case StepOp::Function: function(step); return;
        case StepOp::Convert: convert(step); return;
        case StepOp::Store:
            if (acc_ == step.type || (integer(acc_) && step.type == ValueType::Single)) {
                if (integer(acc_) && step.type == ValueType::Single)
                    to_single();
                emit(step, step.type == ValueType::Integer  ? StepOp::StoreInteger
                           : step.type == ValueType::Single ? StepOp::StoreSingle
                                                            : StepOp::StoreDouble);
            } else {
                emit(step);
            }
            return;
        case StepOp::StringLength:
        case StepOp::StringFirst:
        case StepOp::Instr:
        case StepOp::StringCompare:
            emit(step);
            acc_ = ValueType::Integer;
            return;
        default:
            // Prepared code is never prepared again.
            emit(step);
            acc_.reset();
            return;
        }
    }

    void function(const Step& step)
    {
        uint8_t f = step.index_count;
        if (step.value != 0 && step.arg != 0 && small(acc_)) {
            if (integer(acc_))
                to_single();
            Step call = step;
            call.arg = static_cast<uint8_t>(step.value);
            emit(call, StepOp::SingleFunction);
            acc_ = ValueType::Single;
            return;
        }
        emit(step);
        // The result's type where the argument's decides it.
        switch (f) {
        case Function::Sgn:
        case Function::Cint: acc_ = ValueType::Integer; break;
        case Function::Csng: acc_ = ValueType::Single; break;
        case Function::Cdbl: acc_ = ValueType::Double; break;
        case Function::Int:
        case Function::Fix: break;  // the argument's type
        case Function::Abs:
            if (!single(acc_) && acc_ != ValueType::Double)
                acc_.reset();  // ABS(-32768) is a single
            break;
        default: acc_.reset(); break;
        }
    }

    // convert_for_assignment: nothing to do for the same type; an integer made single or
    // double is exact, and of a constant it is made here.
    void convert(const Step& step)
    {
        ValueType to = step.type;
        if (acc_ == to)
            return;
        if (integer(acc_) && to != ValueType::Integer && !code_.empty() &&
            code_.back().op == StepOp::Load) {
            Step& load = code_.back();
            load.value = uint64_t{integer_as_single(load.value)} << 32;  // to_double's too
            load.type = to;
        } else if (single(acc_) && to == ValueType::Double && !code_.empty() &&
                   code_.back().op == StepOp::Load) {
            // to_double: the four bytes below are zero already; a zero becomes the clean zero.
            Step& load = code_.back();
            if ((load.value >> 56) == 0)
                load.value = 0;
            load.type = to;
        } else if (integer(acc_) && to == ValueType::Single) {
            to_single();
        } else {
            emit(step);
        }
        acc_ = to;
    }

    CompiledSteps& compiled_;
    std::vector<Step>& code_;
    Known acc_;
    Known held_[max_compiled_held + 1];
    int top_ = 0;
};

// Reads of the data area's bytes at a 16-bit address, inline.
[[gnu::always_inline]] inline uint32_t bytes_as_single(const uint8_t* bytes, uint16_t address)
{
    uint32_t v;
    std::memcpy(&v, bytes + address, 4);
    return v;
}
[[gnu::always_inline]] inline int16_t bytes_as_integer(const uint8_t* bytes, uint16_t address)
{
    int16_t v;
    std::memcpy(&v, bytes + address, 2);
    return v;
}

// The value of a simple operand step (a Load, or with `variable` the variable at `address`)
// of integer or single type: the integer in its low 16 bits, or the single's image.
[[gnu::always_inline]] inline uint32_t small_operand(const uint8_t* bytes, bool variable,
                                                     uint16_t address, uint64_t value,
                                                     ValueType type)
{
    if (!variable)
        return static_cast<uint32_t>(value >> 32);
    return type == ValueType::Integer ? static_cast<uint16_t>(bytes_as_integer(bytes, address))
                                      : bytes_as_single(bytes, address);
}

// A subscript operand's value as a subscript of an array whose base is `base`: false where
// reference_element would raise or where the engine must round it (the step loop does
// those). A single's fast form takes the whole numbers 0-32767 from its exponent and
// mantissa; a negative one is an error either way. The base is taken off without a test:
// under OPTION BASE 1 the subscript 0 becomes 0xFFFFFFFF, which no size lets through.
[[gnu::always_inline]] inline bool element_subscript(uint32_t index, ValueType index_type,
                                                     uint8_t base, uint32_t& subscript)
{
    uint32_t v = 0;
    if (index_type == ValueType::Integer) {
        if ((index & 0x8000u) != 0)
            return false;
        v = index & 0xFFFFu;
    } else if ((index >> 24) != 0) {
        uint32_t shift = 128 + 24 - (index >> 24);  // 9 for 256-511, 23 for 1
        if (shift - 9 > 23 - 9 || (index & single_sign_bit) != 0)
            return false;
        uint32_t mantissa = (index & single_mantissa_mask) | 0x0080'0000u;
        v = mantissa >> shift;
        if ((v << shift) != mantissa)
            return false;
    }
    subscript = v - base;
    return true;
}

// checked_element_address for one subscript: the same header bytes, the same checks. With
// the dimension count's byte and the first size below 0xFFFF, none of the words it reads
// wraps at the top of the data area.
[[gnu::always_inline]] inline uint32_t single_element_address(const uint8_t* bytes, uint16_t entry,
                                                              uint32_t subscript, ValueType type)
{
    uint32_t body = entry + 4u + bytes[entry + 3u];
    if (body + 5 > 0xFFFF || bytes[body + 2] != 1)
        return 0;
    uint16_t length = 0;
    uint16_t size = 0;
    std::memcpy(&length, bytes + body, 2);
    std::memcpy(&size, bytes + body + 3, 2);
    if (subscript >= size)
        return 0;
    uint32_t width = static_cast<uint32_t>(type);
    uint32_t address = body + 5 + subscript * width;
    if (address + width > body + 2 + length)
        return 0;
    return address;
}

// Steps of the shapes ElementStore and ElementCompare, done without the step loop: false,
// with nothing changed, where the step loop must do them (a subscript that is not a whole
// number, one out of range). classify_steps gives these shapes only to operands and
// elements of integer or single type (and to a store that needs no conversion but an
// integer's to single), and converts a constant operand once (`element_operand`).
[[gnu::always_inline]] inline bool run_element_shape(Interpreter& in, const CompiledSteps& compiled)
{
    const Step* steps = compiled.steps.data();
    DataArea& d = in.data;
    uint8_t* bytes = d.bytes;
    NumericState& s = in.numeric;
    const Step& first = steps[0];
    uint32_t index = small_operand(bytes, (first.arg & operand_is_variable) != 0,
                                   static_cast<uint16_t>(first.value), first.value, first.index_type);
    uint32_t subscript = 0;
    if (!element_subscript(index, first.index_type, in.values.array_base, subscript))
        return false;
    ValueType type = first.type;
    uint32_t address = single_element_address(bytes, first.address, subscript, type);
    if (address == 0)
        return false;
    const Step& second = steps[1];
    bool integers = type == ValueType::Integer && second.type == ValueType::Integer;
    uint32_t right = compiled.element_operand;
    if (second.op == StepOp::LoadVariable || (second.arg & operand_is_variable) != 0) {
        if (second.type == ValueType::Integer) {
            right = static_cast<uint16_t>(bytes_as_integer(bytes, second.address));
            if (!integers)  // assign_to_variable's conversion, or the compare's: exact
                right = single_from_integer(static_cast<int16_t>(right)).bits;
        } else {
            right = bytes_as_single(bytes, second.address);
        }
    }
    if (compiled.shape == CompiledSteps::Shape::ElementStore) {
        if (type == ValueType::Integer)
            std::memcpy(&bytes[address], &right, 2);
        else
            std::memcpy(&bytes[address], &right, 4);
        s.accumulator.value = uint64_t{right} << 32;
        s.value_type = type;
        s.accumulator.overflow_report_mode = 0;
        return true;
    }
    int outcome = 0;
    if (integers) {
        int16_t l = bytes_as_integer(bytes, static_cast<uint16_t>(address));
        int16_t r = static_cast<int16_t>(right);
        outcome = l < r ? -1 : l > r ? 1 : 0;
    } else {
        uint32_t l = type == ValueType::Integer
                         ? single_from_integer(bytes_as_integer(bytes, static_cast<uint16_t>(address))).bits
                         : bytes_as_single(bytes, static_cast<uint16_t>(address));
        // For = and <> only equality counts: the same image, or two zeros (exponent 0).
        uint8_t relation = second.arg & 7;
        if (relation == 2 || relation == 5)
            outcome = l == right || ((l | right) >> 24) == 0 ? 0 : 1;
        else
            outcome = single_order(l, right);
    }
    leave_relation_result(s, outcome, second.arg);
    return true;
}

// The prepared code, then (where it gave up for them) the general steps.
[[gnu::always_inline]] inline bool prepared_ran(Interpreter& in, const CompiledSteps& compiled)
{
    if (!compiled.prepared) [[unlikely]]
        prepare_steps(const_cast<CompiledSteps&>(compiled));
    ReporterSwap swap(in.numeric);
    try {
        CodeResult result = run_code(&in, &compiled, nullptr);
        if (result != CodeResult::General)
            return result == CodeResult::Done;
        run_general_steps(in, compiled);
        return true;
    } catch (const BasicError&) {
        return false;
    } catch (const CompiledBailout&) {
        return false;
    }
}

// The same, for the runners whose own path gave up.
[[gnu::noinline]] bool run_prepared(Interpreter& in, const CompiledSteps& compiled)
{
    return prepared_ran(in, compiled);
}

} // namespace

bool run_prepared_code(Interpreter& in, const CompiledSteps& compiled)
{
    return run_prepared(in, compiled);
}

namespace {

// --- The runners classify_steps chooses from (StepsRunner).

bool run_prepared_steps(Interpreter& in, const CompiledSteps& compiled)
{
    return room_for_steps(in, compiled) && prepared_ran(in, compiled);
}

// Operand, Copy, Binary and Compare.
bool run_shape_steps(Interpreter& in, const CompiledSteps& compiled)
{
    if (!room_for_steps(in, compiled))
        return false;
    return run_shape(in, compiled) || run_prepared(in, compiled);
}

// ElementStore and ElementCompare of the kinds below that have no runner of their own.
bool run_element_steps(Interpreter& in, const CompiledSteps& compiled)
{
    if (!room_for_steps(in, compiled))
        return false;
    return run_element_shape(in, compiled) || run_prepared(in, compiled);
}

// The operand an element is given, by kind.
enum class ElementOperand { Constant, IntegerVariable, SingleVariable };

// The address of the element of an array of `element`s named by the variable subscript of
// type `index` that `first` (an element step) holds: single_element_address's, so 0 where
// the prepared code must decide (a subscript that is not whole, out of range, a moved array).
template <ValueType index, ValueType element>
[[gnu::always_inline]] inline uint32_t element_by_variable(const Interpreter& in, const Step& first)
{
    const uint8_t* bytes = in.data.bytes;
    auto index_at = static_cast<uint16_t>(first.value);
    uint32_t bits = index == ValueType::Integer ? static_cast<uint16_t>(bytes_as_integer(bytes, index_at))
                                                : bytes_as_single(bytes, index_at);
    uint32_t subscript = 0;
    if (!element_subscript(bits, index, in.values.array_base, subscript))
        return 0;
    return single_element_address(bytes, first.address, subscript, element);
}

// The image of an element runner's operand (the second step) of kind `operand`: the constant
// converted when classified, or the variable's bits, an integer's made single exactly when
// `as_single`.
template <ElementOperand operand, bool as_single>
[[gnu::always_inline]] inline uint32_t element_operand_image(const uint8_t* bytes,
                                                             const CompiledSteps& compiled)
{
    uint16_t at = compiled.steps[1].address;
    if constexpr (operand == ElementOperand::IntegerVariable) {
        uint32_t image = static_cast<uint16_t>(bytes_as_integer(bytes, at));
        if constexpr (as_single)
            image = single_from_integer(static_cast<int16_t>(image)).bits;
        return image;
    } else if constexpr (operand == ElementOperand::SingleVariable) {
        return bytes_as_single(bytes, at);
    } else {
        return compiled.element_operand;
    }
}

// ElementStore of an element of type `element` by a variable subscript of type `index`:
// run_element_shape with the kinds known. The array's header is read and checked at every
// run (an array moves when a variable is created before it).
template <ValueType index, ValueType element, ElementOperand operand>
bool run_element_store(Interpreter& in, const CompiledSteps& compiled)
{
    if (!room_for_steps(in, compiled))
        return false;
    const Step* steps = compiled.steps.data();
    uint8_t* bytes = in.data.bytes;
    uint32_t address = element_by_variable<index, element>(in, steps[0]);
    if (address == 0)
        return run_prepared(in, compiled);
    // assign_to_variable's conversion of an integer operand to a single element: exact.
    uint32_t right = element_operand_image<operand, element == ValueType::Single>(bytes, compiled);
    std::memcpy(&bytes[address], &right, element == ValueType::Integer ? 2 : 4);
    NumericState& s = in.numeric;
    s.accumulator.value = uint64_t{right} << 32;
    s.value_type = element;
    s.accumulator.overflow_report_mode = 0;
    return true;
}

// The runner of an ElementStore, when it has one of its own.
StepsRunner element_store_runner(const CompiledSteps& compiled)
{
    const Step& target = compiled.steps[0];
    const Step& operand = compiled.steps[1];
    if ((target.arg & operand_is_variable) == 0)
        return nullptr;
    bool single_index = target.index_type == ValueType::Single;
    bool variable = operand.op == StepOp::LoadVariable;
    bool single_operand = operand.type == ValueType::Single;
    using enum ElementOperand;
    constexpr ValueType I = ValueType::Integer;
    constexpr ValueType S = ValueType::Single;
    if (target.type == I) {
        if (!variable)
            return single_index ? run_element_store<S, I, Constant> : run_element_store<I, I, Constant>;
        return single_index ? run_element_store<S, I, IntegerVariable>
                            : run_element_store<I, I, IntegerVariable>;
    }
    if (!variable)
        return single_index ? run_element_store<S, S, Constant> : run_element_store<I, S, Constant>;
    if (single_operand)
        return single_index ? run_element_store<S, S, SingleVariable>
                            : run_element_store<I, S, SingleVariable>;
    return single_index ? run_element_store<S, S, IntegerVariable>
                        : run_element_store<I, S, IntegerVariable>;
}

// ElementCompare of an element of type `element` by a variable subscript of type `index`
// against an operand of kind `operand`, compared as integers or (`integers` false) as
// singles: run_element_shape with the kinds known.
template <ValueType index, ValueType element, ElementOperand operand, bool integers>
bool run_element_compare(Interpreter& in, const CompiledSteps& compiled)
{
    if (!room_for_steps(in, compiled))
        return false;
    const Step* steps = compiled.steps.data();
    uint8_t* bytes = in.data.bytes;
    uint32_t address = element_by_variable<index, element>(in, steps[0]);
    if (address == 0)
        return run_prepared(in, compiled);
    const Step& second = steps[1];
    // The compare's conversion of an integer operand when compared as singles: exact.
    uint32_t right = element_operand_image<operand, !integers>(bytes, compiled);
    auto at = static_cast<uint16_t>(address);
    int outcome = 0;
    if constexpr (integers) {
        int16_t l = bytes_as_integer(bytes, at);
        auto r = static_cast<int16_t>(right);
        outcome = (l > r) - (l < r);
    } else {
        uint32_t l = element == ValueType::Integer ? single_from_integer(bytes_as_integer(bytes, at)).bits
                                                   : bytes_as_single(bytes, at);
        // For = and <> only equality counts: the same image, or two zeros (exponent 0).
        uint8_t relation = second.arg & 7;
        if (relation == 2 || relation == 5)
            outcome = l == right || ((l | right) >> 24) == 0 ? 0 : 1;
        else
            outcome = single_order(l, right);
    }
    leave_relation_result(in.numeric, outcome, second.arg);
    return true;
}

template <ValueType index>
StepsRunner element_compare_runner_by(const Step& element, const Step& operand)
{
    using enum ElementOperand;
    constexpr ValueType I = ValueType::Integer;
    constexpr ValueType S = ValueType::Single;
    bool variable = (operand.arg & operand_is_variable) != 0;
    bool integer_operand = operand.type == I;
    if (element.type == I) {
        if (!variable)
            return integer_operand ? run_element_compare<index, I, Constant, true>
                                   : run_element_compare<index, I, Constant, false>;
        return integer_operand ? run_element_compare<index, I, IntegerVariable, true>
                               : run_element_compare<index, I, SingleVariable, false>;
    }
    if (!variable)
        return run_element_compare<index, S, Constant, false>;
    return integer_operand ? run_element_compare<index, S, IntegerVariable, false>
                           : run_element_compare<index, S, SingleVariable, false>;
}

// The runner of an ElementCompare, when it has one of its own.
StepsRunner element_compare_runner(const CompiledSteps& compiled)
{
    const Step& element = compiled.steps[0];
    const Step& operand = compiled.steps[1];
    if ((element.arg & operand_is_variable) == 0)
        return nullptr;
    return element.index_type == ValueType::Single
               ? element_compare_runner_by<ValueType::Single>(element, operand)
               : element_compare_runner_by<ValueType::Integer>(element, operand);
}

// --- Chains of single operations: prepared code of one integer or single operand made
// single, then +, -, * and / of single operands (constants, variables), then a store into a
// single variable or none. Each operation is the engine's (single_sum_bits,
// single_product_bits, single_quotient_bits) with its effects kept aside and written to the
// accumulator once the chain is done; an operation that needs a report gives the chain up,
// having changed nothing. An operation on a constant decides at prepare time for which
// exponents of its left operand the engine's work reduces to the host's sum or quotient, or
// to a product that is neither zero nor reported (see chain_window).

// What a chain keeps of the effects of its operations on the accumulator's state.
struct ChainEffects {
    int result_sign = -1;  // the last value written, or -1
    bool guard_cleared = false;
};

// The engine's l op r, out of the chain's loop: bits 0-31 the image, bit 32 set where the
// operation needs a report, bit 33 where it wrote result_sign (bit 34 its bit 7), bit 35
// where it cleared the guard.
template <Arith op>
[[gnu::noinline]] uint64_t chain_operation(uint32_t l, uint32_t r)
{
    OperationEffects e;
    uint32_t image = 0;
    switch (op) {
    case Arith::Add: image = single_sum_bits(e, l, r); break;
    case Arith::Subtract: image = single_sum_bits(e, l, r ^ single_sign_bit); break;
    case Arith::Multiply: image = single_product_bits(e, l, r); break;
    case Arith::Divide: image = single_quotient_bits(e, l, r); break;
    }
    return image | (uint64_t{e.needs_report} << 32) | (uint64_t{e.result_sign_written} << 33) |
           (uint64_t{(e.result_sign & 0x80) != 0} << 34) | (uint64_t{e.guard_cleared} << 35);
}

template <Arith op>
[[gnu::always_inline]] inline bool chain_general(ChainEffects& fx, uint32_t& acc, uint32_t r)
{
    uint64_t out = chain_operation<op>(acc, r);
    if ((out >> 32) & 1)
        return false;
    if ((out >> 33) & 1)
        fx.result_sign = (out >> 34) & 1 ? 0x80 : 0x00;
    fx.guard_cleared |= ((out >> 35) & 1) != 0;
    acc = static_cast<uint32_t>(out);
    return true;
}

// The window of a chain's step on a constant (`value2`): the host forms (see
// run_single_chain) of a left operand for which the shortcut holds, as the host form's
// exponent field (host & 0x7F80'0000) less bits 0-31 being at most bits 32-63. An empty
// window has 0xFFFFFFFF in bits 0-31, which no field passes.
[[gnu::always_inline]] inline bool in_window(uint64_t window, uint32_t host)
{
    return (host & 0x7F80'0000u) - static_cast<uint32_t>(window) <=
           static_cast<uint32_t>(window >> 32);
}

// The window of the engine's exponents `low` to `high` (a host form's exponent is the
// engine's less 2, and at least 1).
uint64_t make_window(int low, int high)
{
    low = std::max(low, 3);
    if (low > high)
        return 0xFFFF'FFFFu;
    return (uint64_t(low - 2) << 23) | (uint64_t(high - low) << 55);
}

// The window of an operation by the constant `c` (see in_window). host_single_sum with `c`
// (subtracted: its sign changed) of exponent 27..254: both exponents 27..254 and at most 24
// apart is a left exponent in one range. host_single_quotient by `c` of exponent 3 or more:
// both 3 or more and at most 100 apart, likewise. single_product_bits by `c` of exponent 1
// or more: a product exponent before rounding (left + c - 129) of 3..253 is neither zero
// nor, after normalising and rounding (at most 2 more), reported, and its result has a
// host form.
uint64_t chain_window(StepOp op, uint32_t c)
{
    int e = static_cast<int>(c >> 24);
    switch (op) {
    case StepOp::SingleSubtractK:
    case StepOp::SingleAddK:
        if (!host_binary32 || e < 27 || e > 254)
            return make_window(1, 0);
        return make_window(std::max(27, e - 24), std::min(254, e + 24));
    case StepOp::SingleDivideK:
        if (!host_binary32 || e < 3)
            return make_window(1, 0);
        return make_window(e - 100, std::min(255, e + 100));
    case StepOp::SingleMultiplyK:
        if (e == 0)
            return make_window(1, 0);
        return make_window(132 - e, std::min(255, 382 - e));
    default: return make_window(1, 0);
    }
}

// The host's binary32 image of a constant as a sum (its sign changed for a difference) or a
// quotient uses it, or 0.
uint32_t chain_host_constant(StepOp op, uint32_t c)
{
    if ((c >> 24) < 3)
        return 0;
    switch (op) {
    case StepOp::SingleSubtractK: return host_float_image(c ^ single_sign_bit);
    case StepOp::SingleAddK:
    case StepOp::SingleDivideK: return host_float_image(c);
    default: return 0;
    }
}

// single_product_bits of a left operand of mantissa `left` (its leading 1 included) and
// exponent `exponent` and the constant `c`, the exponent inside the constant's window: the
// product's exponent before rounding is then 3..253, so it is neither zero nor reported
// and the only other effect is result_sign, the product's sign. Gives the rounded
// mantissa (leading 1 included) and its exponent in `exponent`.
[[gnu::always_inline]] inline uint32_t windowed_product(uint32_t left, uint32_t& exponent, uint32_t c)
{
    constexpr uint32_t leading_one = 0x0080'0000u;
    uint64_t product = uint64_t{left} * ((c & single_mantissa_mask) | leading_one);
    auto upper = static_cast<uint32_t>(product >> 16);
    exponent += (c >> 24) - 129;
    if ((upper & 0x8000'0000u) != 0)
        ++exponent;
    else
        upper <<= 1;
    // round_single_word: to nearest on the guard byte, ties to even.
    uint32_t mantissa = upper >> 8;
    uint32_t guard = upper & 0xFF;
    if (guard >= 0x80) {
        ++mantissa;
        if (guard == 0x80)
            mantissa &= ~uint32_t{1};
        if (mantissa == (uint32_t{1} << 24)) {
            mantissa = leading_one;
            ++exponent;
        }
    }
    return mantissa;
}

// The forms of a chain's steps (Step::form), in the order of run_single_chain's table.
#define DRAVELIN_CHAIN_FORMS(X) \
    X(AddK) X(SubtractK) X(MultiplyK) X(DivideK) \
    X(AddV) X(SubtractV) X(MultiplyV) X(DivideV) \
    X(AddVI) X(SubtractVI) X(MultiplyVI) X(DivideVI) \
    X(ToSingle) X(Store) X(End)

enum class ChainForm : uint8_t {
#define DRAVELIN_CHAIN_ENUM(name) name,
    DRAVELIN_CHAIN_FORMS(DRAVELIN_CHAIN_ENUM)
#undef DRAVELIN_CHAIN_ENUM
};

// The chain form of a prepared step, or false where the step has none.
bool chain_form(StepOp op, ChainForm& form)
{
    switch (op) {
    case StepOp::SingleAddK: form = ChainForm::AddK; return true;
    case StepOp::SingleSubtractK: form = ChainForm::SubtractK; return true;
    case StepOp::SingleMultiplyK: form = ChainForm::MultiplyK; return true;
    case StepOp::SingleDivideK: form = ChainForm::DivideK; return true;
    case StepOp::SingleAddV: form = ChainForm::AddV; return true;
    case StepOp::SingleSubtractV: form = ChainForm::SubtractV; return true;
    case StepOp::SingleMultiplyV: form = ChainForm::MultiplyV; return true;
    case StepOp::SingleDivideV: form = ChainForm::DivideV; return true;
    case StepOp::SingleAddVI: form = ChainForm::AddVI; return true;
    case StepOp::SingleSubtractVI: form = ChainForm::SubtractVI; return true;
    case StepOp::SingleMultiplyVI: form = ChainForm::MultiplyVI; return true;
    case StepOp::SingleDivideVI: form = ChainForm::DivideVI; return true;
    default: return false;
    }
}

// Whether the prepared code is a chain of single operations; if so, gives each step its
// form and each operation on a constant its window.
bool make_single_chain(std::vector<Step>& code)
{
    size_t n = code.size();
    if (n < 3)
        return false;
    size_t i = 1;
    const Step& first = code[0];
    bool integer = first.op == StepOp::LoadInteger ||
                   (first.op == StepOp::Load && first.type == ValueType::Integer);
    if (integer) {
        if (code[1].op != StepOp::AccumulatorToSingle)
            return false;
        i = 2;
    } else if (first.op != StepOp::LoadSingle &&
               (first.op != StepOp::Load || first.type != ValueType::Single)) {
        return false;
    }
    size_t operations = i;
    while (operations < n) {
        ChainForm form;
        if (!chain_form(code[operations].op, form))
            break;
        ++operations;
    }
    size_t end = operations;
    if (end < n && code[end].op == StepOp::StoreSingle && code[end].arg == 0)
        ++end;
    if (operations == i || end + 1 != n || code[end].op != StepOp::End)
        return false;
    if (integer)
        code[1].form = static_cast<uint8_t>(ChainForm::ToSingle);
    for (size_t k = i; k < operations; ++k) {
        Step& step = code[k];
        ChainForm form = ChainForm::End;
        chain_form(step.op, form);
        step.form = static_cast<uint8_t>(form);
        // A constant's engine image stays in bits 32-63; its host image goes below.
        auto c = static_cast<uint32_t>(step.value >> 32);
        step.value2 = chain_window(step.op, c);
        if (form <= ChainForm::DivideK)
            step.value = (uint64_t{c} << 32) | chain_host_constant(step.op, c);
    }
    if (end != operations)
        code[operations].form = static_cast<uint8_t>(ChainForm::Store);
    code[end].form = static_cast<uint8_t>(ChainForm::End);
    return true;
}

// Runs a chain. While its value is the result of the host's work (or of an operand whose
// exponent is 3 or more) it is kept in its host form, the binary32 image of the same value
// (host_float_image), so that sums, quotients and windowed products follow each other
// without converting; an operation the host's form cannot do converts it back (exactly)
// and goes on with the engine's images.
bool run_single_chain(Interpreter& in, const CompiledSteps& compiled)
{
    if (!room_for_steps(in, compiled))
        return false;
    uint8_t* bytes = in.data.bytes;
    const Step* pc = compiled.code.data();
    uint32_t acc = 0;  // the engine's image
    uint32_t host = 0; // the host form, in the host's steps
    switch (pc->op) {
    case StepOp::LoadSingle: acc = bytes_as_single(bytes, pc->address); break;
    case StepOp::LoadInteger: acc = static_cast<uint16_t>(bytes_as_integer(bytes, pc->address)); break;
    default: acc = static_cast<uint32_t>(pc->value >> 32); break;  // a constant
    }
    ++pc;
    if (static_cast<ChainForm>(pc->form) == ChainForm::ToSingle) {
        acc = single_from_integer(static_cast<int16_t>(acc)).bits;
        ++pc;
    }
    ChainEffects fx;
    uint32_t right = 0;
    constexpr uint32_t leading_one = 0x0080'0000u;
#if DRAVELIN_THREADED_STEPS
#define DRAVELIN_CHAIN_LABEL(name) &&chain_##name,
#define DRAVELIN_HOST_LABEL(name) &&host_##name,
    static const void* const labels[] = {DRAVELIN_CHAIN_FORMS(DRAVELIN_CHAIN_LABEL)};
    static const void* const host_labels[] = {DRAVELIN_CHAIN_FORMS(DRAVELIN_HOST_LABEL)};
#undef DRAVELIN_CHAIN_LABEL
#undef DRAVELIN_HOST_LABEL
#define CHAIN_STEP(name) chain_##name:
#define HOST_STEP(name) host_##name:
#define CHAIN_NEXT \
    ++pc;          \
    goto* labels[pc->form]
#define HOST_NEXT \
    ++pc;         \
    goto* host_labels[pc->form]
    // The engine's form of the same step.
#define TO_ENGINE                          \
    acc = single_image_of_host(host);      \
    goto* labels[pc->form]
    // The host's form of the same step.
#define TO_HOST                            \
    host = host_float_image(acc);          \
    goto* host_labels[pc->form]
    if ((acc >> 24) >= 3) {
        host = host_float_image(acc);
        goto* host_labels[pc->form];
    }
    goto* labels[pc->form];
#else
    // One loop over the steps, `in_host` telling the form.
    bool in_host = (acc >> 24) >= 3;
    if (in_host)
        host = host_float_image(acc);
#define CHAIN_STEP(name) case static_cast<unsigned>(ChainForm::name):
#define HOST_STEP(name) case static_cast<unsigned>(ChainForm::name) + 32:
#define CHAIN_NEXT \
    ++pc;          \
    in_host = false; \
    continue
#define HOST_NEXT \
    ++pc;         \
    in_host = true; \
    continue
#define TO_ENGINE                     \
    acc = single_image_of_host(host); \
    in_host = false;                  \
    continue
#define TO_HOST                       \
    host = host_float_image(acc);     \
    in_host = true;                   \
    continue
    for (;;) {
        switch (pc->form + (in_host ? 32u : 0u)) {
#endif
    // A sum or quotient by a constant inside its window is the host's, non-zero for a sum
    // (a zero sum is the engine's: it leaves result_sign and clears the guard).
#define CHAIN_HOST(name, host_op, arith)                                                   \
    HOST_STEP(name)                                                                        \
    if (in_window(pc->value2, host)) {                                                     \
        uint32_t result = std::bit_cast<uint32_t>(                                         \
            std::bit_cast<float>(host)                                                     \
                host_op std::bit_cast<float>(static_cast<uint32_t>(pc->value)));           \
        if (arith == Arith::Divide || (result << 1) != 0) {                                \
            host = result;                                                                 \
            fx.result_sign = (host >> 31) != 0 ? 0x80 : 0x00;                              \
            HOST_NEXT;                                                                     \
        }                                                                                  \
    }                                                                                      \
    acc = single_image_of_host(host);                                                      \
    if (!chain_general<arith>(fx, acc, static_cast<uint32_t>(pc->value >> 32)))            \
        return false;                                                                      \
    CHAIN_NEXT;                                                                            \
    CHAIN_STEP(name)                                                                       \
    if ((acc >> 24) >= 3 && in_window(pc->value2, host_float_image(acc))) {                \
        TO_HOST;                                                                           \
    }                                                                                      \
    if (!chain_general<arith>(fx, acc, static_cast<uint32_t>(pc->value >> 32)))            \
        return false;                                                                      \
    CHAIN_NEXT;
    CHAIN_HOST(AddK, +, Arith::Add)
    CHAIN_HOST(SubtractK, +, Arith::Subtract)
    CHAIN_HOST(DivideK, /, Arith::Divide)
#undef CHAIN_HOST
    HOST_STEP(MultiplyK)
    if (in_window(pc->value2, host)) {
        right = static_cast<uint32_t>(pc->value >> 32);
        uint32_t exponent = ((host >> 23) & 0xFF) + 2;
        uint32_t mantissa =
            windowed_product((host & single_mantissa_mask) | leading_one, exponent, right);
        host = ((exponent - 2) << 23) | ((host ^ (right << 8)) & 0x8000'0000u) |
               (mantissa & single_mantissa_mask);
        fx.result_sign = (host >> 31) != 0 ? 0x80 : 0x00;
        HOST_NEXT;
    }
    acc = single_image_of_host(host);
    if (!chain_general<Arith::Multiply>(fx, acc, static_cast<uint32_t>(pc->value >> 32)))
        return false;
    CHAIN_NEXT;
    CHAIN_STEP(MultiplyK)
    if ((acc >> 24) >= 3 && in_window(pc->value2, host_float_image(acc))) {
        TO_HOST;
    }
    if (!chain_general<Arith::Multiply>(fx, acc, static_cast<uint32_t>(pc->value >> 32)))
        return false;
    CHAIN_NEXT;
    // An operation on a variable: the engine's. A sum or quotient in the host's form
    // checks what host_single_sum or host_single_quotient checks, the left operand's
    // exponent being the host form's plus 2.
#define CHAIN_HOST_VARIABLE(name, host_op, arith, load)                                     \
    HOST_STEP(name)                                                                        \
    {                                                                                      \
        right = (load);                                                                    \
        uint32_t l = ((host >> 23) & 0xFF) + 2;                                            \
        uint32_t r = right >> 24;                                                          \
        bool fits = arith == Arith::Divide                                                 \
                        ? r >= 3 && l - r + 100 <= 200                                     \
                        : r - 27 <= 254 - 27 && l - 27 <= 254 - 27 && l - r + 24 <= 48;    \
        if (host_binary32 && fits) {                                                       \
            uint32_t image = host_float_image(arith == Arith::Subtract ? right ^ single_sign_bit \
                                                                       : right);           \
            uint32_t result = std::bit_cast<uint32_t>(std::bit_cast<float>(host)           \
                                                          host_op std::bit_cast<float>(image)); \
            if (arith == Arith::Divide || (result << 1) != 0) {                            \
                host = result;                                                             \
                fx.result_sign = (host >> 31) != 0 ? 0x80 : 0x00;                          \
                HOST_NEXT;                                                                 \
            }                                                                              \
        }                                                                                  \
        acc = single_image_of_host(host);                                                  \
        if (!chain_general<arith>(fx, acc, right))                                         \
            return false;                                                                  \
        CHAIN_NEXT;                                                                        \
    }
#define CHAIN_VARIABLE(name, arith, load)                                                  \
    CHAIN_STEP(name)                                                                       \
    right = (load);                                                                        \
    if (!chain_general<arith>(fx, acc, right))                                             \
        return false;                                                                      \
    CHAIN_NEXT;
#define SINGLE_AT bytes_as_single(bytes, pc->address)
#define INTEGER_AT single_from_integer(bytes_as_integer(bytes, pc->address)).bits
    CHAIN_HOST_VARIABLE(AddV, +, Arith::Add, SINGLE_AT)
    CHAIN_HOST_VARIABLE(SubtractV, +, Arith::Subtract, SINGLE_AT)
    CHAIN_HOST_VARIABLE(DivideV, /, Arith::Divide, SINGLE_AT)
    CHAIN_HOST_VARIABLE(AddVI, +, Arith::Add, INTEGER_AT)
    CHAIN_HOST_VARIABLE(SubtractVI, +, Arith::Subtract, INTEGER_AT)
    CHAIN_HOST_VARIABLE(DivideVI, /, Arith::Divide, INTEGER_AT)
    HOST_STEP(MultiplyV)
    HOST_STEP(MultiplyVI)
    TO_ENGINE;
    CHAIN_VARIABLE(AddV, Arith::Add, SINGLE_AT)
    CHAIN_VARIABLE(SubtractV, Arith::Subtract, SINGLE_AT)
    CHAIN_VARIABLE(MultiplyV, Arith::Multiply, SINGLE_AT)
    CHAIN_VARIABLE(DivideV, Arith::Divide, SINGLE_AT)
    CHAIN_VARIABLE(AddVI, Arith::Add, INTEGER_AT)
    CHAIN_VARIABLE(SubtractVI, Arith::Subtract, INTEGER_AT)
    CHAIN_VARIABLE(MultiplyVI, Arith::Multiply, INTEGER_AT)
    CHAIN_VARIABLE(DivideVI, Arith::Divide, INTEGER_AT)
#undef CHAIN_HOST_VARIABLE
#undef CHAIN_VARIABLE
#undef SINGLE_AT
#undef INTEGER_AT
    // (A chain's ToSingle is its second step, done above.)
    HOST_STEP(ToSingle)
    HOST_STEP(Store)
    HOST_STEP(End)
    TO_ENGINE;
    CHAIN_STEP(ToSingle)
    acc = single_from_integer(static_cast<int16_t>(acc)).bits;
    CHAIN_NEXT;
    CHAIN_STEP(Store)
    std::memcpy(&bytes[pc->address], &acc, 4);
    CHAIN_NEXT;
    CHAIN_STEP(End)
    {
        NumericState& s = in.numeric;
        s.accumulator.value = uint64_t{acc} << 32;
        s.value_type = ValueType::Single;
        s.accumulator.overflow_report_mode = 0;
        if (fx.result_sign >= 0)
            s.accumulator.result_sign = static_cast<uint8_t>(fx.result_sign);
        if (fx.guard_cleared)
            s.accumulator.guard = 0;
        return true;
    }
#if !DRAVELIN_THREADED_STEPS
        }
    }
#endif
#undef CHAIN_STEP
#undef HOST_STEP
#undef CHAIN_NEXT
#undef HOST_NEXT
#undef TO_ENGINE
#undef TO_HOST
}

} // namespace

void prepare_steps(CompiledSteps& compiled)
{
    Preparer(compiled).run();
    const void* const* labels = nullptr;
    run_code(nullptr, nullptr, &labels);
    if (labels != nullptr) {
        for (Step& step : compiled.code)
            step.label = labels[static_cast<size_t>(step.op)];
    }
    compiled.prepared = true;
}

namespace {

// A constant operand of an element shape as the element is given it or compared with it:
// an integer's image, or a single's (an integer made single exactly). 0 for a variable.
uint32_t element_constant(const Step& operand, ValueType as)
{
    if (operand.op == StepOp::LoadVariable || (operand.arg & operand_is_variable) != 0)
        return 0;
    auto image = static_cast<uint32_t>(operand.value >> 32);
    if (operand.type == ValueType::Integer) {
        image &= 0xFFFF;
        if (as == ValueType::Single)
            image = single_from_integer(static_cast<int16_t>(image)).bits;
    }
    return image;
}

// An integer constant of an operation or relation whose other operand is a single is made
// single as the operation would make it (exactly, changing nothing else), so that the
// shape's operands have one type.
void single_constant(Step& step)
{
    step.value = uint64_t{integer_as_single(step.value)} << 32;
    step.type = ValueType::Single;
}

// The runner for steps of their shape, once classified and prepared.
StepsRunner runner_of(CompiledSteps& compiled)
{
    using Shape = CompiledSteps::Shape;
    switch (compiled.shape) {
    case Shape::Operand:
    case Shape::Copy:
    case Shape::Binary:
    case Shape::Compare: return run_shape_steps;
    case Shape::ElementStore:
        if (StepsRunner runner = element_store_runner(compiled))
            return runner;
        return run_element_steps;
    case Shape::ElementCompare:
        if (StepsRunner runner = element_compare_runner(compiled))
            return runner;
        return run_element_steps;
    case Shape::General:
        if (StepsRunner runner = math_runner(compiled))
            return runner;
        break;
    }
    if (make_single_chain(compiled.code))
        return run_single_chain;
    return run_prepared_steps;
}

// The shape of compiled steps (see CompiledSteps::Shape).
void find_shape(CompiledSteps& compiled)
{
    using Shape = CompiledSteps::Shape;
    std::vector<Step>& steps = compiled.steps;
    auto simple_load = [](const Step& step) {
        return step.op == StepOp::Load || step.op == StepOp::LoadVariable;
    };
    auto plain_store = [](const Step& step) { return step.op == StepOp::Store && step.arg == 0; };
    auto small = [](ValueType type) {
        return type == ValueType::Integer || type == ValueType::Single;
    };
    auto simple_element = [&](const Step& step, StepOp op) {
        return step.op == op && step.index_count == 1 && small(step.index_type) && small(step.type);
    };
    if (steps.size() == 3 && simple_element(steps[0], StepOp::TargetElementAt) &&
        simple_load(steps[1]) && steps[2].op == StepOp::Store && steps[2].arg != 0 &&
        (steps[1].type == steps[0].type ||
         (steps[1].type == ValueType::Integer && steps[0].type == ValueType::Single))) {
        compiled.shape = Shape::ElementStore;
        compiled.element_operand = element_constant(steps[1], steps[0].type);
        return;
    }
    if (steps.size() == 2 && simple_element(steps[0], StepOp::LoadElementAt) &&
        steps[1].op == StepOp::RelationOperand && small(steps[1].type)) {
        compiled.shape = Shape::ElementCompare;
        compiled.element_operand = element_constant(
            steps[1], steps[0].type == ValueType::Integer ? steps[1].type : ValueType::Single);
        return;
    }
    if (steps.empty() || !simple_load(steps[0]))
        return;
    if (steps.size() == 1)
        compiled.shape = Shape::Operand;
    else if (steps.size() == 2 && plain_store(steps[1]))
        compiled.shape = Shape::Copy;
    else if (steps.size() == 3 && steps[1].op == StepOp::ArithmeticOperand && plain_store(steps[2]))
        compiled.shape = Shape::Binary;
    else if (steps.size() == 2 && steps[1].op == StepOp::RelationOperand)
        compiled.shape = Shape::Compare;
    if (compiled.shape != Shape::Binary && compiled.shape != Shape::Compare)
        return;
    Step& left = steps[0];
    Step& right = steps[1];
    bool left_constant = left.op == StepOp::Load;
    bool right_constant = (right.arg & operand_is_variable) == 0;
    if (left.type == ValueType::Single && right.type == ValueType::Integer && right_constant)
        single_constant(right);
    else if (left.type == ValueType::Integer && left_constant && right.type == ValueType::Single)
        single_constant(left);
}

} // namespace

void classify_steps(CompiledSteps& compiled)
{
    compiled.shape = CompiledSteps::Shape::General;
    find_shape(compiled);
    prepare_steps(compiled);
    compiled.runner = runner_of(compiled);
}

bool run_steps_of_any_shape(Interpreter& in, const CompiledSteps& compiled)
{
    if (!room_for_steps(in, compiled))
        return false;
    if (compiled.shape < CompiledSteps::Shape::General) {
        if (run_shape(in, compiled))
            return true;
    } else if (compiled.shape > CompiledSteps::Shape::General && run_element_shape(in, compiled)) {
        return true;
    }
    return run_prepared(in, compiled);
}

} // namespace dravelin
