// Every operation must accept every bit pattern: each exponent byte, zeros with stray
// mantissa bits, the largest values. Random patterns run through all operations; errors the
// language defines (Overflow from CINT, Illegal function call from ^) are allowed, anything
// else (a crash, a hang, a sanitizer report, a malformed result) is a failure.

#include "numeric/arithmetic.h"
#include "numeric/math_functions.h"
#include "numeric/number_text.h"

#include <gtest/gtest.h>

#include <random>

namespace dravelin {
namespace {

#ifdef NDEBUG
constexpr int pattern_count = 200'000;
#else
constexpr int pattern_count = 50'000;
#endif

// An engine result is either a value with a non-zero exponent, the clean zero, or one of the
// operands passed through unchanged (x + 0 keeps x's bits even when x is a zero with stray
// bits).
bool well_formed(const NumericState& state, uint64_t a, uint64_t b)
{
    uint64_t value = state.accumulator.value;
    uint64_t single_mask = 0xFFFF'FFFF'0000'0000ull;
    if (state.value_type == ValueType::Single && (value == (a & single_mask) || value == (b & single_mask)))
        return true;
    if (state.value_type == ValueType::Double && (value == a || value == b))
        return true;
    switch (state.value_type) {
    case ValueType::Integer: return true;
    case ValueType::Single:
        return (state.accumulator.value & 0xFFFF'FFFFu) == 0 &&
               ((state.accumulator.value >> 56) != 0 || state.accumulator.value == 0);
    case ValueType::Double:
        return (state.accumulator.value >> 56) != 0 || state.accumulator.value == 0;
    case ValueType::String: return false;
    }
    return false;
}

bool well_formed_text(const NumberText& text, bool may_be_empty = false)
{
    return (text.length > 0 || may_be_empty) && text.length <= NumberText::capacity &&
           text.chars[text.length] == 0;
}

uint64_t pattern(std::mt19937_64& random)
{
    uint64_t bits = random();
    switch (random() % 8) {
    case 0: return bits & 0x00FF'FFFF'FFFF'FFFFull; // zero with stray bits
    case 1: return bits | 0xFF00'0000'0000'0000ull; // largest exponent
    case 2: return bits | 0x007F'FFFF'FFFF'FFFFull; // all mantissa bits
    case 3: return (bits & 0xFF80'0000'0000'0000ull) | 0x0100'0000'0000'0000ull;
    default: return bits;
    }
}

TEST(BitPatterns, EveryOperationAcceptsEveryPattern)
{
    std::mt19937_64 random{7};
    int malformed = 0;
    auto check = [&](const NumericState& state, const char* what, uint64_t a, uint64_t b) {
        if (!well_formed(state, a, b) && ++malformed < 10)
            ADD_FAILURE() << what << std::hex << " " << a << " " << b << " -> "
                          << state.accumulator.value;
    };
    for (int i = 0; i < pattern_count; ++i) {
        uint64_t a = pattern(random), b = pattern(random);
        SingleValue left{static_cast<uint32_t>(a >> 32)}, right{static_cast<uint32_t>(b >> 32)};
        NumericState state;
        void (*single_operations[])(NumericState&, SingleValue) = {single_add, single_subtract,
                                                                   single_multiply, single_divide};
        for (auto operation : single_operations) {
            load_single(state, right);
            operation(state, left);
            check(state, "single", a, b);
        }
        void (*double_operations[])(NumericState&) = {double_add, double_subtract, double_multiply,
                                                      double_divide};
        for (auto operation : double_operations) {
            load_double(state, DoubleValue{a});
            load_second(state, DoubleValue{b});
            operation(state);
            check(state, "double", a, b);
        }
        for (bool as_double : {false, true}) {
            void (*unary[])(NumericState&) = {floor_value, truncate_value, absolute_value,
                                              negate_value, to_single, to_double};
            for (auto operation : unary) {
                if (as_double)
                    load_double(state, DoubleValue{a});
                else
                    load_single(state, left);
                operation(state);
                if (state.value_type != ValueType::Integer)
                    check(state, "unary", a, 0);
            }
            if (as_double)
                load_double(state, DoubleValue{a});
            else
                load_single(state, left);
            try {
                to_integer(state);
            } catch (const BasicError& e) {
                EXPECT_EQ(e.code, ErrorCode::Overflow);
            }
            if (as_double)
                load_double(state, DoubleValue{a});
            else
                load_single(state, left);
            EXPECT_TRUE(well_formed_text(number_to_text(state)));
            auto flags = static_cast<uint8_t>(field_present | (random() & 0x7D));
            int before = static_cast<int>(random() % 25);
            int after = static_cast<int>(random() % static_cast<uint64_t>(25 - before));
            // A field without any position (never made by a picture) may come out empty.
            NumberText field = format_number_field(state, flags, before, after);
            EXPECT_TRUE(well_formed_text(field, before + after == 0))
                << std::hex << a << " flags " << int{flags} << std::dec << " B " << before
                << " A " << after << " [" << field.view() << "]";
            // A field that fits is never narrower than its picture.
            if (field.length > 0 && field.chars[0] != '%') {
                EXPECT_GE(field.length, before + after) << field.view();
            }
        }
        try {
            raise_to_power(state, left, SingleValue{right.bits & 0x8FFF'FFFFu}); // exponent below 2^16
            check(state, "power", a, b);
        } catch (const BasicError& e) {
            EXPECT_EQ(e.code, ErrorCode::IllegalFunctionCall);
        }
    }
    EXPECT_EQ(malformed, 0);
}

TEST(BitPatterns, EveryExponentByteConvertsToText)
{
    for (uint32_t exponent = 0; exponent < 256; ++exponent) {
        for (uint64_t fraction : {uint64_t{0}, uint64_t{0x007F'FFFF'FFFF'FFFFull},
                                  uint64_t{0x00FF'FFFF'FFFF'FFFFull}}) {
            SCOPED_TRACE(::testing::Message() << exponent << " " << fraction);
            NumericState state;
            load_double(state, DoubleValue{(uint64_t{exponent} << 56) | fraction});
            NumberText text = number_to_text(state);
            ASSERT_TRUE(well_formed_text(text));
            // The text reads back to a value within the precision of its 16 digits.
            NumericState back;
            read_number(back, {reinterpret_cast<const uint8_t*>(text.chars), text.length},
                        ReadMode::Double);
            long double original = double_to_host(double_in_accumulator(state));
            long double reread = double_to_host(double_in_accumulator(back));
            if (exponent == 0) {
                EXPECT_EQ(reread, 0.0L);
            } else if (std::fabs(original) > 3e-39L && std::fabs(original) < 1.7e38L) {
                EXPECT_NEAR(static_cast<double>(reread / original), 1.0, 1e-15);
            }
            load_single(state, SingleValue{static_cast<uint32_t>((uint64_t{exponent} << 56 | fraction) >> 32)});
            ASSERT_TRUE(well_formed_text(number_to_text(state)));
        }
    }
}

} // namespace
} // namespace dravelin
