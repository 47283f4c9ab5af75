// The single operations that may use the host's binary32 arithmetic (single_add,
// single_subtract, single_sum_bits; single_divide, single_quotient_bits) against the engine's
// own algorithms, add_single_bits and divide_single_bits, which never do: for every pair both
// must leave the whole numeric state alike (value, value_type, guard, result_sign, overflow
// and division-by-zero reports, the second operand), starting from random registers.
//
// The pairs: a table of the places where the host path must give up or where rounding is
// delicate, a grid of operands around the guards' edges, a sweep of every mantissa against
// fixed ones, and seeded random pairs.
//   DRAVELIN_SINGLE_SUM_PAIRS=n   n random pairs (default 300,000; 30,000 unoptimised)
//   DRAVELIN_SINGLE_SUM_SWEEP=1   the sweeps over all 2^23 mantissas (default every 1024th;
//                                 every 8192nd unoptimised)

#include "support/numeric_observation.h"
#include "numeric/arithmetic.h"
#include "numeric/word_arithmetic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>

namespace dravelin {
namespace {

using testing::Observed;
using testing::RecordingReporter;

#ifdef NDEBUG
constexpr long default_pair_count = 300'000;
constexpr uint32_t default_sweep_stride = 1024;
#else
constexpr long default_pair_count = 30'000; // sanitizer and debug builds
constexpr uint32_t default_sweep_stride = 8192;
#endif

long count_from_environment(const char* name, long fallback)
{
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtol(text, nullptr, 10) : fallback;
}

constexpr uint32_t image(uint32_t exponent, bool negative, uint32_t mantissa)
{
    return (exponent << 24) | (negative ? single_sign_bit : 0u) | (mantissa & single_mantissa_mask);
}

// Registers as earlier work may have left them. overflow_report_mode stays 0, so that every
// report shows in the messages.
struct Start {
    uint8_t guard;
    uint8_t result_sign;
    uint64_t second;
};

NumericState state_from(const Start& start, RecordingReporter& reporter, uint32_t right)
{
    NumericState s;
    s.reporter = &reporter;
    s.accumulator.guard = start.guard;
    s.accumulator.result_sign = start.result_sign;
    s.second.value = start.second;
    load_single(s, SingleValue{right});
    return s;
}

Observed observed(const NumericState& s, const RecordingReporter& reporter)
{
    Observed o;
    o.accumulator = s.accumulator;
    o.second = s.second;
    o.value_type = s.value_type;
    o.messages = reporter.messages;
    return o;
}

class HostBinary32 : public ::testing::Test {
protected:
    std::mt19937_64 random{271828};
    long host_results = 0;
    int mismatches = 0;

    // left + right and left - right (right in the accumulator) every way, against the engine.
    void check_sum(uint32_t left, uint32_t right)
    {
        Start start = random_start();
        for (bool subtract : {false, true}) {
            uint32_t addend = subtract ? right ^ single_sign_bit : right;
            RecordingReporter want_reports;
            NumericState want_state = state_from(start, want_reports, right);
            add_single_bits(want_state, left, addend);
            Observed want = observed(want_state, want_reports);

            RecordingReporter got_reports;
            NumericState got_state = state_from(start, got_reports, right);
            if (subtract)
                single_subtract(got_state, SingleValue{left});
            else
                single_add(got_state, SingleValue{left});
            report_unless_equal(subtract ? "single_subtract" : "single_add", left, right,
                                observed(got_state, got_reports), want);

            OperationEffects e;
            uint32_t words = single_sum_bits(e, left, addend);
            report_unless_equal("single_sum_bits", left, addend, from_words(start, right, words, e, want),
                                want);
            uint32_t sum = 0;
            host_results += host_single_sum(left, addend, sum) ? 1 : 0;
        }
    }

    // left / right (right in the accumulator) both ways, against the engine.
    void check_quotient(uint32_t left, uint32_t right)
    {
        Start start = random_start();
        RecordingReporter want_reports;
        NumericState want_state = state_from(start, want_reports, right);
        divide_single_bits(want_state, left, right);
        Observed want = observed(want_state, want_reports);

        RecordingReporter got_reports;
        NumericState got_state = state_from(start, got_reports, right);
        single_divide(got_state, SingleValue{left});
        report_unless_equal("single_divide", left, right, observed(got_state, got_reports), want);

        OperationEffects e;
        uint32_t words = single_quotient_bits(e, left, right);
        report_unless_equal("single_quotient_bits", left, right,
                            from_words(start, right, words, e, want), want);
        uint32_t quotient = 0;
        host_results += host_single_quotient(left, right, quotient) ? 1 : 0;
    }

    Start random_start()
    {
        return {static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), random()};
    }

    // What a word operation's value and effects make of the starting state; where it asks for
    // a report, the engine's outcome if the engine made one too.
    static Observed from_words(const Start& start, uint32_t right, uint32_t words,
                               const OperationEffects& e, const Observed& want)
    {
        if (e.needs_report) {
            Observed reported = want;
            if (want.messages.empty())
                reported.accumulator.value = ~uint64_t{0}; // a report the engine did not make
            return reported;
        }
        RecordingReporter no_reports;
        Observed o = observed(state_from(start, no_reports, right), no_reports);
        o.accumulator.value = uint64_t{words} << 32;
        if (e.result_sign_written)
            o.accumulator.result_sign = e.result_sign;
        if (e.guard_cleared)
            o.accumulator.guard = 0;
        return o;
    }

    void report_unless_equal(const char* what, uint32_t left, uint32_t right, const Observed& got,
                             const Observed& want)
    {
        if (got == want || ++mismatches > 10)
            return;
        ADD_FAILURE() << what << std::hex << " left " << left << " right " << right << ": value "
                      << got.accumulator.value << " want " << want.accumulator.value
                      << ", result_sign " << int(got.accumulator.result_sign) << " want "
                      << int(want.accumulator.result_sign) << ", guard "
                      << int(got.accumulator.guard) << " want " << int(want.accumulator.guard)
                      << ", reports " << got.messages.size() << " want " << want.messages.size();
    }
};

// 1.0 is exponent 129, mantissa 0; its last place is 2^-23.
TEST_F(HostBinary32, SumEdgeCases)
{
    struct Case {
        const char* name;
        uint32_t left;
        uint32_t right;
    };
    const Case cases[] = {
        {"a tie rounds down to even", image(129, false, 0), image(105, false, 0)},
        {"a tie rounds up to even", image(129, false, 1), image(105, false, 0)},
        {"just above a tie rounds up", image(129, false, 0), image(105, false, 1)},
        {"a carry into the next exponent", image(129, false, 0x7F'FFFF), image(106, false, 0)},
        {"a carry by rounding", image(129, false, 0x7F'FFFF), image(105, false, 1)},
        {"equal exponents, equal signs", image(140, false, 0x12'3457), image(140, false, 0x6A'0001)},
        {"cancellation to the last bit", image(129, false, 1), image(129, true, 0)},
        {"cancellation to zero", image(200, true, 0x55'5555), image(200, false, 0x55'5555)},
        {"23 apart", image(129, false, 0x40'0001), image(106, true, 0x7F'FFFF)},
        {"24 apart below a power of two", image(129, false, 0), image(105, true, 0x40'0000)},
        {"25 apart below a power of two", image(129, false, 0), image(104, true, 0x40'0000)},
        {"25 apart, the larger unchanged", image(129, false, 0x7F'FFFF), image(104, false, 0x7F'FFFF)},
        {"26 apart", image(129, true, 0), image(103, false, 0x7F'FFFF)},
        {"exponent 27 cancelling", image(27, false, 1), image(27, true, 0)},
        {"exponent 26", image(26, false, 0x1234), image(27, true, 0x1233)},
        {"exponents 1 and 2", image(2, false, 0x7F'FFFF), image(1, true, 0)},
        {"underflow by cancellation", image(3, false, 0), image(3, true, 0x7F'FFFF)},
        {"exponent 254 doubled", image(254, false, 0x7F'FFFF), image(254, false, 0x7F'FFFF)},
        {"overflow past 255", image(255, false, 0x7F'FFFF), image(255, false, 0x7F'FFFF)},
        {"negative overflow", image(255, true, 0x40'0000), image(254, true, 0x7F'FFFF)},
        {"overflow by rounding", image(255, false, 0x7F'FFFF), image(231, false, 1)},
        {"zero with stray bits", image(0, true, 0x12'3456), image(150, true, 7)},
        {"both zero", image(0, false, 1), image(0, true, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        check_sum(c.left, c.right);
        check_sum(c.right, c.left);
    }
    EXPECT_EQ(mismatches, 0);
}

// Every pair of operands of the grid: each exponent against the exponents `distances` away
// each way (within 0..255), every two mantissas, every two signs.
template <size_t E, size_t D, size_t M, class Check>
void for_each_grid_pair(const uint32_t (&exponents)[E], const int (&distances)[D],
                        const uint32_t (&mantissas)[M], Check check)
{
    for (uint32_t e : exponents)
        for (int d : distances)
            for (int direction : {-1, 1}) {
                int other = static_cast<int>(e) + direction * d;
                if (other < 0 || other > 255)
                    continue;
                for (uint32_t a : mantissas)
                    for (uint32_t b : mantissas)
                        for (int signs = 0; signs < 4; ++signs)
                            check(image(e, (signs & 1) != 0, a),
                                  image(static_cast<uint32_t>(other), (signs & 2) != 0, b));
            }
}

// Exponents at and around the guard's bounds and around the middle, distances up to 26 each
// way, mantissas at their ends and with the patterns that make ties and carries.
TEST_F(HostBinary32, SumGridAroundTheEdges)
{
    const uint32_t exponents[] = {1, 2, 3, 4, 25, 26, 27, 28, 50, 128, 129, 130, 200, 228, 229,
                                  230, 253, 254, 255};
    const int distances[] = {0, 1, 2, 8, 22, 23, 24, 25, 26, 27, 40};
    const uint32_t mantissas[] = {0, 1, 2, 0x40'0000, 0x40'0001, 0x7F'FFFE, 0x7F'FFFF, 0x55'5555};
    for_each_grid_pair(exponents, distances, mantissas,
                       [this](uint32_t x, uint32_t y) { check_sum(x, y); });
    EXPECT_EQ(mismatches, 0);
    if constexpr (host_binary32) {
        EXPECT_GT(host_results, 0);
    }
}

// Every mantissa (or every stride-th) against a few fixed ones, at the distances where the
// smaller operand's last bits decide the rounding, both signs.
TEST_F(HostBinary32, SumMantissaSweep)
{
    uint32_t stride =
        count_from_environment("DRAVELIN_SINGLE_SUM_SWEEP", 0) != 0 ? 1 : default_sweep_stride;
    const uint32_t fixed[] = {0, 1, 0x40'0000, 0x7F'FFFF};
    for (int distance : {0, 1, 23, 24, 25, 26})
        for (uint32_t a : fixed)
            for (uint32_t b = random() % stride; b < 0x80'0000u; b += stride)
                for (int signs = 0; signs < 2; ++signs)
                    check_sum(image(140, false, a),
                          image(static_cast<uint32_t>(140 - distance), signs != 0, b));
    EXPECT_EQ(mismatches, 0);
}

// Random pairs: exponents mostly near each other (alignment, cancellation, carries), any
// exponent sometimes; mantissas random or with long runs of zeros or ones.
std::pair<uint32_t, uint32_t> random_pair(std::mt19937_64& random)
{
    auto mantissa = [&] {
        uint32_t bits = static_cast<uint32_t>(random());
        switch (random() % 5) {
        case 0: return bits & 0x7F'0000u;
        case 1: return bits | 0x7F'FF00u;
        case 2: return bits & 0x7F'FFF0u;
        default: return bits;
        }
    };
    uint32_t ea = static_cast<uint32_t>(random() % 256);
    int eb = static_cast<int>(ea);
    switch (random() % 4) {
    case 0: eb = static_cast<int>(random() % 256); break;
    case 1: eb += static_cast<int>(random() % 61) - 30; break;
    case 2: eb += static_cast<int>(random() % 5) - 2; break;
    default: break;
    }
    eb = std::clamp(eb, 0, 255);
    return {image(ea, (random() & 1) != 0, mantissa()),
            image(static_cast<uint32_t>(eb), (random() & 1) != 0, mantissa())};
}

TEST_F(HostBinary32, SumRandomPairs)
{
    long pairs = count_from_environment("DRAVELIN_SINGLE_SUM_PAIRS", default_pair_count);
    for (long i = 0; i < pairs && mismatches <= 10; ++i) {
        auto [left, right] = random_pair(random);
        check_sum(left, right);
    }
    EXPECT_EQ(mismatches, 0);
    // The host path did most of the work, so the comparison above was of it.
    if constexpr (host_binary32) {
        EXPECT_GT(host_results, pairs / 2);
    }
}

TEST_F(HostBinary32, QuotientEdgeCases)
{
    struct Case {
        const char* name;
        uint32_t left;
        uint32_t right;
    };
    const Case cases[] = {
        {"equal operands", image(129, false, 0x12'3456), image(129, false, 0x12'3456)},
        {"a dividend just below the divisor", image(129, false, 0x12'3455), image(129, true, 0x12'3456)},
        {"rounding up to the next exponent", image(129, false, 0x7F'FFFF), image(129, false, 0x7F'FFFE)},
        {"all ones by just above a half", image(140, true, 0x7F'FFFF), image(12, false, 1)},
        {"exponents 100 apart", image(228, false, 0x40'0000), image(128, false, 0x7F'FFFF)},
        {"exponents 100 apart, small", image(28, true, 0x7F'FFFF), image(128, false, 0)},
        {"exponents 101 apart", image(229, false, 0x40'0000), image(128, false, 0x7F'FFFF)},
        {"the quotient overflows", image(255, false, 0x7F'FFFF), image(128, false, 0)},
        {"the quotient overflows by rounding", image(255, true, 0x7F'FFFF), image(129, false, 0x7F'FFFF)},
        {"the largest quotient", image(255, false, 0x7F'FFFE), image(129, false, 0x7F'FFFF)},
        {"the quotient underflows", image(1, false, 0), image(130, false, 0)},
        {"the smallest quotient", image(1, false, 0x7F'FFFF), image(129, false, 0x7F'FFFF)},
        {"exponent 2 dividend", image(2, false, 0x40'0000), image(129, false, 0)},
        {"exponent 3 dividend", image(3, true, 0x40'0000), image(129, false, 0x40'0000)},
        {"exponent 2 divisor", image(129, false, 0x40'0000), image(2, true, 0x7F'FFFF)},
        {"division by zero", image(150, false, 0x40'0000), image(0, true, 0x12'3456)},
        {"a negative by zero", image(150, true, 1), image(0, false, 0)},
        {"zero by zero", image(0, true, 0x7F'FFFF), image(0, false, 0)},
        {"zero with stray bits by a number", image(0, true, 0x12'3456), image(140, true, 7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        check_quotient(c.left, c.right);
        check_quotient(c.right, c.left);
    }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(HostBinary32, QuotientGridAroundTheEdges)
{
    const uint32_t exponents[] = {0, 1, 2, 3, 4, 27, 28, 29, 100, 128, 129, 130, 200, 227, 228,
                                  229, 230, 254, 255};
    const int distances[] = {0, 1, 2, 99, 100, 101, 102, 126, 127, 128, 129};
    const uint32_t mantissas[] = {0, 1, 2, 0x40'0000, 0x40'0001, 0x7F'FFFE, 0x7F'FFFF, 0x55'5555};
    for_each_grid_pair(exponents, distances, mantissas,
                       [this](uint32_t x, uint32_t y) { check_quotient(x, y); });
    EXPECT_EQ(mismatches, 0);
    if constexpr (host_binary32) {
        EXPECT_GT(host_results, 0);
    }
}

// Every dividend mantissa (or every stride-th) by a few fixed divisors, and every divisor
// mantissa into a few fixed dividends.
TEST_F(HostBinary32, QuotientMantissaSweep)
{
    uint32_t stride =
        count_from_environment("DRAVELIN_SINGLE_SUM_SWEEP", 0) != 0 ? 1 : default_sweep_stride;
    const uint32_t fixed[] = {0, 1, 0x40'0000, 0x55'5555, 0x7F'FFFF};
    for (uint32_t a : fixed)
        for (uint32_t b = random() % stride; b < 0x80'0000u; b += stride) {
            check_quotient(image(140, false, b), image(130, (b & 1) != 0, a));
            check_quotient(image(130, (b & 1) != 0, a), image(140, false, b));
        }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(HostBinary32, QuotientRandomPairs)
{
    long pairs = count_from_environment("DRAVELIN_SINGLE_SUM_PAIRS", default_pair_count);
    for (long i = 0; i < pairs && mismatches <= 10; ++i) {
        auto [left, right] = random_pair(random);
        check_quotient(left, right);
    }
    EXPECT_EQ(mismatches, 0);
    if constexpr (host_binary32) {
        EXPECT_GT(host_results, pairs / 2);
    }
}

} // namespace
} // namespace dravelin
