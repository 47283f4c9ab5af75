#include "values/compiled_strings.h"

#include "core/char_classes.h"
#include "core/compiled_statements.h"
#include "core/errors.h"
#include "core/tokens.h"
#include "numeric/arithmetic.h"
#include "numeric/number_text.h"
#include "values/compiled_expression.h"
#include "values/arrays.h"
#include "values/compiled_words.h"
#include "values/expression.h"
#include "values/string_functions.h"
#include "values/string_space.h"
#include "values/variables.h"

#include <algorithm>
#include <array>
#include <new>

namespace dravelin {
namespace {

// What the text evaluator takes of the processor stack: 4 bytes a level, 10 while a
// concatenation holds its left operand.
constexpr uint32_t level_bytes = 4;
constexpr uint32_t held_bytes = 10;

// Larger statements are left to the text evaluator.
constexpr size_t max_steps = 48;
constexpr size_t max_arguments = 16;
constexpr int max_pending = 16;
constexpr int max_numbers = 4;
constexpr int max_dimensions = 4;

struct CompileFailed {};

template <size_t k>
void measure_length(Interpreter& in);
constexpr std::array<CompiledHandler, max_nested> nested_length_handlers = {&measure_length<0>,
                                                                            &measure_length<1>};

// Reads the text as the scanner does (blanks skipped) without touching the interpreter.
class StringCompiler final : public StringMeasures {
public:
    StringCompiler(const Interpreter& in, CompiledStringAssignment& out)
        : in_(in), b_(in.data.bytes), out_(out)
    {
    }

    // A string measured inside a numeric argument of the assignment `parent` compiles: it
    // starts where the parent's text has taken `stack_used` bytes of stack, `levels` levels
    // and holds `live` temporaries, and measures no strings of its own that way.
    StringCompiler(const Interpreter& in, CompiledStringAssignment& out, uint32_t stack_used,
                   uint32_t levels, int live)
        : in_(in), b_(in.data.bytes), out_(out), used_(stack_used), active_(levels), live_(live),
          measured_(true)
    {
    }

    // LEN's parenthesized argument at `position`, for the numeric compiler.
    StringMeasure compile_length(uint16_t position, uint32_t stack_used, uint32_t levels) override
    {
        if (measured_ || out_.nested.size() == max_nested)
            return {};
        CompiledStringAssignment& nested = out_.nested.emplace_back();
        uint16_t end = 0;
        try {
            StringCompiler compiler(in_, nested, used_ + stack_used, active_ + levels, live_);
            end = compiler.parenthesized(position);
        } catch (const CompileFailed&) {
            out_.nested.pop_back();
            return {};
        }
        out_.temporaries = std::max(out_.temporaries, nested.temporaries);
        ++measures_;
        // The stack and levels are those beyond the numeric argument's start.
        return {end, nested.stack_need - used_, nested.levels - active_,
                nested_length_handlers[out_.nested.size() - 1]};
    }

    // The parenthesized string at `position` (on the "("), as eval_parenthesized reads it.
    uint16_t parenthesized(uint16_t position)
    {
        p_ = position;
        fetch();
        expect('(');
        level();
        expect(')');
        if (out_.steps.size() > max_steps)
            fail();
        return p_;
    }

    uint16_t assignment(uint16_t position)
    {
        p_ = position;
        fetch();
        if (!is_capital(c_))
            fail();
        NameBuffer name;
        if (read_name(name) != ValueType::String)
            fail();
        if (c_ == '(' || c_ == '[') {
            // find_variable works out the element before the expression is read.
            out_.target = subscripts(name, out_.target_dims);
            out_.target_measures = take_measures();
        } else {
            out_.target = find_table_variable(in_, name, ValueType::String);
            if (out_.target == 0)
                fail();  // the text creates it first
        }
        if (c_ != Token::Equal)
            fail();
        advance();
        level();
        if (out_.steps.size() > max_steps)
            fail();
        const StringStep& last = out_.steps.back();
        if (last.op == StringStepOp::Variable)
            out_.source = last.address;
        out_.element_source = last.op == StringStepOp::Element;
        return p_;
    }

private:
    [[noreturn]] static void fail() { throw CompileFailed{}; }

    void fetch()
    {
        while (is_text_blank(b_[p_]))
            p_ = static_cast<uint16_t>(p_ + 1);
        c_ = b_[p_];
    }

    void advance()
    {
        p_ = static_cast<uint16_t>(p_ + 1);
        fetch();
    }

    void emit(StringStepOp op, uint16_t address = 0, uint8_t length = 0)
    {
        StringStep step;
        step.op = op;
        step.address = address;
        step.length = length;
        step.measures = take_measures();
        out_.steps.push_back(step);
    }

    // The strings measured in numeric arguments since the last step that had some: those
    // of the step now made, which are made before it.
    uint8_t take_measures()
    {
        uint8_t n = static_cast<uint8_t>(measures_);
        measures_ = 0;
        return n;
    }

    // The processor stack and evaluator levels the text would check for at this point,
    // `extra` bytes and `levels` levels beyond those of the levels now open.
    void need(uint32_t extra, uint32_t levels)
    {
        uint32_t bytes = used_ + extra;
        if (bytes > 0xFFFF || active_ + levels > 0xFFFF)
            fail();
        out_.stack_need = static_cast<uint16_t>(std::max<uint32_t>(out_.stack_need, bytes));
        out_.levels = static_cast<uint16_t>(std::max<uint32_t>(out_.levels, active_ + levels));
    }

    // A value made: a temporary (pushed on the temporaries' stack) or a variable's string.
    void make(bool temporary)
    {
        if (pending_ == max_pending)
            fail();
        temporary_[pending_++] = temporary;
        if (temporary) {
            ++live_;
            out_.temporaries = static_cast<uint8_t>(std::max(int{out_.temporaries}, live_));
        }
    }

    // Values taken by an operation (they are released before its result is pushed).
    void take(int n)
    {
        for (int i = 0; i < n; ++i)
            if (temporary_[--pending_])
                --live_;
    }

    // The name whose first letter is the current item, into `name`; returns its type.
    ValueType read_name(NameBuffer& name)
    {
        ValueType type;
        uint16_t after = read_program_name(in_, p_, name, type);
        if (after == 0)
            fail();
        p_ = after;
        fetch();
        return type;
    }

    // The subscript list at ( or [ of the string array `name`, which must exist with as many
    // dimensions, as reference_element reads it: the name's bytes and each subscript on the
    // processor stack, each subscript a numeric argument. Returns the array's entry.
    uint16_t subscripts(const NameBuffer& name, uint8_t& dims)
    {
        uint16_t entry = find_array(in_, name, ValueType::String);
        if (entry == 0)
            fail();  // the text creates it
        uint32_t name_bytes = 4u + name.extension_length;
        need(2 * ((name_bytes + 1) / 2) + stack_headroom_bytes, 0);
        used_ += name_bytes;
        int count = 0;
        do {
            advance();
            numeric_argument();
            need(2 + stack_headroom_bytes, 0);
            used_ += 2;
            ++count;
        } while (c_ == ',' && count < max_dimensions);
        if (c_ != ')' && c_ != ']')
            fail();
        advance();
        const DataArea& d = in_.data;
        if (d.bytes[entry + 4u + d.bytes[entry + 3u] + 2u] != count)
            fail();  // always out of range
        used_ -= name_bytes + 2u * static_cast<uint32_t>(count);
        dims = static_cast<uint8_t>(count);
        return entry;
    }

    // eval_level on strings: an operand, then concatenations.
    void level()
    {
        need(2 + stack_headroom_bytes, 0);
        used_ += level_bytes;
        ++active_;
        operand();
        out_.steps.back().ends_first_operand = true;
        while (c_ == Token::Plus) {
            used_ += held_bytes;
            advance();
            operand();
            used_ -= held_bytes;
            take(2);
            emit(StringStepOp::Concatenate);
            make(true);
        }
        // A relation or another operator after a string is for the text to refuse.
        if (c_ >= Token::Greater && c_ <= Token::IntegerDivide)
            fail();
        used_ -= level_bytes;
        --active_;
    }

    // A numeric argument, compiled as the text evaluator's eval_expression would run it.
    void numeric_argument()
    {
        if (out_.arguments.size() == max_arguments)
            fail();
        CompiledSteps steps;
        uint16_t end = compile_expression(in_, p_, steps, this);
        if (end == 0)
            fail();
        // A compiled INSTR or string relation of a literal pushes temporaries of its own,
        // above those the statement holds at that point.
        for (const Step& step : steps.steps)
            if (step.op == StepOp::Instr || step.op == StepOp::StringCompare)
                fail();
        classify_steps(steps);
        need(steps.stack_need, steps.levels);
        out_.arguments.push_back(std::move(steps));
        p_ = end;
        fetch();
    }

    void expect(uint8_t c)
    {
        if (c_ != c)
            fail();
        advance();
    }

    // CHR$(n), STR$(n), SPACE$(n): call_function evaluates the parenthesized argument.
    void numeric_function(StringStepOp op)
    {
        expect('(');
        uint8_t argument = static_cast<uint8_t>(out_.arguments.size());
        numeric_argument();
        expect(')');
        if (op == StringStepOp::Str && ++numbers_ > max_numbers)
            fail();
        out_.numbers = static_cast<uint8_t>(numbers_);
        emit(op);
        out_.steps.back().argument = argument;
        make(true);
    }

    // LEFT$(x$, n), RIGHT$(x$, n), MID$(x$, n [, m]) as copy_part reads them.
    void part_function(StringStepOp op)
    {
        expect('(');
        level();
        expect(',');
        uint8_t argument = static_cast<uint8_t>(out_.arguments.size());
        numeric_argument();
        bool has_count = false;
        if (op == StringStepOp::Mid && c_ != ')') {
            expect(',');
            numeric_argument();
            has_count = true;
        }
        expect(')');
        take(1);
        emit(op);
        out_.steps.back().argument = argument;
        out_.steps.back().has_count = has_count;
        make(true);
    }

    // eval_operand for a string.
    void operand()
    {
        while (c_ == Token::Plus)
            advance();
        if (is_capital(c_)) {
            NameBuffer name;
            if (read_name(name) != ValueType::String)
                fail();
            if (c_ == '(' || c_ == '[') {
                uint8_t argument = static_cast<uint8_t>(out_.arguments.size());
                uint8_t dims = 0;
                uint16_t entry = subscripts(name, dims);
                emit(StringStepOp::Element, entry, dims);
                out_.steps.back().argument = argument;
                make(false);
                return;
            }
            // A missing variable reads as "" and is not created.
            uint16_t descriptor = find_table_variable(in_, name, ValueType::String);
            emit(StringStepOp::Variable, descriptor != 0 ? descriptor : empty_string_descriptor);
            make(false);
            return;
        }
        switch (c_) {
        case '"': {
            ProgramLiteral literal = read_program_literal(in_, p_);
            p_ = literal.after;
            fetch();
            emit(StringStepOp::Literal, literal.start, literal.length);
            make(true);
            return;
        }
        case '(':
            advance();
            level();
            expect(')');
            return;
        case function_prefix: {
            uint8_t f = b_[static_cast<uint16_t>(p_ + 1)];
            p_ = static_cast<uint16_t>(p_ + 1);
            advance();
            switch (f) {
            case Function::Chr: numeric_function(StringStepOp::Chr); return;
            case Function::Str: numeric_function(StringStepOp::Str); return;
            case Function::Space: numeric_function(StringStepOp::Space); return;
            case Function::Left: part_function(StringStepOp::Left); return;
            case Function::Right: part_function(StringStepOp::Right); return;
            case Function::Mid: part_function(StringStepOp::Mid); return;
            default: fail();
            }
        }
        default: fail();
        }
    }

    const Interpreter& in_;
    const uint8_t* b_;
    CompiledStringAssignment& out_;
    uint16_t p_ = 0;
    uint8_t c_ = 0;
    uint32_t used_ = 0;
    uint32_t active_ = 0;
    int pending_ = 0;
    int live_ = 0;
    int numbers_ = 0;
    int measures_ = 0;
    bool measured_ = false;
    std::array<bool, max_pending> temporary_{};
};

// A numeric argument run as eval_expression would run it; false where it gives up.
[[gnu::always_inline]] inline bool evaluate(Interpreter& in, const CompiledSteps& steps)
{
    if (run_compiled_shape(in, steps))
        return true;
    try {
        run_compiled_steps(in, steps);
    } catch (const CompiledBailout&) {
        return false;
    }
    return true;
}

// The accumulator made an integer as eval_byte and the functions' own byte rule make it:
// false where that raises (an overflow) or the value is not 0..255.
[[gnu::always_inline]] inline bool accumulator_byte(NumericState& s, uint8_t& out)
{
    if (s.value_type != ValueType::Integer) {
        try {
            to_integer(s);
        } catch (const BasicError&) {
            return false;
        }
    }
    int16_t v = integer_in_accumulator(s).value;
    if (v < 0 || v > 255)
        return false;
    out = static_cast<uint8_t>(v);
    return true;
}

// The descriptor of the element of the string array at `entry` named by the `dims`
// subscripts that are the numeric arguments from `first` on, each evaluated and made a
// subscript as reference_element does it: 0 where that raises.
[[gnu::noinline]] uint16_t element_descriptor(Interpreter& in, const CompiledSteps* arguments,
                                             int dims, uint16_t entry)
{
    NumericState& s = in.numeric;
    std::array<uint16_t, max_dimensions> subscript;
    for (int k = 0; k < dims; ++k) {
        if (!evaluate(in, arguments[k]))
            return 0;
        try {
            to_integer(s);  // eval_nonnegative_integer
        } catch (const BasicError&) {
            return 0;
        }
        int16_t v = integer_in_accumulator(s).value;
        if (v < 0)
            return 0;  // "Illegal function call"
        subscript[k] = static_cast<uint16_t>(v);
        if (in.values.array_base == 1) {
            if (v == 0)
                return 0;  // "Subscript out of range"
            --subscript[k];
        }
    }
    return static_cast<uint16_t>(element_address_in(
        in.data, entry, ValueType::String, dims, [&](int k) { return uint32_t{subscript[k]}; }));
}

// A variable's string as store_string_value takes it: the bytes it copies into string space
// (none for "" or characters in the program text).
uint32_t copied_bytes(const Interpreter& in, uint16_t descriptor)
{
    const DataArea& d = in.data;
    uint8_t length = descriptor_length(in, descriptor);
    uint16_t chars = descriptor_address(in, descriptor);
    if (length == 0 || (chars > d.program_text_start && chars <= d.arrays_end))
        return 0;
    return length;
}


// What the first pass keeps for the second: each string's length while it is pending, for
// each step a code or count, a part's range or the index of a STR$ text (`made`), the
// descriptors of elements, the STR$ texts, and the bytes of string space it will allocate.
// The STR$ texts are apart: their making is given their address, which the rest need not
// share.
struct Pass {
    std::array<uint8_t, max_pending> lengths;
    std::array<PartRange, max_steps> made;
    std::array<uint16_t, max_steps> elements;
    uint32_t allocated = 0;
};
// STR$ texts, made only when a STR$ is met.
union Numbers {
    Numbers() {}
    NumberText text[max_numbers];
};

// A measured string's pass, made when its handler runs.
struct NestedPass {
    Pass pass;
    Numbers numbers;
    bool ran = false;
};

// The assignment whose first pass is running, for the handlers of its measures.
struct ActivePass {
    const CompiledStringAssignment* form;
    NestedPass* nested;
};
thread_local ActivePass* active_pass = nullptr;

// A form's steps and arguments, read from it once: the passes call out to the engine, after
// which the vectors would be read again.
struct FormView {
    explicit FormView(const CompiledStringAssignment& form)
        : steps(form.steps.data()), count(form.steps.size()), arguments(form.arguments.data())
    {
    }
    const StringStep* steps;
    size_t count;
    const CompiledSteps* arguments;
};

// The first pass over the steps of `form` (an element target is looked at before): false
// where the text could raise or collect.
[[gnu::always_inline]] inline bool first_pass(Interpreter& in, const FormView& form, Pass& pass,
                                              Numbers& numbers)
{
    NumericState& s = in.numeric;
    ValueState& values = in.values;
    const StringStep* steps = form.steps;
    const size_t count = form.count;
    const CompiledSteps* arguments = form.arguments;
    std::array<uint8_t, max_pending>& lengths = pass.lengths;
    std::array<PartRange, max_steps>& made = pass.made;
    int top = 0;
    int texts = 0;
    uint32_t allocated = 0;
    for (size_t i = 0; i < count; ++i) {
        const StringStep& step = steps[i];
        switch (step.op) {
        case StringStepOp::Variable: lengths[top++] = descriptor_length(in, step.address); break;
        case StringStepOp::Element:
            pass.elements[i] =
                element_descriptor(in, arguments + step.argument, step.length, step.address);
            if (pass.elements[i] == 0)
                return false;
            lengths[top++] = descriptor_length(in, pass.elements[i]);
            break;
        case StringStepOp::Literal: lengths[top++] = step.length; break;
        case StringStepOp::Concatenate: {
            unsigned total = unsigned{lengths[top - 2]} + lengths[top - 1];
            if (total > 255)
                return false;  // "String too long"
            --top;
            lengths[top - 1] = static_cast<uint8_t>(total);
            allocated += total;
            break;
        }
        case StringStepOp::Chr:
        case StringStepOp::Str:
        case StringStepOp::Space: {
            if (!evaluate(in, arguments[step.argument]))
                return false;
            // call_function, before the function's own part.
            values.function_has_argument = true;
            s.accumulator.overflow_report_mode = 1;
            if (step.op == StringStepOp::Str) {
                NumberText& text = *new (&numbers.text[texts]) NumberText(number_to_text(s));
                uint8_t length = static_cast<uint8_t>(std::min<size_t>(text.view().size(), 255));
                made[i] = {static_cast<uint8_t>(texts), length};
                ++texts;
                lengths[top++] = length;
                allocated += length;
                break;
            }
            uint8_t code = 0;
            if (!accumulator_byte(s, code))
                return false;  // "Overflow" or "Illegal function call"
            made[i] = {0, code};
            uint8_t length = step.op == StringStepOp::Chr ? 1 : code;
            lengths[top++] = length;
            allocated += length;
            break;
        }
        case StringStepOp::Left:
        case StringStepOp::Right:
        case StringStepOp::Mid: {
            uint8_t n = 0;
            if (!evaluate(in, arguments[step.argument]) || !accumulator_byte(s, n))
                return false;
            uint8_t length = lengths[top - 1];
            unsigned m = 255;
            if (step.op == StringStepOp::Mid) {
                if (n == 0)
                    return false;  // "Illegal function call"
                if (step.has_count) {
                    uint8_t given = 0;
                    if (!evaluate(in, arguments[step.argument + 1]) || !accumulator_byte(s, given))
                        return false;
                    m = given;
                }
            }
            StringPart part = step.op == StringStepOp::Left    ? StringPart::Left
                              : step.op == StringStepOp::Right ? StringPart::Right
                                                               : StringPart::Mid;
            made[i] = part_range(part, length, n, m);
            lengths[top - 1] = made[i].count;
            allocated += made[i].count;
            break;
        }
        }
        if (step.ends_first_operand)
            s.accumulator.overflow_report_mode = 0;
    }
    pass.allocated = allocated;
    return true;
}

void make_measured(Interpreter& in, const CompiledStringAssignment& form, const NestedPass& nested);

// The second pass over the steps of `form`, `measuring` the measured strings of their
// arguments made before them: the strings made as the text makes them. Returns the value's
// descriptor.
template <bool measuring>
[[gnu::always_inline]] inline uint16_t second_pass(Interpreter& in,
                                                   const CompiledStringAssignment& form,
                                                   const FormView& view, const Pass& pass,
                                                   const Numbers& numbers, NestedPass* nested)
{
    const StringStep* steps = view.steps;
    const size_t count = view.count;
    const std::array<PartRange, max_steps>& made = pass.made;
    const CompiledStringAssignment* measured = measuring ? form.nested.data() : nullptr;
    if (measuring) {
        for (int k = 0; k < form.target_measures; ++k, ++measured, ++nested)
            make_measured(in, *measured, *nested);
    }
    std::array<uint16_t, max_pending> pending;
    int top = 0;
    for (size_t i = 0; i < count; ++i) {
        const StringStep& step = steps[i];
        if (measuring) {
            for (int k = 0; k < step.measures; ++k, ++measured, ++nested)
                make_measured(in, *measured, *nested);
        }
        switch (step.op) {
        case StringStepOp::Variable: pending[top++] = step.address; break;
        case StringStepOp::Element: pending[top++] = pass.elements[i]; break;
        case StringStepOp::Literal:
            push_string(in, step.length, step.address);
            pending[top++] = string_in_accumulator(in);
            break;
        case StringStepOp::Concatenate:
            --top;
            push_concatenation(in, pending[top - 1], pending[top]);
            pending[top - 1] = string_in_accumulator(in);
            break;
        case StringStepOp::Chr:
            finish_character(in, allocate_result(in, 1), made[i].count);
            pending[top++] = string_in_accumulator(in);
            break;
        case StringStepOp::Str:
            push_new_string(in, numbers.text[made[i].offset].view());
            pending[top++] = string_in_accumulator(in);
            break;
        case StringStepOp::Space:
            push_repeated(in, made[i].count, ' ');
            pending[top++] = string_in_accumulator(in);
            break;
        case StringStepOp::Left:
        case StringStepOp::Right:
        case StringStepOp::Mid:
            push_part(in, pending[top - 1], made[i]);
            pending[top - 1] = string_in_accumulator(in);
            break;
        }
    }
    return pending[0];
}

// Out-of-line copies of the passes for the measured strings and the assignments that measure
// them, so that the commonest assignments keep theirs inline.
[[gnu::noinline]] bool first_pass_apart(Interpreter& in, const CompiledStringAssignment& form,
                                        Pass& pass, Numbers& numbers)
{
    return first_pass(in, FormView(form), pass, numbers);
}

template <bool measuring>
[[gnu::noinline]] uint16_t second_pass_apart(Interpreter& in, const CompiledStringAssignment& form,
                                             const Pass& pass, const Numbers& numbers,
                                             NestedPass* nested)
{
    return second_pass<measuring>(in, form, FormView(form), pass, numbers, nested);
}

// A measured string made and given back as fn_len gives it back, its length in the
// accumulator.
[[gnu::noinline]] void make_measured(Interpreter& in, const CompiledStringAssignment& form,
                                     const NestedPass& nested)
{
    uint16_t value = second_pass_apart<false>(in, form, nested.pass, nested.numbers, nullptr);
    uint8_t length = descriptor_length(in, release_temporary(in, value));
    load_integer(in.numeric, IntegerValue{length});
}

// The handler of the Function step of the measure `k` of the assignment running: the first
// pass of its string, whose length LEN gives (the string is made in the second pass).
template <size_t k>
void measure_length(Interpreter& in)
{
    ActivePass* active = active_pass;
    if (active == nullptr || k >= active->form->nested.size())
        throw CompiledBailout{};
    NestedPass& nested = active->nested[k];
    const CompiledStringAssignment& form = active->form->nested[k];
    nested.ran = false;
    if (!first_pass_apart(in, form, nested.pass, nested.numbers))
        throw CompiledBailout{};
    nested.ran = true;
    load_integer(in.numeric, IntegerValue{nested.pass.lengths[0]});
}

} // namespace

CompiledStringAssignment& string_assignment_slot(Interpreter& in, size_t index)
{
    if (!in.compiled_strings)
        in.compiled_strings =
            std::make_unique<std::unique_ptr<CompiledStringAssignment>[]>(compiled_statement_slots);
    std::unique_ptr<CompiledStringAssignment>& form = in.compiled_strings[index];
    if (!form)
        form = std::make_unique<CompiledStringAssignment>();
    return *form;
}

uint16_t compile_string_assignment(const Interpreter& in, uint16_t position,
                                   CompiledStringAssignment& out)
{
    out.clear();
    try {
        StringCompiler compiler(in, out);
        return compiler.assignment(position);
    } catch (const CompileFailed&) {
        out.clear();
        return 0;
    }
}

namespace {

// The first pass of a form with measured strings, whose handlers find the form and their
// passes while it runs; the bytes the measured strings allocate are counted in.
bool measuring_first_pass(Interpreter& in, const CompiledStringAssignment& form, Pass& pass,
                          Numbers& numbers, NestedPass* nested, uint16_t& target)
{
    ActivePass active{&form, nested};
    struct Activate {
        ActivePass* saved;
        explicit Activate(ActivePass* a) : saved(active_pass) { active_pass = a; }
        ~Activate() { active_pass = saved; }
    } activate(&active);
    if (form.target_dims != 0) {
        target = element_descriptor(in, form.arguments.data(), form.target_dims, form.target);
        if (target == 0)
            return false;
    }
    if (!first_pass_apart(in, form, pass, numbers))
        return false;
    for (size_t k = 0; k < form.nested.size(); ++k) {
        if (!nested[k].ran)
            return false;
        pass.allocated += nested[k].pass.allocated;
    }
    return true;
}

// run_string_assignment, `measuring` for a form with measured strings.
template <bool measuring>
[[gnu::always_inline]] inline bool run_assignment(Interpreter& in,
                                                  const CompiledStringAssignment& form)
{
    DataArea& d = in.data;
    ValueState& values = in.values;
    if (int32_t{d.stack_pointer} - int32_t{d.stack_limit} < int32_t{form.stack_need} ||
        values.eval_depth + form.levels >= max_evaluator_levels ||
        values.temp_stack_top + 3u * form.temporaries > temp_descriptors_end ||
        values.compact_every_allocation)
        return false;

    // The first pass: numbers, lengths and checks.
    FormView view(form);
    Pass pass;
    Numbers numbers;
    std::array<NestedPass, measuring ? max_nested : 0> nested;
    uint16_t target = form.target;
    if constexpr (measuring) {
        if (!measuring_first_pass(in, form, pass, numbers, nested.data(), target))
            return false;
    } else {
        if (form.target_dims != 0) {
            target = element_descriptor(in, view.arguments, form.target_dims, form.target);
            if (target == 0)
                return false;
        }
        if (!first_pass(in, view, pass, numbers))
            return false;
    }
    // The value assigned: a temporary is taken over, a variable's string copied.
    uint16_t source = form.element_source ? pass.elements[view.count - 1] : form.source;
    uint32_t allocated = pass.allocated;
    if (source != 0)
        allocated += copied_bytes(in, source);
    if (int32_t{d.string_free_top} - int32_t{d.arrays_end} < int32_t(allocated))
        return false;  // a collection, perhaps "Out of string space"

    // The second pass: the strings, made as the text makes them.
    uint16_t value = measuring ? second_pass_apart<true>(in, form, pass, numbers, nested.data())
                               : second_pass<false>(in, form, view, pass, numbers, nested.data());
    if (source != 0)
        load_string(in, source);
    store_string_value(in, target, value);
    return true;
}

[[gnu::noinline]] bool run_measuring_assignment(Interpreter& in,
                                                const CompiledStringAssignment& form)
{
    return run_assignment<true>(in, form);
}

} // namespace

bool run_string_assignment(Interpreter& in, const CompiledStringAssignment& form)
{
    if (!form.nested.empty()) [[unlikely]]
        return run_measuring_assignment(in, form);
    return run_assignment<false>(in, form);
}

} // namespace dravelin
