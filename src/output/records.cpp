/*
 * Moves bytes between string variables, random-file record buffers and the numeric accumulator.
 * FIELD copies no data: it points string descriptors into the record buffer, so a later LSET or
 * RSET, which writes through its target's descriptor, changes the record itself. The MK functions
 * convert the accumulator and push its bytes as a temporary string; the CV functions copy such
 * bytes out of a string and load the number from them.
 */
#include "output/records.h"

#include "core/errors.h"
#include "core/scanner.h"
#include "core/tokens.h"
#include "io/channels.h"
#include "numeric/arithmetic.h"
#include "values/expression.h"
#include "values/string_space.h"
#include "values/variables.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace dravelin {
namespace {

enum class Align : uint8_t { Left, Right };

void set_field(Interpreter& in, Align align)
{
    VariableRef target = find_variable(in, VariableMode::Ordinary);
    if (target.type != ValueType::String)
        raise_error(in, ErrorCode::TypeMismatch);
    expect_char(in, Token::Equal);
    eval_expression(in);
    require_string(in);
    // The source's characters are copied out first: the allocation below may reuse them.
    uint16_t source = release_temporary(in, string_in_accumulator(in));
    uint8_t source_length = descriptor_length(in, source);
    // A length is one byte, so 255 places hold the longest source.
    std::array<uint8_t, 255> text{};
    uint16_t from = descriptor_address(in, source);
    for (uint8_t i = 0; i < source_length; ++i)
        text[i] = in.data.bytes[static_cast<uint16_t>(from + i)];

    // The target's descriptor is read only now, after the expression has been evaluated, so its
    // length and address are current. An empty target has no characters to fill and is left as it
    // is.
    uint8_t length = descriptor_length(in, target.address);
    if (length == 0)
        return;
    uint16_t address = descriptor_address(in, target.address);
    const DataArea& d = in.data;
    // The literal's old characters need not be copied to the new place, because the loop below
    // writes all `length` bytes.
    if (address >= d.program_text_start && address < d.variables_start) {
        address = allocate_string(in, length);
        set_descriptor(in, target.address, length, address);
    }
    // With a 5-character target and "AB", n is 2 and blanks is 3: LSET gives "AB" and three
    // blanks, RSET three blanks and "AB". With a 7-character source n is 5 and blanks is 0, so
    // both keep the first five characters.
    uint8_t n = std::min(length, source_length);
    uint8_t blanks = static_cast<uint8_t>(length - n);
    // Addresses wrap inside the data area, whatever a POKEd descriptor says.
    for (uint8_t i = 0; i < length; ++i) {
        uint8_t c = ' ';
        if (align == Align::Left && i < n)
            c = text[i];
        else if (align == Align::Right && i >= blanks)
            c = text[i - blanks];
        in.data.bytes[static_cast<uint16_t>(address + i)] = c;
    }
}

// Makes a temporary string of `length` bytes. `bytes` must lie outside the data area, as the
// callers' local arrays do, so that the allocation cannot disturb it.
void push_bytes(Interpreter& in, const uint8_t* bytes, uint8_t length)
{
    uint16_t address = allocate_result(in, length);
    std::memcpy(&in.data.bytes[address], bytes, length);
    push_temporary(in);
}

// The argument string's first `length` bytes ("Illegal function call" when it is shorter).
std::array<uint8_t, 8> string_bytes(Interpreter& in, uint8_t length)
{
    require_string(in);
    uint16_t d = release_temporary(in, string_in_accumulator(in));
    if (descriptor_length(in, d) < length)
        raise_error(in, ErrorCode::IllegalFunctionCall);
    // Eight bytes fit the largest request (CVD); `length` must not exceed that. Characters past
    // `length` are ignored, and unused places stay zero.
    std::array<uint8_t, 8> bytes{};
    uint16_t address = descriptor_address(in, d);
    for (uint8_t i = 0; i < length; ++i)
        bytes[i] = in.data.bytes[static_cast<uint16_t>(address + i)];
    return bytes;
}

void require_number(Interpreter& in)
{
    if (in.numeric.value_type == ValueType::String)
        raise_error(in, ErrorCode::TypeMismatch);
}

} // namespace

void stmt_field(Interpreter& in)
{
    if (current_char(in) == '#')
        next_char(in);
    uint8_t n = eval_byte(in);
    // Channel 0 is refused before the lookup: program files are read and written on it.
    if (n == 0)
        raise_error(in, ErrorCode::BadFileNumber);
    Fcb f = channel_or_error(in, n, ErrorCode::BadFileMode);
    if (f.mode() != FileMode::Random)
        raise_error(in, ErrorCode::BadFileMode);
    expect_char(in, ',');
    // Wider than the 16-bit position, so the sum of the widths cannot wrap round and slip under
    // the record length.
    uint32_t total = 0;
    // Each FIELD statement starts again at the first byte of the buffer, so several statements can
    // lay different variables over the same record.
    uint16_t position = f.address(FcbField::RecordBuffer);
    for (;;) {
        uint8_t width = eval_byte(in);
        // AS: the two letters.
        if (current_char(in) != 'A' || in.data.bytes[static_cast<uint16_t>(in.text_pointer + 1)] != 'S')
            raise_error(in, ErrorCode::SyntaxError);
        in.text_pointer = static_cast<uint16_t>(in.text_pointer + 2);
        current_char(in);
        VariableRef v = find_variable(in, VariableMode::Ordinary);
        if (v.type != ValueType::String)
            raise_error(in, ErrorCode::TypeMismatch);
        total += width;
        // Tested before the descriptor changes: with a record length of 128, widths 100 and 30
        // make 130, so the second variable keeps its old string.
        if (total > f.record_length())
            raise_error(in, ErrorCode::FieldOverflow);
        set_descriptor(in, v.address, width, position);
        position = static_cast<uint16_t>(position + width);
        if (current_char(in) != ',')
            break;
        next_char(in);
    }
    // Checked last, so when something else follows the list, its variables already have their
    // fields.
    require_end_of_statement(in);
}

void stmt_lset(Interpreter& in)
{
    set_field(in, Align::Left);
}

void stmt_rset(Interpreter& in)
{
    set_field(in, Align::Right);
}

void fn_mki(Interpreter& in)
{
    // The type is checked first; the conversion then happens inside the accumulator, so the number
    // of bytes depends on the function called and not on the argument's own type.
    require_number(in);
    to_integer(in.numeric);
    std::array<uint8_t, 2> bytes = integer_to_bytes(integer_in_accumulator(in.numeric));
    push_bytes(in, bytes.data(), 2);
}

void fn_mks(Interpreter& in)
{
    require_number(in);
    to_single(in.numeric);
    std::array<uint8_t, 4> bytes = single_to_bytes(single_in_accumulator(in.numeric));
    push_bytes(in, bytes.data(), 4);
}

void fn_mkd(Interpreter& in)
{
    require_number(in);
    to_double(in.numeric);
    std::array<uint8_t, 8> bytes = double_to_bytes(double_in_accumulator(in.numeric));
    push_bytes(in, bytes.data(), 8);
}

void fn_cvi(Interpreter& in)
{
    std::array<uint8_t, 8> b = string_bytes(in, 2);
    load_integer(in.numeric, integer_from_bytes(std::span<const uint8_t, 2>(b.data(), 2)));
}

void fn_cvs(Interpreter& in)
{
    std::array<uint8_t, 8> b = string_bytes(in, 4);
    load_single(in.numeric, single_from_bytes(std::span<const uint8_t, 4>(b.data(), 4)));
}

void fn_cvd(Interpreter& in)
{
    std::array<uint8_t, 8> b = string_bytes(in, 8);
    load_double(in.numeric, double_from_bytes(std::span<const uint8_t, 8>(b.data(), 8)));
}

} // namespace dravelin
