#include "values/expression.h"

#include "console/console_devices.h"
#include "core/char_classes.h"
#include "core/program_store.h"
#include "graphics/screen_statements.h"
#include "core/dispatch_tables.h"
#include "core/data_input.h"
#include "core/errors.h"
#include "core/scanner.h"
#include "core/tokens.h"
#include "events/clock.h"
#include "io/dos_commands.h"
#include "numeric/arithmetic.h"
#include "numeric/number_text.h"
#include "values/arrays.h"
#include "values/compiled_expression.h"
#include "values/expression_ops.h"
#include "values/memory_access.h"
#include "values/numeric_functions.h"
#include "values/string_functions.h"
#include "values/string_space.h"
#include "values/user_functions.h"
#include "values/variables.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace dravelin {
namespace {


// Processor-stack bytes an evaluation level occupies: its return address and level word,
// and while a binary operator waits for its right operand, the held value with its type.
constexpr uint16_t level_frame_bytes = 4;
constexpr uint16_t held_operand_bytes = 10;


// Takes `bytes` of the processor stack for the lifetime of the object and gives them back
// on every exit, normal or by an error.
class StackFrame {
public:
    StackFrame(Interpreter& in, uint16_t bytes) : in_(in), saved_(in.data.stack_pointer)
    {
        in.data.stack_pointer = static_cast<uint16_t>(saved_ - bytes);
    }
    ~StackFrame() { in_.data.stack_pointer = saved_; }
    StackFrame(const StackFrame&) = delete;
    StackFrame& operator=(const StackFrame&) = delete;

private:
    Interpreter& in_;
    uint16_t saved_;
};

// Refuses a level: "Out of memory", through ensure_stack_room when the processor stack is
// short (which cuts the stack back and relinks), else for the host depth bound.
[[gnu::noinline, noreturn]] void refuse_level(Interpreter& in)
{
    ensure_stack_room(in, 1);
    raise_error(in, ErrorCode::OutOfMemory);
}

// One evaluator level's hold on the machine, taken on entry to the level: the room check of
// ensure_stack_room(1), then the host depth bound, then level_frame_bytes of the processor
// stack and one level of depth, both given back on every exit, normal or by an error. One
// comparison of each on the common path.
class LevelFrame {
public:
    explicit LevelFrame(Interpreter& in) : in_(in), saved_(in.data.stack_pointer)
    {
        if (int32_t{saved_} - int32_t{in.data.stack_limit} < 2 + stack_headroom_bytes ||
            in.values.eval_depth >= max_evaluator_levels)
            refuse_level(in);
        ++in.values.eval_depth;
        in.data.stack_pointer = static_cast<uint16_t>(saved_ - level_frame_bytes);
    }
    ~LevelFrame()
    {
        in_.data.stack_pointer = saved_;
        --in_.values.eval_depth;
    }
    LevelFrame(const LevelFrame&) = delete;
    LevelFrame& operator=(const LevelFrame&) = delete;

private:
    Interpreter& in_;
    uint16_t saved_;
};

} // namespace

int compare_strings(const Interpreter& in, uint16_t left, uint16_t right)
{
    uint8_t ll = descriptor_length(in, left);
    uint8_t rl = descriptor_length(in, right);
    const uint8_t* lp = &in.data.bytes[descriptor_address(in, left)];
    const uint8_t* rp = &in.data.bytes[descriptor_address(in, right)];
    size_t n = std::min(ll, rl);
    // Characters never run past the end of the data area: descriptors are made from text,
    // string space and buffers inside it, and a damaged one is clipped here.
    n = std::min<size_t>(n, 65536 - descriptor_address(in, left));
    n = std::min<size_t>(n, 65536 - descriptor_address(in, right));
    int c = n == 0 ? 0 : std::memcmp(lp, rp, n);
    if (c != 0)
        return c < 0 ? -1 : 1;
    return ll < rl ? -1 : ll > rl ? 1 : 0;
}

namespace {

void eval_level(Interpreter& in, uint8_t level);

// The binary operators other than the relations and concatenation. Entry: the text pointer
// past the operator, the left value in the accumulator.
void apply_binary(Interpreter& in, uint8_t op, uint8_t precedence)
{
    NumericState& s = in.numeric;
    StackFrame hold(in, held_operand_bytes);
    if (op == Token::Power) {
        // The base is made single before the exponent is read, unless double math
        // functions may need it as it is.
        if (!in.options.double_math_enabled || s.value_type == ValueType::String)
            to_single(s);
        uint64_t base = s.accumulator.value;
        ValueType base_type = s.value_type;
        eval_level(in, precedence);
        apply_power(in, base, base_type);
        return;
    }
    if (op >= Token::And) {
        to_integer(s);
        int16_t l = integer_in_accumulator(s).value;
        eval_level(in, precedence);
        to_integer(s);
        integer_operation(s, op, l, integer_in_accumulator(s).value);
        return;
    }
    if (s.value_type == ValueType::String)
        raise_error(in, ErrorCode::TypeMismatch);
    Held left{s.accumulator.value, s.value_type};
    eval_level(in, precedence);
    if (s.value_type == ValueType::String)
        raise_error(in, ErrorCode::TypeMismatch);
    arithmetic(s, static_cast<Arith>(op - Token::Plus), left);
}

// A run of relational tokens at the text pointer. Returns false (text pointer unchanged)
// when the current level binds at least as tightly as a relation; otherwise compares the
// accumulator with the right operand and leaves -1 or 0.
bool apply_relation(Interpreter& in, uint8_t level)
{
    uint16_t start = in.text_pointer;
    uint8_t mask = 0;
    uint8_t c = current_char(in);
    while (c >= Token::Greater && c <= Token::Less) {
        uint8_t bit = static_cast<uint8_t>(1u << (c - Token::Greater));
        if (mask & bit)
            raise_error(in, ErrorCode::SyntaxError);
        mask |= bit;
        c = next_char(in);
    }
    if (level >= relational_precedence) {
        in.text_pointer = start;
        current_char(in);
        return false;
    }
    NumericState& s = in.numeric;
    StackFrame hold(in, held_operand_bytes);
    int outcome;
    if (s.value_type == ValueType::String) {
        uint16_t left = string_in_accumulator(in);
        eval_level(in, relational_precedence);
        require_string(in);
        uint16_t right = string_in_accumulator(in);
        outcome = compare_strings(in, left, right);
        release_temporary(in, right);
        release_temporary(in, left);
    } else {
        Held left{s.accumulator.value, s.value_type};
        eval_level(in, relational_precedence);
        if (s.value_type == ValueType::String)
            raise_error(in, ErrorCode::TypeMismatch);
        outcome = compare_numbers(s, left);
    }
    // less sets bit 2 (<), equal bit 1 (=), greater bit 0 (>).
    uint8_t outcome_bit = outcome < 0 ? 4 : outcome == 0 ? 2 : 1;
    load_integer(s, IntegerValue{static_cast<int16_t>((mask & outcome_bit) ? -1 : 0)});
    return true;
}

// String + operand: done as soon as the + is met, so concatenation groups from the left and
// takes no operator into its right operand. Entry: the text pointer on the +.
void concatenate(Interpreter& in)
{
    StackFrame hold(in, held_operand_bytes);
    uint16_t left = string_in_accumulator(in);
    next_char(in);
    eval_operand(in);
    require_string(in);
    push_concatenation(in, left, string_in_accumulator(in));
}

void eval_level(Interpreter& in, uint8_t level)
{
    LevelFrame frame(in);
    eval_operand(in);
    NumericState& s = in.numeric;
    s.accumulator.overflow_report_mode = 0;
    for (;;) {
        uint8_t c = current_char(in);
        if (c < Token::Greater || c > Token::IntegerDivide)
            return;
        if (c <= Token::Less) {
            if (!apply_relation(in, level))
                return;
            continue;
        }
        if (c == Token::Plus && s.value_type == ValueType::String) {
            concatenate(in);
            continue;
        }
        uint8_t p = binary_precedence[c - Token::Plus];
        if (level >= p)
            return;
        next_char(in);
        apply_binary(in, c, p);
    }
}

// An embedded constant: its value with its own type. Line numbers are singles.
void load_constant(Interpreter& in)
{
    const ScannedConstant& k = in.constant;
    NumericState& s = in.numeric;
    auto word = [&] { return static_cast<uint16_t>(k.value[0] | (k.value[1] << 8)); };
    switch (k.code) {
    case ConstantCode::LineNumber: load_single(s, single_from_integer(word())); break;
    case ConstantCode::LinePointer:
        load_single(s, single_from_integer(in.data.word(static_cast<uint16_t>(word() + 3))));
        break;
    case ConstantCode::Single:
        load_single(s, single_from_bytes(std::span<const uint8_t, 4>(k.value.data(), 4)));
        break;
    case ConstantCode::Double:
        load_double(s, double_from_bytes(std::span<const uint8_t, 8>(k.value.data(), 8)));
        break;
    case ConstantCode::ScanOnConstant:
    case ConstantCode::ScanResume: raise_error(in, ErrorCode::SyntaxError);
    default: load_integer(s, IntegerValue{static_cast<int16_t>(word())}); break;
    }
    next_char(in);
}

// A number written out in the text (digits, a point or "&" not turned into a constant).
void read_number_in_text(Interpreter& in)
{
    uint16_t start = in.text_pointer;
    std::span<const uint8_t> text(&in.data.bytes[start], size_t{65536} - start);
    ReadResult r = read_number(in.numeric, text, ReadMode::Typed, RadixContext::ProgramText);
    in.text_pointer = static_cast<uint16_t>(start + std::max<size_t>(r.consumed, 1));
    current_char(in);
}

// FF xx: a built-in function. Entry: the text pointer on the prefix byte.
void call_function(Interpreter& in, uint8_t f)
{
    if (f < 0x81 || f >= 0x81 + function_count)
        raise_error(in, ErrorCode::SyntaxError);
    in.text_pointer = static_cast<uint16_t>(in.text_pointer + 1);
    uint8_t c = next_char(in);
    HandlerFunction handler = function_table[f - 0x81].run;
    NumericState& s = in.numeric;
    if (f <= Function::Mid) {
        // LEFT$, RIGHT$ and MID$ read their whole argument list themselves.
        handler(in);
        return;
    }
    if (f == Function::Rnd && c != '(') {
        in.values.function_has_argument = false;
        s.accumulator.overflow_report_mode = 1;
        handler(in);
        return;
    }
    eval_parenthesized(in);
    if (f >= Function::Sqr && f <= Function::Atn &&
        !(in.options.double_math_enabled && s.value_type == ValueType::Double &&
          f != Function::Rnd))
        to_single(s);
    in.values.function_has_argument = true;
    uint16_t after = in.text_pointer;
    s.accumulator.overflow_report_mode = 1;
    handler(in);
    in.text_pointer = after;
    current_char(in);
}

// FD xx: CVI, CVS, CVD, MKI$, MKS$, MKD$, EXTERR.
void call_extended_function(Interpreter& in, uint8_t f)
{
    if (f < 0x81 || f >= 0x81 + extended_function_count)
        raise_error(in, ErrorCode::SyntaxError);
    in.text_pointer = static_cast<uint16_t>(in.text_pointer + 1);
    next_char(in);
    eval_parenthesized(in);
    uint16_t after = in.text_pointer;
    in.numeric.accumulator.overflow_report_mode = 1;
    extended_function_table[f - 0x81].run(in);
    in.text_pointer = after;
    current_char(in);
}

// FE xx met as an operand: DATE$, TIME$, TIMER, ERDEV, IOCTL$, ENVIRON$ (and PLAY, PMAP)
// read their own arguments. Entry: the text pointer on the prefix byte.
void call_extended_operand(Interpreter& in, uint8_t f)
{
    if (f < 0x81 || f >= 0x81 + extended_statement_count)
        raise_error(in, ErrorCode::SyntaxError);
    HandlerFunction handler = extended_operand_table[f - 0x81].run;
    if (handler == nullptr)
        raise_error(in, ErrorCode::SyntaxError);
    in.text_pointer = static_cast<uint16_t>(in.text_pointer + 1);
    next_char(in);
    handler(in);
}

// A variable or array element: its value, or for a string its descriptor's address. A
// simple variable that does not exist reads as 0 or the empty string and is not created.
// Entry: the text pointer on the name's first letter, fetched.
void load_variable_operand(Interpreter& in)
{
    if (const NameCacheEntry* slot = cached_simple_name(in, in.text_pointer, VariableMode::Read)) {
        // The name was read here before, with the tables as they are: find_variable's
        // answer without its call, the name buffer and the text pointer left as it leaves
        // them.
        uint16_t entry = slot->entry;
        ValueType type = slot->type;
        in.on_constant = false;
        in.text_pointer = slot->after;
        name_from_entry(in, entry);
        fetch_char(in);
        load_variable(in, {static_cast<uint16_t>(entry + 4u + in.data.bytes[entry + 3u]), type});
        return;
    }
    VariableRef v = find_variable(in, VariableMode::Read);
    if (v.address == 0) {
        if (v.type == ValueType::String) {
            load_string(in, empty_string_descriptor);
        } else {
            in.numeric.accumulator.value = 0;
            in.numeric.value_type = v.type;
        }
        return;
    }
    load_variable(in, v);
}

// Does the expression at the text pointer begin with a string operand or a function of
// strings (a literal, a string name, LEN, MID$, INSTR, ...)? The compiled form takes no
// strings, so it is not asked for such an expression: the text evaluator would do it all
// the same. False only ever costs the compiled form's own refusal.
bool starts_with_string_operand(const Interpreter& in)
{
    const auto& b = in.data.bytes;
    uint16_t p = in.text_pointer;
    uint8_t c = b[p];
    if (is_capital(c)) {
        do
            p = static_cast<uint16_t>(p + 1);
        while (p != 0 && is_name_char(b[p]));
        uint8_t suffix = b[p];
        if (suffix == '$')
            return true;
        if (suffix == '%' || suffix == '!' || suffix == '#')
            return false;
        return in.values.default_types[c - 'A'] == ValueType::String;
    }
    if (c == '"' || c == Token::Instr)
        return true;
    if (c != function_prefix)
        return false;
    switch (b[static_cast<uint16_t>(p + 1)]) {
    case Function::Left:
    case Function::Right:
    case Function::Mid:
    case Function::Len:
    case Function::Str:
    case Function::Val:
    case Function::Asc:
    case Function::Chr:
    case Function::Space:
    case Function::Oct:
    case Function::Hex: return true;
    default: return false;
    }
}

} // namespace

void ensure_stack_room(Interpreter& in, uint16_t n)
{
    int32_t room = int32_t{in.data.stack_pointer} - int32_t{in.data.stack_limit};
    if (room >= 2 * int32_t{n} + stack_headroom_bytes)
        return;
    // Running out of stack loses every frame: the error cuts the stack back to its top,
    // and the program is relinked.
    in.statement_stack_mark = static_cast<uint16_t>(in.data.stack_top - 2);
    relink_program(in, in.data.program_text_start);
    raise_error(in, ErrorCode::OutOfMemory);
}

void eval_expression(Interpreter& in)
{
    if (!starts_with_string_operand(in) &&
        run_compiled_expression(in, [](Interpreter& i) { eval_level(i, 0); }))
        return;
    eval_level(in, 0);
}

void eval_expression_after_equals(Interpreter& in)
{
    current_char(in);
    expect_char(in, Token::Equal);
    eval_expression(in);
}

void eval_expression_after_paren(Interpreter& in)
{
    current_char(in);
    expect_char(in, '(');
    eval_expression(in);
}

void eval_parenthesized(Interpreter& in)
{
    eval_expression_after_paren(in);
    current_char(in);
    expect_char(in, ')');
}

void eval_operand(Interpreter& in)
{
    NumericState& s = in.numeric;
    uint8_t c = current_char(in);
    while (c == Token::Plus)
        c = next_char(in);
    if (is_capital(c)) {
        load_variable_operand(in);
        return;
    }
    if (is_constant_code(c)) {
        load_constant(in);
        return;
    }
    switch (c) {
    case 0:
    case ':': raise_error(in, ErrorCode::MissingOperand);
    case '"':
        in.text_pointer = static_cast<uint16_t>(in.text_pointer + 1);
        make_literal(in, '"', '"');
        return;
    case '.':
    case '&': read_number_in_text(in); return;
    case Token::Minus:
        next_char(in);
        eval_level(in, negation_precedence);
        negate_value(s);
        return;
    case Token::Not:
        next_char(in);
        eval_level(in, not_precedence);
        to_integer(s);
        load_integer(s, IntegerValue{static_cast<int16_t>(~integer_in_accumulator(s).value)});
        return;
    case function_prefix:
        call_function(in, in.data.bytes[static_cast<uint16_t>(in.text_pointer + 1)]);
        return;
    case extended_function_prefix:
        call_extended_function(in, in.data.bytes[static_cast<uint16_t>(in.text_pointer + 1)]);
        return;
    case extended_statement_prefix:
        call_extended_operand(in, in.data.bytes[static_cast<uint16_t>(in.text_pointer + 1)]);
        return;
    default:
        if (is_digit(c)) {
            read_number_in_text(in);
            return;
        }
        if (c >= 0x80) {
            if (HandlerFunction handler = operand_table[c - 0x80].run) {
                handler(in);
                return;
            }
        }
        eval_parenthesized(in);
    }
}

void fn_err(Interpreter& in)
{
    load_integer(in.numeric, IntegerValue{in.error_code});
    next_char(in);
}

void fn_erl(Interpreter& in)
{
    load_single(in.numeric, single_from_integer(in.error_line));
    next_char(in);
}

IntegerResult eval_integer(Interpreter& in)
{
    eval_expression(in);
    to_integer(in.numeric);
    int16_t v = integer_in_accumulator(in.numeric).value;
    return {v, (static_cast<uint16_t>(v) >> 8) == 0};
}

IntegerResult eval_integer_after_next(Interpreter& in)
{
    next_char(in);
    return eval_integer(in);
}

uint8_t eval_byte(Interpreter& in)
{
    IntegerResult r = eval_integer(in);
    if (!r.high_byte_zero)
        raise_error(in, ErrorCode::IllegalFunctionCall);
    current_char(in);
    return static_cast<uint8_t>(r.value);
}

uint8_t eval_byte_after_next(Interpreter& in)
{
    next_char(in);
    return eval_byte(in);
}

uint16_t eval_nonnegative_integer(Interpreter& in)
{
    IntegerResult r = eval_integer_after_next(in);
    if (r.value < 0)
        raise_error(in, ErrorCode::IllegalFunctionCall);
    return static_cast<uint16_t>(r.value);
}

uint16_t eval_address(Interpreter& in)
{
    eval_expression(in);
    return to_address(in);
}

uint16_t to_address(Interpreter& in)
{
    NumericState& s = in.numeric;
    if (s.value_type == ValueType::Integer)
        return static_cast<uint16_t>(integer_in_accumulator(s).value);
    if (s.value_type == ValueType::Single || s.value_type == ValueType::Double) {
        // The leading 1 at 2^15 means 32768 <= |x| < 65536: exponent byte 128 + 16.
        uint32_t exponent = s.value_type == ValueType::Single
                                ? exponent_of(single_in_accumulator(s))
                                : exponent_of(double_in_accumulator(s));
        bool negative = s.value_type == ValueType::Single ? is_negative(single_in_accumulator(s))
                                                          : is_negative(double_in_accumulator(s));
        if (exponent == 128 + 16 && !negative) {
            to_single(s);
            constexpr SingleValue minus_65536{0x9180'0000u};
            single_add(s, minus_65536);
        }
    }
    to_integer(s);
    return static_cast<uint16_t>(integer_in_accumulator(s).value);
}

void require_string(Interpreter& in)
{
    if (in.numeric.value_type != ValueType::String)
        raise_error(in, ErrorCode::TypeMismatch);
}

void convert_for_assignment(Interpreter& in, ValueType target)
{
    NumericState& s = in.numeric;
    switch (target) {
    case ValueType::Integer: to_integer(s); break;
    case ValueType::String: require_string(in); break;
    case ValueType::Single: to_single(s); break;
    case ValueType::Double: to_double(s); break;
    }
}

void fn_sgn(Interpreter& in)
{
    sign_of_value(in.numeric);
}

void fn_int(Interpreter& in)
{
    floor_value(in.numeric);
}

void fn_abs(Interpreter& in)
{
    absolute_value(in.numeric);
}

void fn_fix(Interpreter& in)
{
    truncate_value(in.numeric);
}

void fn_cint(Interpreter& in)
{
    to_integer(in.numeric);
}

void fn_csng(Interpreter& in)
{
    to_single(in.numeric);
}

void fn_cdbl(Interpreter& in)
{
    to_double(in.numeric);
}

} // namespace dravelin
