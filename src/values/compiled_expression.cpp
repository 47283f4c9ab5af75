#include "values/compiled_expression.h"
#include "core/compiled_check.h"
#include "values/compiled_math.h"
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

#include <algorithm>
#include <cstring>

namespace dravelin {
namespace {

// What the text evaluator takes of the processor stack: 4 bytes a level, 10 for a held
// operand, the array name and 2 bytes a subscript, and the room it checks for.
constexpr uint32_t level_bytes = 4;
constexpr uint32_t held_bytes = 10;

// Deeper expressions are left to the text evaluator.
constexpr int max_levels = 64;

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
    Compiler(const Interpreter& in, CompiledSteps& out, StringMeasures* measures = nullptr)
        : in_(in), b_(in.data.bytes), out_(out), measures_(measures)
    {
    }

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
            element_target_ = true;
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
        if (++held_ > max_compiled_held)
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
        uint8_t outer = precedence_;
        precedence_ = precedence;
        operand();
        precedence_ = outer;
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

    // The relational operators at the current token, read past: their mask (bit k for the
    // k-th of > = <). A repeated one gives the statement up to the text, which reports it.
    uint8_t relation_mask()
    {
        uint8_t mask = 0;
        while (c_ >= Token::Greater && c_ <= Token::Less) {
            uint8_t bit = static_cast<uint8_t>(1u << (c_ - Token::Greater));
            if (mask & bit)
                fail();
            mask |= bit;
            next();
        }
        return mask;
    }

    bool relation(uint8_t precedence)
    {
        uint16_t start = p_;
        uint8_t mask = relation_mask();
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
        uint16_t after = read_program_name(in_, p_, name.buffer, name.type);
        if (after == 0)
            fail();
        p_ = after;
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
            if (++held_ > max_compiled_held)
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
        if (string_operand_ahead()) {
            string_relation(string_argument());
            return;
        }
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

    // LEN(name$) or ASC(name$) of a simple string variable or an element of a string array:
    // they read the descriptor and change nothing (a variable's string is no temporary to
    // give back).
    void string_measure(uint8_t f)
    {
        p_ = static_cast<uint16_t>(p_ + 1);
        next();
        if (c_ != '(')
            fail();
        if (measures_ == nullptr || f != Function::Len) {
            measure_in_place(f);
            return;
        }
        uint16_t start = p_;
        size_t steps = out_.steps.size();
        uint32_t used = used_;
        int levels = levels_;
        int held = held_;
        // Tried in place first, measuring nothing by the maker meanwhile, so that a failed
        // try leaves it nothing half made.
        StringMeasures* measures = measures_;
        measures_ = nullptr;
        try {
            measure_in_place(f);
            measures_ = measures;
            return;
        } catch (const CompileFailed&) {
        }
        measures_ = measures;
        // A string that makes temporaries, measured by its maker.
        out_.steps.resize(steps);
        used_ = used;
        levels_ = levels;
        held_ = held;
        StringMeasure m = measures_->compile_length(start, used_, static_cast<uint32_t>(levels_));
        if (m.end == 0 || m.stack_need > 0xFFFF || m.levels > max_levels)
            fail();
        out_.stack_need = static_cast<uint16_t>(std::max<uint32_t>(out_.stack_need, m.stack_need));
        out_.levels = static_cast<uint16_t>(std::max<uint32_t>(out_.levels, m.levels));
        p_ = m.end;
        fetch();
        Step call{StepOp::Function, 0, ValueType::Integer, 0, 0, m.handler};
        call.index_count = f;
        emit(call);
    }

    // LEN or ASC of a variable or element, from the "(".
    void measure_in_place(uint8_t f)
    {
        // eval_parenthesized's level for the argument.
        need_room(1);
        if (++levels_ > max_levels)
            fail();
        if (levels_ > out_.levels)
            out_.levels = static_cast<uint16_t>(levels_);
        next();
        if (c_ < 'A' || c_ > 'Z')
            fail();
        Name name = read_name();
        if (name.type != ValueType::String)
            fail();
        StepOp op = f == Function::Len ? StepOp::StringLength : StepOp::StringFirst;
        if (c_ == '(' || c_ == '[') {
            // The element named as a target, then measured; its subscripts are read inside
            // the argument's level. An element assignment keeps its own target meanwhile:
            // that is left to the text.
            if (element_target_)
                fail();
            used_ += level_bytes;
            element(name, StepOp::TargetElement);
            used_ -= level_bytes;
            --levels_;
            if (c_ != ')')
                fail();
            next();
            emit({op, 0, ValueType::Integer, 0, 0, nullptr});
            return;
        }
        --levels_;
        if (c_ != ')')
            fail();
        next();
        uint16_t descriptor = find_table_variable(in_, name.buffer, name.type);
        if (descriptor == 0) {
            if (f == Function::Asc)
                fail();  // ASC of "" is an error
            load_constant(ValueType::Integer, 0);
            return;
        }
        emit({op, 0, ValueType::Integer, descriptor, 0, nullptr});
    }

    // Whether the name at the current item is a simple string variable's.
    bool string_operand_ahead() const
    {
        NameBuffer name;
        ValueType type;
        uint16_t after = read_program_name(in_, p_, name, type);
        if (after == 0 || type != ValueType::String)
            return false;
        while (is_text_blank(b_[after]))
            after = static_cast<uint16_t>(after + 1);
        return b_[after] != '(' && b_[after] != '[';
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
            ProgramLiteral literal = read_program_literal(in_, p_);
            p_ = literal.after;
            fetch();
            return {true, literal.start, literal.length};
        }
        if (c_ < 'A' || c_ > 'Z')
            fail();
        Name name = read_name();
        if (name.type != ValueType::String || c_ == '(' || c_ == '[')
            fail();
        uint16_t descriptor = find_table_variable(in_, name.buffer, name.type);
        return {false, descriptor != 0 ? descriptor : empty_string_descriptor, 0};
    }

    // A relation of two strings, each a simple string variable or a literal, whose left
    // operand is the first of a level that takes relations: apply_relation on strings.
    void string_relation(StringArgument x)
    {
        if (precedence_ >= relational_precedence)
            fail();  // the string is that level's value, and an operator's mismatch
        uint8_t mask = relation_mask();
        if (mask == 0)
            fail();
        // The right operand's level, while the left is held.
        used_ += held_bytes;
        need_room(1);
        if (++levels_ > max_levels)
            fail();
        if (levels_ > out_.levels)
            out_.levels = static_cast<uint16_t>(levels_);
        StringArgument y = string_argument();
        --levels_;
        used_ -= held_bytes;
        // That level ends at anything but a concatenation or an arithmetic operator (a
        // mismatch); relations and the logical operators are the outer level's.
        if (c_ >= Token::Plus && c_ <= Token::IntegerDivide &&
            binary_precedence[c_ - Token::Plus] > relational_precedence)
            fail();
        uint64_t value = uint64_t{x.where} | (uint64_t{x.length} << 16) | (uint64_t{y.where} << 32) |
                         (uint64_t{y.length} << 48);
        uint8_t arg = static_cast<uint8_t>(mask | (x.literal ? 0x10 : 0) | (y.literal ? 0x20 : 0));
        emit({StepOp::StringCompare, arg, ValueType::Integer, 0, value, nullptr});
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
        Step call{StepOp::Function, static_cast<uint8_t>(make_single), ValueType::Integer, 0, 0,
                  function_table[f - 0x81].run};
        call.index_count = f;
        call.value = memoised_function(f);
        emit(call);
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
        case '"': string_relation(string_argument()); return;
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
    bool element_target_ = false;  // an assignment's target is an element
    uint8_t precedence_ = 0;       // of the level whose operand is being read
    StringMeasures* measures_;
};

} // namespace

uint16_t compile_expression(const Interpreter& in, uint16_t position, CompiledSteps& out,
                            StringMeasures* measures)
{
    try {
        Compiler compiler(in, out, measures);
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
    if (!run_compiled_shape(in, slot.steps) && !compiled_steps_ran(in, slot.steps))
        return false;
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

uint16_t read_program_name(const Interpreter& in, uint16_t position, NameBuffer& name,
                           ValueType& type)
{
    const uint8_t* b = in.data.bytes;
    uint32_t p = position;
    name.first = b[p];
    ++p;
    if (p < 0xFFFF && is_name_char(b[p])) {
        name.second = b[p++];
        while (p < 0xFFFF && is_name_char(b[p])) {
            if (name.extension_length == max_name_extension)
                return 0;
            name.extension[name.extension_length++] = static_cast<uint8_t>(b[p++] | 0x80);
        }
    }
    switch (b[p]) {
    case '%': type = ValueType::Integer; ++p; break;
    case '$': type = ValueType::String; ++p; break;
    case '!': type = ValueType::Single; ++p; break;
    case '#': type = ValueType::Double; ++p; break;
    default: type = in.values.default_types[(name.first & 0x7F) - 'A'];
    }
    return static_cast<uint16_t>(p);
}

ProgramLiteral read_program_literal(const Interpreter& in, uint16_t position)
{
    const uint8_t* b = in.data.bytes;
    uint32_t start = static_cast<uint16_t>(position + 1);
    uint32_t p = start;
    while (p < 0xFFFF && b[p] != 0 && b[p] != '"')
        ++p;
    uint32_t length = p - start;
    if (b[p] == '"')
        ++p;
    return {static_cast<uint16_t>(start), static_cast<uint8_t>(length > 255 ? 255 : length),
            static_cast<uint16_t>(p)};
}

} // namespace dravelin
