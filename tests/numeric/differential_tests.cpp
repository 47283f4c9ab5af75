// Differential test of the floating operations against a reference built from the rounding
// rules with exact wide-integer arithmetic: every operand is M x 2^E with an integer M, the
// exact result is formed as an integer (or an integer quotient with its remainder), and then
// rounded to 24 or 56 bits, ties to even, with the engine's exponent range (no denormals,
// underflow to zero before rounding, overflow to the largest value). Multiplication of singles
// follows its own rule: only the upper 32 bits of the product take part in rounding.

#include "numeric/arithmetic.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace dravelin {
namespace {

using u128 = unsigned __int128;

#ifdef NDEBUG
constexpr int pair_count = 3'000'000;
#else
constexpr int pair_count = 500'000; // sanitizer and debug builds
#endif

struct Unpacked {
    bool zero;
    bool negative;
    int exponent; // biased
    uint64_t mantissa; // with the leading 1
};

Unpacked unpack(uint64_t bits, int precision)
{
    int exponent = static_cast<int>(bits >> 56);
    uint64_t fraction_mask = (uint64_t{1} << 55) - 1;
    uint64_t mantissa = ((bits & fraction_mask) | (uint64_t{1} << 55)) >> (56 - precision);
    return {exponent == 0, (bits & (uint64_t{1} << 55)) != 0, exponent, mantissa};
}

int bit_length(u128 n)
{
    int length = 0;
    while (n != 0) {
        n >>= 1;
        ++length;
    }
    return length;
}

// The value sign x n x 2^scale (plus a non-zero remainder below n's last bit when `inexact`),
// rounded to `precision` bits. Returns the double-layout image (a single in the top 32 bits).
uint64_t round_reference(bool negative, u128 n, int scale, bool inexact, int precision)
{
    if (n == 0)
        return 0;
    int length = bit_length(n);
    int exponent = length + scale + 128; // n x 2^scale = 0.1... x 2^(length + scale)
    if (exponent <= 0)
        return 0;
    u128 mantissa = n;
    if (length > precision) {
        int drop = length - precision;
        u128 rest = n & ((u128{1} << drop) - 1);
        u128 half = u128{1} << (drop - 1);
        mantissa = n >> drop;
        bool up = rest > half || (rest == half && (inexact || (mantissa & 1) != 0));
        if (up) {
            ++mantissa;
            if (mantissa == (u128{1} << precision)) {
                mantissa >>= 1;
                ++exponent;
            }
        }
    } else {
        mantissa <<= precision - length;
        // An inexact value with no dropped bits cannot occur: callers give enough bits.
    }
    uint64_t sign = negative ? uint64_t{1} << 55 : 0;
    if (exponent > 255)
        return negative ? ~uint64_t{0} : 0xFF7F'FFFF'FFFF'FFFFull;
    uint64_t fraction = static_cast<uint64_t>(mantissa) << (56 - precision);
    return (static_cast<uint64_t>(exponent) << 56) | sign | (fraction & ((uint64_t{1} << 55) - 1));
}

uint64_t add_reference(uint64_t left, uint64_t right, int precision)
{
    Unpacked a = unpack(left, precision), b = unpack(right, precision);
    if (b.zero)
        return left;
    if (a.zero)
        return right;
    if (b.exponent > a.exponent) {
        std::swap(a, b);
        std::swap(left, right);
    }
    int distance = a.exponent - b.exponent;
    if (distance > precision) // 25 (57) places or more apart: the larger operand unchanged
        return left;
    // a x 2^distance +- b, all at b's scale; values are M x 2^(exponent - 128 - precision).
    u128 big = static_cast<u128>(a.mantissa) << distance;
    u128 small = b.mantissa;
    int scale = b.exponent - 128 - precision;
    if (a.negative == b.negative)
        return round_reference(a.negative, big + small, scale, false, precision);
    if (big >= small)
        return round_reference(a.negative, big - small, scale, false, precision);
    return round_reference(!a.negative, small - big, scale, false, precision);
}

uint64_t divide_reference(uint64_t left, uint64_t right, int precision)
{
    Unpacked a = unpack(left, precision), b = unpack(right, precision);
    if (b.zero)
        return a.zero || !a.negative ? 0xFF7F'FFFF'FFFF'FFFFull : ~uint64_t{0};
    if (a.zero)
        return 0;
    int extra = 66; // quotient bits beyond the operands' precision
    u128 numerator = static_cast<u128>(a.mantissa) << extra;
    u128 quotient = numerator / b.mantissa;
    bool inexact = numerator % b.mantissa != 0;
    return round_reference(a.negative != b.negative, quotient, a.exponent - b.exponent - extra,
                           inexact, precision);
}

// Single multiply: upper 32 bits of the 48-bit product, rounded on their low 8 bits.
uint64_t single_multiply_reference(uint64_t left, uint64_t right)
{
    Unpacked a = unpack(left, 24), b = unpack(right, 24);
    if (a.zero || b.zero)
        return 0;
    bool negative = a.negative != b.negative;
    int first = a.exponent + b.exponent - 129;
    if (first < 0)
        return 0;
    uint64_t largest = negative ? ~uint64_t{0} : 0xFF7F'FFFF'FFFF'FFFFull;
    if (first >= 256)
        return largest & 0xFFFF'FFFF'0000'0000ull;
    uint64_t upper = (a.mantissa * b.mantissa) >> 16; // 31 or 32 significant bits
    // The 32-bit value, normalised, stands for upper x 2^(...) with nothing below it.
    int scale = a.exponent + b.exponent - 256 - 32; // upper x 2^scale = |product|
    u128 value = upper;
    if ((upper >> 31) == 0 && first == 0)
        return 0; // the exponent would stay at 0
    if ((upper >> 31) != 0 && first + 1 > 255)
        return largest & 0xFFFF'FFFF'0000'0000ull;
    return round_reference(negative, value, scale, false, 24) & 0xFFFF'FFFF'0000'0000ull;
}

int compare_reference(uint64_t left, uint64_t right, int precision)
{
    auto host = [precision](uint64_t bits) -> long double {
        Unpacked u = unpack(bits, precision);
        if (u.zero)
            return 0.0L;
        long double v = std::ldexp(static_cast<long double>(u.mantissa), u.exponent - 128 - precision);
        return u.negative ? -v : v;
    };
    long double a = host(left), b = host(right);
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Operands: random exponents, often close to each other so that alignment, cancellation and
// ties are reached; mantissas sometimes with long runs of zeros or ones.
struct OperandSource {
    std::mt19937_64 random{20240601};
    uint64_t mantissa_bits()
    {
        uint64_t bits = random();
        switch (random() % 6) {
        case 0: return bits & 0xFFFF'0000'0000'0000ull;
        case 1: return bits | 0x00FF'FFFF'FFFF'FF00ull;
        case 2: return bits & 0xFFFF'FFFF'FF00'0000ull;
        default: return bits;
        }
    }
    std::pair<uint64_t, uint64_t> pair()
    {
        uint64_t a = mantissa_bits(), b = mantissa_bits();
        int ea = static_cast<int>(random() % 256);
        int eb = ea;
        switch (random() % 4) {
        case 0: eb = static_cast<int>(random() % 256); break;
        case 1: eb = ea + static_cast<int>(random() % 61) - 30; break;
        case 2: eb = ea + static_cast<int>(random() % 5) - 2; break;
        default: break;
        }
        eb = std::clamp(eb, 0, 255);
        if (random() % 64 == 0)
            ea = 0; // zero with stray bits
        a = (a & 0x00FF'FFFF'FFFF'FFFFull) | (static_cast<uint64_t>(ea) << 56);
        b = (b & 0x00FF'FFFF'FFFF'FFFFull) | (static_cast<uint64_t>(eb) << 56);
        return {a, b};
    }
};

TEST(Differential, SingleOperations)
{
    OperandSource source;
    int mismatches = 0;
    for (int i = 0; i < pair_count && mismatches < 10; ++i) {
        auto [a, b] = source.pair();
        a &= 0xFFFF'FFFF'0000'0000ull;
        b &= 0xFFFF'FFFF'0000'0000ull;
        SingleValue left{static_cast<uint32_t>(a >> 32)};
        SingleValue right{static_cast<uint32_t>(b >> 32)};
        NumericState state;
        struct {
            const char* name;
            void (*operation)(NumericState&, SingleValue);
            uint64_t expected;
        } const rows[] = {
            {"add", single_add, add_reference(a, b, 24) & 0xFFFF'FFFF'0000'0000ull},
            {"subtract", single_subtract,
             add_reference(a, b ^ (uint64_t{1} << 55), 24) & 0xFFFF'FFFF'0000'0000ull},
            {"divide", single_divide, divide_reference(a, b, 24) & 0xFFFF'FFFF'0000'0000ull},
            {"multiply", single_multiply, single_multiply_reference(a, b)},
        };
        for (const auto& row : rows) {
            load_single(state, right);
            row.operation(state, left);
            if (state.accumulator.value != row.expected) {
                ++mismatches;
                ADD_FAILURE() << row.name << std::hex << " left " << left.bits << " right "
                              << right.bits << " got " << state.accumulator.value << " want "
                              << row.expected;
            }
        }
        load_single(state, right);
        int order = single_compare(state, left);
        if (order != compare_reference(a, b, 24)) {
            ++mismatches;
            ADD_FAILURE() << "compare " << std::hex << left.bits << " " << right.bits;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(Differential, DoubleOperations)
{
    OperandSource source;
    int mismatches = 0;
    for (int i = 0; i < pair_count && mismatches < 10; ++i) {
        auto [a, b] = source.pair();
        NumericState state;
        struct {
            const char* name;
            void (*operation)(NumericState&);
            uint64_t expected;
        } const rows[] = {
            {"add", double_add, add_reference(a, b, 56)},
            {"subtract", double_subtract, add_reference(a, b ^ (uint64_t{1} << 55), 56)},
            {"divide", double_divide, divide_reference(a, b, 56)},
        };
        for (const auto& row : rows) {
            load_double(state, DoubleValue{a});
            load_second(state, DoubleValue{b});
            row.operation(state);
            if (state.accumulator.value != row.expected) {
                ++mismatches;
                ADD_FAILURE() << row.name << std::hex << " left " << a << " right " << b
                              << " got " << state.accumulator.value << " want " << row.expected;
            }
        }
        load_double(state, DoubleValue{a});
        load_second(state, DoubleValue{b});
        if (double_compare(state) != compare_reference(a, b, 56)) {
            ++mismatches;
            ADD_FAILURE() << "compare " << std::hex << a << " " << b;
        }
        // The full 112-bit product rounded with its sticky bit: exact rounding.
        Unpacked x = unpack(a, 56), y = unpack(b, 56);
        uint64_t expected = 0;
        if (!x.zero && !y.zero) {
            int first = x.exponent + y.exponent - 129;
            if (first >= 256)
                expected = x.negative != y.negative ? ~uint64_t{0} : 0xFF7F'FFFF'FFFF'FFFFull;
            else if (first >= 0)
                expected = round_reference(x.negative != y.negative,
                                           static_cast<u128>(x.mantissa) * y.mantissa,
                                           x.exponent + y.exponent - 256 - 112, false, 56);
        }
        load_double(state, DoubleValue{a});
        load_second(state, DoubleValue{b});
        double_multiply(state);
        if (state.accumulator.value != expected) {
            ++mismatches;
            ADD_FAILURE() << "multiply " << std::hex << a << " " << b << " got "
                          << state.accumulator.value << " want " << expected;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

} // namespace
} // namespace dravelin
