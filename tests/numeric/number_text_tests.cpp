/*
 * Checks how text becomes a number in the accumulator and how the accumulator becomes text again.
 * Most tests load a NumericState, either by read_number or directly, run one operation and compare
 * the type, the bits or the printed text with a table. The state carries value, type and overflow
 * report mode from call to call, so several tests also check what a call leaves behind. PRINT
 * USING cases first turn a picture into flags and widths, then pass these to the formatter. The
 * last test compares two ways of printing the same accumulator on pseudo-random values.
 */
#include "numeric/arithmetic.h"
#include "numeric/number_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace dravelin {
namespace {

// Stands in for the program's error display. With trap false a report ends up in messages and the
// operation goes on; with trap true the overflow test expects a BasicError instead.
struct RecordingReporter final : NumericReporter {
    bool trap = false;
    std::vector<ErrorCode> messages;
    bool trap_active() const override { return trap; }
    void show_message(ErrorCode code) override { messages.push_back(code); }
};

// The span only borrows the characters, so the text must outlive the read; the string literals
// used here do.
std::span<const uint8_t> bytes_of(const char* text)
{
    return {reinterpret_cast<const uint8_t*>(text), std::strlen(text) + 1}; // with the 0 byte
}

// The defaults are those of a number in program text, where a bad radix constant raises an error
// instead of being tolerated.
ReadResult read(NumericState& state, const char* text, ReadMode mode = ReadMode::Typed,
                RadixContext context = RadixContext::ProgramText)
{
    return read_number(state, bytes_of(text), mode, context);
}

// The result is long double because the engine's doubles carry 56 mantissa bits, more than the 53
// of an IEEE host double.
long double value_of(const NumericState& state)
{
    switch (state.value_type) {
    case ValueType::Integer: return integer_in_accumulator(state).value;
    case ValueType::Single: return single_to_host(single_in_accumulator(state));
    case ValueType::Double: return double_to_host(double_in_accumulator(state));
    case ValueType::String: break;
    }
    // NAN compares unequal to everything, itself included, so a string type can never pass an
    // equality check by accident.
    return NAN;
}

// Names are compared instead of enum values so that a failed check prints readable words.
const char* type_name(ValueType type)
{
    switch (type) {
    case ValueType::Integer: return "integer";
    case ValueType::Single: return "single";
    case ValueType::Double: return "double";
    case ValueType::String: return "string";
    }
    return "?";
}

TEST(ReadNumber, TypeValueAndEnd)
{
    struct Case {
        const char* text;
        ReadMode mode;
        ValueType type;
        long double value;
        // Counts bytes from the start of the text, including a sign, inner blanks and a type
        // suffix, but not trailing blanks: "1 2 3 :" gives 5, while "12  " gives 2.
        std::size_t consumed;
    };
    const auto I = ValueType::Integer, S = ValueType::Single, D = ValueType::Double;
    const auto T = ReadMode::Typed;
    // The type follows from range and digit count: 32767 is an integer, 32768 a single, and eight
    // digits make a double. Leading zeros do not count as digits, so "00000001234567" stays
    // single. A "%" after a value that does not fit an integer is consumed but leaves it single.
    // The E of "1ELSE" is not taken as an exponent, whereas "1E+" is consumed whole with exponent
    // 0.
    const Case cases[] = {
        {"32767", T, I, 32767, 5},
        {"32768", T, S, 32768, 5},
        {"-32768", T, I, -32768, 6},
        {"-32769", T, S, -32769, 6},
        {"1234567", T, S, 1234567, 7},
        {"12345678", T, D, 12345678, 8},
        {"00000001234567", T, S, 1234567, 14},
        {"1.234567E5", T, S, 123456.7f, 10},
        {"1.2345678E5", T, D, 123456.78L, 11},
        {"1D5", T, D, 100000, 3},
        {"1.5#", T, D, 1.5, 4},
        {"1.5!", T, S, 1.5, 4},
        {"1.5%", T, S, 1.5, 4},
        {"40000%", T, S, 40000, 6},
        {"7%", T, I, 7, 2},
        {"1.2.3", T, S, 1.2f, 3},
        {"1ELSE", T, I, 1, 1},
        {"1 EQV 2", T, I, 1, 1},
        {"1E+", T, S, 1, 3},
        {"1e-2", T, S, 0.01f, 4},
        {"1E5#", T, D, 100000, 4},
        {"1 2 3 :", T, I, 123, 5},
        {"12  ", T, I, 12, 2},
        {"- 5", T, I, -5, 3},
        {".5", T, S, 0.5, 2},
        {"5.", T, S, 5, 2},
        {"1E-40", T, S, 0, 5},
        {"1E-32768", T, S, 0, 8},
        {"&HFF", T, I, 255, 4},
        {"&HFFFF", T, I, -1, 6},
        {"&hff", T, I, 255, 4},
        {"&777", T, I, 511, 4},
        {"&O177777", T, I, -1, 8},
        {"&H", T, I, 0, 2},
        {"&HFG", T, I, 15, 3},
        {"12", ReadMode::Double, D, 12, 2},
        {"1.5!", ReadMode::Double, S, 1.5, 4},
        {"-32768!", ReadMode::Double, I, -32768, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        NumericState state;
        ReadResult result = read(state, c.text, c.mode);
        EXPECT_EQ(result.consumed, c.consumed);
        EXPECT_FALSE(result.overflow);
        EXPECT_STREQ(type_name(state.value_type), type_name(c.type));
        // Singles and whole numbers must match exactly. The tolerance for other doubles is tight
        // too: near 123456.78 host doubles lie 2^-36, about 1.5e-11, apart, so 1e-12 still demands
        // the same host double.
        if (c.type == ValueType::Single)
            EXPECT_EQ(value_of(state), static_cast<float>(c.value));
        else if (c.type == ValueType::Integer || c.value == std::floor(c.value))
            EXPECT_EQ(value_of(state), c.value);
        else
            EXPECT_NEAR(static_cast<double>(value_of(state)), static_cast<double>(c.value), 1e-12);
        // A read must leave the mode at 0, or a later operation on the same state would report its
        // overflow differently.
        EXPECT_EQ(state.accumulator.overflow_report_mode, 0);
    }
}

TEST(ReadNumber, DoubleModeGivesTheNearestDouble)
{
    // 0.1 read as a double: 1 / 10 in double precision, the double nearest 0.1.
    NumericState state;
    // The mode matters here: the same text read as Typed further down gives a single.
    read(state, "0.1", ReadMode::Double);
    ASSERT_EQ(state.value_type, ValueType::Double);
    // 0.1 = 0.8 x 2^-3; 0.8 x 2^56 = 57646075230342348.8, rounded up.
    EXPECT_EQ(double_in_accumulator(state).bits, (uint64_t{125} << 56) | (57646075230342349ull & double_mantissa_mask));
    // Typed "0.1" is the single nearest 0.1.
    read(state, "0.1");
    // The exponent byte 7D is 125, that is 2^-3, and 0.8 x 2^24 = 13421772.8 rounds up to CCCCCD.
    // The leading 1 is not stored; its place holds the sign, which leaves 4CCCCD.
    EXPECT_EQ(single_in_accumulator(state).bits, 0x7D4C'CCCDu);
}

TEST(ReadNumber, OverflowIsReportedOnceWithTheSignOfTheText)
{
    RecordingReporter reporter;
    NumericState state;
    state.reporter = &reporter;
    // 1E40 lies beyond the largest single, about 1.7E+38, so the read stores that limit and sets
    // the overflow flag.
    ReadResult result = read(state, "1E40");
    EXPECT_TRUE(result.overflow);
    EXPECT_EQ(single_in_accumulator(state).bits, largest_single(false).bits);
    result = read(state, "-1E40");
    EXPECT_EQ(single_in_accumulator(state).bits, largest_single(true).bits);
    // Forty digits overflow on several multiplications but show one message.
    result = read(state, "1000000000000000000000000000000000000000000", ReadMode::Double);
    EXPECT_TRUE(result.overflow);
    EXPECT_EQ(double_in_accumulator(state).bits, largest_double(false).bits);
    // The reporter is shared by the three reads above, so three messages mean exactly one for
    // each.
    EXPECT_EQ(reporter.messages, std::vector<ErrorCode>(3, ErrorCode::Overflow));
    EXPECT_EQ(state.accumulator.overflow_report_mode, 0);

    // With the trap on, the error leaves read_number as an exception, and the mode must be back at
    // 0 on that path as well.
    reporter.trap = true;
    EXPECT_THROW(read(state, "1E40"), BasicError);
    EXPECT_EQ(state.accumulator.overflow_report_mode, 0);
}

// Program text raises an error for a bad radix constant. Input data goes on: an overflow gives 0
// after consuming all the digits and shows a message, while a bad digit ends the number silently.
TEST(ReadNumber, RadixErrorsDependOnTheContext)
{
    struct Case {
        const char* text;
        ErrorCode program_error;
        int16_t input_value;
        std::size_t input_consumed;
    };
    // Both overflow cases are 65536, one more than 16 bits hold. In "&19" the octal digit 1 is
    // accepted and the 9 stops the read, so input data yields 1 with two bytes consumed.
    const Case cases[] = {
        {"&H10000", ErrorCode::Overflow, 0, 7},
        {"&O200000", ErrorCode::Overflow, 0, 8},
        {"&O8", ErrorCode::SyntaxError, 0, 2},
        {"&19", ErrorCode::SyntaxError, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        NumericState state;
        try {
            read(state, c.text);
            ADD_FAILURE() << "no error";
        } catch (const BasicError& e) {
            EXPECT_EQ(e.code, c.program_error);
        }
        // The reporter is attached only for the second read, so its count cannot include anything
        // from the program text read.
        RecordingReporter reporter;
        state.reporter = &reporter;
        ReadResult result = read(state, c.text, ReadMode::Typed, RadixContext::InputData);
        EXPECT_EQ(result.consumed, c.input_consumed);
        EXPECT_EQ(integer_in_accumulator(state).value, c.input_value);
        EXPECT_EQ(reporter.messages.size(), c.program_error == ErrorCode::Overflow ? 1u : 0u);
    }
}

// Free format of values read from text (a "!" suffix forces single precision).
TEST(NumberToText, FreeFormat)
{
    struct Case {
        const char* text;
        ReadMode mode;
        const char* expected;
    };
    const auto T = ReadMode::Typed, D = ReadMode::Double;
    // A nonnegative number gets a leading blank, and a fraction has no 0 before its point. Singles
    // show up to seven digits and doubles up to sixteen; larger whole numbers switch to E or D
    // form. "99999995!" prints 9.999999E+07 because singles of that size are multiples of 8 and
    // the nearest is 99999992.
    const Case cases[] = {
        {"0", T, " 0"},
        {"1", T, " 1"},
        {"5", T, " 5"},
        {"-123", T, "-123"},
        {"32767", T, " 32767"},
        {"-32768", T, "-32768"},
        {"100", T, " 100"},
        {"0.5", T, " .5"},
        {"-0.5", T, "-.5"},
        {"-2.5", T, "-2.5"},
        {"3.14159265!", T, " 3.141593"},
        {"1234567", T, " 1234567"},
        {"12345678!", T, " 1.234568E+07"},
        {"10000000!", T, " 1E+07"},
        {"1E7", T, " 1E+07"},
        {"9999999", T, " 9999999"},
        {"99999995!", T, " 9.999999E+07"},
        {"0.1", T, " .1"},
        {"0.01", T, " .01"},
        {"0.0012", T, " .0012"},
        {"0.001234567", T, " 1.234567E-03"},
        {"1E-10", T, " 1E-10"},
        {"0.00001", T, " .00001"},
        {"1.234E-7", T, " 1.234E-07"},
        {"1.5E10", T, " 1.5E+10"},
        {"1D16", T, " 1D+16"},
        {"12345678901234567", T, " 1.234567890123457D+16"},
        {"0.1", D, " .1"},
        {"12.5", D, " 12.5"},
        {"123456789", T, " 123456789"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        NumericState state;
        read(state, c.text, c.mode);
        uint64_t before = state.accumulator.value;
        EXPECT_EQ(number_to_text(state).view(), c.expected);
        EXPECT_EQ(state.accumulator.value, before); // the accumulator is left alone
    }
}

TEST(NumberToText, ExtremesAndComputedValues)
{
    NumericState state;
    load_single(state, largest_single(false));
    EXPECT_EQ(number_to_text(state).view(), " 1.701412E+38");
    // Exponent byte 1 with an empty mantissa is 0.5 x 2^-127 = 2^-128, the smallest nonzero
    // magnitude of the format.
    load_single(state, SingleValue{0x0100'0000u});
    EXPECT_EQ(number_to_text(state).view(), " 2.938736E-39");
    load_double(state, largest_double(false));
    EXPECT_EQ(number_to_text(state).view(), " 1.701411834604692D+38");
    load_double(state, largest_double(true));
    EXPECT_EQ(number_to_text(state).view(), "-1.701411834604692D+38");
    // double_divide divides the accumulator by the second operand, so this computes 1 / 3.
    load_double(state, double_one);
    load_second(state, DoubleValue{0x8240'0000'0000'0000ull}); // 3
    double_divide(state);
    EXPECT_EQ(number_to_text(state).view(), " .3333333333333333");
    // An exponent byte of 0 means zero whatever the other bits hold. The sign bit is among those
    // set here, and still no minus may appear.
    load_single(state, SingleValue{0x0080'5555u}); // zero with stray bits
    EXPECT_EQ(number_to_text(state).view(), " 0");
    // Only the type is changed; a string has no numeric text, so the call must raise an error.
    state.value_type = ValueType::String;
    EXPECT_THROW(number_to_text(state), BasicError);
}

// Singles are rounded to seven digits once, from the exact value: a second rounding at 24
// bits would show these one unit low or high in the last digit.
TEST(NumberToText, SinglesRoundOnceToSevenDigits)
{
    struct Case {
        int numerator;
        int denominator;
        const char* text;
    };
    const Case quotients[] = {{1, 3, " .3333333"}, {2, 3, " .6666667"}, {1, 7, " .1428571"},
                              {10, 3, " 3.333333"}, {-1, 3, "-.3333333"}};
    for (const Case& c : quotients) {
        SCOPED_TRACE(c.text);
        NumericState state;
        // The divisor goes into the accumulator and the dividend is the argument: single_divide
        // computes argument / accumulator, the opposite order to double_divide.
        load_single(state, single_from_integer(c.denominator));
        single_divide(state, single_from_integer(c.numerator));
        EXPECT_EQ(number_to_text(state).view(), c.text);
    }
    const struct {
        const char* input;
        const char* text;
    } read_back[] = {{"1E25", " 1E+25"}, {"1E38", " 1E+38"}, {"1E-20", " 1E-20"},
                     {"99999995!", " 9.999999E+07"}};
    for (const auto& c : read_back) {
        SCOPED_TRACE(c.input);
        NumericState state;
        std::string_view text = c.input;
        // Unlike bytes_of, this span ends at the last character without a 0 byte, so the read has
        // to stop at the end of the span.
        read_number(state, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                    ReadMode::Typed);
        EXPECT_EQ(number_to_text(state).view(), c.text);
    }
}

// The last argument counts the point as well as the decimals: 8 means seven decimals and 3 means
// two.
TEST(FormatNumberField, SinglesRoundOnceAtTheLastDigitShown)
{
    NumericState state;
    load_single(state, single_from_integer(3));
    single_divide(state, single_from_integer(1));
    // "#.#######": one position before the point, seven after.
    EXPECT_EQ(format_number_field(state, field_present, 1, 8).view(), "0.3333333");
    load_single(state, single_from_integer(3));
    single_divide(state, single_from_integer(2));
    EXPECT_EQ(format_number_field(state, field_present, 2, 3).view(), " 0.67");
}

TEST(NumberToText, UnsignedHexOctal)
{
    // 65000 would be negative as a 16-bit signed integer; this routine prints the unsigned value.
    EXPECT_EQ(unsigned_to_text(65000).view(), " 65000");
    EXPECT_EQ(unsigned_to_text(0).view(), " 0");
    struct Case {
        int16_t value;
        const char* hex;
        const char* octal;
    };
    const Case cases[] = {
        {255, "FF", "377"}, {-1, "FFFF", "177777"}, {-32768, "8000", "100000"}, {0, "0", "0"},
        {8, "8", "10"},
    };
    // The cast reinterprets negative values modulo 65536, so -1 becomes 65535 and prints as FFFF
    // or 177777.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(hex_text(static_cast<uint16_t>(c.value)).view(), c.hex);
        EXPECT_EQ(octal_text(static_cast<uint16_t>(c.value)).view(), c.octal);
    }
}

// The flags and positions a PRINT USING picture gives the field formatter.
struct Field {
    uint8_t flags = field_present;
    // Includes the positions taken by a leading plus, asterisks, currency signs and commas, not
    // just the "#" signs.
    int before = 0;
    // Stays 0 without a point; otherwise it is one more than the number of decimals.
    int after = 0;
};

// Reads the picture from left to right, each step moving i past what it recognised. i never
// exceeds the length, so substr yields an empty piece at the end and does not throw. "**$##.##"
// gives before = 5 and after = 3, with the asterisk and currency flags.
Field parse_picture(std::string_view picture)
{
    Field field;
    std::size_t i = 0;
    if (picture.substr(i, 1) == "+") {
        field.flags |= field_plus;
        field.before += 1;
        ++i;
    }
    // The longest prefix has to be tried first: "**" would also match "**$" and leave the "$" to
    // stop the digit loop.
    if (picture.substr(i, 3) == "**$") {
        field.flags |= field_asterisk | field_currency;
        field.before += 3;
        i += 3;
    } else if (picture.substr(i, 2) == "**") {
        field.flags |= field_asterisk;
        field.before += 2;
        i += 2;
    } else if (picture.substr(i, 2) == "$$") {
        field.flags |= field_currency;
        field.before += 2;
        i += 2;
    }
    for (; i < picture.size() && (picture[i] == '#' || picture[i] == ','); ++i) {
        // A comma sets the flag and still counts as a position, so "#,###" has five.
        if (picture[i] == ',')
            field.flags |= field_comma;
        ++field.before;
    }
    if (i < picture.size() && picture[i] == '.') {
        field.after = 1;
        for (++i; i < picture.size() && picture[i] == '#'; ++i)
            ++field.after;
    }
    // The exponent mark needs all four carets; fewer are left unread.
    if (picture.substr(i, 4) == "^^^^") {
        field.flags |= field_exponential;
        i += 4;
    }
    // A trailing sign counts only when the picture has no leading plus. A trailing "+" sets both
    // flags, so 12 prints as "12+", whereas with "-" it prints as "12 ".
    if ((field.flags & field_plus) == 0 && i < picture.size()) {
        if (picture[i] == '-')
            field.flags |= field_trailing_sign;
        else if (picture[i] == '+')
            field.flags |= field_trailing_sign | field_plus;
    }
    return field;
}

TEST(FormatNumberField, Examples)
{
    struct Case {
        const char* picture;
        const char* value;
        const char* expected;
        // Adds flags without changing the widths, for combinations the picture parser cannot
        // produce, such as grouping commas with no comma position.
        uint8_t extra_flags = 0;
    };
    // A result wider than its field is printed in full after "%". Rounding can cause this: 99.999
    // becomes 100.00 in "##.##". The 0 before the point gives way to a minus, as in "-.50". In
    // exponential form one position before the point is kept for the sign unless the sign trails,
    // so "##.##^^^^" shows one digit there. "#######," has 8 positions for the 9 characters of
    // 1,234,567, while nine "#" with the comma flag just fit.
    const Case cases[] = {
        {"###.##", "3.14159", "  3.14"},
        {"#.##", ".5", "0.50"},
        {".##", ".5", ".50"},
        {"#.##", "-.5", "-.50"},
        {"##.##", "123.456", "%123.46"},
        {"##.##", "99.999", "%100.00"},
        {"##", "-12", "%-12"},
        {"##", "12", "12"},
        {"##", "123", "%123"},
        {"##-", "-12", "12-"},
        {"##-", "12", "12 "},
        {"##+", "12", "12+"},
        {"+##", "12", "+12"},
        {"+##", "5", " +5"},
        {"$$##", "12", " $12"},
        {"$$##", "-12", "-$12"},
        {"**##", "12", "**12"},
        {"**##", "-12", "*-12"},
        {"**##-", "-12", "**12-"},
        {"**$##", "12", "**$12"},
        {"**$##.##", "1.5", "***$1.50"},
        {"#######,", "1234567", "%1,234,567"},
        {"#########", "1234567", "1,234,567", field_comma},
        {"#,###", "1234", "1,234"},
        {"#####", "1E20", "% 1E+20"},
        {"########", "12345678!", "12345680"},
        {"##.##^^^^", "123456", " 1.23E+05"},
        {"###.##^^^^", "-123456", "-12.35E+04"},
        {"#.##^^^^", "1234.5", "0.12E+04"},
        {".##^^^^", "1", ".10E+01"},
        {".##^^^^", "-1", "%-.10E+01"},
        {"#.##^^^^-", "1", "1.00E+00 "},
        {"#.##^^^^-", "-1", "1.00E+00-"},
        {"#^^^^", "0", "0E+00"},
        {"###.##", "0", "  0.00"},
        {"#.##", "1E-5", "0.00"},
        {"##.##", "3.14159", " 3.14"},
        {"#", "2.5", "3"},
        {"#.##", ".125", "0.13"},
        {"##.##^^^^", "1234", " 1.23E+03"},
        {"##.##", "1.5#", " 1.50"},
        {"#.###############", ".1#", "0.100000000000000"},
        {"##.##^^^^", "1.23456789D5", " 1.23D+05"},
        {"##.##^^^^", "9.999E9", " 1.00E+10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << '"' << c.picture << "\" " << c.value);
        NumericState state;
        read(state, c.value);
        Field field = parse_picture(c.picture);
        // The picture's own flags and the extra ones are merged, so an extra flag can add to the
        // picture but not cancel part of it.
        EXPECT_EQ(format_number_field(state, field.flags | c.extra_flags, field.before, field.after)
                      .view(),
                  c.expected);
    }
}

TEST(FormatNumberField, BackslashCurrency)
{
    NumericState state;
    read(state, "12");
    // The C++ literal escapes the backslash: the result is a blank, one backslash and 12, filling
    // the four positions.
    EXPECT_EQ(format_number_field(state, field_present | field_currency, 4, 0, '\\').view(), " \\12");
}

TEST(ScaleByPowerOfTen, RangesAndTables)
{
    NumericState state;
    RecordingReporter reporter;
    state.reporter = &reporter;
    load_single(state, single_one);
    scale_by_power_of_ten(state, 20);
    EXPECT_EQ(number_to_text(state).view(), " 1E+20");
    load_single(state, single_one);
    scale_by_power_of_ten(state, -38);
    EXPECT_EQ(number_to_text(state).view(), " 1E-38");
    load_single(state, single_from_integer(1000)); // two divisions: 10^38, then 10^2
    scale_by_power_of_ten(state, -40);
    EXPECT_EQ(number_to_text(state).view(), " 1E-37");
    // 10^-39 is less than 2^-128, about 2.9E-39, so the result becomes zero. The message check
    // below also shows that this underflow reports nothing.
    load_single(state, single_one);
    scale_by_power_of_ten(state, -39); // below the smallest single
    EXPECT_EQ(state.accumulator.value, 0u);
    // Doubles have the same exponent range as singles, so the extra mantissa bits do not save
    // 10^-77 from becoming zero.
    load_double(state, double_one);
    scale_by_power_of_ten(state, -77);
    EXPECT_EQ(state.accumulator.value, 0u);
    load_single(state, single_one);
    // 10^39 exceeds the range: the largest single is stored and the one expected message is
    // recorded.
    scale_by_power_of_ten(state, 39);
    EXPECT_EQ(single_in_accumulator(state).bits, largest_single(false).bits);
    EXPECT_EQ(reporter.messages, std::vector<ErrorCode>{ErrorCode::Overflow});
    load_single(state, SingleValue{});
    scale_by_power_of_ten(state, 100); // zero stays zero
    EXPECT_EQ(state.accumulator.value, 0u);
    // 10^16 exactly and the 16-digit limit.
    load_double(state, double_one);
    scale_by_power_of_ten(state, 16);
    EXPECT_EQ(double_to_host(double_in_accumulator(state)), 1e16L);
    // Every S from scale_to_digits lies in the digit range.
    for (uint32_t exponent = 1; exponent < 256; ++exponent) {
        // Runs through each nonzero exponent byte with a fixed positive mantissa; byte 0 is left
        // out because zero cannot be scaled into a digit range.
        SCOPED_TRACE(exponent);
        load_double(state, DoubleValue{(uint64_t{exponent} << 56) | 0x0012'3456'789A'BCDEull});
        scale_to_digits(state);
        long double s = double_to_host(double_in_accumulator(state));
        EXPECT_GE(s, 1e15L);
        // Just below 10^16 the engine's doubles are 0.25 apart. A value ending in .25 still rounds
        // to sixteen digits, while the next one, ending in .5, would round up to 10^16 and need
        // seventeen.
        EXPECT_LE(s, 9999999999999999.25L);
        load_single(state, SingleValue{(exponent << 24) | 0x12'3456u});
        scale_to_digits(state);
        double single_s = single_to_host(single_in_accumulator(state));
        EXPECT_GE(single_s, 1e6);
        // From 2^23 = 8388608 up to 10^7 singles are whole numbers, so any value below 10^7 keeps
        // seven digits without a rounding check.
        EXPECT_LT(single_s, 1e7);
    }
}

// The single or double nearest below a whole number (exact below 2^24 or 2^56).
SingleValue single_of_whole(uint64_t v)
{
    // v must not be 0: the width would be 0 and the result would be the image of 0.5. For 5 the
    // width is 3, the mantissa is A00000 and the exponent byte 131, which gives 83200000 once the
    // mask has cleared the leading 1 from the sign's place.
    int width = std::bit_width(v);
    uint64_t mantissa = width <= 24 ? v << (24 - width) : v >> (width - 24);
    return SingleValue{(static_cast<uint32_t>(128 + width) << 24) |
                       (static_cast<uint32_t>(mantissa) & single_mantissa_mask)};
}
DoubleValue double_of_whole(uint64_t v)
{
    // Works like the single version with 56 bits. The limits used below, 3 x 10^16 and 2^50, are
    // under 2^56, so those numbers convert exactly.
    int width = std::bit_width(v);
    uint64_t mantissa = width <= 56 ? v << (56 - width) : v >> (width - 56);
    return DoubleValue{(static_cast<uint64_t>(128 + width) << 56) | (mantissa & double_mantissa_mask)};
}

// number_to_text takes integer routes for whole numbers and for singles whose scaling is
// exact; the text must be the one that scaling by the engine's arithmetic gives. The values
// cover every exponent, whole numbers on both sides of 10^7 and 10^16, binary fractions
// (0.375, 2^-30) and quotients such as I/8 and I/10 that programs print.
TEST(NumberToText, IntegerRoutesAgreeWithScaling)
{
    // The fixed seed makes the sequence repeat from run to run, so a reported accumulator can be
    // reproduced.
    std::mt19937_64 random(2024);
    // Yields 1 to limit, never 0, as the two conversion functions require.
    auto whole = [&](uint64_t limit) { return random() % limit + 1; };
    int failures = 0;
    for (int i = 0; i < 40000 && failures < 10; ++i) {
        NumericState state;
        switch (i % 8) {
        case 0: load_single(state, SingleValue{static_cast<uint32_t>(random())}); break;
        case 1: load_double(state, DoubleValue{random()}); break;
        case 2:
            // Alternates between a range that passes 10^7, where singles change to E form, and one
            // of small numbers. Above 2^24 the conversion drops low bits, which still gives a
            // valid single.
            load_single(state, single_of_whole(whole(i % 16 == 2 ? 20'000'000 : 100'000)));
            break;
        case 3:
            load_double(state, double_of_whole(whole(i % 16 == 3 ? 30'000'000'000'000'000ull
                                                                  : 1'000'000'000ull)));
            break;
        case 4:
        case 5: // a single divided by a power of two
            load_single(state, single_of_whole(whole(1 << 24)));
            // Taking n from the exponent byte divides by 2^n. A single sits in the upper half of
            // the accumulator, so its exponent is in bits 56 to 63, as for a double. The smallest
            // start is 129, so subtracting up to 40 cannot reach 0 or wrap.
            state.accumulator.value -= (random() % 40 + 1) << 56;
            break;
        case 6: // a double divided by a power of two
            load_double(state, double_of_whole(whole(uint64_t{1} << 50)));
            // Again no wrap is possible: 129 - 60 leaves 69.
            state.accumulator.value -= (random() % 60 + 1) << 56;
            break;
        default: // a whole number divided by 1 to 64
            // Loads the divisor first, since single_divide takes the dividend as its argument.
            load_single(state, single_from_integer(static_cast<int32_t>(1 + random() % 64)));
            single_divide(state, single_of_whole(whole(2'000'000)));
            break;
        }
        // Flips the sign of about half the nonzero values. The double's sign bit serves singles
        // too, because both formats keep the sign just below the exponent byte. Zeros are skipped,
        // as their sign bit carries no meaning.
        if (random() % 2 != 0 && (state.accumulator.value >> 56) != 0)
            state.accumulator.value ^= double_sign_bit;
        // Both texts are copied into strings, so neither depends on the storage of a formatting
        // result. The second call sees the same number because number_to_text leaves the
        // accumulator alone.
        std::string fast(number_to_text(state).view());
        std::string scaled(number_to_text_by_scaling(state).view());
        if (fast != scaled) {
            ADD_FAILURE() << "accumulator " << std::hex << state.accumulator.value << ": "
                          << fast << " against " << scaled;
            ++failures;
        }
    }
}

} // namespace
} // namespace dravelin
