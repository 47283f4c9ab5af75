#pragma once
// Single and double operations on values held in machine words.
//
// A function that chains many operations (a polynomial, an argument reduction) runs them here
// instead of on the accumulator and writes its result back once. Each *_bits function returns
// exactly the image the accumulator operation of arithmetic.h would store for the same
// operands, and records in OperationEffects what else that operation would change in the
// accumulator: result_sign (every operation that rounds writes it) and the guard byte
// (cleared by every zero result and by every double operation). None of them reports: where
// the accumulator operation would call report_overflow or report_division_by_zero, they set
// `needs_report` and return an unspecified image, and the caller must do the whole work again
// on the accumulator (nothing has been changed yet, so that is always possible).

#include "numeric/float_formats.h"

#include <bit>
#include <cfloat>
#include <cstdint>
#include <limits>

namespace dravelin {

struct OperationEffects {
    uint8_t result_sign = 0;          // the last value written, when result_sign_written
    bool result_sign_written = false;
    bool guard_cleared = false;       // accumulator.guard was set to 0
    bool needs_report = false;        // an overflow or a division by zero was met
};

namespace word_detail {

constexpr uint32_t single_leading_one = 0x0080'0000u;
constexpr uint64_t double_leading_one = 0x0080'0000'0000'0000ull;

constexpr void write_sign(OperationEffects& e, bool negative)
{
    e.result_sign = negative ? 0x80 : 0x00;
    e.result_sign_written = true;
}

constexpr uint32_t pack_single(uint32_t mantissa, uint32_t exponent, bool negative)
{
    return (exponent << 24) | (negative ? single_sign_bit : 0u) | (mantissa & single_mantissa_mask);
}

constexpr uint64_t pack_double(uint64_t mantissa, uint64_t exponent, bool negative)
{
    return (exponent << 56) | (negative ? double_sign_bit : 0u) | (mantissa & double_mantissa_mask);
}

// round_single_working: a 32-bit working mantissa (leading 1 at bit 31, guard byte below the
// 24 kept bits), ties to even.
constexpr uint32_t round_single_word(OperationEffects& e, uint32_t working, int exponent,
                                     bool negative)
{
    uint32_t mantissa = working >> 8;
    uint32_t guard = working & 0xFF;
    if (guard >= 0x80) {
        ++mantissa;
        if (guard == 0x80)
            mantissa &= ~uint32_t{1};
        if (mantissa == (uint32_t{1} << 24)) {
            mantissa = single_leading_one;
            ++exponent;
        }
    }
    write_sign(e, negative);
    if (exponent > 255) {
        e.needs_report = true;
        return 0;
    }
    return pack_single(mantissa, static_cast<uint32_t>(exponent), negative);
}

// round_double_working: a 64-bit working mantissa, leading 1 at bit 63, bit 0 sticky.
constexpr uint64_t round_double_word(OperationEffects& e, uint64_t working, int exponent,
                                     bool negative)
{
    uint64_t mantissa = working >> 8;
    uint64_t guard = working & 0xFF;
    if (guard >= 0x80) {
        ++mantissa;
        if (guard == 0x80)
            mantissa &= ~uint64_t{1};
        if (mantissa == (uint64_t{1} << 56)) {
            mantissa = double_leading_one;
            ++exponent;
        }
    }
    write_sign(e, negative);
    e.guard_cleared = true;
    if (exponent > 255) {
        e.needs_report = true;
        return 0;
    }
    return pack_double(mantissa, static_cast<uint64_t>(exponent), negative);
}

} // namespace word_detail

// --- Single addition and division on the host's binary32 arithmetic.
//
// The engine rounds the exact sum of two singles at most 24 places apart to nearest, ties to
// even, and so does the host's single-precision (binary32) addition. The two formats hold
// the same 24-bit mantissa; they differ in where the sign sits (bit 23 here, bit 31 there)
// and in the exponent's bias (ours is the host's plus 2). So the host's sum is the engine's
// wherever the engine does nothing else:
//   - both exponents 27..254: every exact non-zero sum is then a multiple of 2^-125, so it
//     neither underflows here nor meets a host denormal, and it stays below 2^127 - 2^103,
//     the largest single of exponent 255, so it cannot overflow or round up into 256;
//   - at most 24 places apart (from 25 on the engine returns the larger operand as it is);
//   - a non-zero result (a zero leaves result_sign alone and clears the guard).
// Everything else goes to the engine's own addition, add_single_bits. Division is below
// (host_single_quotient); multiplication never goes to the host, whose rounding would see
// the low 16 bits of the product that the engine drops.
#if FLT_EVAL_METHOD == 0 && defined(__GCC_IEC_559) && __GCC_IEC_559 > 0
constexpr bool host_binary32 = true;
#else
constexpr bool host_binary32 = false;
#endif
static_assert(!host_binary32 || std::numeric_limits<float>::is_iec559);

// A single image as the host's binary32 image of the same value (exponent 3 or more).
constexpr uint32_t host_float_image(uint32_t bits)
{
    uint32_t b = bits - 0x0200'0000u;
    return ((b >> 1) & 0x7F80'0000u) | ((b << 8) & 0x8000'0000u) | (b & single_mantissa_mask);
}

// A normal, non-zero binary32 image of biased exponent 253 or less as a single image.
constexpr uint32_t single_image_of_host(uint32_t host)
{
    return (((host << 1) & 0xFF00'0000u) + 0x0200'0000u) | ((host >> 8) & single_sign_bit) |
           (host & single_mantissa_mask);
}

// left + right by the host when that is the engine's sum as shown above: the image in `sum`,
// and the operation's only other effect is result_sign, the sum's sign. False otherwise.
[[gnu::always_inline]] constexpr bool host_single_sum(uint32_t left, uint32_t right, uint32_t& sum)
{
    if constexpr (!host_binary32)
        return false;
    uint32_t left_exponent = left >> 24;
    uint32_t right_exponent = right >> 24;
    if (left_exponent - 27 > 254 - 27 || right_exponent - 27 > 254 - 27 ||
        left_exponent - right_exponent + 24 > 48)
        return false;
    float total = std::bit_cast<float>(host_float_image(left)) +
                  std::bit_cast<float>(host_float_image(right));
    uint32_t host = std::bit_cast<uint32_t>(total);
    if ((host << 1) == 0)
        return false;
    sum = single_image_of_host(host);
    return true;
}

// left + right (single_add with left as its argument and right in the accumulator). A zero
// operand gives the other operand's image unchanged.
[[gnu::always_inline]] constexpr uint32_t single_sum_bits(OperationEffects& e, uint32_t left, uint32_t right)
{
    using namespace word_detail;
    if (uint32_t sum = 0; host_single_sum(left, right, sum)) {
        write_sign(e, (sum & single_sign_bit) != 0);
        return sum;
    }
    if ((right >> 24) == 0)
        return left;
    if ((left >> 24) == 0)
        return right;
    if ((right >> 24) > (left >> 24)) {
        uint32_t t = left;
        left = right;
        right = t;
    }
    int exponent = static_cast<int>(left >> 24);
    int distance = exponent - static_cast<int>(right >> 24);
    bool negative = (left & single_sign_bit) != 0;
    if (distance >= 25) {
        write_sign(e, negative);
        return left;
    }
    // 24 bits at 55..32: a shift of up to 24 keeps every bit of the smaller operand.
    uint64_t larger = static_cast<uint64_t>((left & single_mantissa_mask) | single_leading_one) << 32;
    uint64_t smaller =
        (static_cast<uint64_t>((right & single_mantissa_mask) | single_leading_one) << 32) >>
        distance;
    uint64_t sum;
    if (((left ^ right) & single_sign_bit) == 0) {
        sum = larger + smaller;
    } else if (larger >= smaller) {
        sum = larger - smaller;
    } else {
        sum = smaller - larger;
        negative = !negative;
    }
    if (sum == 0) {
        e.guard_cleared = true;
        return 0;
    }
    int leading_zeros = __builtin_clzll(sum);
    exponent += 8 - leading_zeros;
    if (exponent <= 0) {
        e.guard_cleared = true;
        return 0;
    }
    if (exponent > 255) {
        e.needs_report = true;
        return 0;
    }
    // Round on the 40 bits below the 24 kept, ties to even.
    uint64_t window = sum << leading_zeros;
    auto mantissa = static_cast<uint32_t>(window >> 40);
    uint64_t rest = window & ((uint64_t{1} << 40) - 1);
    constexpr uint64_t half = uint64_t{1} << 39;
    if (rest > half || (rest == half && (mantissa & 1) != 0)) {
        ++mantissa;
        if (mantissa == (uint32_t{1} << 24)) {
            mantissa = single_leading_one;
            ++exponent;
        }
    }
    write_sign(e, negative);
    if (exponent > 255) {
        e.needs_report = true;
        return 0;
    }
    return pack_single(mantissa, static_cast<uint32_t>(exponent), negative);
}

// left x right (single_multiply): the upper 32 bits of the 48-bit product, rounded.
[[gnu::always_inline]] constexpr uint32_t single_product_bits(OperationEffects& e, uint32_t left, uint32_t right)
{
    using namespace word_detail;
    uint32_t left_exponent = left >> 24;
    uint32_t right_exponent = right >> 24;
    if (left_exponent == 0 || right_exponent == 0) {
        e.guard_cleared = true;
        return 0;
    }
    bool negative = ((left ^ right) & single_sign_bit) != 0;
    int exponent = static_cast<int>(left_exponent + right_exponent) - 129;
    if (exponent < 0) {
        e.guard_cleared = true;
        return 0;
    }
    if (exponent >= 256) {
        e.needs_report = true;
        return 0;
    }
    uint64_t product = static_cast<uint64_t>((left & single_mantissa_mask) | single_leading_one) *
                       ((right & single_mantissa_mask) | single_leading_one);
    auto upper = static_cast<uint32_t>(product >> 16);
    if ((upper & 0x8000'0000u) != 0) {
        ++exponent;
        if (exponent > 255) {
            e.needs_report = true;
            return 0;
        }
    } else {
        upper <<= 1;
    }
    if (exponent == 0) {
        e.guard_cleared = true;
        return 0;
    }
    return round_single_word(e, upper, exponent, negative);
}

// base ^ whole for a whole exponent 1..32767 (raise_to_power's exact branch): start with 1;
// for each bit of the exponent from the lowest, multiply the current power in when the bit
// is 1, and square the power while bits remain. The first of those multiplications, 1 times
// the power, gives the power itself and only writes its sign (or clears the guard for a
// zero), so that is all it does here. A base of 0 is the caller's: the engine does not
// multiply it.
[[gnu::always_inline]] constexpr uint32_t single_whole_power_bits(OperationEffects& e, uint32_t base,
                                                                  uint32_t whole)
{
    uint32_t power = base;
    while ((whole & 1) == 0) {
        power = single_product_bits(e, power, power);
        whole >>= 1;
    }
    if ((power >> 24) == 0)
        e.guard_cleared = true;
    else
        word_detail::write_sign(e, (power & single_sign_bit) != 0);
    uint32_t result = power;
    for (whole >>= 1; whole != 0; whole >>= 1) {
        power = single_product_bits(e, power, power);
        if ((whole & 1) != 0)
            result = single_product_bits(e, result, power);
    }
    return result;
}

// left / right by the host's binary32 division where that is the engine's quotient: the
// engine forms 32 quotient bits with a sticky bit and rounds them to nearest, ties to even,
// which is the exact quotient rounded as the host rounds it. Both exponents at least 3 (host
// operands normal, no zero) and at most 100 apart keep the quotient's exponent within
// 28..230 both here and on the host, far from underflow and overflow. The only other effect
// is result_sign, the quotient's sign. False otherwise.
[[gnu::always_inline]] constexpr bool host_single_quotient(uint32_t left, uint32_t right,
                                                           uint32_t& quotient)
{
    if constexpr (!host_binary32)
        return false;
    uint32_t left_exponent = left >> 24;
    uint32_t right_exponent = right >> 24;
    if (left_exponent < 3 || right_exponent < 3 || left_exponent - right_exponent + 100 > 200)
        return false;
    float ratio = std::bit_cast<float>(host_float_image(left)) /
                  std::bit_cast<float>(host_float_image(right));
    quotient = single_image_of_host(std::bit_cast<uint32_t>(ratio));
    return true;
}

// left / right (single_divide). A zero divisor needs a report.
[[gnu::always_inline]] constexpr uint32_t single_quotient_bits(OperationEffects& e, uint32_t left, uint32_t right)
{
    using namespace word_detail;
    if (uint32_t quotient = 0; host_single_quotient(left, right, quotient)) {
        write_sign(e, (quotient & single_sign_bit) != 0);
        return quotient;
    }
    uint32_t left_exponent = left >> 24;
    uint32_t right_exponent = right >> 24;
    if (right_exponent == 0) {
        e.needs_report = true;
        return 0;
    }
    if (left_exponent == 0) {
        e.guard_cleared = true;
        return 0;
    }
    bool negative = ((left ^ right) & single_sign_bit) != 0;
    uint64_t dividend = (left & single_mantissa_mask) | single_leading_one;
    uint64_t divisor = (right & single_mantissa_mask) | single_leading_one;
    int exponent = static_cast<int>(left_exponent) - static_cast<int>(right_exponent) + 128;
    int shift = 32;
    if (dividend >= divisor) {
        shift = 31;
        ++exponent;
    }
    uint64_t scaled = dividend << shift;
    auto quotient = static_cast<uint32_t>(scaled / divisor);
    if (scaled % divisor != 0)
        quotient |= 1; // sticky
    if (exponent <= 0) {
        e.guard_cleared = true;
        return 0;
    }
    if (exponent > 255) {
        e.needs_report = true;
        return 0;
    }
    return round_single_word(e, quotient, exponent, negative);
}

// A key whose signed order is the numeric order of single images: every zero (exponent 0,
// whatever the other bits) is 0; otherwise the magnitude with its exponent on top, negated for
// a negative value.
constexpr int64_t single_order_key(uint32_t bits)
{
    int64_t magnitude = bits < 0x0100'0000u ? 0 : int64_t{bits & ~single_sign_bit};
    int64_t negative = -static_cast<int64_t>((bits >> 23) & 1);
    return (magnitude ^ negative) - negative;
}

// -1, 0 or 1 for left against right (single_compare). No effects.
[[gnu::always_inline]] constexpr int single_order(uint32_t left, uint32_t right)
{
    int64_t l = single_order_key(left);
    int64_t r = single_order_key(right);
    return (l > r) - (l < r);
}

// INT of a single image (floor_value): no effects besides the value.
constexpr uint32_t single_floor_bits(uint32_t bits)
{
    using namespace word_detail;
    uint32_t exponent = bits >> 24;
    if (exponent == 0)
        return 0;
    if (exponent >= 152) // at least 2^23: already integral
        return bits;
    bool negative = (bits & single_sign_bit) != 0;
    if (exponent <= 128) // magnitude below 1
        return negative ? single_one.bits | single_sign_bit : 0;
    uint32_t fraction_bits = 152 - exponent;
    uint32_t mantissa = (bits & single_mantissa_mask) | single_leading_one;
    uint32_t fraction_mask = (uint32_t{1} << fraction_bits) - 1;
    if ((mantissa & fraction_mask) == 0)
        return bits;
    mantissa &= ~fraction_mask;
    if (negative) {
        mantissa += uint32_t{1} << fraction_bits;
        if (mantissa == (uint32_t{1} << 24)) {
            mantissa = single_leading_one;
            ++exponent;
        }
    }
    return pack_single(mantissa, exponent, negative);
}

// INT of a double image.
constexpr uint64_t double_floor_bits(uint64_t bits)
{
    using namespace word_detail;
    auto exponent = static_cast<uint32_t>(bits >> 56);
    if (exponent == 0)
        return 0;
    if (exponent >= 184) // at least 2^55
        return bits;
    bool negative = (bits & double_sign_bit) != 0;
    if (exponent <= 128)
        return negative ? double_one.bits | double_sign_bit : 0;
    uint32_t fraction_bits = 184 - exponent;
    uint64_t mantissa = (bits & double_mantissa_mask) | double_leading_one;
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
    return pack_double(mantissa, exponent, negative);
}

// CINT of a floating image whose magnitude is below 2^15 (the caller knows it is): halves
// away from zero on the top 24 mantissa bits, as to_integer. No effects.
constexpr int32_t small_integer_of(uint64_t double_layout_bits)
{
    using namespace word_detail;
    auto bits = static_cast<uint32_t>(double_layout_bits >> 32);
    uint32_t exponent = bits >> 24;
    if (exponent < 128)
        return 0;
    uint32_t twice = ((bits & single_mantissa_mask) | single_leading_one) >> (151 - exponent);
    auto magnitude = static_cast<int32_t>((twice + 1) >> 1);
    return (bits & single_sign_bit) != 0 ? -magnitude : magnitude;
}

// CSNG of a double image (to_single): rounded at the single's boundary, halves away from
// zero, judged on the byte below it.
constexpr uint32_t single_from_double_bits(OperationEffects& e, uint64_t bits)
{
    using namespace word_detail;
    auto exponent = static_cast<int>(bits >> 56);
    if (exponent == 0) {
        e.guard_cleared = true;
        return 0;
    }
    bool negative = (bits & double_sign_bit) != 0;
    auto mantissa = static_cast<uint32_t>(((bits & double_mantissa_mask) | double_leading_one) >> 32);
    if ((bits & 0x8000'0000u) != 0) {
        ++mantissa;
        if (mantissa == (uint32_t{1} << 24)) {
            mantissa = single_leading_one;
            ++exponent;
        }
    }
    write_sign(e, negative);
    if (exponent > 255) {
        e.needs_report = true;
        return 0;
    }
    return pack_single(mantissa, static_cast<uint32_t>(exponent), negative);
}

// left + right in double precision (double_add with left in the accumulator and right in the
// second operand, both guards 0 as the math functions load them).
[[gnu::always_inline]] constexpr uint64_t double_sum_bits(OperationEffects& e, uint64_t left, uint64_t right)
{
    using namespace word_detail;
    if ((right >> 56) == 0)
        return left;
    if ((left >> 56) == 0)
        return right;
    if ((right >> 56) > (left >> 56)) {
        uint64_t t = left;
        left = right;
        right = t;
    }
    int exponent = static_cast<int>(left >> 56);
    int distance = exponent - static_cast<int>(right >> 56);
    bool negative = (left & double_sign_bit) != 0;
    e.guard_cleared = true;
    if (distance >= 57) {
        write_sign(e, negative);
        return left;
    }
    uint64_t larger = ((left & double_mantissa_mask) | double_leading_one) << 8;
    uint64_t smaller = ((right & double_mantissa_mask) | double_leading_one) << 8;
    if (distance > 0) {
        uint64_t lost = smaller & ((uint64_t{1} << distance) - 1);
        smaller = (smaller >> distance) | (lost != 0 ? 1u : 0u);
    }
    uint64_t sum;
    if (((left ^ right) & double_sign_bit) == 0) {
        sum = larger + smaller;
        if (sum < larger) { // carry out of bit 63
            sum = (sum >> 1) | (sum & 1) | (uint64_t{1} << 63);
            ++exponent;
            if (exponent > 255) {
                e.needs_report = true;
                return 0;
            }
        }
    } else if (larger >= smaller) {
        sum = larger - smaller;
    } else {
        sum = smaller - larger;
        negative = !negative;
    }
    if (sum == 0)
        return 0;
    int leading_zeros = __builtin_clzll(sum);
    exponent -= leading_zeros;
    if (exponent <= 0)
        return 0;
    return round_double_word(e, sum << leading_zeros, exponent, negative);
}

// left x right in double precision (double_multiply): the full product with a sticky bit.
[[gnu::always_inline]] constexpr uint64_t double_product_bits(OperationEffects& e, uint64_t left, uint64_t right)
{
    using namespace word_detail;
    auto left_exponent = static_cast<uint32_t>(left >> 56);
    auto right_exponent = static_cast<uint32_t>(right >> 56);
    e.guard_cleared = true;
    if (left_exponent == 0 || right_exponent == 0)
        return 0;
    bool negative = ((left ^ right) & double_sign_bit) != 0;
    int exponent = static_cast<int>(left_exponent + right_exponent) - 129;
    if (exponent < 0)
        return 0;
    if (exponent >= 256) {
        e.needs_report = true;
        return 0;
    }
    unsigned __int128 product =
        static_cast<unsigned __int128>((left & double_mantissa_mask) | double_leading_one) *
        ((right & double_mantissa_mask) | double_leading_one);
    if ((static_cast<uint64_t>(product >> 64) & (uint64_t{1} << 47)) != 0) { // at least a half
        ++exponent;
        if (exponent > 255) {
            e.needs_report = true;
            return 0;
        }
    } else {
        product <<= 1;
    }
    if (exponent == 0)
        return 0;
    auto kept = static_cast<uint64_t>(product >> 48);
    if ((static_cast<uint64_t>(product) & ((uint64_t{1} << 48) - 1)) != 0)
        kept |= 1; // sticky
    return round_double_word(e, kept, exponent, negative);
}

} // namespace dravelin
