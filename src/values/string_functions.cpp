#include "values/string_functions.h"

#include "core/errors.h"
#include "core/scanner.h"
#include "core/tokens.h"
#include "numeric/arithmetic.h"
#include "numeric/number_text.h"
#include "values/expression.h"
#include "values/string_space.h"
#include "values/variables.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>

namespace dravelin {
namespace {

// The accumulator by the eval_byte rules: rounded to an integer ("Type mismatch" for a
// string, "Overflow" outside the integer range), then "Illegal function call" unless 0..255.
uint8_t accumulator_byte(Interpreter& in)
{
    to_integer(in.numeric);
    int16_t v = integer_in_accumulator(in.numeric).value;
    if (v < 0 || v > 255)
        raise_error(in, ErrorCode::IllegalFunctionCall);
    return static_cast<uint8_t>(v);
}

// The string argument in the accumulator, released: the descriptor stays readable until the
// next allocation.
uint16_t take_string_argument(Interpreter& in)
{
    require_string(in);
    return release_temporary(in, string_in_accumulator(in));
}

void load_small_integer(Interpreter& in, int value)
{
    load_integer(in.numeric, IntegerValue{static_cast<int16_t>(value)});
}

// The one copying routine of LEFT$, RIGHT$ and MID$: "(", the string, ",", a byte, and for
// MID$ an optional "," and a count (default 255), then ")".
void copy_part(Interpreter& in, StringPart part)
{
    current_char(in);
    expect_char(in, '(');
    eval_expression(in);
    require_string(in);
    uint16_t source = string_in_accumulator(in);
    current_char(in);
    expect_char(in, ',');
    uint8_t n = eval_byte(in);
    uint8_t length = descriptor_length(in, source);
    unsigned m = 255;
    if (part == StringPart::Mid) {
        if (n == 0)
            raise_error(in, ErrorCode::IllegalFunctionCall);
        if (current_char(in) != ')') {
            expect_char(in, ',');
            m = eval_byte(in);
        }
    }
    current_char(in);
    expect_char(in, ')');
    push_part(in, source, part_range(part, length, n, m));
}

} // namespace

void push_new_string(Interpreter& in, std::string_view text)
{
    uint8_t length = static_cast<uint8_t>(std::min<size_t>(text.size(), 255));
    uint16_t target = allocate_result(in, length);
    std::memcpy(&in.data.bytes[target], text.data(), length);
    push_temporary(in);
}

void push_repeated(Interpreter& in, uint8_t n, uint8_t c)
{
    uint16_t target = allocate_result(in, n);
    std::memset(&in.data.bytes[target], c, n);
    push_temporary(in);
}

// The first position q >= p where y occurs in x, or 0. Candidate starts are found with
// memchr on y's first byte, and only there is the rest of y compared: the same answer as
// trying every start in turn, without a call per position.
int find_substring(const Interpreter& in, unsigned p, uint16_t x, uint16_t y)
{
    unsigned x_length = descriptor_length(in, x);
    unsigned y_length = descriptor_length(in, y);
    if (p - 1 >= x_length)
        return 0;
    if (y_length == 0)
        return static_cast<int>(p);
    if (y_length > x_length - (p - 1))
        return 0;
    // Characters that run past the top of the data area continue at its bottom (see
    // copy_characters); such a string is searched in a copy.
    uint8_t x_copy[255];
    uint8_t y_copy[255];
    auto contiguous = [&](uint16_t descriptor, unsigned length, uint8_t* copy) {
        uint16_t address = descriptor_address(in, descriptor);
        if (uint32_t{address} + length <= 65536)
            return static_cast<const uint8_t*>(&in.data.bytes[address]);
        for (unsigned i = 0; i < length; ++i)
            copy[i] = in.data.bytes[static_cast<uint16_t>(address + i)];
        return static_cast<const uint8_t*>(copy);
    };
    const uint8_t* xs = contiguous(x, x_length, x_copy);
    const uint8_t* ys = contiguous(y, y_length, y_copy);
    // Starts from p - 1 to `last` (0-based) leave room for all of y.
    const uint8_t* from = xs + (p - 1);
    const uint8_t* last = xs + (x_length - y_length);
    for (;;) {
        const void* hit = std::memchr(from, ys[0], static_cast<size_t>(last - from) + 1);
        if (hit == nullptr)
            return 0;
        const uint8_t* q = static_cast<const uint8_t*>(hit);
        if (std::memcmp(q + 1, ys + 1, y_length - 1) == 0)
            return static_cast<int>(q - xs) + 1;
        if (q == last)
            return 0;
        from = q + 1;
    }
}

void fn_len(Interpreter& in)
{
    uint16_t d = take_string_argument(in);
    load_small_integer(in, descriptor_length(in, d));
}

void fn_asc(Interpreter& in)
{
    uint16_t d = take_string_argument(in);
    if (descriptor_length(in, d) == 0)
        raise_error(in, ErrorCode::IllegalFunctionCall);
    load_small_integer(in, in.data.bytes[descriptor_address(in, d)]);
}

void fn_chr(Interpreter& in)
{
    // The byte is allocated before the argument is checked, so a refused argument leaves
    // one byte of garbage, as every failed string function may.
    uint16_t target = allocate_result(in, 1);
    finish_character(in, target, accumulator_byte(in));
}

void fn_space(Interpreter& in)
{
    push_repeated(in, accumulator_byte(in), ' ');
}

void fn_val(Interpreter& in)
{
    uint16_t d = take_string_argument(in);
    uint8_t length = descriptor_length(in, d);
    if (length == 0) {
        load_small_integer(in, 0);
        return;
    }
    // The reader treats the end of its span as a 0 byte, so the text is cut at the string's
    // end wherever it lies and nothing after it is read or changed.
    uint32_t address = descriptor_address(in, d);
    size_t available = std::min<size_t>(length, size_t{65536} - address);
    std::span<const uint8_t> text(&in.data.bytes[address], available);
    read_number(in.numeric, text, ReadMode::Double, RadixContext::InputData);
}

void fn_str(Interpreter& in)
{
    NumberText text = number_to_text(in.numeric);
    push_new_string(in, text.view());
}

void fn_hex(Interpreter& in)
{
    NumberText text = hex_text(to_address(in));
    push_new_string(in, text.view());
}

void fn_oct(Interpreter& in)
{
    NumberText text = octal_text(to_address(in));
    push_new_string(in, text.view());
}

void fn_left(Interpreter& in)
{
    copy_part(in, StringPart::Left);
}

void fn_right(Interpreter& in)
{
    copy_part(in, StringPart::Right);
}

void fn_mid(Interpreter& in)
{
    copy_part(in, StringPart::Mid);
}

// INSTR([p,] x$, y$).
void fn_instr(Interpreter& in)
{
    next_char(in);
    eval_expression_after_paren(in);
    unsigned p = 1;
    if (in.numeric.value_type != ValueType::String) {
        p = accumulator_byte(in);
        if (p == 0)
            raise_error(in, ErrorCode::IllegalFunctionCall);
        current_char(in);
        expect_char(in, ',');
        eval_expression(in);
        require_string(in);
    }
    uint16_t x = string_in_accumulator(in);
    current_char(in);
    expect_char(in, ',');
    eval_expression(in);
    require_string(in);
    uint16_t y = string_in_accumulator(in);
    current_char(in);
    expect_char(in, ')');
    release_temporary(in, y);
    release_temporary(in, x);
    load_small_integer(in, find_substring(in, p, x, y));
}

// STRING$(n, c) with c a byte or a string (its first byte).
void fn_string(Interpreter& in)
{
    next_char(in);
    current_char(in);
    expect_char(in, '(');
    uint8_t n = eval_byte(in);
    current_char(in);
    expect_char(in, ',');
    eval_expression(in);
    uint8_t c = 0;
    if (in.numeric.value_type == ValueType::String) {
        uint16_t d = release_temporary(in, string_in_accumulator(in));
        if (descriptor_length(in, d) == 0)
            raise_error(in, ErrorCode::IllegalFunctionCall);
        c = in.data.bytes[descriptor_address(in, d)];
    } else {
        c = accumulator_byte(in);
    }
    current_char(in);
    expect_char(in, ')');
    push_repeated(in, n, c);
}

void stmt_mid_assignment(Interpreter& in)
{
    DataArea& d = in.data;
    current_char(in);
    expect_char(in, '(');
    VariableRef v = find_variable(in, VariableMode::Ordinary);
    if (v.type != ValueType::String)
        raise_error(in, ErrorCode::TypeMismatch);
    uint16_t chars = descriptor_address(in, v.address);
    if (descriptor_length(in, v.address) != 0 && chars > d.program_text_start &&
        chars < d.variables_start) {
        copy_to_new_string(in, v.address);
        uint16_t copy = string_in_accumulator(in);
        set_descriptor(in, v.address, descriptor_length(in, copy), descriptor_address(in, copy));
        drop_temporary(in, copy);
    }
    current_char(in);
    expect_char(in, ',');
    uint8_t p = eval_byte(in);
    if (p == 0)
        raise_error(in, ErrorCode::IllegalFunctionCall);
    unsigned m = 255;
    if (current_char(in) == ',')
        m = eval_byte_after_next(in);
    current_char(in);
    expect_char(in, ')');
    eval_expression_after_equals(in);
    uint16_t r = take_string_argument(in);
    if (m == 0)
        return;
    // r$ may have allocated and so moved v$'s characters: the descriptor is read now.
    unsigned length = descriptor_length(in, v.address);
    if (p > length)
        raise_error(in, ErrorCode::IllegalFunctionCall);
    unsigned count = std::min({m, length - p + 1, unsigned{descriptor_length(in, r)}});
    copy_characters(d, static_cast<uint16_t>(descriptor_address(in, v.address) + p - 1u),
                    descriptor_address(in, r), count);
}

} // namespace dravelin
