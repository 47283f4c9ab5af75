// The math functions against the host library: every result must lie within a few units in
// the last place of the true value over wide sweeps (the polynomials are short, so a wrong
// coefficient, a lost reduction step or a bad exponent shows at once), plus the exact cases.

#include "core/error_codes.h"
#include "numeric/arithmetic.h"
#include "numeric/math_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace dravelin {
namespace {

SingleValue single_of(double v)
{
    // Round a host double to the nearest single through the engine (CSNG of the double).
    NumericState s;
    int e = 0;
    double f = std::frexp(std::fabs(v), &e);
    auto mantissa = static_cast<uint64_t>(std::ldexp(f, 56));
    DoubleValue d{(static_cast<uint64_t>(e + 128) << 56) | (v < 0 ? double_sign_bit : 0) |
                  (mantissa & double_mantissa_mask)};
    if (v == 0)
        d = DoubleValue{};
    load_double(s, d);
    to_single(s);
    return single_in_accumulator(s);
}

DoubleValue double_of(double v)
{
    if (v == 0)
        return DoubleValue{};
    int e = 0;
    double f = std::frexp(std::fabs(v), &e);
    auto mantissa = static_cast<uint64_t>(std::ldexp(f, 56));
    return DoubleValue{(static_cast<uint64_t>(e + 128) << 56) | (v < 0 ? double_sign_bit : 0) |
                       (mantissa & double_mantissa_mask)};
}

using SingleFunction = void (*)(NumericState&);

double run_single(SingleFunction f, SingleValue x)
{
    NumericState s;
    load_single(s, x);
    f(s);
    EXPECT_EQ(s.value_type, ValueType::Single);
    return single_to_host(single_in_accumulator(s));
}

long double run_double(SingleFunction f, DoubleValue x)
{
    NumericState s;
    load_double(s, x);
    f(s);
    EXPECT_EQ(s.value_type, ValueType::Double);
    return double_to_host(double_in_accumulator(s));
}

struct Sweep {
    const char* name;
    SingleFunction single;
    SingleFunction dbl;
    long double (*reference)(long double);
    double low;
    double high;
    double single_tolerance;  // relative, or absolute near a zero of the function
    long double double_tolerance;
};

TEST(MathFunctions, SweepsAgreeWithTheHostLibrary)
{
    const Sweep sweeps[] = {
        {"SQR", single_sqr, double_sqr, [](long double x) { return std::sqrt(x); }, 1e-30, 1e30, 6e-8, 1e-16L},
        {"SIN", single_sin, double_sin, [](long double x) { return std::sin(x); }, -100, 100, 3e-7, 4e-16L},
        {"COS", single_cos, double_cos, [](long double x) { return std::cos(x); }, -100, 100, 3e-7, 4e-16L},
        {"ATN", single_atn, double_atn, [](long double x) { return std::atan(x); }, -50, 50, 2e-7, 3e-16L},
        {"LOG", single_log, double_log, [](long double x) { return std::log(x); }, 1e-20, 1e20, 2e-7, 3e-16L},
        {"EXP", single_exp, double_exp, [](long double x) { return std::exp(x); }, -80, 80, 4e-7, 1e-15L},
    };
    std::mt19937 rng(2024);
    for (const Sweep& w : sweeps) {
        SCOPED_TRACE(w.name);
        std::uniform_real_distribution<double> linear(w.low, w.high);
        std::uniform_real_distribution<double> logarithmic(std::log(w.low > 0 ? w.low : 1e-3),
                                                           std::log(w.high));
        for (int i = 0; i < 3000; ++i) {
            double x = w.low > 0 ? std::exp(logarithmic(rng)) : linear(rng);
            SingleValue xs = single_of(x);
            double xh = single_to_host(xs);
            long double want = w.reference(xh);
            double got = run_single(w.single, xs);
            // EXP forms t = x / ln 2 in single precision, so its error grows with |x|.
            double scale = std::max(1.0L, std::fabs(want)) *
                           (w.single == single_exp ? 1 + std::fabs(xh) : 1.0);
            ASSERT_NEAR(got, static_cast<double>(want), w.single_tolerance * scale) << "x=" << xh;

            DoubleValue xd = double_of(x);
            long double xdh = double_to_host(xd);
            long double want_d = w.reference(xdh);
            long double got_d = run_double(w.dbl, xd);
            long double scale_d = std::max(1.0L, std::fabs(want_d));
            ASSERT_LE(std::fabs(got_d - want_d), w.double_tolerance * scale_d)
                << "x=" << static_cast<double>(xdh);
        }
    }
}

TEST(MathFunctions, ExactCases)
{
    // SQR of perfect squares is exact; SIN below 2^-10 returns its argument unchanged.
    for (int n : {1, 4, 9, 16, 625, 1048576, 16769025}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(run_single(single_sqr, single_of(n)), std::sqrt(double(n)));
        EXPECT_EQ(run_double(double_sqr, double_of(n)), std::sqrt((long double)n));
    }
    SingleValue small = single_of(0.0005);
    EXPECT_EQ(run_single(single_sin, small), single_to_host(small));
    EXPECT_EQ(run_single(single_log, single_one), 0.0);
    EXPECT_EQ(run_single(single_exp, SingleValue{}), 1.0);
    EXPECT_EQ(run_single(single_cos, SingleValue{}), 1.0);
    EXPECT_EQ(run_single(single_atn, single_of(1e30)), single_to_host(single_of(1.570796371)));
}

TEST(MathFunctions, DomainErrorsAndOverflow)
{
    struct Case {
        const char* name;
        SingleFunction f;
        bool dbl;
        double x;
        ErrorCode code;
    };
    const Case cases[] = {
        {"SQR(-1)", single_sqr, false, -1, ErrorCode::IllegalFunctionCall},
        {"LOG(0)", single_log, false, 0, ErrorCode::IllegalFunctionCall},
        {"LOG(-1)", single_log, false, -1, ErrorCode::IllegalFunctionCall},
        {"SQR(-1#)", double_sqr, true, -1, ErrorCode::IllegalFunctionCall},
        {"LOG(0#)", double_log, true, 0, ErrorCode::IllegalFunctionCall},
        {"SIN(1D14)", double_sin, true, 1e14, ErrorCode::IllegalFunctionCall},
        {"COS(2^43)", double_cos, true, 8796093022208.0, ErrorCode::IllegalFunctionCall},
        {"EXP(89#)", double_exp, true, 89, ErrorCode::Overflow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NumericState s;
        if (c.dbl)
            load_double(s, double_of(c.x));
        else
            load_single(s, single_of(c.x));
        try {
            c.f(s);
            ADD_FAILURE() << "no error";
        } catch (const BasicError& e) {
            EXPECT_EQ(e.code, c.code);
        }
    }
    // Single EXP continues with the largest value; tiny results are 0.
    EXPECT_EQ(run_single(single_exp, single_of(88.03)), single_to_host(largest_single(false)));
    EXPECT_EQ(run_single(single_exp, single_of(-90)), 0.0);
    EXPECT_EQ(run_double(double_exp, double_of(-90)), 0.0L);
    // A zero cosine divides by zero: TAN keeps going with the largest value.
    EXPECT_GT(run_single(single_tan, single_of(1.5707963)), 1e6);
}

TEST(MathFunctions, DoublePower)
{
    struct Case {
        double x, y;
        long double want;
    };
    const Case cases[] = {{2, 10, 1024}, {-2, 3, -8}, {-2, -3, -0.125}, {0, 0, 1}, {0, 5, 0},
                          {9, 0.5, 3}, {1.5, -2, 1 / 2.25L}, {2, -100, 0x1p-100L}, {4, 0.25, 1.4142135623730950488L}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "^" << c.y);
        NumericState s;
        double_power(s, double_of(c.x), double_of(c.y));
        long double got = double_to_host(double_in_accumulator(s));
        EXPECT_NEAR(static_cast<double>(got), static_cast<double>(c.want), 1e-15 * std::fabs(static_cast<double>(c.want)) + 1e-300);
    }
    // Errors are raised, not continued: 0 ^ negative, negative ^ fraction, and an exponent
    // past 32767 whose EXP overflows.
    struct Bad {
        double x, y;
        ErrorCode code;
    };
    for (const Bad& b : {Bad{0, -1, ErrorCode::DivisionByZero}, Bad{-2, 0.5, ErrorCode::IllegalFunctionCall},
                         Bad{2, 100000, ErrorCode::Overflow}, Bad{-2, 40001, ErrorCode::Overflow}}) {
        SCOPED_TRACE(::testing::Message() << b.x << "^" << b.y);
        NumericState s;
        try {
            double_power(s, double_of(b.x), double_of(b.y));
            ADD_FAILURE() << "no error";
        } catch (const BasicError& e) {
            EXPECT_EQ(e.code, b.code);
        }
    }
}

TEST(RandomGenerator, SequenceAfterStartUp)
{
    // state * 214013 + 2531011 modulo 2^24 from 4FC752; the fractions print as .1213501,
    // .651861 and .8688611. The fraction is the state over 2^24 exactly.
    uint32_t state = random_initial_state;
    for (uint32_t expected : {0x1F10CDu, 0xA6E05Cu, 0xDE6DAFu}) {
        state = random_step(state);
        EXPECT_EQ(state, expected);
        EXPECT_EQ(single_to_host(random_fraction(state)), state / 16777216.0);
    }
    EXPECT_EQ(random_fraction(0).bits, 0u);
    EXPECT_EQ(random_seed_from_single(single_of(-1)), 0x800000u);
    EXPECT_EQ(randomize_seed(single_of(1.5)), 0x8140);
    EXPECT_EQ(random_reseed(0x4FC752, 0x8140), 0x814052u);
}

} // namespace
} // namespace dravelin
