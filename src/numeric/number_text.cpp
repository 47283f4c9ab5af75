// Number/text conversion: read_number, the power-of-ten scaling, the free format, the PRINT
// USING field formatter, line numbers, HEX$ and OCT$.
//
// Digits are produced the way the engine's arithmetic defines them: the value is brought to
// an integer part of 7 (single) or 16 (double) digits with the power-of-ten table and the
// engine's own multiply and divide, so the text is a function of those operations' bits.

#include "numeric/number_text.h"

#include "core/char_classes.h"
#include "numeric/arithmetic.h"

#include <algorithm>
#include <bit>
#include <cassert>

namespace dravelin {
namespace {

// --- Constant tables.

constexpr int bit_width_128(unsigned __int128 n)
{
    int width = 0;
    while (n != 0) {
        n >>= 1;
        ++width;
    }
    return width;
}

// The double nearest to the positive integer n (ties to even), n below 2^127.
constexpr uint64_t double_bits_of_integer(unsigned __int128 n)
{
    int width = bit_width_128(n);
    unsigned __int128 mantissa = 0;
    if (width <= 56) {
        mantissa = n << (56 - width);
    } else {
        int shift = width - 56;
        mantissa = n >> shift;
        unsigned __int128 rest = n & ((static_cast<unsigned __int128>(1) << shift) - 1);
        unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
        if (rest > half || (rest == half && (mantissa & 1) != 0)) {
            ++mantissa;
            if (mantissa == (static_cast<unsigned __int128>(1) << 56)) {
                mantissa >>= 1;
                ++width;
            }
        }
    }
    return (static_cast<uint64_t>(128 + width) << 56) |
           (static_cast<uint64_t>(mantissa) & double_mantissa_mask);
}

// power_of_ten_table: 10^0 .. 10^38 as doubles (exact up to 10^24, nearest above).
constexpr std::array<DoubleValue, 39> make_power_table()
{
    std::array<DoubleValue, 39> table{};
    unsigned __int128 power = 1;
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = DoubleValue{double_bits_of_integer(power)};
        power *= 10;
    }
    return table;
}
constexpr std::array<DoubleValue, 39> power_of_ten_table = make_power_table();
static_assert(power_of_ten_table[0].bits == 0x8100'0000'0000'0000ull);
static_assert(power_of_ten_table[1].bits == 0x8420'0000'0000'0000ull);

// 0.1 = 0.8 x 2^-3: mantissa 2^58 / 5 rounded to nearest.
constexpr DoubleValue make_one_tenth()
{
    uint64_t numerator = uint64_t{1} << 58;
    uint64_t mantissa = numerator / 5;
    if (numerator % 5 >= 3)
        ++mantissa;
    return DoubleValue{(uint64_t{125} << 56) | (mantissa & double_mantissa_mask)};
}
constexpr DoubleValue double_one_tenth = make_one_tenth();
// 9999999999999999.25, the largest S allowed for 16 digits.
constexpr DoubleValue sixteen_digit_limit{0xB60E'1BC9'BF03'FFFDull};
constexpr SingleValue single_ten{0x8420'0000u};

// decimal_scale_table: the power of ten that moves a value with this exponent byte toward
// [2^19, 2^23), given as runs (first exponent of the run, power).
struct ScaleRun {
    int first;
    int8_t power;
};
constexpr ScaleRun scale_runs[] = {
    {0, 38},    {25, 37},   {28, 36},   {31, 35},   {34, 34},   {38, 33},   {41, 32},
    {44, 31},   {48, 30},   {51, 29},   {55, 28},   {58, 27},   {61, 26},   {64, 25},
    {68, 24},   {71, 23},   {75, 22},   {79, 21},   {82, 20},   {85, 19},   {89, 18},
    {92, 17},   {95, 16},   {99, 15},   {102, 14},  {105, 13},  {109, 12},  {112, 11},
    {115, 10},  {119, 9},   {122, 8},   {125, 7},   {128, 6},   {132, 5},   {135, 4},
    {138, 3},   {142, 2},   {145, 1},   {148, 0},   {152, -1},  {155, -2},  {158, -3},
    {162, -4},  {165, -5},  {168, -6},  {172, -7},  {175, -8},  {178, -9},  {182, -10},
    {185, -11}, {188, -12}, {192, -13}, {195, -14}, {198, -15}, {202, -16}, {205, -17},
    {208, -18}, {212, -19}, {215, -20}, {218, -21}, {222, -22}, {225, -23}, {228, -24},
    {231, -25}, {235, -26}, {238, -27}, {241, -28}, {245, -29}, {248, -30}, {251, -31},
    {255, -32},
};
constexpr std::array<int8_t, 256> make_scale_table()
{
    std::array<int8_t, 256> table{};
    std::size_t run = 0;
    for (int exponent = 0; exponent < 256; ++exponent) {
        while (run + 1 < std::size(scale_runs) && scale_runs[run + 1].first <= exponent)
            ++run;
        table[static_cast<std::size_t>(exponent)] = scale_runs[run].power;
    }
    return table;
}
constexpr std::array<int8_t, 256> decimal_scale_table = make_scale_table();
static_assert(decimal_scale_table[24] == 38 && decimal_scale_table[148] == 0 &&
              decimal_scale_table[151] == 0 && decimal_scale_table[254] == -31 &&
              decimal_scale_table[255] == -32);

constexpr uint64_t decimal_power(int n)
{
    uint64_t power = 1;
    for (int i = 0; i < n; ++i)
        power *= 10;
    return power;
}

// --- Small text writer over a NumberText; never writes past its capacity.

struct TextWriter {
    NumberText& text;
    void put(char c)
    {
        if (text.length < NumberText::capacity)
            text.chars[text.length++] = c;
        text.chars[text.length] = '\0';
    }
    void put(std::string_view s)
    {
        for (char c : s)
            put(c);
    }
};

// Writes the decimal digits of `value` without leading zeros (at least one digit) into
// `digits`; returns the count.
int unsigned_digits(uint64_t value, char* digits)
{
    char reversed[20];
    int count = 0;
    do {
        reversed[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = 0; i < count; ++i)
        digits[i] = reversed[count - 1 - i];
    return count;
}

// Writes exactly `width` digits of `value` (leading zeros kept).
void fixed_digits(uint64_t value, int width, char* digits)
{
    for (int i = width - 1; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

[[maybe_unused]] bool is_floating(ValueType type)
{
    return type == ValueType::Single || type == ValueType::Double;
}

int significant_digits(ValueType type)
{
    return type == ValueType::Double ? 16 : 7;
}

bool floating_is_zero(const NumericState& state)
{
    return (state.accumulator.value >> 56) == 0;
}

// The integer value of the non-negative, integral floating accumulator (below 2^56).
uint64_t integral_value(const NumericState& state)
{
    uint64_t bits = state.accumulator.value;
    auto exponent = static_cast<int>(bits >> 56);
    if (exponent <= 128) // below 1
        return 0;
    if (state.value_type == ValueType::Single) {
        uint64_t mantissa = ((bits >> 32) & single_mantissa_mask) | 0x80'0000u;
        return exponent >= 152 ? mantissa << std::min(exponent - 152, 8)
                               : mantissa >> (152 - exponent);
    }
    uint64_t mantissa = (bits & double_mantissa_mask) | (uint64_t{1} << 55);
    return exponent >= 184 ? mantissa : mantissa >> (184 - exponent);
}

// Rounds the non-negative floating accumulator to an integer, halves up (S + 0.5, then INT),
// unless it is integral already.
void round_to_integer(NumericState& state)
{
    NumericState probe = state;
    floor_value(probe);
    if (probe.accumulator.value == state.accumulator.value)
        return;
    if (state.value_type == ValueType::Single) {
        single_add(state, single_half);
    } else {
        load_second(state, double_half);
        double_add(state);
    }
    floor_value(state);
}

// A working copy for conversions that must leave the caller's accumulator alone. Scaling of
// a valid value cannot overflow, so no reporter is needed.
NumericState working_copy(const NumericState& state)
{
    NumericState copy = state;
    copy.reporter = nullptr;
    copy.accumulator.overflow_report_mode = 2;
    return copy;
}

// Digits and decimal position of a non-zero floating value: value = digits x 10^k.
struct ScaledDigits {
    uint64_t integer = 0; // S rounded, below 10^N
    int k = 0;
};

// A single is scaled in double precision and rounded to its seven digits once: rounding the
// scaled value back to 24 bits first would round twice and show 1/3 as .3333334 and 1E25 as
// 9.999999E+24.
int scale_single_to_digits_exactly(NumericState& work)
{
    to_double(work);
    int k = 0;
    for (int step = 0; step < 8; ++step) {
        int power = decimal_scale_table[static_cast<std::size_t>(work.accumulator.value >> 56)];
        if (power == 0)
            break;
        k -= power;
        scale_by_power_of_ten(work, power);
    }
    load_second(work, double_from_single(single_from_integer(1'000'000)));
    if (double_compare(work) < 0) {
        load_second(work, power_of_ten_table[1]);
        double_multiply(work);
        --k;
    }
    return k;
}

ScaledDigits digits_of(NumericState& work)
{
    ScaledDigits result;
    bool single = work.value_type == ValueType::Single;
    NumericState wide = work;  // a single's scaling runs in double precision on this copy
    NumericState& scaled = single ? wide : work;
    result.k = single ? scale_single_to_digits_exactly(scaled) : scale_to_digits(scaled);
    round_to_integer(scaled);
    result.integer = integral_value(scaled);
    uint64_t limit = decimal_power(significant_digits(work.value_type));
    if (result.integer >= limit) { // 9999999.5 rounds up to ten million: one digit fewer
        result.integer /= 10;
        ++result.k;
    }
    return result;
}

void require_numeric(const NumericState& state)
{
    if (state.value_type == ValueType::String)
        throw_basic_error(ErrorCode::TypeMismatch);
}

// --- Reading helpers.

struct TextCursor {
    std::span<const uint8_t> text;
    uint8_t at(std::size_t position) const
    {
        return position < text.size() ? text[position] : 0;
    }
    std::size_t skip_blanks(std::size_t position) const
    {
        while (position < text.size() && is_text_blank(text[position]))
            ++position;
        return position;
    }
};

// Shows an overflow of a radix constant read as input data, by the rules of report_overflow
// but keeping the integer being read.
void report_radix_overflow(NumericState& state)
{
    if (state.reporter != nullptr && state.reporter->trap_active())
        throw_basic_error(ErrorCode::Overflow);
    uint8_t& mode = state.accumulator.overflow_report_mode;
    if (mode == 2)
        return;
    if (mode == 1)
        mode = 2;
    if (state.reporter != nullptr)
        state.reporter->show_message(ErrorCode::Overflow);
}

// The &H / &O / & reader; `position` is just past the "&". Returns the end position. Unlike
// a decimal number, a radix constant takes no blanks: the letter follows the "&" directly,
// and the first character that is not a digit of the radix ends it, so "&HB000 ELSE" stops
// before the blank.
std::size_t read_radix(NumericState& state, const TextCursor& cursor, std::size_t position,
                       RadixContext context)
{
    std::size_t end = position;
    uint8_t selector = cursor.at(end);
    bool hex = false;
    if (selector == 'H' || selector == 'h') {
        hex = true;
        ++end;
    } else if (selector == 'O' || selector == 'o') {
        ++end;
    }
    uint32_t value = 0;
    int digit_count = 0;
    while (true) {
        uint8_t c = cursor.at(end);
        uint32_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (hex && c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        else if (hex && c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else
            break;
        if (!hex && digit > 7) {
            if (context == RadixContext::ProgramText)
                throw_basic_error(ErrorCode::SyntaxError);
            break;
        }
        bool overflow = hex ? ++digit_count > 4 : (value & 0xE000u) != 0;
        if (overflow) {
            if (context == RadixContext::ProgramText)
                throw_basic_error(ErrorCode::Overflow);
            report_radix_overflow(state);
        }
        value = ((value << (hex ? 4 : 3)) | digit) & 0xFFFFu;
        ++end;
    }
    load_integer(state, IntegerValue{static_cast<int16_t>(static_cast<uint16_t>(value))});
    return end;
}


// Appends one decimal digit to the number being read (value x 10 + digit), changing the type
// as the digit count requires. `exact` mirrors an integer or single value exactly (every such
// value is a whole number below 10^7).
void append_digit(NumericState& state, uint32_t& exact, uint32_t digit)
{
    if (state.value_type == ValueType::Integer) {
        if (exact < 3277 && exact * 10 + digit <= 32767) {
            exact = exact * 10 + digit;
            load_integer(state, IntegerValue{static_cast<int16_t>(exact)});
            return;
        }
        state.value_type = ValueType::Single;
    }
    if (state.value_type == ValueType::Single) {
        if (exact < 1'000'000) {
            // value x 10 + digit stays below 2^24: the single operations are exact here.
            exact = exact * 10 + digit;
            load_single(state, single_from_integer(static_cast<int32_t>(exact)));
            return;
        }
        load_double(state, double_from_single(single_from_integer(static_cast<int32_t>(exact))));
    }
    load_second(state, power_of_ten_table[1]);
    double_multiply(state);
    load_second(state, double_from_single(single_from_integer(static_cast<int32_t>(digit))));
    double_add(state);
}

// Sets the accumulator from the exact integer/single mirror when the type changes.
void materialise(NumericState& state, uint32_t exact)
{
    if (state.value_type == ValueType::Integer)
        load_integer(state, IntegerValue{static_cast<int16_t>(exact)});
    else if (state.value_type == ValueType::Single)
        load_single(state, single_from_integer(static_cast<int32_t>(exact)));
}

// --- Field formatting helpers.

// Inserts commas every three digits counted from the units into digits[0..count).
int insert_commas(const char* digits, int count, char* out)
{
    int written = 0;
    for (int i = 0; i < count; ++i) {
        if (i > 0 && (count - i) % 3 == 0)
            out[written++] = ',';
        out[written++] = digits[i];
    }
    return written;
}

} // namespace

// --- Scaling.

void scale_by_power_of_ten(NumericState& state, int power)
{
    require_numeric(state);
    if (state.value_type == ValueType::Integer)
        to_single(state);
    if (floating_is_zero(state) || power == 0)
        return;
    bool was_single = state.value_type == ValueType::Single;
    if (power >= 39) {
        state.accumulator.result_sign =
            static_cast<uint8_t>((state.accumulator.value & double_sign_bit) != 0 ? 0x80 : 0);
        report_overflow(state);
        return;
    }
    if (power < -76) {
        state.accumulator.value = 0;
        return;
    }
    if (was_single)
        to_double(state);
    if (power > 0) {
        load_second(state, power_of_ten_table[static_cast<std::size_t>(power)]);
        double_multiply(state);
    } else if (power >= -38) {
        load_second(state, power_of_ten_table[static_cast<std::size_t>(-power)]);
        double_divide(state);
    } else {
        load_second(state, power_of_ten_table[38]);
        double_divide(state);
        load_second(state, power_of_ten_table[static_cast<std::size_t>(-power - 38)]);
        double_divide(state);
    }
    if (was_single)
        to_single(state);
}

int scale_to_digits(NumericState& state)
{
    require_numeric(state);
    assert(is_floating(state.value_type));
    int k = 0;
    if (floating_is_zero(state))
        return 0;
    // The table converges in at most two steps for every exponent; the bound only guarantees
    // termination whatever the bits.
    for (int step = 0; step < 8; ++step) {
        int power = decimal_scale_table[static_cast<std::size_t>(state.accumulator.value >> 56)];
        if (power == 0)
            break;
        k -= power;
        scale_by_power_of_ten(state, power);
    }
    bool single = state.value_type == ValueType::Single;
    SingleValue million = single_from_integer(1'000'000);
    if (single) {
        NumericState probe = state;
        if (single_compare(probe, million) > 0) { // 10^6 > S
            single_multiply(state, single_ten);
            --k;
        }
        return k;
    }
    load_second(state, double_from_single(million));
    if (double_compare(state) < 0) {
        load_second(state, power_of_ten_table[1]);
        double_multiply(state);
        --k;
    }
    load_second(state, power_of_ten_table[9]);
    double_multiply(state);
    k -= 9;
    load_second(state, sixteen_digit_limit);
    if (double_compare(state) > 0) {
        load_second(state, double_one_tenth);
        double_multiply(state);
        ++k;
    }
    return k;
}

// --- Reading.

ReadResult read_number(NumericState& state, std::span<const uint8_t> text, ReadMode mode,
                       RadixContext context)
{
    ReportOnceScope scope(state);
    TextCursor cursor{text};
    state.accumulator.value = 0;
    state.accumulator.guard = 0;
    state.value_type = mode == ReadMode::Double ? ValueType::Double : ValueType::Integer;

    std::size_t end = cursor.skip_blanks(0);
    if (cursor.at(end) == '&') {
        end = read_radix(state, cursor, end + 1, context);
        return ReadResult{end, state.accumulator.overflow_report_mode == 2};
    }
    bool negative = false;
    if (cursor.at(end) == '-' || cursor.at(end) == '+') {
        negative = cursor.at(end) == '-';
        ++end;
    }
    uint32_t exact = 0;
    int fraction_digits = 0;
    bool seen_point = false;
    bool has_exponent = false;
    bool suffix_taken = false;
    while (true) {
        std::size_t next = cursor.skip_blanks(end);
        uint8_t c = cursor.at(next);
        if (c >= '0' && c <= '9') {
            append_digit(state, exact, static_cast<uint32_t>(c - '0'));
            if (seen_point)
                ++fraction_digits;
            end = next + 1;
        } else if (c == '.') {
            if (seen_point)
                break;
            seen_point = true;
            if (state.value_type == ValueType::Integer) {
                state.value_type = ValueType::Single;
                materialise(state, exact);
            }
            end = next + 1;
        } else if (c == 'E' || c == 'e') {
            uint8_t after = cursor.at(cursor.skip_blanks(next + 1));
            if (after == 'L' || after == 'l' || after == 'Q' || after == 'q')
                break; // ELSE or EQV follows the number
            if (state.value_type == ValueType::Integer) {
                state.value_type = ValueType::Single;
                materialise(state, exact);
            }
            has_exponent = true;
            end = next + 1;
            break;
        } else if (c == 'D' || c == 'd') {
            to_double(state);
            has_exponent = true;
            end = next + 1;
            break;
        } else if (c == '%' || c == '#' || c == '!') {
            if (c == '#')
                to_double(state);
            else if (c == '!')
                to_single(state);
            end = next + 1;
            suffix_taken = true;
            break;
        } else {
            break;
        }
    }
    int exponent = 0;
    bool exponent_negative = false;
    if (has_exponent) {
        std::size_t next = cursor.skip_blanks(end);
        if (cursor.at(next) == '-' || cursor.at(next) == '+') {
            exponent_negative = cursor.at(next) == '-';
            end = next + 1;
        }
        while (true) {
            next = cursor.skip_blanks(end);
            uint8_t c = cursor.at(next);
            if (c < '0' || c > '9')
                break;
            exponent = exponent >= 3276 ? 32767 : exponent * 10 + (c - '0');
            end = next + 1;
        }
        next = cursor.skip_blanks(end);
        uint8_t c = cursor.at(next);
        if (!suffix_taken && (c == '%' || c == '#' || c == '!')) {
            if (c == '#')
                to_double(state);
            else if (c == '!')
                to_single(state);
            end = next + 1;
        }
    }
    int power = (exponent_negative ? -exponent : exponent) - fraction_digits;
    if (power < -32768 || power > 32767)
        state.accumulator.value = 0;
    else if (power != 0)
        scale_by_power_of_ten(state, power);
    if (negative)
        negate_value(state);
    if (state.value_type == ValueType::Single &&
        single_in_accumulator(state).bits == single_from_integer(-32768).bits)
        load_integer(state, IntegerValue{-32768});
    return ReadResult{end, state.accumulator.overflow_report_mode == 2};
}

// --- Writing.

NumberText unsigned_to_text(uint16_t value)
{
    NumberText text;
    TextWriter out{text};
    char digits[8];
    int count = unsigned_digits(value, digits);
    out.put(' ');
    out.put(std::string_view(digits, static_cast<std::size_t>(count)));
    return text;
}

NumberText hex_text(uint16_t value)
{
    NumberText text;
    TextWriter out{text};
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
        unsigned digit = (value >> shift) & 0xFu;
        if (digit != 0 || started || shift == 0) {
            out.put("0123456789ABCDEF"[digit]);
            started = true;
        }
    }
    return text;
}

NumberText octal_text(uint16_t value)
{
    NumberText text;
    TextWriter out{text};
    bool started = false;
    for (int shift = 15; shift >= 0; shift -= 3) {
        unsigned digit = (value >> shift) & 7u;
        if (digit != 0 || started || shift == 0) {
            out.put(static_cast<char>('0' + digit));
            started = true;
        }
    }
    return text;
}

namespace {

// The sign character and the decimal digits of `magnitude`, written straight into `text`.
void put_whole_number(NumberText& text, bool negative, uint64_t magnitude)
{
    char reversed[20];
    int count = 0;
    do {
        reversed[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    text.chars[0] = negative ? '-' : ' ';
    for (int i = 0; i < count; ++i)
        text.chars[i + 1] = reversed[count - 1 - i];
    text.length = static_cast<uint8_t>(count + 1);
    text.chars[text.length] = '\0';
}

// The magnitude of a non-zero floating accumulator that is a whole number below 10^7
// (single) or 10^16 (double), else 0. The free format shows such a value as its sign and
// its digits: scaling it to 7 or 16 digits and rounding gives back the same integer.
uint64_t small_whole_magnitude(const NumericState& state)
{
    uint64_t bits = state.accumulator.value;
    auto exponent = static_cast<int>(bits >> 56);
    if (exponent <= 128) // below 1
        return 0;
    if (state.value_type == ValueType::Single) {
        if (exponent > 152)
            return 0;
        uint32_t mantissa = (static_cast<uint32_t>(bits >> 32) & single_mantissa_mask) | 0x80'0000u;
        int fraction_bits = 152 - exponent;
        if ((mantissa & ((uint32_t{1} << fraction_bits) - 1)) != 0)
            return 0;
        uint32_t value = mantissa >> fraction_bits;
        return value < 10'000'000u ? value : 0;
    }
    if (exponent > 184)
        return 0;
    uint64_t mantissa = (bits & double_mantissa_mask) | (uint64_t{1} << 55);
    int fraction_bits = 184 - exponent;
    if (fraction_bits < 64 && (mantissa & ((uint64_t{1} << fraction_bits) - 1)) != 0)
        return 0;
    uint64_t value = fraction_bits < 64 ? mantissa >> fraction_bits : 0;
    return value < decimal_power(16) ? value : 0;
}

// digits_of for a positive single whose scaling is exact: every power of ten the scaling
// table picks is positive and every product fits in the double mantissa, so the engine's
// multiplies and its rounding (add one half, then INT) are exact and can be done on
// integers. The value is N x 2^s throughout; the steps are those of
// scale_single_to_digits_exactly and digits_of. Returns false, touching nothing, for a
// value where some step would round (large or tiny values, or too many bits).
bool exact_single_digits(const NumericState& work, ScaledDigits& result)
{
    constexpr int mantissa_bits = 56;
    uint64_t bits = work.accumulator.value;
    auto exponent = static_cast<int>(bits >> 56);
    uint64_t n = (static_cast<uint32_t>(bits >> 32) & single_mantissa_mask) | 0x80'0000u;
    int s = exponent - 152;
    int p = 0;
    // n x 5^power, when the product still fits in the mantissa.
    auto scale_up = [&](int power) {
        unsigned __int128 product = static_cast<unsigned __int128>(n) * decimal_power(power);
        product >>= power; // 10^power = 5^power x 2^power
        if ((product >> mantissa_bits) != 0)
            return false;
        n = static_cast<uint64_t>(product);
        s += power;
        p += power;
        return true;
    };
    for (int step = 0; step < 8; ++step) {
        int exponent_byte = std::bit_width(n) + s + 128;
        if (exponent_byte <= 0 || exponent_byte > 255)
            return false;
        int power = decimal_scale_table[static_cast<std::size_t>(exponent_byte)];
        if (power == 0)
            break;
        if (power < 0 || power > 19 || !scale_up(power))
            return false;
    }
    // The value is now below 2^23 and n is at least 2^23, so s is negative.
    if (s < -63 || s >= 0)
        return false;
    if (n < (static_cast<unsigned __int128>(1'000'000) << -s) && !scale_up(1))
        return false;
    uint64_t half = uint64_t{1} << (-s - 1);
    if (std::bit_width(n + half) > mantissa_bits)
        return false;
    uint64_t rounded = (n + half) >> -s;
    result.k = -p;
    result.integer = rounded;
    if (result.integer >= decimal_power(7)) {
        result.integer /= 10;
        ++result.k;
    }
    return true;
}

// The free format. With `shortcuts`, whole numbers and exactly scalable singles take the
// integer routes above; without, every value is scaled by the engine's arithmetic.
NumberText free_format(const NumericState& state, bool shortcuts)
{
    require_numeric(state);
    NumberText text;
    if (state.value_type == ValueType::Integer) {
        int32_t v = integer_in_accumulator(state).value;
        put_whole_number(text, v < 0, static_cast<uint32_t>(v < 0 ? -v : v));
        return text;
    }
    TextWriter out{text};
    if (floating_is_zero(state)) {
        out.put(" 0");
        return text;
    }
    bool negative = (state.accumulator.value & double_sign_bit) != 0;
    if (shortcuts) {
        if (uint64_t whole = small_whole_magnitude(state); whole != 0) {
            put_whole_number(text, negative, whole);
            return text;
        }
    }
    NumericState work = working_copy(state);
    work.accumulator.value &= ~double_sign_bit;
    out.put(negative ? '-' : ' ');

    const int n = significant_digits(work.value_type);
    ScaledDigits scaled;
    if (!shortcuts || work.value_type != ValueType::Single || !exact_single_digits(work, scaled))
        scaled = digits_of(work);
    char digits[16];
    fixed_digits(scaled.integer, n, digits);
    int significant = n;
    while (significant > 1 && digits[significant - 1] == '0')
        --significant;
    int k = scaled.k;
    if (k <= 0 && -k - (n - significant) <= n) {
        // Fixed notation: k + n digits before the point.
        int before = k + n;
        if (before <= 0) {
            out.put('.');
            for (int i = 0; i < -before; ++i)
                out.put('0');
            out.put(std::string_view(digits, static_cast<std::size_t>(significant)));
        } else {
            out.put(std::string_view(digits, static_cast<std::size_t>(before)));
            if (significant > before) {
                out.put('.');
                out.put(std::string_view(digits + before,
                                         static_cast<std::size_t>(significant - before)));
            }
        }
        return text;
    }
    out.put(digits[0]);
    if (significant > 1) {
        out.put('.');
        out.put(std::string_view(digits + 1, static_cast<std::size_t>(significant - 1)));
    }
    int exponent = k + n - 1;
    out.put(work.value_type == ValueType::Double ? 'D' : 'E');
    out.put(exponent < 0 ? '-' : '+');
    int magnitude = exponent < 0 ? -exponent : exponent;
    out.put(static_cast<char>('0' + magnitude / 10 % 10));
    out.put(static_cast<char>('0' + magnitude % 10));
    return text;
}

} // namespace

NumberText number_to_text(const NumericState& state)
{
    return free_format(state, true);
}

NumberText number_to_text_by_scaling(const NumericState& state)
{
    return free_format(state, false);
}

NumberText format_number_field(const NumericState& state, uint8_t flags, int before, int after,
                               char currency_symbol)
{
    require_numeric(state);
    assert(before >= 0 && after >= 0 && before + after < 25);
    before = std::clamp(before, 0, 24);
    after = std::clamp(after, 0, 24 - before);
    NumericState work = working_copy(state);
    const bool exponential = (flags & field_exponential) != 0;
    if (exponential && work.value_type == ValueType::Integer)
        to_single(work);

    bool negative = false;
    if (work.value_type == ValueType::Integer) {
        negative = integer_in_accumulator(work).value < 0;
    } else {
        negative = !floating_is_zero(work) && (work.accumulator.value & double_sign_bit) != 0;
        if (floating_is_zero(work))
            work.accumulator.value = 0;
    }

    // Values of 10^16 and more without the exponential form: "%" and the free format.
    if (!exponential && work.value_type != ValueType::Integer && !floating_is_zero(work)) {
        NumericState magnitude = work;
        magnitude.accumulator.value &= ~double_sign_bit;
        bool huge = false;
        if (magnitude.value_type == ValueType::Single) {
            SingleValue limit{static_cast<uint32_t>(power_of_ten_table[16].bits >> 32)};
            huge = single_compare(magnitude, limit) <= 0; // 10^16 is not above |value|
        } else {
            load_second(magnitude, power_of_ten_table[16]);
            huge = double_compare(magnitude) >= 0;
        }
        if (huge) {
            NumberText text;
            TextWriter out{text};
            out.put('%');
            out.put(number_to_text(state).view());
            return text;
        }
    }

    const int fraction_positions = after > 0 ? after - 1 : 0;
    char integer_part[40];
    int integer_count = 0; // digits before the point, without leading zeros
    char fraction[24];
    char exponent_text[4] = {};
    bool has_exponent_text = false;

    if (work.value_type == ValueType::Integer && !exponential) {
        int32_t v = integer_in_accumulator(work).value;
        uint32_t magnitude = static_cast<uint32_t>(v < 0 ? -v : v);
        integer_count = magnitude == 0 ? 0 : unsigned_digits(magnitude, integer_part);
        for (int i = 0; i < fraction_positions; ++i)
            fraction[i] = '0';
    } else {
        work.accumulator.value &= ~double_sign_bit;
        const int n = significant_digits(work.value_type);
        if (!exponential) {
            uint64_t integer = 0;
            int k = 0;
            if (!floating_is_zero(work)) {
                // A single is scaled and rounded in double precision so that it is
                // rounded once, at the last digit shown.
                NumericState wide = work;
                bool single = work.value_type == ValueType::Single;
                NumericState& scaled = single ? wide : work;
                k = single ? scale_single_to_digits_exactly(scaled) : scale_to_digits(scaled);
                int surplus = -k - fraction_positions;
                if (surplus > 0) {
                    scale_by_power_of_ten(scaled, -surplus);
                    k += surplus;
                }
                round_to_integer(scaled);
                integer = integral_value(scaled);
            }
            // value = integer x 10^k; k > 0 appends zeros, k < 0 splits off fraction digits.
            char all[24];
            int count = unsigned_digits(integer, all);
            if (k >= 0) {
                if (integer != 0) {
                    for (int i = 0; i < k && count < 24; ++i)
                        all[count++] = '0';
                    std::copy(all, all + count, integer_part);
                    integer_count = count;
                }
                for (int i = 0; i < fraction_positions; ++i)
                    fraction[i] = '0';
            } else {
                int shown = -k; // fraction digits present, at most fraction_positions
                char padded[48];
                int width = std::max(count, shown + 1);
                fixed_digits(integer, width, padded);
                integer_count = width - shown;
                int lead_zeros = 0;
                while (lead_zeros < integer_count && padded[lead_zeros] == '0')
                    ++lead_zeros;
                integer_count -= lead_zeros;
                std::copy(padded + lead_zeros, padded + lead_zeros + integer_count, integer_part);
                for (int i = 0; i < fraction_positions; ++i)
                    fraction[i] = i < shown ? padded[width - shown + i] : '0';
            }
        } else {
            const bool reserve_sign = before != 0 && (flags & field_trailing_sign) == 0;
            const int integer_positions = reserve_sign ? before - 1 : before;
            const int shown = integer_positions + fraction_positions; // D
            uint64_t digits = 0;
            int kk = 0;
            if (!floating_is_zero(work)) {
                int k = scale_to_digits(work);
                int wanted = std::max(shown, 1);
                if (wanted < n) {
                    scale_by_power_of_ten(work, -(n - wanted));
                    k += n - wanted;
                    round_to_integer(work);
                    digits = integral_value(work);
                    if (digits >= decimal_power(wanted)) { // rounding made an extra digit
                        digits /= 10;
                        ++k;
                    }
                } else {
                    round_to_integer(work);
                    digits = integral_value(work);
                    if (digits >= decimal_power(n)) {
                        digits /= 10;
                        ++k;
                    }
                    for (int i = n; i < wanted; ++i) {
                        digits *= 10;
                        --k;
                    }
                }
                if (shown == 0) { // no digit positions: the digit is dropped, not shown
                    digits = 0;
                    ++k;
                }
                kk = k;
            }
            char padded[24];
            fixed_digits(digits, shown, padded);
            std::copy(padded, padded + integer_positions, integer_part);
            integer_count = integer_positions;
            std::copy(padded + integer_positions, padded + shown, fraction);
            int exponent = kk + fraction_positions;
            if (floating_is_zero(work))
                exponent = 0;
            int magnitude = exponent < 0 ? -exponent : exponent;
            exponent_text[0] = work.value_type == ValueType::Double ? 'D' : 'E';
            exponent_text[1] = exponent < 0 ? '-' : '+';
            exponent_text[2] = static_cast<char>('0' + magnitude / 10 % 10);
            exponent_text[3] = static_cast<char>('0' + magnitude % 10);
            has_exponent_text = true;
        }
    }

    // The part before the point: integer digits padded with zeros to `before` (five digits at
    // least for an integer), commas, then zero suppression.
    int minimum = work.value_type == ValueType::Integer && !exponential ? std::max(before, 5)
                                                                         : before;
    if (exponential)
        minimum = integer_count;
    char padded[40];
    int padded_count = 0;
    for (int i = integer_count; i < minimum; ++i)
        padded[padded_count++] = '0';
    std::copy(integer_part, integer_part + integer_count, padded + padded_count);
    padded_count += integer_count;
    char grouped[56];
    int grouped_count = (flags & field_comma) != 0 && !exponential
                            ? insert_commas(padded, padded_count, grouped)
                            : (std::copy(padded, padded + padded_count, grouped), padded_count);

    const bool asterisk = (flags & field_asterisk) != 0;
    const char fill = asterisk ? '*' : ' ';
    // Leading zeros and commas (and the sign position) become fill characters.
    int first = 0;
    while (first < grouped_count && (grouped[first] == '0' || grouped[first] == ','))
        ++first;
    int fills = 1 + first;
    char rest[64];
    int rest_count = 0;
    auto prepend = [&](char c) {
        std::copy_backward(rest, rest + rest_count, rest + rest_count + 1);
        rest[0] = c;
        ++rest_count;
        if (fills > 0)
            --fills;
    };
    std::copy(grouped + first, grouped + grouped_count, rest);
    rest_count = grouped_count - first;
    if (rest_count == 0)
        prepend('0');
    if ((flags & field_currency) != 0)
        prepend(currency_symbol);
    const bool trailing = (flags & field_trailing_sign) != 0;
    char sign = negative ? '-' : ((flags & field_plus) != 0 ? '+' : fill);
    if (!trailing && sign != fill)
        prepend(sign);

    // Width: exactly `before` characters before the point.
    bool too_wide = false;
    if (fills + rest_count > before)
        fills = std::max(0, before - rest_count);
    if (rest_count > before && rest[rest_count - 1] == '0') {
        bool only_signs = true;
        for (int i = 0; i < rest_count - 1; ++i)
            only_signs = only_signs && (rest[i] == '-' || rest[i] == '+' || rest[i] == currency_symbol);
        if (only_signs)
            --rest_count;
    }
    if (rest_count > before)
        too_wide = true;

    NumberText text;
    TextWriter out{text};
    if (too_wide)
        out.put('%');
    for (int i = 0; i < fills; ++i)
        out.put(fill);
    out.put(std::string_view(rest, static_cast<std::size_t>(rest_count)));
    if (after > 0) {
        out.put('.');
        out.put(std::string_view(fraction, static_cast<std::size_t>(fraction_positions)));
    }
    if (has_exponent_text)
        out.put(std::string_view(exponent_text, 4));
    if (trailing)
        out.put(negative ? '-' : ((flags & field_plus) != 0 ? '+' : ' '));
    return text;
}

} // namespace dravelin
