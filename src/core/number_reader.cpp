#include "core/number_reader.h"

#include "core/errors.h"

namespace dravelin {
namespace {

constexpr uint8_t upper(uint8_t c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c;
}

// A whole number below 2^24 as a single-precision value.
void store_whole_single(uint32_t v, uint8_t bytes[8])
{
    int bits = 0;
    while ((v >> bits) != 0)
        ++bits;
    uint32_t mantissa = v << (24 - bits);
    bytes[0] = static_cast<uint8_t>(mantissa & 0xFF);
    bytes[1] = static_cast<uint8_t>((mantissa >> 8) & 0xFF);
    bytes[2] = static_cast<uint8_t>((mantissa >> 16) & 0x7F);
    bytes[3] = static_cast<uint8_t>(128 + bits);
}

} // namespace

// Whole numbers only: the full reader (fractions, exponents, suffixes, double precision)
// comes with the numeric engine.
TypedNumber read_typed_number(Interpreter& in, uint16_t position)
{
    TypedNumber result;
    uint16_t p = position;
    uint32_t value = 0;
    uint16_t end = p;
    for (;;) {
        uint8_t c = in.data.bytes[p];
        if (c == ' ') {
            ++p;
            continue;
        }
        if (c < '0' || c > '9')
            break;
        if (value < (1u << 24) / 10)
            value = value * 10 + static_cast<uint32_t>(c - '0');
        ++p;
        end = p;
    }
    result.end = end;
    if (value <= 32767) {
        result.type = 2;
        result.bytes[0] = static_cast<uint8_t>(value & 0xFF);
        result.bytes[1] = static_cast<uint8_t>(value >> 8);
    } else {
        result.type = 4;
        store_whole_single(value, result.bytes);
    }
    return result;
}

BasedNumber read_based_number(Interpreter& in, uint16_t position, BasedContext context)
{
    BasedNumber result;
    uint16_t p = static_cast<uint16_t>(position + 1);
    auto skip_blanks = [&] {
        while (in.data.bytes[p] == ' ')
            ++p;
    };
    skip_blanks();
    bool hex = upper(in.data.bytes[p]) == 'H';
    bool octal_letter = upper(in.data.bytes[p]) == 'O';
    if (hex || octal_letter)
        ++p;
    uint32_t value = 0;
    bool overflow = false;
    int digits = 0;
    uint16_t end = p;
    for (;;) {
        skip_blanks();
        uint8_t c = upper(in.data.bytes[p]);
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            break;
        if (!hex && digit > 7) {
            if (context == BasedContext::ProgramText)
                raise_error(in, ErrorCode::SyntaxError);
            break;
        }
        if (hex) {
            if (++digits > 4)
                overflow = true;
            value = (value << 4) | static_cast<uint32_t>(digit);
        } else {
            value = (value << 3) | static_cast<uint32_t>(digit);
            if (value > 0xFFFF)
                overflow = true;
        }
        ++p;
        end = p;
    }
    if (overflow && context == BasedContext::ProgramText)
        raise_error(in, ErrorCode::Overflow);
    result.value = static_cast<uint16_t>(value & 0xFFFF);
    result.end = end;
    return result;
}

} // namespace dravelin
