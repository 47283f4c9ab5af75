// Integer, single and double arithmetic on the accumulator.
//
// Working mantissas live in machine words: a single operand is its 24 mantissa bits with the
// leading 1 made explicit, a double its 56 bits. Additions align the smaller operand in a
// window wide enough that no bit is lost (single) or fold every lost bit into a sticky bit 0
// (double); bit 0 lies at least two places below the rounding position, so rounding the
// window gives the same result as rounding the exact sum.

#include "numeric/arithmetic.h"

#include <cmath>

namespace dravelin {
namespace {

// A packed value holds its exponent in the top 8 bits, the sign in the bit below, then the
// mantissa without its leading 1. That leading 1 belongs at the very bit the sign occupies.
// Exponent 0 means zero whatever the other bits say; otherwise the value is mantissa / 2^24 (2^56
// for a double) x 2^(exponent - 128), so 1.0 has exponent 129 and mantissa 0x800000.
constexpr uint32_t single_leading_one = 0x0080'0000u;
constexpr uint64_t double_leading_one = 0x0080'0000'0000'0000ull;

// A single goes into the upper half of the word, which puts its exponent and sign at the same bits
// as a double's. sign_test, absolute_value and negate_value rely on that to treat both types
// alike. The lower half becomes zero; result_sign and guard keep their old contents.
inline void store_single_bits(NumericState& state, uint32_t bits)
{
    state.accumulator.value = static_cast<uint64_t>(bits) << 32;
    state.value_type = ValueType::Single;
}

inline void store_double_bits(NumericState& state, uint64_t bits)
{
    state.accumulator.value = bits;
    state.value_type = ValueType::Double;
}

// Zero is written as an all-clear word, with no leftover sign or mantissa bits. result_sign is not
// touched here.
inline void store_single_zero(NumericState& state)
{
    state.accumulator.value = 0;
    state.accumulator.guard = 0;
    state.value_type = ValueType::Single;
}

inline void store_double_zero(NumericState& state)
{
    state.accumulator.value = 0;
    state.accumulator.guard = 0;
    state.value_type = ValueType::Double;
}

// report() tests bit 0x80 of result_sign, so this is the encoding it expects.
inline uint8_t sign_byte(bool negative)
{
    return negative ? 0x80 : 0x00;
}

// Type and sign have to be in the state before the report: report() reads them to pick which
// largest value replaces the result.
inline void overflow_with_sign(NumericState& state, ValueType type, bool negative)
{
    state.value_type = type;
    state.accumulator.result_sign = sign_byte(negative);
    report_overflow(state);
}

// The leading 1 overwrites the sign position, so the sign must be taken from the packed bits, not
// from this result. A zero operand would also come out with a leading 1, which is why callers test
// the exponent for 0 first.
inline uint32_t single_mantissa(uint32_t bits)
{
    return (bits & single_mantissa_mask) | single_leading_one;
}

inline uint64_t double_mantissa(uint64_t bits)
{
    return (bits & double_mantissa_mask) | double_leading_one;
}

// Packs a rounded result: `mantissa` has its leading 1 at bit 23 (55 for a double).
inline uint32_t pack_single(uint32_t mantissa, int exponent, bool negative)
{
    return (static_cast<uint32_t>(exponent) << 24) | (negative ? single_sign_bit : 0u) |
           (mantissa & single_mantissa_mask);
}

inline uint64_t pack_double(uint64_t mantissa, int exponent, bool negative)
{
    return (static_cast<uint64_t>(exponent) << 56) | (negative ? double_sign_bit : 0u) |
           (mantissa & double_mantissa_mask);
}

// Rounds a single whose leading 1 sits at bit 63 of `window`: 24 bits kept, the 40 below
// decide (ties to even). Stores the result or reports an overflow.
inline void round_single_window(NumericState& state, uint64_t window, int exponent, bool negative)
{
    auto mantissa = static_cast<uint32_t>(window >> 40);
    uint64_t rest = window & ((uint64_t{1} << 40) - 1);
    constexpr uint64_t half = uint64_t{1} << 39;
    // At exactly half, only an odd mantissa goes up: 5 becomes 6, while 4 stays 4.
    if (rest > half || (rest == half && (mantissa & 1) != 0)) {
        ++mantissa;
        // Rounding up 0xFFFFFF gives 2^24, one bit too wide. The same value is 0x800000 with the
        // exponent one higher, so the overflow test has to come after this step.
        if (mantissa == (uint32_t{1} << 24)) {
            mantissa = single_leading_one;
            ++exponent;
        }
    }
    state.accumulator.result_sign = sign_byte(negative);
    if (exponent > 255) {
        overflow_with_sign(state, ValueType::Single, negative);
        return;
    }
    store_single_bits(state, pack_single(mantissa, exponent, negative));
}

} // namespace

// The whole single-precision addition (also for zero operands).
void add_single_bits(NumericState& state, uint32_t left, uint32_t right)
{
    // Zeros are sorted out first because single_mantissa would give them a leading 1. The other
    // operand is then stored unchanged, and result_sign is not updated on these two paths.
    if ((right >> 24) == 0) {
        store_single_bits(state, left);
        return;
    }
    if ((left >> 24) == 0) {
        store_single_bits(state, right);
        return;
    }
    // The operand with the larger exponent decides result_sign; keep it in `left`.
    if ((right >> 24) > (left >> 24)) {
        uint32_t t = left;
        left = right;
        right = t;
    }
    int exponent = static_cast<int>(left >> 24);
    int distance = exponent - static_cast<int>(right >> 24);
    bool negative = (left & single_sign_bit) != 0;
    if (distance >= 25) {
        state.accumulator.result_sign = sign_byte(negative);
        store_single_bits(state, left);
        return;
    }
    // 24 bits at 55..32: a shift of up to 24 keeps every bit of the smaller operand.
    uint64_t larger = static_cast<uint64_t>(single_mantissa(left)) << 32;
    uint64_t smaller = (static_cast<uint64_t>(single_mantissa(right)) << 32) >> distance;
    uint64_t sum;
    if (((left ^ right) & single_sign_bit) == 0) {
        sum = larger + smaller;
    } else if (larger >= smaller) {
        // With different exponents the left mantissa is the larger one, as the right has been
        // shifted below its leading bit. The last branch is therefore reached only with equal
        // exponents, where the right operand may win and the sign flips.
        sum = larger - smaller;
    } else {
        sum = smaller - larger;
        negative = !negative;
    }
    // Full cancellation must leave here, since __builtin_clzll has no defined result for 0.
    if (sum == 0) {
        store_single_zero(state);
        return;
    }
    int leading_zeros = __builtin_clzll(sum);
    // The mantissas had their leading 1 at bit 55, which is 8 leading zeros. A carry leaves 7 and
    // raises the exponent by one; cancellation leaves more and lowers it. For 1.5 + 1.5 the
    // exponent goes from 129 to 130, giving 3.0.
    exponent += 8 - leading_zeros;
    // Exponent 0 is reserved for zero, so a result too small for exponent 1 is stored as zero
    // without a report.
    if (exponent <= 0) {
        store_single_zero(state);
        return;
    }
    if (exponent > 255) { // a carry out of the largest exponent
        overflow_with_sign(state, ValueType::Single, negative);
        return;
    }
    round_single_window(state, sum << leading_zeros, exponent, negative);
}

namespace {

// Rounds a 64-bit double working mantissa (leading 1 at bit 63, bit 0 sticky).
inline void round_double_working(NumericState& state, uint64_t working, int exponent,
                                 bool negative)
{
    uint64_t mantissa = working >> 8;
    auto guard = static_cast<uint8_t>(working);
    if (guard >= 0x80) {
        ++mantissa;
        // At an exact tie the increment is followed by clearing bit 0, which lands on the even
        // neighbour: 5 goes to 6 and stays, 4 goes to 5 and back to 4.
        if (guard == 0x80)
            mantissa &= ~uint64_t{1};
        if (mantissa == (uint64_t{1} << 56)) {
            mantissa = double_leading_one;
            ++exponent;
        }
    }
    state.accumulator.result_sign = sign_byte(negative);
    state.accumulator.guard = 0;
    if (exponent > 255) {
        overflow_with_sign(state, ValueType::Double, negative);
        return;
    }
    store_double_bits(state, pack_double(mantissa, exponent, negative));
}

// The 32-bit counterpart: leading 1 at bit 31, 24 bits kept, the low byte deciding with ties to
// even. As with the double, the exponent must be at least 1 on entry.
inline void round_single_working(NumericState& state, uint32_t working, int exponent,
                                 bool negative)
{
    uint32_t mantissa = working >> 8;
    auto guard = static_cast<uint8_t>(working);
    if (guard >= 0x80) {
        ++mantissa;
        if (guard == 0x80)
            mantissa &= ~uint32_t{1};
        if (mantissa == (uint32_t{1} << 24)) {
            mantissa = single_leading_one;
            ++exponent;
        }
    }
    state.accumulator.result_sign = sign_byte(negative);
    if (exponent > 255) {
        overflow_with_sign(state, ValueType::Single, negative);
        return;
    }
    store_single_bits(state, pack_single(mantissa, exponent, negative));
}

// Adds two packed doubles of either sign; double_subtract uses it with the second sign flipped.
// The right operand is tested for zero first, so when both are zero the left one is stored and a
// flipped sign on a zero right operand does not reach the result.
void add_double_bits(NumericState& state, uint64_t left, uint64_t right)
{
    if ((right >> 56) == 0) {
        store_double_bits(state, left);
        return;
    }
    if ((left >> 56) == 0) {
        store_double_bits(state, right);
        return;
    }
    if ((right >> 56) > (left >> 56)) {
        uint64_t t = left;
        left = right;
        right = t;
    }
    int exponent = static_cast<int>(left >> 56);
    int distance = exponent - static_cast<int>(right >> 56);
    bool negative = (left & double_sign_bit) != 0;
    state.accumulator.guard = 0;
    if (distance >= 57) {
        state.accumulator.result_sign = sign_byte(negative);
        store_double_bits(state, left);
        return;
    }
    // Shifting by 8 puts the leading 1 at bit 63 and leaves a free low byte for rounding. No spare
    // bit remains on top, so a carry in the sum has to be detected separately.
    uint64_t larger = double_mantissa(left) << 8;
    uint64_t smaller = double_mantissa(right) << 8;
    if (distance > 0) {
        // The bits about to be shifted out are collected first and folded into bit 0. The low byte
        // starts out zero, so something can be lost only from a distance of 9 on. A subtraction
        // then cancels at most one leading bit, and the sticky bit stays well below the rounding
        // position.
        uint64_t lost = smaller & ((uint64_t{1} << distance) - 1);
        smaller = (smaller >> distance) | (lost != 0 ? 1u : 0u);
    }
    uint64_t sum;
    if (((left ^ right) & double_sign_bit) == 0) {
        sum = larger + smaller;
        // An unsigned sum that wrapped is smaller than either addend. The lost carry is put back
        // as bit 63 after halving, and the bit pushed out at the bottom is kept as sticky.
        if (sum < larger) { // carry out of bit 63
            sum = (sum >> 1) | (sum & 1) | (uint64_t{1} << 63);
            ++exponent;
            if (exponent > 255) {
                overflow_with_sign(state, ValueType::Double, negative);
                return;
            }
        }
    } else if (larger >= smaller) {
        sum = larger - smaller;
    } else {
        sum = smaller - larger;
        negative = !negative;
    }
    if (sum == 0) {
        store_double_zero(state);
        return;
    }
    // After a carry bit 63 is set and this is 0, so the exponent raised above stands. After a
    // subtraction it counts the cancelled bits.
    int leading_zeros = __builtin_clzll(sum);
    exponent -= leading_zeros;
    if (exponent <= 0) {
        store_double_zero(state);
        return;
    }
    round_double_working(state, sum << leading_zeros, exponent, negative);
}

// 128 by 64 division with the quotient known to fit 64 bits (high < divisor).
inline uint64_t divide_128(uint64_t high, uint64_t low, uint64_t divisor, uint64_t& remainder)
{
#if defined(__x86_64__)
    uint64_t quotient;
    // divq takes its dividend from rdx:rax and returns quotient and remainder in rax and rdx. A
    // quotient wider than 64 bits raises a processor exception instead of being cut off, so high <
    // divisor is a hard precondition; double_divide arranges it.
    __asm__("divq %[d]" : "=a"(quotient), "=d"(remainder) : [d] "r"(divisor), "a"(low), "d"(high));
    return quotient;
#else
    unsigned __int128 dividend = (static_cast<unsigned __int128>(high) << 64) | low;
    remainder = static_cast<uint64_t>(dividend % divisor);
    return static_cast<uint64_t>(dividend / divisor);
#endif
}

// Integer part and flag of a floating accumulator for to_integer: |v| rounded half away from
// zero, using the top 24 mantissa bits. Returns false from 2^23 up (far outside 16 bits).
inline bool rounded_magnitude(SingleValue v, uint32_t& magnitude)
{
    uint32_t exponent = exponent_of(v);
    if (exponent < 128) { // below 0.5
        magnitude = 0;
        return true;
    }
    // Here `magnitude` is left unset, so the caller must look at the return value first.
    if (exponent > 151)
        return false;
    // value = mantissa x 2^(exponent - 152); keep one bit below the units and add it.
    uint32_t twice = single_mantissa(v.bits) >> (151 - exponent);
    magnitude = (twice + 1) >> 1;
    return true;
}

// Throws TypeMismatch for a string. Callers run it before they read or change the accumulator, so
// the operand is still intact when the error is raised.
void require_number(const NumericState& state)
{
    if (state.value_type == ValueType::String)
        throw_basic_error(ErrorCode::TypeMismatch);
}

// INT of a single image: floor, keeping the type.
uint32_t floor_single_bits(uint32_t bits)
{
    uint32_t exponent = bits >> 24;
    if (exponent == 0)
        return 0;
    if (exponent >= 152) // at least 2^23: already integral
        return bits;
    bool negative = (bits & single_sign_bit) != 0;
    // A nonzero magnitude below 1 has floor 0 when positive and -1 when negative. Handling it here
    // also keeps fraction_bits within the 24-bit mantissa.
    if (exponent <= 128) // magnitude below 1
        return negative ? single_one.bits | single_sign_bit : 0;
    uint32_t fraction_bits = 152 - exponent; // 1..23
    uint32_t mantissa = single_mantissa(bits);
    uint32_t fraction_mask = (uint32_t{1} << fraction_bits) - 1;
    // An integral value returns early; otherwise the negative branch below would turn -2 into -3.
    if ((mantissa & fraction_mask) == 0)
        return bits;
    mantissa &= ~fraction_mask;
    if (negative) {
        // Round the magnitude up: add one unit; a carry out raises the exponent.
        mantissa += uint32_t{1} << fraction_bits;
        if (mantissa == (uint32_t{1} << 24)) {
            mantissa = single_leading_one;
            ++exponent;
        }
    }
    return pack_single(mantissa, static_cast<int>(exponent), negative);
}

// Same steps as floor_single_bits with 56 mantissa bits: the unit bit is at bit 0 when the
// exponent is 184 (128 + 56), and each step below that adds one fraction bit.
uint64_t floor_double_bits(uint64_t bits)
{
    auto exponent = static_cast<uint32_t>(bits >> 56);
    if (exponent == 0)
        return 0;
    if (exponent >= 184) // at least 2^55
        return bits;
    bool negative = (bits & double_sign_bit) != 0;
    if (exponent <= 128)
        return negative ? double_one.bits | double_sign_bit : 0;
    uint32_t fraction_bits = 184 - exponent; // 1..55
    uint64_t mantissa = double_mantissa(bits);
    uint64_t fraction_mask = (uint64_t{1} << fraction_bits) - 1;
    if ((mantissa & fraction_mask) == 0)
        return bits;
    mantissa &= ~fraction_mask;
    if (negative) {
        mantissa += uint64_t{1} << fraction_bits;
        if (mantissa == (uint64_t{1} << 56)) {
            mantissa = double_leading_one;
            ++exponent;
        }
    }
    return pack_double(mantissa, static_cast<int>(exponent), negative);
}

} // namespace

// --- Reports.

namespace {
// Common end of overflow and division by zero. With an active trap the error is thrown before the
// accumulator is changed. Otherwise the largest value of the current type, signed by result_sign,
// becomes the result and the calculation goes on. Any type but Double is treated as Single, so
// callers set value_type beforehand.
void report(NumericState& state, ErrorCode code)
{
    if (state.reporter != nullptr && state.reporter->trap_active())
        throw_basic_error(code);
    bool negative = (state.accumulator.result_sign & 0x80) != 0;
    state.accumulator.guard = 0;
    if (state.value_type == ValueType::Double) {
        state.accumulator.value = largest_double(negative).bits;
    } else {
        state.accumulator.value = static_cast<uint64_t>(largest_single(negative).bits) << 32;
        state.value_type = ValueType::Single;
    }
    // Mode 2 suppresses the message, though the substitute value has already been stored. Mode 1
    // lets this one message through and then turns into 2. Other modes leave the message on for
    // each report. The step from 1 to 2 happens even without a reporter.
    uint8_t& mode = state.accumulator.overflow_report_mode;
    if (mode == 2)
        return;
    if (mode == 1)
        mode = 2;
    if (state.reporter != nullptr)
        state.reporter->show_message(code);
}
} // namespace

void report_overflow(NumericState& state)
{
    report(state, ErrorCode::Overflow);
}

void report_division_by_zero(NumericState& state)
{
    report(state, ErrorCode::DivisionByZero);
}

// --- Normalisation and rounding tails.

void normalise_single(NumericState& state, uint32_t working, int exponent, bool negative)
{
    if (working == 0) {
        store_single_zero(state);
        return;
    }
    int leading_zeros = __builtin_clz(working);
    exponent -= leading_zeros;
    if (exponent <= 0) {
        store_single_zero(state);
        return;
    }
    round_single_working(state, working << leading_zeros, exponent, negative);
}

// For mantissas that already have bit 31 set and an exponent of at least 1. Neither is checked, so
// anything else belongs in normalise_single.
void round_single(NumericState& state, uint32_t working, int exponent, bool negative)
{
    round_single_working(state, working, exponent, negative);
}

// The 64-bit form: `exponent` refers to a leading 1 at bit 63, and a result whose exponent drops
// to 0 or below becomes zero without a report.
void normalise_double(NumericState& state, uint64_t working, int exponent, bool negative)
{
    if (working == 0) {
        store_double_zero(state);
        return;
    }
    int leading_zeros = __builtin_clzll(working);
    exponent -= leading_zeros;
    if (exponent <= 0) {
        store_double_zero(state);
        return;
    }
    round_double_working(state, working << leading_zeros, exponent, negative);
}

void round_double(NumericState& state, uint64_t working, int exponent, bool negative)
{
    round_double_working(state, working, exponent, negative);
}

// --- Single precision.

void single_multiply(NumericState& state, SingleValue left)
{
    uint32_t right = single_in_accumulator(state).bits;
    uint32_t left_exponent = left.bits >> 24;
    uint32_t right_exponent = right >> 24;
    if (left_exponent == 0 || right_exponent == 0) {
        store_single_zero(state);
        return;
    }
    bool negative = ((left.bits ^ right) & single_sign_bit) != 0;
    int exponent = static_cast<int>(left_exponent + right_exponent) - 129;
    // Exponent 0 is let through at this point because a product with its top bit set still lifts
    // it to 1. Below 0 that one step cannot help.
    if (exponent < 0) {
        store_single_zero(state);
        return;
    }
    if (exponent >= 256) {
        overflow_with_sign(state, ValueType::Single, negative);
        return;
    }
    uint64_t product = static_cast<uint64_t>(single_mantissa(left.bits)) * single_mantissa(right);
    // Only the upper 32 of the 48 product bits are formed; the rest leaves no sticky bit.
    auto upper = static_cast<uint32_t>(product >> 16);
    if ((upper & 0x8000'0000u) != 0) {
        ++exponent;
        if (exponent > 255) {
            overflow_with_sign(state, ValueType::Single, negative);
            return;
        }
    } else {
        upper <<= 1;
    }
    if (exponent == 0) {
        store_single_zero(state);
        return;
    }
    round_single_working(state, upper, exponent, negative);
}

void divide_single_bits(NumericState& state, uint32_t left_bits, uint32_t right)
{
    SingleValue left{left_bits};
    uint32_t left_exponent = left.bits >> 24;
    uint32_t right_exponent = right >> 24;
    if (right_exponent == 0) {
        // The substitute value takes the sign of the dividend. A zero dividend counts as positive,
        // whatever its sign bit holds.
        bool negative = left_exponent != 0 && (left.bits & single_sign_bit) != 0;
        state.accumulator.result_sign = sign_byte(negative);
        state.value_type = ValueType::Single;
        report_division_by_zero(state);
        return;
    }
    if (left_exponent == 0) {
        store_single_zero(state);
        return;
    }
    bool negative = ((left.bits ^ right) & single_sign_bit) != 0;
    uint64_t dividend = single_mantissa(left.bits);
    uint64_t divisor = single_mantissa(right);
    int exponent = static_cast<int>(left_exponent) - static_cast<int>(right_exponent) + 128;
    // A 32-bit quotient with its leading 1 at bit 31.
    int shift = 32;
    // The choice of shift keeps the quotient between 2^31 and 2^32. For 1 / 3 the mantissas are
    // 0x800000 and 0xC00000, so the shift is 32 and the quotient 0xAAAAAAAA with a remainder. The
    // sticky bit makes it 0xAAAAAAAB, whose low byte 0xAB rounds the mantissa up to 0xAAAAAB, with
    // exponent 129 - 130 + 128 = 127.
    if (dividend >= divisor) {
        shift = 31;
        ++exponent;
    }
    uint64_t scaled = dividend << shift;
    auto quotient = static_cast<uint32_t>(scaled / divisor);
    if (scaled % divisor != 0)
        quotient |= 1; // sticky
    if (exponent <= 0) {
        store_single_zero(state);
        return;
    }
    if (exponent > 255) {
        overflow_with_sign(state, ValueType::Single, negative);
        return;
    }
    round_single_working(state, quotient, exponent, negative);
}

// --- Double precision.

void double_add(NumericState& state)
{
    add_double_bits(state, state.accumulator.value, state.second.value);
}

void double_subtract(NumericState& state)
{
    // Flipping the sign bit of a zero is harmless, as add_double_bits goes by the exponent alone
    // when it looks for zeros.
    add_double_bits(state, state.accumulator.value, state.second.value ^ double_sign_bit);
}

void double_multiply(NumericState& state)
{
    uint64_t left = state.accumulator.value;
    uint64_t right = state.second.value;
    uint32_t left_exponent = static_cast<uint32_t>(left >> 56);
    uint32_t right_exponent = static_cast<uint32_t>(right >> 56);
    if (left_exponent == 0 || right_exponent == 0) {
        store_double_zero(state);
        return;
    }
    bool negative = ((left ^ right) & double_sign_bit) != 0;
    int exponent = static_cast<int>(left_exponent + right_exponent) - 129;
    if (exponent < 0) {
        store_double_zero(state);
        return;
    }
    if (exponent >= 256) {
        overflow_with_sign(state, ValueType::Double, negative);
        return;
    }
    unsigned __int128 product =
        static_cast<unsigned __int128>(double_mantissa(left)) * double_mantissa(right);
    // Two 56-bit mantissas give a product with its leading 1 at bit 111 or 110; bit 47 of the
    // upper half is bit 111. The lower case is shifted up by one, so that the later shift by 48
    // puts the leading 1 at bit 63.
    if (static_cast<uint64_t>(product >> 64) & (uint64_t{1} << 47)) { // at least one half
        ++exponent;
        if (exponent > 255) {
            overflow_with_sign(state, ValueType::Double, negative);
            return;
        }
    } else {
        product <<= 1;
    }
    if (exponent == 0) {
        store_double_zero(state);
        return;
    }
    // Of the 112 product bits the upper 64 are kept. The 48 below only matter as a whole, to tell
    // an exact tie from a value just above it.
    auto kept = static_cast<uint64_t>(product >> 48);
    if ((static_cast<uint64_t>(product) & ((uint64_t{1} << 48) - 1)) != 0)
        kept |= 1; // sticky
    round_double_working(state, kept, exponent, negative);
}

void double_divide(NumericState& state)
{
    uint64_t left = state.accumulator.value;
    uint64_t right = state.second.value;
    uint32_t left_exponent = static_cast<uint32_t>(left >> 56);
    uint32_t right_exponent = static_cast<uint32_t>(right >> 56);
    if (right_exponent == 0) {
        bool negative = left_exponent != 0 && (left & double_sign_bit) != 0;
        state.accumulator.result_sign = sign_byte(negative);
        state.value_type = ValueType::Double;
        report_division_by_zero(state);
        return;
    }
    if (left_exponent == 0) {
        store_double_zero(state);
        return;
    }
    bool negative = ((left ^ right) & double_sign_bit) != 0;
    uint64_t dividend = double_mantissa(left);
    uint64_t divisor = double_mantissa(right);
    int exponent = static_cast<int>(left_exponent) - static_cast<int>(right_exponent) + 128;
    // Quotient of dividend x 2^64 (or 2^63 when dividend >= divisor): 64 bits, leading 1 at 63.
    uint64_t high = dividend;
    uint64_t low = 0;
    // This keeps high < divisor for divide_128. A smaller dividend meets it directly. Otherwise
    // the dividend is halved across the two words, and as it is below 2^56, its half is below
    // 2^55, the least a divisor can be.
    if (dividend >= divisor) {
        high = dividend >> 1;
        low = dividend << 63;
        ++exponent;
    }
    uint64_t remainder = 0;
    uint64_t quotient = divide_128(high, low, divisor, remainder);
    if (remainder != 0)
        quotient |= 1;
    if (exponent <= 0) {
        store_double_zero(state);
        return;
    }
    if (exponent > 255) {
        overflow_with_sign(state, ValueType::Double, negative);
        return;
    }
    round_double_working(state, quotient, exponent, negative);
}

// Returns -1, 0 or 1 for the accumulator being below, equal to or above `second`, without changing
// the state. Zeros are decided first because their sign and mantissa bits carry no meaning.
int double_compare(const NumericState& state)
{
    uint64_t left = state.accumulator.value;
    uint64_t right = state.second.value;
    bool left_zero = (left >> 56) == 0;
    bool right_zero = (right >> 56) == 0;
    bool left_negative = (left & double_sign_bit) != 0;
    bool right_negative = (right & double_sign_bit) != 0;
    if (left_zero || right_zero) {
        if (left_zero && right_zero)
            return 0;
        if (left_zero)
            return right_negative ? 1 : -1;
        return left_negative ? -1 : 1;
    }
    if (left_negative != right_negative)
        return left_negative ? -1 : 1;
    // With the sign bit left out, exponent above mantissa compares as one unsigned number. That
    // orders magnitudes, so the answer is reversed for two negatives: for -2 against -1 the keys
    // say greater (exponent 130 against 129) and the result is -1.
    uint64_t left_key = (left & 0xFF00'0000'0000'0000ull) | ((left & double_mantissa_mask) << 1);
    uint64_t right_key = (right & 0xFF00'0000'0000'0000ull) | ((right & double_mantissa_mask) << 1);
    int order = left_key < right_key ? -1 : (left_key > right_key ? 1 : 0);
    return left_negative ? -order : order;
}

// --- Integer operations.

void integer_sum_as_single(NumericState& state, IntegerValue left, IntegerValue right)
{
    load_single(state, single_from_integer(right.value));
    single_add(state, single_from_integer(left.value));
}

void integer_subtract_minimum(NumericState& state, IntegerValue left)
{
    // -right does not fit: left + 32768 in single precision, brought back to integer.
    load_single(state, single_from_integer(32768));
    single_add(state, single_from_integer(left.value));
    // Only a negative `left` gives a result in range: -1 becomes 32767, whereas 0 becomes 32768
    // and to_integer throws Overflow.
    to_integer(state);
}

void integer_multiply(NumericState& state, IntegerValue left, IntegerValue right)
{
    // The largest product, -32768 x -32768 = 2^30, fits 32 bits, so the range test sees the true
    // value. 200 x 200 = 40000 is outside the integer range and is worked out again in single
    // precision.
    int32_t product = int32_t{left.value} * int32_t{right.value};
    if (product >= -32768 && product <= 32767) {
        load_integer(state, IntegerValue{static_cast<int16_t>(product)});
        return;
    }
    load_single(state, single_from_integer(right.value));
    single_multiply(state, single_from_integer(left.value));
}

void integer_divide(NumericState& state, IntegerValue left, IntegerValue right)
{
    // The divisor goes into the accumulator and the dividend is passed as argument; swapping them
    // would invert the quotient.
    load_single(state, single_from_integer(right.value));
    single_divide(state, single_from_integer(left.value));
}

void integer_quotient(NumericState& state, IntegerValue left, IntegerValue right)
{
    if (right.value == 0) {
        // The type must be set before the report, or a Double left in the state from earlier would
        // bring in the largest double.
        state.value_type = ValueType::Single;
        state.accumulator.result_sign = sign_byte(left.value < 0);
        report_division_by_zero(state);
        return;
    }
    // This is the one quotient of two integers that does not fit 16 bits: 32768, delivered as a
    // single.
    if (left.value == -32768 && right.value == -1) {
        load_single(state, single_from_integer(32768));
        return;
    }
    // C++ division truncates toward zero, so -7 by 2 gives -3, not the -4 that a floor would give.
    load_integer(state, IntegerValue{static_cast<int16_t>(left.value / right.value)});
}

void integer_modulo(NumericState& state, IntegerValue left, IntegerValue right)
{
    if (left.value == right.value ||
        (left.value == -32768 && (right.value == 1 || right.value == -1))) {
        load_integer(state, IntegerValue{0});
        return;
    }
    if (right.value == 0) {
        state.value_type = ValueType::Single;
        state.accumulator.result_sign = sign_byte(left.value < 0);
        report_division_by_zero(state);
        return;
    }
    // The remainder takes the sign of the left operand, matching the truncating quotient: -7
    // modulo 3 is -1.
    load_integer(state, IntegerValue{static_cast<int16_t>(left.value % right.value)});
}


// --- Conversions and unary functions.

void to_integer(NumericState& state)
{
    require_number(state);
    if (state.value_type == ValueType::Integer)
        return;
    // A double uses its top 24 mantissa bits: its upper four bytes read as a single.
    SingleValue v = single_in_accumulator(state);
    uint32_t magnitude = 0;
    if (!rounded_magnitude(v, magnitude))
        throw_basic_error(ErrorCode::Overflow);
    bool negative = magnitude != 0 && is_negative(v);
    // The limit applies to the rounded magnitude: 32767.5 rounds to 32768 and is rejected, while
    // -32768.25 rounds to -32768 and is accepted.
    if (magnitude > (negative ? 32768u : 32767u))
        throw_basic_error(ErrorCode::Overflow);
    int32_t result = negative ? -static_cast<int32_t>(magnitude) : static_cast<int32_t>(magnitude);
    load_integer(state, IntegerValue{static_cast<int16_t>(result)});
}

void double_to_single(NumericState& state)
{
    require_number(state);
    uint64_t bits = state.accumulator.value;
    auto exponent = static_cast<int>(bits >> 56);
    if (exponent == 0) {
        store_single_zero(state);
        return;
    }
    bool negative = (bits & double_sign_bit) != 0;
    // Round at the single's boundary: the byte below it decides, halves away from zero.
    auto mantissa = static_cast<uint32_t>(double_mantissa(bits) >> 32);
    // Bit 31 of the word is the highest bit being dropped, so it alone decides. Unlike the
    // arithmetic tails, an exact half goes up in magnitude even when the mantissa is even.
    if ((bits & 0x8000'0000u) != 0) {
        ++mantissa;
        if (mantissa == (uint32_t{1} << 24)) {
            mantissa = single_leading_one;
            ++exponent;
        }
    }
    state.accumulator.result_sign = sign_byte(negative);
    if (exponent > 255) {
        overflow_with_sign(state, ValueType::Single, negative);
        return;
    }
    store_single_bits(state, pack_single(mantissa, exponent, negative));
}

void to_double(NumericState& state)
{
    require_number(state);
    if (state.value_type == ValueType::Double)
        return;
    // Every 16-bit integer fits a single's 24 bits, and a single is already the upper half of a
    // double, so widening is exact. The integer has to be converted first, because the steps below
    // expect a floating image in the word.
    if (state.value_type == ValueType::Integer)
        load_single(state, single_from_integer(integer_in_accumulator(state).value));
    // Four zero bytes below the single; a zero becomes the clean zero.
    state.accumulator.value &= 0xFFFF'FFFF'0000'0000ull;
    if ((state.accumulator.value >> 56) == 0)
        state.accumulator.value = 0;
    state.value_type = ValueType::Double;
}

// INT for each numeric type: toward minus infinity, with the type kept. An integer is already its
// own floor and stays as it is.
void floor_value(NumericState& state)
{
    require_number(state);
    if (state.value_type == ValueType::Single)
        store_single_bits(state, floor_single_bits(single_in_accumulator(state).bits));
    else if (state.value_type == ValueType::Double)
        store_double_bits(state, floor_double_bits(state.accumulator.value));
}

void truncate_value(NumericState& state)
{
    require_number(state);
    if (state.value_type == ValueType::Single) {
        uint32_t bits = single_in_accumulator(state).bits;
        if ((bits & single_sign_bit) != 0)
            bits = floor_single_bits(bits ^ single_sign_bit) ^ single_sign_bit;
        else
            bits = floor_single_bits(bits);
        // For -0.5 the floor is 0 and putting the sign back leaves a lone sign bit with exponent
        // 0. It is cleared here so that zero has a single representation.
        if ((bits >> 24) == 0)
            bits = 0;
        store_single_bits(state, bits);
    } else if (state.value_type == ValueType::Double) {
        uint64_t bits = state.accumulator.value;
        if ((bits & double_sign_bit) != 0)
            bits = floor_double_bits(bits ^ double_sign_bit) ^ double_sign_bit;
        else
            bits = floor_double_bits(bits);
        if ((bits >> 56) == 0)
            bits = 0;
        store_double_bits(state, bits);
    }
}

int sign_test(const NumericState& state)
{
    switch (state.value_type) {
    case ValueType::Integer: {
        int16_t v = integer_in_accumulator(state).value;
        return v < 0 ? -1 : (v > 0 ? 1 : 0);
    }
    case ValueType::Single:
    case ValueType::Double: {
        // One test serves both types, since a single's exponent and sign occupy the same bits of
        // the word as a double's.
        uint64_t bits = state.accumulator.value;
        if ((bits >> 56) == 0)
            return 0;
        return (bits & double_sign_bit) != 0 ? -1 : 1;
    }
    case ValueType::String: break;
    }
    throw_basic_error(ErrorCode::TypeMismatch);
}

// The sign is read before load_integer replaces the value and its type; the accumulator ends up
// holding -1, 0 or 1 as an integer.
IntegerValue sign_of_value(NumericState& state)
{
    IntegerValue result{static_cast<int16_t>(sign_test(state))};
    load_integer(state, result);
    return result;
}

void absolute_value(NumericState& state)
{
    require_number(state);
    if (state.value_type == ValueType::Integer) {
        int16_t v = integer_in_accumulator(state).value;
        // The magnitude 32768 has no 16-bit form, so this one input changes the type to Single.
        if (v == -32768)
            load_single(state, single_from_integer(32768));
        else if (v < 0)
            load_integer(state, IntegerValue{static_cast<int16_t>(-v)});
        return;
    }
    // The sign sits in bit 55 of the accumulator word for both floating types.
    if ((state.accumulator.value >> 56) == 0)
        state.accumulator.value = 0;
    else
        state.accumulator.value &= ~double_sign_bit;
}

void negate_value(NumericState& state)
{
    require_number(state);
    if (state.value_type == ValueType::Integer) {
        int16_t v = integer_in_accumulator(state).value;
        // As in absolute_value, -(-32768) is only representable as a single.
        if (v == -32768)
            load_single(state, single_from_integer(32768));
        else
            load_integer(state, IntegerValue{static_cast<int16_t>(-v)});
        return;
    }
    // A zero is cleared instead of flipped; toggling its sign bit would leave a zero that differs
    // bit for bit from the one stored elsewhere.
    if ((state.accumulator.value >> 56) == 0)
        state.accumulator.value = 0;
    else
        state.accumulator.value ^= double_sign_bit;
}

} // namespace dravelin
