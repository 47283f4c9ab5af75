/*
 * Checks the numeric engine on integers, singles and doubles: byte images, arithmetic, rounding,
 * conversions, powers, and what happens on overflow, underflow and division by zero. A typical
 * test loads a NumericState's accumulator, calls one operation and reads the result back from the
 * same accumulator, whose storage all the types share, so value_type has to be right before the
 * bits mean anything. Single operations take the left operand as an argument and the right one
 * from the accumulator; double operations have the left in the accumulator and the right in the
 * second operand. Recoverable errors reach a reporter that records them, while others arrive as a
 * thrown BasicError.
 */
#include "numeric/arithmetic.h"
#include "numeric/math_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace dravelin {
namespace {

// Records what the engine reports; `trap` makes it raise instead.
struct RecordingReporter final : NumericReporter {
    bool trap = false;
    // Codes in the order they were reported. Tests compare the whole list, so a doubled message
    // fails as surely as a missing one; a test that checks in stages clears it in between.
    std::vector<ErrorCode> messages;
    bool trap_active() const override { return trap; }
    void show_message(ErrorCode code) override { messages.push_back(code); }
};

// Packs the value as exponent byte, sign bit and 23 mantissa bits. The magnitude must be zero or
// lie from 2^-128 up to but not including 2^127, or e + 128 does not fit the exponent byte as a
// nonzero value.
SingleValue single_of(double v)
{
    // Test helper: the single nearest to v (through the host float, which rounds to even).
    v = static_cast<double>(static_cast<float>(v));
    // Zero is the exponent byte 0, which frexp's result for 0 (e = 0, giving 128) would not
    // produce.
    if (v == 0)
        return SingleValue{};
    int e = 0;
    // frexp gives a fraction from 0.5 up to 1, the same normal form the format uses, so e needs
    // only the bias of 128. For 10 it is 0.625 x 2^4: exponent byte 0x84, mantissa 0xA00000.
    double f = std::frexp(std::fabs(v), &e);
    auto mantissa = static_cast<uint32_t>(std::ldexp(f, 24));
    EXPECT_EQ(std::ldexp(static_cast<double>(mantissa), e - 24), std::fabs(v)) << "not exact";
    // The mantissa's top bit is always set for a nonzero value, so the mask drops it and the sign
    // takes its place: 10 keeps 0x200000, giving 0x84200000.
    return SingleValue{(static_cast<uint32_t>(e + 128) << 24) | (v < 0 ? single_sign_bit : 0u) |
                       (mantissa & single_mantissa_mask)};
}

// Goes through single_of, so the value is rounded to 24 bits first; use it only for numbers a
// single holds exactly, or write the bits out as a DoubleValue.
DoubleValue double_of(double v)
{
    return double_from_single(single_of(v));
}

// GoogleTest builds a new fixture for each test, so every one starts with no recorded messages and
// trap off. Tests that create their own NumericState do not get this reporter.
class ArithmeticTest : public ::testing::Test {
protected:
    // Only the address is stored here, so it does not matter that reporter is declared, and
    // constructed, after state.
    ArithmeticTest() { state.reporter = &reporter; }
    double single_result()
    {
        // Reading the bits as a single is meaningful only for this type. The check does not stop
        // the test, so a wrong type shows up together with the wrong number.
        EXPECT_EQ(state.value_type, ValueType::Single);
        return single_to_host(single_in_accumulator(state));
    }
    int integer_result()
    {
        EXPECT_EQ(state.value_type, ValueType::Integer);
        return integer_in_accumulator(state).value;
    }
    NumericState state;
    RecordingReporter reporter;
};

// Values are stored low byte first with the exponent last. For -32768 = -0.5 x 2^16 the exponent
// byte is 0x90 and the third byte 0x80 is the sign alone, as the leading mantissa bit is implied.
TEST(FloatFormats, ByteImages)
{
    struct Case {
        double value;
        std::array<uint8_t, 4> bytes;
    };
    const Case cases[] = {
        {1.0, {0x00, 0x00, 0x00, 0x81}},
        {10.0, {0x00, 0x00, 0x20, 0x84}},
        {0.5, {0x00, 0x00, 0x00, 0x80}},
        {-32768.0, {0x00, 0x00, 0x80, 0x90}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        SingleValue v = single_of(c.value);
        EXPECT_EQ(single_to_bytes(v), c.bytes);
        EXPECT_EQ(single_from_bytes(c.bytes).bits, v.bits);
        EXPECT_EQ(single_to_host(single_from_bytes(c.bytes)), c.value);
    }
    EXPECT_EQ(single_from_integer(-32768).bits, single_of(-32768.0).bits);
    EXPECT_EQ(single_to_bytes(largest_single(false)), (std::array<uint8_t, 4>{0xFF, 0xFF, 0x7F, 0xFF}));
    // Widening a single puts its four bytes in the upper half and zeros below, so the exponent and
    // sign stay in the last two bytes.
    EXPECT_EQ(double_to_bytes(double_from_single(single_of(10.0))),
              (std::array<uint8_t, 8>{0, 0, 0, 0, 0x00, 0x00, 0x20, 0x84}));
    // The largest double is (1 - 2^-56) x 2^127.
    EXPECT_EQ(double_to_host(largest_double(false)), std::ldexp(1.0L - std::ldexp(1.0L, -56), 127));
    // Exponent byte 1 with an empty mantissa field is 0.5 x 2^-127, the smallest nonzero
    // magnitude; exponent byte 0 is already zero.
    EXPECT_EQ(single_to_host(SingleValue{0x0100'0000u}), std::ldexp(1.0, -128));
}

// The accumulator's parts overlap: the single is the upper 32 bits of the double, and the integer
// the lower 16 bits of that single. The byte image has one byte in front of the double, then the
// result sign and the report mode behind it.
TEST(FloatFormats, AccumulatorOverlay)
{
    NumericState state;
    load_double(state, DoubleValue{0x8877'6655'4433'2211ull});
    state.accumulator.result_sign = 0x80;
    state.accumulator.overflow_report_mode = 2;
    EXPECT_EQ(accumulator_bytes(state.accumulator),
              (std::array<uint8_t, 11>{0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x80, 2}));
    EXPECT_EQ(single_in_accumulator(state).bits, 0x8877'6655u);
    EXPECT_EQ(integer_in_accumulator(state).value, 0x6655);
    load_single(state, single_of(1.0));
    to_double(state);
    // The lower half held 0x44332211 from the double loaded before. It must be zero once the
    // single has been widened, or 1.0 would come out slightly too large.
    EXPECT_EQ(double_in_accumulator(state).bits, 0x8100'0000'0000'0000ull);
}

// Results stay Integer while they fit 16 bits and otherwise become Single, as with 200 * 200 =
// 40000, while -181 * 181 = -32761 still fits. Div gives a Single even for 6 / 3. The quotient
// cuts toward zero and the remainder takes the left operand's sign, so -7 and 2 give -3 and -1.
TEST_F(ArithmeticTest, IntegerOperations)
{
    enum Op { Add, Sub, Mul, Div, Quo, Mod };
    struct Case {
        const char* name;
        Op op;
        int16_t left, right;
        ValueType type;
        double expected;
    };
    const Case cases[] = {
        {"32767 + 1", Add, 32767, 1, ValueType::Single, 32768},
        {"-32768 - 1", Sub, -32768, 1, ValueType::Single, -32769},
        {"-1 - -32768", Sub, -1, -32768, ValueType::Integer, 32767},
        {"-32768 - -32768", Sub, -32768, -32768, ValueType::Integer, 0},
        {"200 * 200", Mul, 200, 200, ValueType::Single, 40000},
        {"-181 * 181", Mul, -181, 181, ValueType::Integer, -32761},
        {"-32768 * -32768", Mul, -32768, -32768, ValueType::Single, 1073741824.0},
        {"7 / 2", Div, 7, 2, ValueType::Single, 3.5},
        {"6 / 3", Div, 6, 3, ValueType::Single, 2},
        {"-32768 \\ -1", Quo, -32768, -1, ValueType::Single, 32768},
        {"-7 \\ 2", Quo, -7, 2, ValueType::Integer, -3},
        {"-7 MOD 2", Mod, -7, 2, ValueType::Integer, -1},
        {"7 MOD -2", Mod, 7, -2, ValueType::Integer, 1},
        {"0 MOD 0", Mod, 0, 0, ValueType::Integer, 0},
        {"-32768 MOD -1", Mod, -32768, -1, ValueType::Integer, 0},
        {"-32768 MOD 1", Mod, -32768, 1, ValueType::Integer, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IntegerValue l{c.left}, r{c.right};
        switch (c.op) {
        case Add: integer_add(state, l, r); break;
        case Sub: integer_subtract(state, l, r); break;
        case Mul: integer_multiply(state, l, r); break;
        case Div: integer_divide(state, l, r); break;
        case Quo: integer_quotient(state, l, r); break;
        case Mod: integer_modulo(state, l, r); break;
        }
        // Fatal, because the expected type chooses which reader is used below.
        ASSERT_EQ(state.value_type, c.type);
        if (c.type == ValueType::Integer)
            EXPECT_EQ(integer_result(), c.expected);
        else
            EXPECT_EQ(single_result(), c.expected);
    }
    // None of the cases reports anything, including 0 MOD 0, which quietly gives 0 where 5 MOD 0
    // reports a division by zero.
    EXPECT_TRUE(reporter.messages.empty());
    EXPECT_EQ(integer_compare(IntegerValue{-1}, IntegerValue{1}), -1);
    EXPECT_EQ(integer_compare(IntegerValue{32767}, IntegerValue{-32768}), 1);
}

// This one difference throws instead of widening: 0 - -32768 is 32768, yet it does not become a
// Single as 32767 + 1 does. The trap is off here, so the error does not depend on the reporter.
TEST_F(ArithmeticTest, ZeroMinusMinus32768RaisesOverflow)
{
    try {
        integer_subtract(state, IntegerValue{0}, IntegerValue{-32768});
        FAIL() << "no error";
    } catch (const BasicError& e) {
        EXPECT_EQ(e.code, ErrorCode::Overflow);
    }
}

// After the message the program goes on with the largest single carrying the left operand's sign.
// The result is a Single even though both operands were integers, and the modulo behaves like the
// quotient.
TEST_F(ArithmeticTest, IntegerDivisionByZeroContinuesWithLargestValue)
{
    integer_quotient(state, IntegerValue{5}, IntegerValue{0});
    EXPECT_EQ(single_in_accumulator(state).bits, largest_single(false).bits);
    integer_quotient(state, IntegerValue{-5}, IntegerValue{0});
    EXPECT_EQ(single_in_accumulator(state).bits, largest_single(true).bits);
    integer_modulo(state, IntegerValue{5}, IntegerValue{0});
    EXPECT_EQ(single_in_accumulator(state).bits, largest_single(false).bits);
    EXPECT_EQ(reporter.messages, std::vector<ErrorCode>(3, ErrorCode::DivisionByZero));
}

TEST_F(ArithmeticTest, OverflowReportModes)
{
    // 1E38 * 10: each mode 0 overflow is shown; mode 1 shows the first only.
    SingleValue big{0xFE16'7699u}; // about 1E38
    // The five rounds leave four messages: two from mode 0, two from mode 1 and none from mode 2.
    // The factor lies between 2^125 and 2^126, so ten times it passes the format's limit of 2^127,
    // and the stored result is the same in every mode.
    for (int mode : {0, 0, 1, 1, 2}) {
        state.accumulator.overflow_report_mode = static_cast<uint8_t>(mode);
        load_single(state, single_of(10));
        single_multiply(state, big);
        EXPECT_EQ(single_in_accumulator(state).bits, largest_single(false).bits);
        if (mode == 1)
            state.accumulator.overflow_report_mode = 1; // restart the "first" each time
    }
    EXPECT_EQ(reporter.messages.size(), 4u);
    load_single(state, single_of(-10));
    // The loop ended in the silent mode 2, so the mode is set back before the sign check and the
    // trap check that follow.
    state.accumulator.overflow_report_mode = 0;
    single_multiply(state, big);
    EXPECT_EQ(single_in_accumulator(state).bits, largest_single(true).bits);

    // With the trap active the same overflow leaves as a BasicError rather than as a message and a
    // substitute value.
    reporter.trap = true;
    load_single(state, single_of(10));
    try {
        single_multiply(state, big);
        FAIL() << "no error";
    } catch (const BasicError& e) {
        EXPECT_EQ(e.code, ErrorCode::Overflow);
    }
}

TEST_F(ArithmeticTest, OverflowKeepsTheSignOfTheTrueResult)
{
    load_single(state, largest_single(true));
    single_add(state, largest_single(true));
    EXPECT_EQ(single_in_accumulator(state).bits, largest_single(true).bits);
    load_double(state, largest_double(true));
    load_second(state, largest_double(true));
    double_add(state);
    EXPECT_EQ(double_in_accumulator(state).bits, largest_double(true).bits);
    load_double(state, double_of(-1));
    // The default DoubleValue is zero, so this is -1 / 0: the division by zero gives the largest
    // magnitude with the dividend's sign.
    load_second(state, DoubleValue{});
    double_divide(state);
    EXPECT_EQ(double_in_accumulator(state).bits, largest_double(true).bits);
    EXPECT_EQ(reporter.messages,
              (std::vector<ErrorCode>{ErrorCode::Overflow, ErrorCode::Overflow,
                                      ErrorCode::DivisionByZero}));
}

TEST_F(ArithmeticTest, UnderflowIsSilentZero)
{
    SingleValue tiny{0x0222'BBBBu}; // about 1E-38
    load_single(state, SingleValue{0xA215'02F9u}); // 1E10
    // The argument is the dividend and the accumulator the divisor. The quotient is far below
    // 2^-128 and becomes zero; with the operands swapped it would overflow and report.
    single_divide(state, tiny);
    EXPECT_EQ(state.accumulator.value, 0u);
    load_single(state, SingleValue{0x0100'0000u});
    single_multiply(state, SingleValue{0x8000'0000u}); // 2^-128 * 0.5
    // The whole 64-bit value is compared, so no sign or mantissa bits may be left behind in the
    // zero.
    EXPECT_EQ(state.accumulator.value, 0u);
    EXPECT_TRUE(reporter.messages.empty());
}

// Next to 1.0 singles lie 2^-23 apart above and 2^-24 below, which is why the exact half is 2^-24
// when adding and 2^-25 when subtracting. On a tie the even mantissa wins: 1 + 2^-24 stays 1,
// while 1 + 2^-23 + 2^-24 goes up to 1 + 2^-22.
TEST_F(ArithmeticTest, SingleRoundingTiesToEven)
{
    struct Case {
        const char* name;
        double left, right, expected;
    };
    const Case cases[] = {
        {"1 + 2^-24 (exact half) stays 1", 1.0, std::ldexp(1.0, -24), 1.0},
        {"1 + 3 x 2^-25 rounds up", 1.0, 3 * std::ldexp(1.0, -25), 1.0 + std::ldexp(1.0, -23)},
        {"(1 + 2^-23) + 2^-24 rounds to even, up", 1.0 + std::ldexp(1.0, -23), std::ldexp(1.0, -24),
         1.0 + std::ldexp(1.0, -22)},
        {"1 - 2^-25 (exact half below) stays 1", 1.0, -std::ldexp(1.0, -25), 1.0},
        {"largest exponent distance: 1 + 2^-25 x 1.5 unchanged", 1.0, 1.5 * std::ldexp(1.0, -25), 1.0},
        {"cancellation is exact", 1.0 + std::ldexp(1.0, -23), -1.0, std::ldexp(1.0, -23)},
        {"x - x is zero", 3.25, -3.25, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load_single(state, single_of(c.right));
        single_add(state, single_of(c.left));
        EXPECT_EQ(single_result(), c.expected);
    }
    // A difference of 25 binary places leaves the larger operand unchanged even where the
    // exact result would round down: 2^0 - (2^-25 + 2^-40).
    load_single(state, single_of(-(std::ldexp(1.0, -25) + std::ldexp(1.0, -40))));
    // The nearest single to the exact result would be 1 - 2^-24, as slightly more than half a step
    // is taken away, but 1.0 is what the engine must give.
    single_add(state, single_of(1.0));
    EXPECT_EQ(single_result(), 1.0);
}

TEST_F(ArithmeticTest, SingleMultiplyRoundsOnlyTheUpper32Bits)
{
    // Mantissas a, b with a x b = 2^47 + 2^23 + 1 ... chosen so that the guard byte is exactly
    // 0x80 while the dropped low 16 bits are not zero: the truncated product rounds to even.
    // (2^23 + 1)(2^23 + 2^?) is built by search below to keep the test self-checking.
    bool found = false;
    // Both factors step through odd values, so their product is odd and its dropped low bits
    // cannot all be zero.
    for (uint32_t a = 0x80'0001; a < 0x80'4000 && !found; a += 2) {
        for (uint32_t b = 0xC0'0001; b < 0xC0'0400 && !found; b += 2) {
            uint64_t p = uint64_t{a} * b;
            bool top = (p >> 47) != 0;
            // The product of two 24-bit mantissas has 47 or 48 bits. Shifting the shorter one left
            // puts the leading bit at 47 in both cases: bits 24 to 47 are the result, 16 to 23 the
            // guard byte, and 0 to 15 are dropped.
            uint64_t window = top ? p : p << 1;
            uint32_t guard = (window >> 16) & 0xFF;
            // Only an even mantissa tells the two rules apart. Exact rounding would see more than
            // half and go up, while the truncated product looks like a tie and stays; an odd
            // mantissa goes up either way.
            if (guard == 0x80 && (window & 0xFFFF) != 0 && ((window >> 24) & 1) == 0) {
                found = true;
                SingleValue left{(0x81u << 24) | (a & single_mantissa_mask)};
                SingleValue right{(0x81u << 24) | (b & single_mantissa_mask)};
                load_single(state, right);
                single_multiply(state, left);
                auto mantissa = static_cast<uint32_t>(window >> 24); // even: rounded down
                // Sign and exponent are masked out, since only the rounding of the mantissa is in
                // question here.
                EXPECT_EQ(single_in_accumulator(state).bits & single_mantissa_mask,
                          mantissa & single_mantissa_mask);
            }
        }
    }
    // Without this the test would pass having checked nothing if the search ranges were changed
    // and no pair matched.
    EXPECT_TRUE(found);
}

// The inline exact-sum path of single_add and single_subtract must store what the full
// addition stores: the same bits, type and result sign, over operands chosen to hit both
// the exact cases (whole numbers, equal exponents, carries) and the ones that round.
TEST(SingleAddition, ExactPathMatchesTheFullAddition)
{
    // The fixed seed gives the same operands in every run, so a failure can be repeated.
    std::mt19937 random(12345);
    auto operand = [&]() -> uint32_t {
        switch (random() % 4) {
        case 0: return single_from_integer(static_cast<int32_t>(random() % 65536) - 32768).bits;
        case 1: return single_from_integer(static_cast<int32_t>(random() % 16)).bits;
        case 2: // few mantissa bits, any exponent, either sign
            return (random() & 0xFF80'0000u) | (random() & 0x0070'0000u);
        // Any bit pattern at all, including zeros with leftover sign or mantissa bits, which both
        // paths have to treat alike.
        default: return static_cast<uint32_t>(random());
        }
    };
    int exact = 0;
    for (int i = 0; i < 200000; ++i) {
        uint32_t left = operand();
        uint32_t right = operand();
        for (bool subtract : {false, true}) {
            NumericState fast;
            NumericState full;
            // Both states start from the same odd marker, so a path that fails to write the result
            // sign differs from one that does.
            fast.accumulator.result_sign = full.accumulator.result_sign = 0x55;
            load_single(fast, SingleValue{right});
            if (subtract)
                single_subtract(fast, SingleValue{left});
            else
                single_add(fast, SingleValue{left});
            // The full addition takes both operands as bits and knows no subtraction, so left -
            // right is passed as left plus right with its sign bit turned.
            add_single_bits(full, left, subtract ? right ^ single_sign_bit : right);
            uint32_t sum = 0;
            // Called only to count how often the exact path applies; the sum it delivers is not
            // compared.
            exact += exact_single_sum(left, subtract ? right ^ single_sign_bit : right, sum);
            ASSERT_EQ(fast.accumulator.value, full.accumulator.value)
                << std::hex << left << (subtract ? " - " : " + ") << right;
            ASSERT_EQ(fast.accumulator.result_sign, full.accumulator.result_sign)
                << std::hex << left << " " << right;
            ASSERT_EQ(fast.value_type, full.value_type);
        }
    }
    // Both paths were taken often.
    EXPECT_GT(exact, 40000);
    // Of the 400000 sums at least about a tenth must take each path, or the operand mix no longer
    // tests both.
    EXPECT_LT(exact, 360000);
}

// The exponent bytes 0xC0 and 0x80 are 64 apart, more than the 56 mantissa bits, so the smaller
// operand cannot change the larger. In the subtraction the larger is on the right, and the result
// must be its negative, not the larger itself.
TEST_F(ArithmeticTest, DoubleAdditionFarApartReturnsLarger)
{
    DoubleValue larger{0xC012'3456'789A'BCDEull};
    DoubleValue smaller{0x8055'5555'5555'5555ull}; // 2^60 times smaller
    load_double(state, larger);
    load_second(state, smaller);
    double_add(state);
    EXPECT_EQ(double_in_accumulator(state).bits, larger.bits);
    load_double(state, smaller);
    load_second(state, larger);
    double_subtract(state);
    EXPECT_EQ(double_in_accumulator(state).bits, negate(larger).bits);
}

// Halves go away from zero here, unlike the ties to even of single arithmetic: 2.5 gives 3 and
// -2.5 gives -3. The range is checked after rounding, so -32768.4 is accepted, while 32767.5 would
// become 32768 and overflows.
TEST_F(ArithmeticTest, ConversionsToInteger)
{
    struct Case {
        double value;
        int expected; // 99999 = Overflow
    };
    const Case cases[] = {
        {2.5, 3},       {-2.5, -3},     {0.5, 1},          {0.49, 0},
        {-0.49, 0},     {32767.5, 99999}, {-32768.4, -32768}, {-32768.5, 99999},
        {32767.0, 32767}, {1e10, 99999}, {7.5, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        for (bool as_double : {false, true}) {
            NumericState s;
            float f = static_cast<float>(c.value); // nearest host float is a valid single
            load_single(s, single_of(static_cast<double>(f)));
            if (as_double)
                to_double(s);
            if (c.expected == 99999) {
                EXPECT_THROW(to_integer(s), BasicError);
            } else {
                to_integer(s);
                EXPECT_EQ(s.value_type, ValueType::Integer);
                EXPECT_EQ(integer_in_accumulator(s).value, c.expected);
            }
        }
    }
    // 7.5 MOD 2: the operands go through to_integer first.
    NumericState s;
    load_single(s, single_of(7.5));
    to_integer(s);
    integer_modulo(s, integer_in_accumulator(s), IntegerValue{2});
    // 7.5 rounds to 8, so the remainder is 0; cutting it to 7 would have given 1.
    EXPECT_EQ(integer_in_accumulator(s).value, 0);
}

// floor_value goes down and truncate_value toward zero, so they differ only for negative values
// with a fraction: -2.5 gives -3 and -2. In 8388607.5 the half is the last of the 24 mantissa
// bits, and in 16777216 no fraction bit is left. Both keep the operand's type.
TEST_F(ArithmeticTest, FloorAndTruncate)
{
    struct Case {
        double value, floor, fix;
    };
    const Case cases[] = {
        {-2.5, -3, -2}, {2.9, 2, 2},     {-0.25, -1, 0},   {0.75, 0, 0},
        {-3.5, -4, -3}, {-4.0, -4, -4},  {8388607.5, 8388607, 8388607},
        {-8388607.5, -8388608, -8388607}, {16777216.0, 16777216, 16777216},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        for (bool as_double : {false, true}) {
            load_single(state, single_of(c.value));
            if (as_double)
                to_double(state);
            floor_value(state);
            double floor = as_double ? static_cast<double>(double_to_host(double_in_accumulator(state)))
                                     : single_result();
            EXPECT_EQ(floor, c.floor);
            load_single(state, single_of(c.value));
            if (as_double)
                to_double(state);
            truncate_value(state);
            double fix = as_double ? static_cast<double>(double_to_host(double_in_accumulator(state)))
                                   : single_result();
            EXPECT_EQ(fix, c.fix);
            if (c.fix == 0) {
                // Cutting -0.25 leaves nothing, and its sign bit must go too.
                EXPECT_EQ(state.accumulator.value, 0u); // a clean zero, no stray sign
            }
        }
    }
    // A double fraction below the single's 24 bits.
    load_double(state, DoubleValue{0xB800'0000'0000'0001ull}); // 2^55 + 1: already integral
    floor_value(state);
    EXPECT_EQ(double_in_accumulator(state).bits, 0xB800'0000'0000'0001ull);
    // The fraction is the lowest of the 56 mantissa bits; looking at the upper 32 bits alone would
    // take the number for -1 and miss the step down to -2.
    load_double(state, DoubleValue{0x8180'0000'0000'0001ull}); // -(1 + 2^-55)
    floor_value(state);
    EXPECT_EQ(double_to_host(double_in_accumulator(state)), -2.0L);
}

TEST_F(ArithmeticTest, SignAbsNegate)
{
    load_integer(state, IntegerValue{-32768});
    negate_value(state);
    // 32768 does not fit an integer, so negating -32768, or taking its absolute value, changes the
    // type to Single.
    EXPECT_EQ(single_result(), 32768);
    load_integer(state, IntegerValue{-32768});
    absolute_value(state);
    EXPECT_EQ(single_result(), 32768);
    load_integer(state, IntegerValue{-5});
    EXPECT_EQ(sign_of_value(state).value, -1);
    EXPECT_EQ(state.value_type, ValueType::Integer);
    // Exponent byte 0 means zero whatever the other bits say, even with the sign bit set as here.
    // The sign test must answer 0, and negating must clear the bits instead of turning the sign.
    load_single(state, SingleValue{0x0080'1234u}); // zero with stray bits
    EXPECT_EQ(sign_test(state), 0);
    negate_value(state);
    EXPECT_EQ(state.accumulator.value, 0u);
    load_double(state, double_of(-0.5));
    absolute_value(state);
    EXPECT_EQ(double_in_accumulator(state).bits, double_of(0.5).bits);
    EXPECT_EQ(sign_of_value(state).value, 1);
    state.value_type = ValueType::String;
    EXPECT_THROW(sign_test(state), BasicError);
    EXPECT_THROW(to_integer(state), BasicError);
}

// Whole exponents are expected to give exact results, with 0 ^ 0 = 1 and the sign of a negative
// base following whether the exponent is odd.
TEST_F(ArithmeticTest, RaiseToPower)
{
    struct Case {
        double base, exponent, expected;
    };
    const Case cases[] = {
        {2, 10, 1024}, {-2, 3, -8}, {-2, 4, 16}, {0, 0, 1}, {0, 5, 0}, {2, -1, 0.5},
        {-2, -3, -0.125}, {3, 0, 1}, {10, 7, 1e7}, {1.5, 2, 2.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.base << " ^ " << c.exponent);
        raise_to_power(state, single_of(c.base), single_of(c.exponent));
        EXPECT_EQ(single_result(), c.expected);
        // The power routine must leave the report mode at 0, on the throwing path below as well,
        // or overflows in later statements would go unreported.
        EXPECT_EQ(state.accumulator.overflow_report_mode, 0);
    }
    EXPECT_TRUE(reporter.messages.empty());
    EXPECT_THROW(raise_to_power(state, single_of(-2), single_of(0.5)), BasicError);
    EXPECT_EQ(state.accumulator.overflow_report_mode, 0);

    raise_to_power(state, single_of(0), single_of(-1));
    EXPECT_EQ(single_in_accumulator(state).bits, largest_single(false).bits);
    EXPECT_EQ(reporter.messages, std::vector<ErrorCode>{ErrorCode::DivisionByZero});
    reporter.messages.clear();
    raise_to_power(state, single_of(10), single_of(39));
    EXPECT_EQ(single_in_accumulator(state).bits, largest_single(false).bits);
    // Exactly one message for the whole power, however many multiplications it took to get there.
    EXPECT_EQ(reporter.messages, std::vector<ErrorCode>{ErrorCode::Overflow});
    reporter.messages.clear();
    // (-0.5)^-200: 0.5^200 underflows before the reciprocal, an overflow, positive for an
    // even exponent and negative for an odd one.
    raise_to_power(state, single_of(-0.5), single_of(-200));
    EXPECT_EQ(single_in_accumulator(state).bits, largest_single(false).bits);
    raise_to_power(state, single_of(-0.5), single_of(-201));
    EXPECT_EQ(single_in_accumulator(state).bits, largest_single(true).bits);
    EXPECT_EQ(reporter.messages.size(), 2u);
}

TEST_F(ArithmeticTest, PowerWithNonWholeExponentUsesTheStandIn)
{
    raise_to_power(state, single_of(4), single_of(0.5));
    // Compared with a tolerance, where the whole exponents above are compared exactly.
    EXPECT_NEAR(single_result(), 2.0, 1e-6);
    raise_to_power(state, single_of(-2), single_of(65537)); // whole, odd, beyond squaring
    // 2 ^ 65537 is far beyond the range, so the largest single comes back, negative because the
    // exponent is odd.
    EXPECT_EQ(single_in_accumulator(state).bits, largest_single(true).bits);
}

} // namespace
} // namespace dravelin
