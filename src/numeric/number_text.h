#pragma once
// Number/text conversion: reading numeric constants, the free format of PRINT and STR$, the
// PRINT USING field formatter, line numbers, HEX$ and OCT$.
//
// Every conversion to text returns a small fixed buffer (no heap); the text of a number
// starts with its sign character (" " or "-").

#include "numeric/float_formats.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace dravelin {

// A conversion result: at most `capacity` characters followed by a zero byte.
struct NumberText {
    static constexpr std::size_t capacity = 63; // the widest field: 24 positions, "%", sign,
                                                 // currency, commas, exponent
    char chars[capacity + 1] = {};
    uint8_t length = 0;

    std::string_view view() const
    {
        return std::string_view(chars, length);
    }
};

// --- Reading.

enum class ReadMode : uint8_t {
    Typed,  // the type follows from the digits (tokenizer; READ/INPUT into %, ! variables)
    Double, // accumulate in double precision from the start (VAL; READ/INPUT into #)
};

// Where an &H / &O / & constant comes from: in program text an overflow raises Overflow and
// an octal digit 8 or 9 raises Syntax error; in input data an overflow shows "Overflow"
// (once, through report_overflow's rules) and reading continues with the low 16 bits, and 8
// or 9 simply ends the constant.
enum class RadixContext : uint8_t { ProgramText, InputData };

struct ReadResult {
    std::size_t consumed = 0;  // bytes taken: the number ends just after its last character
    bool overflow = false;     // an overflow was reported while reading
};

// Reads the numeric constant that starts at text[0] (a sign, a digit, a point or "&"); the
// end of the span counts as a 0 byte. Blanks (space, TAB, line feed) between characters are
// skipped; blanks after the number are not consumed. The value and value_type are left in
// the accumulator. overflow_report_mode is 1 while reading and 0 on return, so an overflow
// ("1E40") is shown once and the value becomes largest_value with the sign of the text.
// Raises: Overflow / Syntax error from the radix reader in program text, Overflow when a
// trap is active.
ReadResult read_number(NumericState& state, std::span<const uint8_t> text, ReadMode mode,
                       RadixContext context = RadixContext::ProgramText);

// Multiplies the floating accumulator by 10^power in double precision using the power table
// (single values are widened first and rounded back with to_single at the end). power of 39
// or more reports overflow; below -76 gives zero.
void scale_by_power_of_ten(NumericState& state, int power);

// Brings the non-zero floating accumulator S to an integer part of 7 digits (single) or 16
// (double): on return S (same type) lies in [10^6, 10^7) or [10^15, 10^16] and the original
// value is S x 10^k; returns k.
int scale_to_digits(NumericState& state);

// --- Writing. None of these changes the accumulator.

// Free format of the accumulator: " 5", "-1.5", " 1E+10", " 1.701412E+38", " .1",
// " 1D+16". A string raises Type mismatch.
NumberText number_to_text(const NumericState& state);

// The same text, always reached by scaling the value with the engine's arithmetic:
// number_to_text takes integer routes for whole numbers and for singles whose scaling is
// exact, and must agree with this for every value.
NumberText number_to_text_by_scaling(const NumericState& state);

// Digits of the value read as unsigned 0..65535, preceded by one space: " 65000".
NumberText unsigned_to_text(uint16_t value);

// HEX$ / OCT$ digits of the 16-bit pattern, no leading zeros, at least one digit.
NumberText hex_text(uint16_t value);
NumberText octal_text(uint16_t value);

// PRINT USING field flags.
constexpr uint8_t field_present = 0x80;
constexpr uint8_t field_comma = 0x40;
constexpr uint8_t field_asterisk = 0x20;
constexpr uint8_t field_currency = 0x10;
constexpr uint8_t field_plus = 0x08;
constexpr uint8_t field_trailing_sign = 0x04;
constexpr uint8_t field_exponential = 0x01;

// Formats the accumulator into a PRINT USING numeric field. `before`: positions before the
// point (B); `after`: 0 for no point, else 1 + digits after the point (A); before + after
// must be below 25. A value too wide for the field is written in full with "%" in front.
// Never fails except Type mismatch for a string.
NumberText format_number_field(const NumericState& state, uint8_t flags, int before, int after,
                               char currency_symbol = '$');

} // namespace dravelin
