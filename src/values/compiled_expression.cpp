#include "values/compiled_expression.h"
#include "core/compiled_check.h"
#include "values/compiled_words.h"

#include "core/char_classes.h"
#include "core/dispatch_tables.h"
#include "core/errors.h"
#include "core/scanner.h"
#include "core/tokens.h"
#include "numeric/arithmetic.h"
#include "numeric/word_arithmetic.h"
#include "values/arrays.h"
#include "values/expression.h"
#include "values/expression_ops.h"
#include "values/numeric_functions.h"
#include "values/string_functions.h"
#include "values/string_space.h"
#include "values/variables.h"

#include <cstring>

namespace dravelin {
namespace {

// What the text evaluator takes of the processor stack: 4 bytes a level, 10 for a held
// operand, the array name and 2 bytes a subscript, and the room it checks for.
constexpr uint32_t level_bytes = 4;
constexpr uint32_t held_bytes = 10;

// Deeper expressions are left to the text evaluator.
constexpr int max_levels = 64;
constexpr int max_held = 32;

// The pure numeric functions: their handlers take the argument from the accumulator, leave
// the result there and change nothing else.
bool is_pure_numeric_function(uint8_t f)
{
    switch (f) {
    case Function::Sgn:
    case Function::Int:
    case Function::Abs:
    case Function::Sqr:
    case Function::Sin:
    case Function::Log:
    case Function::Exp:
    case Function::Cos:
    case Function::Tan:
    case Function::Atn:
    case Function::Cint:
    case Function::Csng:
    case Function::Cdbl:
    case Function::Fix: return true;
    default: return false;
    }
}

struct CompileFailed {};

// Reads the text the way the scanner does (blanks, tabs and line feeds skipped, embedded
// constants as one item) without touching the interpreter's scanner state.
class Compiler {
public:
    Compiler(const Interpreter& in, CompiledSteps& out) : in_(in), b_(in.data.bytes), out_(out) {}

    uint16_t expression(uint16_t position)
    {
        p_ = position;
        fetch();
        level(0);
        return p_;
    }

    uint16_t assignment(uint16_t position)
    {
        Name name = name_at(position);
        if (name.type == ValueType::String)
            fail();
        Step store{StepOp::Store, 0, name.type, 0, 0, nullptr};
        if (c_ == '(' || c_ == '[') {
            // The element's address is worked out first, as find_variable does, and kept
            // for the store (`arg` 1).
            element(name, StepOp::TargetElement);
            store.arg = 1;
        } else {
            store.address = find_table_variable(in_, name.buffer, name.type);
            if (store.address == 0)
                fail();  // the text evaluator creates it first
        }
        if (c_ != Token::Equal)
            fail();
        next();
        level(0);
        emit(store);
        return p_;
    }

    ResolvedName simple_name(uint16_t position)
    {
        Name name = name_at(position);
        return {find_table_variable(in_, name.buffer, name.type), p_, name.type};
    }

private:
    struct Name {
        NameBuffer buffer;
        ValueType type;
    };

    [[noreturn]] static void fail() { throw CompileFailed{}; }

    // The name whose first letter is the first item at `position`.
    Name name_at(uint16_t position)
    {
        p_ = position;
        fetch();
        if (c_ < 'A' || c_ > 'Z')
            fail();
        return read_name();
    }

    void emit(const Step& step) { out_.steps.push_back(step); }

    void fetch()
    {
        for (;;) {
            uint8_t c = b_[p_];
            if (is_text_blank(c)) {
                p_ = static_cast<uint16_t>(p_ + 1);
                continue;
            }
            c_ = c;
            on_constant_ = is_constant_code(c);
            if (on_constant_)
                decode_constant();
            return;
        }
    }

    void next()
    {
        p_ = on_constant_ ? resume_ : static_cast<uint16_t>(p_ + 1);
        fetch();
    }

    void decode_constant()
    {
        uint8_t c = c_;
        int length = constant_length(c);
        if (p_ > 0xFFFF - length)
            fail();
        constant_ = 0;
        if (c >= ConstantCode::SmallZero && c <= ConstantCode::SmallTen) {
            constant_ = static_cast<uint64_t>(c - ConstantCode::SmallZero);
        } else {
            for (int i = length - 1; i >= 1; --i)
                constant_ = (constant_ << 8) | b_[static_cast<uint16_t>(p_ + i)];
        }
        resume_ = static_cast<uint16_t>(p_ + length);
    }

    void need_room(uint32_t words)
    {
        uint32_t need = used_ + 2 * words + stack_headroom_bytes;
        if (need > 0xFFFF)
            fail();
        if (need > out_.stack_need)
            out_.stack_need = static_cast<uint16_t>(need);
    }

    void push()
    {
        emit({StepOp::Push, 0, ValueType::Integer, 0, 0, nullptr});
        if (++held_ > max_held)
            fail();
        if (held_ > out_.held)
            out_.held = static_cast<uint8_t>(held_);
    }
    void pop(int n = 1) { held_ -= n; }

    // eval_level: an operand, then operators binding tighter than `precedence`.
    void level(uint8_t precedence)
    {
        need_room(1);
        if (++levels_ > max_levels)
            fail();
        if (levels_ > out_.levels)
            out_.levels = static_cast<uint16_t>(levels_);
        used_ += level_bytes;
        operand();
        for (;;) {
            uint8_t c = c_;
            if (c < Token::Greater || c > Token::IntegerDivide)
                break;
            if (c <= Token::Less) {
                if (!relation(precedence))
                    break;
                continue;
            }
            uint8_t p = binary_precedence[c - Token::Plus];
            if (precedence >= p)
                break;
            next();
            binary(c, p);
        }
        used_ -= level_bytes;
        --levels_;
    }

    bool relation(uint8_t precedence)
    {
        uint16_t start = p_;
        uint8_t mask = 0;
        while (c_ >= Token::Greater && c_ <= Token::Less) {
            uint8_t bit = static_cast<uint8_t>(1u << (c_ - Token::Greater));
            if (mask & bit)
                fail();
            mask |= bit;
            next();
        }
        if (precedence >= relational_precedence) {
            p_ = start;
            fetch();
            return false;
        }
        used_ += held_bytes;
        size_t at = out_.steps.size();
        push();
        level(relational_precedence);
        pop();
        used_ -= held_bytes;
        if (!fuse_operand(at, StepOp::RelationOperand, mask))
            emit({StepOp::Relation, mask, ValueType::Integer, 0, 0, nullptr});
        return true;
    }

    void binary(uint8_t op, uint8_t precedence)
    {
        used_ += held_bytes;
        if (op == Token::Power) {
            emit({StepOp::PowerBase, 0, ValueType::Integer, 0, 0, nullptr});
            push();
            level(precedence);
            pop();
            emit({StepOp::Power, 0, ValueType::Integer, 0, 0, nullptr});
        } else if (op >= Token::And) {
            emit({StepOp::ToInteger, 0, ValueType::Integer, 0, 0, nullptr});
            push();
            level(precedence);
            pop();
            emit({StepOp::ToInteger, 0, ValueType::Integer, 0, 0, nullptr});
            emit({StepOp::IntegerOp, op, ValueType::Integer, 0, 0, nullptr});
        } else {
            size_t at = out_.steps.size();
            push();
            level(precedence);
            pop();
            uint8_t arith = static_cast<uint8_t>(op - Token::Plus);
            if (!fuse_operand(at, StepOp::ArithmeticOperand, arith))
                emit({StepOp::Arithmetic, arith, ValueType::Integer, 0, 0, nullptr});
        }
        used_ -= held_bytes;
    }

    // When the right operand compiled (from the Push at `at` on) to a single load, the
    // Push, the load and the operation become one step.
    bool fuse_operand(size_t at, StepOp op, uint8_t arg)
    {
        std::vector<Step>& steps = out_.steps;
        if (steps.size() != at + 2)
            return false;
        Step load = steps[at + 1];
        if (load.op == StepOp::LoadVariable)
            arg |= operand_is_variable;
        else if (load.op != StepOp::Load)
            return false;
        steps.resize(at);
        emit({op, arg, load.type, load.address, load.value, nullptr});
        return true;
    }

    void load_constant(ValueType type, uint64_t accumulator_value)
    {
        emit({StepOp::Load, 0, type, 0, accumulator_value, nullptr});
    }

    void constant_operand()
    {
        uint16_t word = static_cast<uint16_t>(constant_);
        switch (c_) {
        case ConstantCode::LineNumber:
            load_constant(ValueType::Single, uint64_t{single_from_integer(word).bits} << 32);
            break;
        case ConstantCode::LinePointer:
            load_constant(ValueType::Single,
                          uint64_t{single_from_integer(in_.data.word(static_cast<uint16_t>(word + 3))).bits}
                              << 32);
            break;
        case ConstantCode::Single:
            load_constant(ValueType::Single, (constant_ & 0xFFFF'FFFFu) << 32);
            break;
        case ConstantCode::Double: load_constant(ValueType::Double, constant_); break;
        case ConstantCode::ScanOnConstant:
        case ConstantCode::ScanResume: fail();
        default: load_constant(ValueType::Integer, uint64_t{word} << 32); break;
        }
        next();
    }

    Name read_name()
    {
        Name name{};
        NameBuffer& n = name.buffer;
        uint32_t p = p_;
        n.first = c_;
        ++p;
        if (p < 0xFFFF && is_name_char(b_[p])) {
            n.second = b_[p++];
            while (p < 0xFFFF && is_name_char(b_[p])) {
                if (n.extension_length == max_name_extension)
                    fail();
                n.extension[n.extension_length++] = static_cast<uint8_t>(b_[p++] | 0x80);
            }
        }
        switch (b_[p]) {
        case '%': name.type = ValueType::Integer; ++p; break;
        case '$': name.type = ValueType::String; ++p; break;
        case '!': name.type = ValueType::Single; ++p; break;
        case '#': name.type = ValueType::Double; ++p; break;
        default: name.type = in_.values.default_types[(n.first & 0x7F) - 'A'];
        }
        p_ = static_cast<uint16_t>(p);
        fetch();
        return name;
    }

    // A subscript list at ( or [ for the array `name`, which must exist with as many
    // dimensions. Emits the subscripts and `op`; returns the array's entry.
    uint16_t element(const Name& name, StepOp op)
    {
        uint16_t entry = find_array(in_, name.buffer, name.type);
        if (entry == 0)
            fail();  // the text evaluator creates it
        uint32_t name_bytes = 4u + name.buffer.extension_length;
        need_room((name_bytes + 1) / 2);
        used_ += name_bytes;
        int dims = 0;
        size_t first_subscript = out_.steps.size();
        do {
            next();
            level(0);
            emit({StepOp::Subscript, 0, ValueType::Integer, 0, 0, nullptr});
            if (++held_ > max_held)
                fail();
            if (held_ > out_.held)
                out_.held = static_cast<uint8_t>(held_);
            need_room(1);
            used_ += 2;
            ++dims;
        } while (c_ == ',');
        if (c_ != ')' && c_ != ']')
            fail();
        next();
        const DataArea& d = in_.data;
        uint32_t body = entry + 4u + d.bytes[entry + 3u];
        if (body + 2 > 0xFFFF || d.bytes[body + 2] != dims)
            fail();
        used_ -= name_bytes + 2u * static_cast<uint32_t>(dims);
        held_ -= dims;
        // Each subscript a single load followed by its Subscript step: one step for all.
        std::vector<Step>& steps = out_.steps;
        auto simple = [&](size_t at) {
            return steps[at].op == StepOp::Load || steps[at].op == StepOp::LoadVariable;
        };
        if (dims <= 2 && steps.size() == first_subscript + 2u * static_cast<size_t>(dims) &&
            simple(first_subscript) && (dims == 1 || simple(first_subscript + 2))) {
            Step fused{op == StepOp::LoadElement ? StepOp::LoadElementAt : StepOp::TargetElementAt,
                       0, name.type, entry, 0, nullptr};
            fused.index_count = static_cast<uint8_t>(dims);
            const Step& first = steps[first_subscript];
            bool variable = first.op == StepOp::LoadVariable;
            fused.arg = variable ? operand_is_variable : 0;
            fused.value = variable ? first.address : first.value;
            fused.index_type = first.type;
            if (dims == 2) {
                const Step& second = steps[first_subscript + 2];
                bool variable2 = second.op == StepOp::LoadVariable;
                fused.arg = static_cast<uint8_t>(fused.arg | (variable2 ? second_is_variable : 0));
                fused.value2 = variable2 ? second.address : second.value;
                fused.index_type2 = second.type;
            }
            steps.resize(first_subscript);
            emit(fused);
            return entry;
        }
        emit({op, static_cast<uint8_t>(dims), name.type, entry, 0, nullptr});
        return entry;
    }

    void variable_operand()
    {
        Name name = read_name();
        if (name.type == ValueType::String)
            fail();
        if (c_ == '(' || c_ == '[') {
            element(name, StepOp::LoadElement);
            return;
        }
        uint16_t address = find_table_variable(in_, name.buffer, name.type);
        if (address == 0) {
            // A missing variable reads as 0 and is not created: the constant 0 of its type
            // for as long as this generation of the tables lasts.
            load_constant(name.type, 0);
            return;
        }
        emit({StepOp::LoadVariable, 0, name.type, address, 0, nullptr});
    }

    void parenthesized()
    {
        if (c_ != '(')
            fail();
        next();
        level(0);
        if (c_ != ')')
            fail();
        next();
    }

    // LEN(name$) or ASC(name$) of a simple string variable: they read the descriptor and
    // change nothing (a variable's string is no temporary to give back).
    void string_measure(uint8_t f)
    {
        p_ = static_cast<uint16_t>(p_ + 1);
        next();
        if (c_ != '(')
            fail();
        // eval_parenthesized's level for the argument.
        need_room(1);
        if (++levels_ > max_levels)
            fail();
        if (levels_ > out_.levels)
            out_.levels = static_cast<uint16_t>(levels_);
        --levels_;
        next();
        if (c_ < 'A' || c_ > 'Z')
            fail();
        Name name = read_name();
        if (name.type != ValueType::String || c_ != ')')
            fail();
        next();
        uint16_t descriptor = find_table_variable(in_, name.buffer, name.type);
        if (descriptor == 0) {
            if (f == Function::Asc)
                fail();  // ASC of "" is an error
            load_constant(ValueType::Integer, 0);
            return;
        }
        emit({f == Function::Len ? StepOp::StringLength : StepOp::StringFirst, 0,
              ValueType::Integer, descriptor, 0, nullptr});
    }

    struct StringArgument {
        bool literal;
        uint16_t where;   // a variable's descriptor, or a literal's first character
        uint8_t length;   // a literal's length
    };

    // A simple string variable or a literal, as INSTR's argument.
    StringArgument string_argument()
    {
        if (c_ == '"') {
            // make_literal: the characters up to the closing quote or the line's end.
            uint32_t start = static_cast<uint16_t>(p_ + 1);
            uint32_t p = start;
            while (p < 0xFFFF && b_[p] != 0 && b_[p] != '"')
                ++p;
            uint32_t length = p - start;
            if (b_[p] == '"')
                ++p;
            p_ = static_cast<uint16_t>(p);
            fetch();
            return {true, static_cast<uint16_t>(start), static_cast<uint8_t>(length > 255 ? 255 : length)};
        }
        if (c_ < 'A' || c_ > 'Z')
            fail();
        Name name = read_name();
        if (name.type != ValueType::String || c_ == '(' || c_ == '[')
            fail();
        uint16_t descriptor = find_table_variable(in_, name.buffer, name.type);
        return {false, descriptor != 0 ? descriptor : empty_string_descriptor, 0};
    }

    // INSTR(x$, y$) of simple string variables and literals.
    void instr_operand()
    {
        next();
        if (c_ != '(')
            fail();
        need_room(1);  // the level of each argument
        if (++levels_ > max_levels)
            fail();
        if (levels_ > out_.levels)
            out_.levels = static_cast<uint16_t>(levels_);
        --levels_;
        next();
        StringArgument x = string_argument();
        if (c_ != ',')
            fail();
        next();
        StringArgument y = string_argument();
        if (c_ != ')')
            fail();
        next();
        uint64_t value = uint64_t{x.where} | (uint64_t{x.length} << 16) | (uint64_t{y.where} << 32) |
                         (uint64_t{y.length} << 48);
        uint8_t literals = static_cast<uint8_t>((x.literal ? 1 : 0) | (y.literal ? 2 : 0));
        emit({StepOp::Instr, literals, ValueType::Integer, 0, value, nullptr});
    }

    void function_operand()
    {
        uint8_t f = b_[static_cast<uint16_t>(p_ + 1)];
        if (f == Function::Len || f == Function::Asc) {
            string_measure(f);
            return;
        }
        if (!is_pure_numeric_function(f))
            fail();
        p_ = static_cast<uint16_t>(p_ + 1);
        next();
        parenthesized();
        bool make_single = f >= Function::Sqr && f <= Function::Atn;
        emit({StepOp::Function, static_cast<uint8_t>(make_single), ValueType::Integer, 0, 0,
              function_table[f - 0x81].run});
    }

    // eval_operand.
    void operand()
    {
        while (c_ == Token::Plus)
            next();
        uint8_t c = c_;
        if (is_capital(c)) {
            variable_operand();
            return;
        }
        if (on_constant_) {
            constant_operand();
            return;
        }
        switch (c) {
        case Token::Minus:
            next();
            level(negation_precedence);
            emit({StepOp::Negate, 0, ValueType::Integer, 0, 0, nullptr});
            return;
        case Token::Not:
            next();
            level(not_precedence);
            emit({StepOp::Not, 0, ValueType::Integer, 0, 0, nullptr});
            return;
        case Token::Err:
            emit({StepOp::LoadErr, 0, ValueType::Integer, 0, 0, nullptr});
            next();
            return;
        case Token::Erl:
            emit({StepOp::LoadErl, 0, ValueType::Single, 0, 0, nullptr});
            next();
            return;
        case Token::Instr: instr_operand(); return;
        case function_prefix: function_operand(); return;
        case '(': parenthesized(); return;
        default: fail();  // strings, numbers written out, keywords with text of their own
        }
    }

    const Interpreter& in_;
    const uint8_t* b_;
    CompiledSteps& out_;
    uint16_t p_ = 0;
    uint8_t c_ = 0;
    bool on_constant_ = false;
    uint64_t constant_ = 0;
    uint16_t resume_ = 0;
    uint32_t used_ = 0;
    int levels_ = 0;
    int held_ = 0;
};

// The address of the element of the array at `entry` named by the `dims` subscripts at
// `subscripts` (the first one first), checked as reference_element checks it: 0 where
// reference_element would raise an error.
uint32_t checked_element_address(const DataArea& d, uint16_t entry, int dims,
                                 const Held* subscripts, ValueType type)
{
    uint32_t body = entry + 4u + d.bytes[entry + 3u];
    uint32_t dimensions = body + 2;
    uint32_t next = dimensions + d.word(static_cast<uint16_t>(body));
    if (dimensions + 1 + 2u * static_cast<uint32_t>(dims) > 0xFFFF || d.bytes[dimensions] != dims)
        return 0;
    uint32_t offset = 0;
    for (int j = 0; j < dims; ++j) {
        uint32_t size = d.word(static_cast<uint16_t>(dimensions + 1 + 2 * j));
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
uint16_t array_subscript(const Interpreter& in, int16_t value)
{
    if (value < 0)
        throw CompiledBailout{};
    uint16_t subscript = static_cast<uint16_t>(value);
    if (in.values.array_base == 1) {
        if (subscript == 0)
            throw CompiledBailout{};
        --subscript;
    }
    return subscript;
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

// The steps keep the accumulator's word and type in locals and hand them to the engine's
// NumericState only around the operations done there; the common integer and single cases
// of + - and the relations are done here, with the engine's own rules (exact_single_sum,
// single_compare), so the result is always the engine's.
void run_steps(Interpreter& in, const CompiledSteps& compiled)
{
    NumericState& s = in.numeric;
    DataArea& d = in.data;
    Held held[max_held + 1];
    int top = 0;
    uint16_t target = 0;
    uint64_t acc = s.accumulator.value;
    ValueType type = s.value_type;
    auto to_engine = [&] {
        s.accumulator.value = acc;
        s.value_type = type;
    };
    auto from_engine = [&] {
        acc = s.accumulator.value;
        type = s.value_type;
    };
    auto relation_result = [&](int outcome, uint8_t mask) {
        uint8_t bit = outcome < 0 ? 4 : outcome == 0 ? 2 : 1;
        acc = (mask & bit) ? uint64_t{0xFFFF} << 32 : 0;
        type = ValueType::Integer;
    };
    for (const Step& step : compiled.steps) {
        switch (step.op) {
        case StepOp::Load:
            acc = step.value;
            type = step.type;
            break;
        case StepOp::LoadVariable:
            acc = value_at(d, step.address, step.type);
            type = step.type;
            break;
        case StepOp::LoadElement:
            top -= step.arg;
            acc = value_at(d, element_address(d, step.address, step.arg, &held[top], step.type),
                           step.type);
            type = step.type;
            break;
        case StepOp::TargetElement:
            top -= step.arg;
            target = element_address(d, step.address, step.arg, &held[top], step.type);
            break;
        case StepOp::LoadElementAt:
        case StepOp::TargetElementAt: {
            // Each subscript as the operand's load and Subscript would make it.
            auto subscript = [&](bool variable, uint64_t bits, ValueType index_type) {
                uint64_t index = variable ? value_at(d, static_cast<uint16_t>(bits), index_type) : bits;
                int16_t v = 0;
                if (index_type == ValueType::Integer) {
                    v = held_integer(index).value;
                } else if (index_type != ValueType::Single ||
                           !whole_single_to_integer(static_cast<uint32_t>(index >> 32), v)) {
                    s.accumulator.value = index;
                    s.value_type = index_type;
                    to_integer(s);
                    v = integer_in_accumulator(s).value;
                }
                return Held{array_subscript(in, v), ValueType::Integer};
            };
            Held h[2];
            h[0] = subscript((step.arg & operand_is_variable) != 0, step.value, step.index_type);
            if (step.index_count == 2)
                h[1] = subscript((step.arg & second_is_variable) != 0, step.value2, step.index_type2);
            uint16_t address = element_address(d, step.address, step.index_count, h, step.type);
            if (step.op == StepOp::TargetElementAt) {
                target = address;
            } else {
                acc = value_at(d, address, step.type);
                type = step.type;
            }
            break;
        }
        case StepOp::StringLength:
        case StepOp::StringFirst: {
            uint8_t length = d.bytes[step.address];
            uint8_t value = length;
            if (step.op == StepOp::StringFirst) {
                if (length == 0)
                    throw CompiledBailout{};  // "Illegal function call" from fn_asc
                uint16_t chars = d.word(static_cast<uint16_t>(step.address + 1));
                value = d.bytes[chars];
            }
            in.values.function_has_argument = true;
            acc = uint64_t{value} << 32;
            type = ValueType::Integer;
            break;
        }
        case StepOp::Instr: {
            // fn_instr: a literal becomes a temporary (the result descriptor and a slot of
            // the temporaries are written) and is given back before the search.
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
            acc = uint64_t{static_cast<uint16_t>(find_substring(in, 1, x, y))} << 32;
            type = ValueType::Integer;
            break;
        }
        case StepOp::LoadErr:
            acc = uint64_t{static_cast<uint16_t>(in.error_code)} << 32;
            type = ValueType::Integer;
            break;
        case StepOp::LoadErl:
            acc = uint64_t{single_from_integer(in.error_line).bits} << 32;
            type = ValueType::Single;
            break;
        case StepOp::Push: held[top++] = {acc, type}; break;
        case StepOp::Arithmetic: {
            const Held& left = held[--top];
            uint32_t l = 0;
            uint32_t r = 0;
            uint32_t result = 0;
            if (single_operands(left.value, left.type, acc, type, l, r) &&
                single_word_operation(s, static_cast<Arith>(step.arg), l, r, result)) {
                acc = uint64_t{result} << 32;
                type = ValueType::Single;
                break;
            }
            to_engine();
            arithmetic(s, static_cast<Arith>(step.arg), left);
            from_engine();
            break;
        }
        case StepOp::Relation: {
            const Held& left = held[--top];
            uint32_t l = 0;
            uint32_t r = 0;
            if (left.type == ValueType::Integer && type == ValueType::Integer) {
                relation_result(integer_compare(held_integer(left.value), held_integer(acc)), step.arg);
                break;
            }
            if (single_operands(left.value, left.type, acc, type, l, r)) {
                relation_result(single_order(l, r), step.arg);
                break;
            }
            to_engine();
            relation_result(compare_numbers(s, left), step.arg);
            break;
        }
        case StepOp::ArithmeticOperand: {
            Held left{acc, type};
            acc = step.arg & operand_is_variable ? value_at(d, step.address, step.type) : step.value;
            type = step.type;
            Arith op = static_cast<Arith>(step.arg & 0x0F);
            if (op <= Arith::Subtract && left.type == type) {
                if (type == ValueType::Integer) {
                    // integer_add / integer_subtract inside the integer range.
                    int32_t l = held_integer(left.value).value;
                    int32_t r = held_integer(acc).value;
                    int32_t v = op == Arith::Add ? l + r : l - r;
                    if (v >= -32768 && v <= 32767 && (op == Arith::Add || r != -32768)) {
                        acc = uint64_t{static_cast<uint16_t>(v)} << 32;
                        break;
                    }
                }
            }
            uint32_t l = 0;
            uint32_t r = 0;
            uint32_t result = 0;
            if (single_operands(left.value, left.type, acc, type, l, r) &&
                single_word_operation(s, op, l, r, result)) {
                acc = uint64_t{result} << 32;
                type = ValueType::Single;
                break;
            }
            to_engine();
            arithmetic(s, op, left);
            from_engine();
            break;
        }
        case StepOp::RelationOperand: {
            Held left{acc, type};
            acc = step.arg & operand_is_variable ? value_at(d, step.address, step.type) : step.value;
            type = step.type;
            uint8_t mask = step.arg & 0x0F;
            if (left.type == type && type == ValueType::Integer) {
                relation_result(integer_compare(held_integer(left.value), held_integer(acc)), mask);
                break;
            }
            uint32_t l = 0;
            uint32_t r = 0;
            if (single_operands(left.value, left.type, acc, type, l, r)) {
                relation_result(single_order(l, r), mask);
                break;
            }
            to_engine();
            relation_result(compare_numbers(s, left), mask);
            break;
        }
        case StepOp::PowerBase:
            if (!in.options.double_math_enabled) {
                to_engine();
                to_single(s);
                from_engine();
            }
            break;
        case StepOp::Power: {
            to_engine();
            const Held& base = held[--top];
            apply_power(in, base.value, base.type);
            from_engine();
            break;
        }
        case StepOp::ToInteger:
            if (type != ValueType::Integer) {
                to_engine();
                to_integer(s);
                from_engine();
            }
            break;
        case StepOp::IntegerOp: {
            to_engine();
            int16_t left = held_integer(held[--top].value).value;
            integer_operation(s, step.arg, left, integer_in_accumulator(s).value);
            from_engine();
            break;
        }
        case StepOp::Negate:
            to_engine();
            negate_value(s);
            from_engine();
            break;
        case StepOp::Not:
            to_engine();
            to_integer(s);
            acc = uint64_t{static_cast<uint16_t>(~integer_in_accumulator(s).value)} << 32;
            type = ValueType::Integer;
            break;
        case StepOp::Subscript: {
            int16_t whole = 0;
            if (type == ValueType::Single && whole_single_to_integer(static_cast<uint32_t>(acc >> 32), whole)) {
                acc = uint64_t{static_cast<uint16_t>(whole)} << 32;
                type = ValueType::Integer;
            }
            if (type != ValueType::Integer) {
                to_engine();
                to_integer(s);
                from_engine();
            }
            held[top++] = {array_subscript(in, held_integer(acc).value), ValueType::Integer};
            break;
        }
        case StepOp::Function:
            to_engine();
            if (step.arg != 0 &&
                !(in.options.double_math_enabled && s.value_type == ValueType::Double))
                to_single(s);
            in.values.function_has_argument = true;
            s.accumulator.overflow_report_mode = 1;
            step.handler(in);
            from_engine();
            break;
        case StepOp::Convert:
            if (type != step.type) {
                to_engine();
                convert_for_assignment(in, step.type);
                from_engine();
            }
            break;
        case StepOp::Store: {
            // assign_to_variable for a numeric target: convert, then the value's bytes.
            if (type != step.type) {
                to_engine();
                convert_for_assignment(in, step.type);
                from_engine();
            }
            uint8_t* p = &d.bytes[step.arg != 0 ? target : step.address];
            uint32_t high = static_cast<uint32_t>(acc >> 32);
            switch (step.type) {
            case ValueType::Integer: std::memcpy(p, &high, 2); break;
            case ValueType::Single: std::memcpy(p, &high, 4); break;
            default: std::memcpy(p, &acc, 8); break;
            }
            break;
        }
        }
    }
    to_engine();
    s.accumulator.overflow_report_mode = 0;
}

// The element named by a LoadElementAt or TargetElementAt step of one subscript, found as
// the step loop finds it: its address, or 0 where the step loop must find it (a subscript
// that is not a whole number, is negative or out of range).
uint32_t simple_element_address(const Interpreter& in, const Step& step)
{
    const DataArea& d = in.data;
    uint64_t index = (step.arg & operand_is_variable) != 0
                         ? value_at(d, static_cast<uint16_t>(step.value), step.index_type)
                         : step.value;
    int16_t v = 0;
    if (step.index_type == ValueType::Integer)
        v = held_integer(index).value;
    else if (step.index_type != ValueType::Single ||
             !whole_single_to_integer(static_cast<uint32_t>(index >> 32), v))
        return 0;
    if (v < 0)
        return 0;
    uint16_t subscript = static_cast<uint16_t>(v);
    if (in.values.array_base == 1) {
        if (subscript == 0)
            return 0;
        --subscript;
    }
    Held h{subscript, ValueType::Integer};
    return checked_element_address(d, step.address, 1, &h, step.type);
}

// Steps of the shapes ElementStore and ElementCompare, done without the step loop: false,
// with nothing changed, where the step loop must do them (a subscript that is not a whole
// number, one out of range, operand types of the uncommon cases).
[[gnu::noinline]] bool run_element_shape(Interpreter& in, const CompiledSteps& compiled)
{
    const Step* steps = compiled.steps.data();
    DataArea& d = in.data;
    NumericState& s = in.numeric;
    uint32_t address = simple_element_address(in, steps[0]);
    if (address == 0)
        return false;
    const Step& second = steps[1];
    if (compiled.shape == CompiledSteps::Shape::ElementStore) {
        // assign_to_variable's conversion: an integer made single is exact.
        uint64_t value = second.op == StepOp::Load ? second.value
                                                   : value_at(d, second.address, second.type);
        ValueType type = steps[0].type;
        if (second.type != type) {
            if (second.type != ValueType::Integer || type != ValueType::Single)
                return false;
            value = uint64_t{single_from_integer(held_integer(value).value).bits} << 32;
        }
        uint8_t* p = &d.bytes[address];
        uint32_t high = static_cast<uint32_t>(value >> 32);
        switch (type) {
        case ValueType::Integer: std::memcpy(p, &high, 2); break;
        case ValueType::Single: std::memcpy(p, &high, 4); break;
        default: std::memcpy(p, &value, 8); break;
        }
        s.accumulator.value = value;
        s.value_type = type;
        s.accumulator.overflow_report_mode = 0;
        return true;
    }
    uint64_t left = value_at(d, static_cast<uint16_t>(address), steps[0].type);
    ValueType type = steps[0].type;
    uint64_t right = second.arg & operand_is_variable ? value_at(d, second.address, second.type)
                                                       : second.value;
    int outcome = 0;
    uint32_t ls = 0;
    uint32_t rs = 0;
    if (type == ValueType::Integer && second.type == ValueType::Integer)
        outcome = integer_compare(held_integer(left), held_integer(right));
    else if (single_operands(left, type, right, second.type, ls, rs))
        outcome = single_order(ls, rs);
    else
        return false;
    uint8_t bit = outcome < 0 ? 4 : outcome == 0 ? 2 : 1;
    s.accumulator.value = (second.arg & bit) ? uint64_t{0xFFFF} << 32 : 0;
    s.value_type = ValueType::Integer;
    s.accumulator.overflow_report_mode = 0;
    return true;
}

} // namespace

void classify_steps(CompiledSteps& compiled)
{
    using Shape = CompiledSteps::Shape;
    const std::vector<Step>& steps = compiled.steps;
    compiled.shape = Shape::General;
    auto simple_load = [](const Step& step) {
        return step.op == StepOp::Load || step.op == StepOp::LoadVariable;
    };
    auto plain_store = [](const Step& step) { return step.op == StepOp::Store && step.arg == 0; };
    auto simple_element = [](const Step& step, StepOp op) {
        return step.op == op && step.index_count == 1;
    };
    if (steps.size() == 3 && simple_element(steps[0], StepOp::TargetElementAt) &&
        simple_load(steps[1]) && steps[2].op == StepOp::Store && steps[2].arg != 0) {
        compiled.shape = Shape::ElementStore;
        return;
    }
    if (steps.size() == 2 && simple_element(steps[0], StepOp::LoadElementAt) &&
        steps[1].op == StepOp::RelationOperand) {
        compiled.shape = Shape::ElementCompare;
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
}

uint16_t compile_expression(const Interpreter& in, uint16_t position, CompiledSteps& out)
{
    try {
        Compiler compiler(in, out);
        return compiler.expression(position);
    } catch (const CompileFailed&) {
        return 0;
    }
}

uint16_t compile_assignment(const Interpreter& in, uint16_t position, CompiledSteps& out)
{
    try {
        Compiler compiler(in, out);
        return compiler.assignment(position);
    } catch (const CompileFailed&) {
        return 0;
    }
}

ResolvedName resolve_simple_name(const Interpreter& in, uint16_t position)
{
    CompiledSteps unused;
    try {
        Compiler compiler(in, unused);
        return compiler.simple_name(position);
    } catch (const CompileFailed&) {
        return {};
    }
}

void run_compiled_steps(Interpreter& in, const CompiledSteps& compiled)
{
    int32_t room = int32_t{in.data.stack_pointer} - int32_t{in.data.stack_limit};
    if (room < int32_t{compiled.stack_need} ||
        in.values.eval_depth + compiled.levels >= max_evaluator_levels)
        throw CompiledBailout{};
    if (compiled.shape < CompiledSteps::Shape::General) {
        if (run_shape(in, compiled))
            return;
    } else if (compiled.shape > CompiledSteps::Shape::General && run_element_shape(in, compiled)) {
        return;
    }
    ReporterSwap swap(in.numeric);
    try {
        run_steps(in, compiled);
    } catch (const BasicError&) {
        throw CompiledBailout{};
    }
}

namespace {

// The normal path (run_compiled_expression) runs this inline; the checker reaches it through
// run_unchecked_compiled_expression.
[[gnu::always_inline]] inline bool compiled_expression_ran(Interpreter& in)
{
    uint16_t position = in.text_pointer;
    CompiledExpressionSlot* slots = in.compiled_expressions.get();
    if (slots == nullptr) {
        if (!in.caches.enabled)
            return false;
        in.compiled_expressions =
            std::make_unique<CompiledExpressionSlot[]>(compiled_expression_slots);
        slots = in.compiled_expressions.get();
    }
    if (in.user_functions.function_depth != 0)
        return false;
    CompiledExpressionSlot& slot = slots[position & (compiled_expression_slots - 1)];
    if (slot.position != position || slot.generation != in.caches.generation || slot.state == 0) {
        // Only expressions of the program: a direct-mode line is gone after it ran.
        const DataArea& d = in.data;
        if (!in.caches.enabled || position <= d.program_text_start || position >= d.variables_start)
            return false;
        slot.position = position;
        slot.generation = in.caches.generation;
        CompiledSteps& steps = slot.steps;
        steps.clear();
        slot.end = compile_expression(in, position, steps);
        classify_steps(steps);
        slot.state = slot.end != 0 ? 1 : 2;
    }
    if (slot.state != 1)
        return false;
    if (!run_compiled_shape(in, slot.steps)) {
        try {
            run_compiled_steps(in, slot.steps);
        } catch (const CompiledBailout&) {
            return false;
        }
    }
    in.text_pointer = slot.end;
    current_char(in);
    return true;
}

} // namespace

bool run_compiled_expression(Interpreter& in, void (*evaluate_text)(Interpreter&))
{
    if (in.options.check_compiled) [[unlikely]]
        return check_compiled_expression(in, evaluate_text);
    return compiled_expression_ran(in);
}

bool run_unchecked_compiled_expression(Interpreter& in)
{
    return compiled_expression_ran(in);
}

} // namespace dravelin
