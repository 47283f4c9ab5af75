// The single functions and ^ computed on machine words against their reference forms, which
// work step by step on the accumulator: for random and edge arguments both must leave every
// field of the numeric state alike (value, value_type, guard, result_sign,
// overflow_report_mode, the second operand), raise the same error and make the same reports.
// The states start with random register contents, so a field the words forget to write, or
// write where the reference leaves it alone, shows at once. The word operations are checked
// the same way against the accumulator operations they stand for.

#include "support/numeric_observation.h"
#include "core/error_codes.h"
#include "numeric/arithmetic.h"
#include "numeric/math_functions.h"
#include "numeric/math_reference.h"
#include "numeric/word_arithmetic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <vector>

namespace dravelin {
namespace {

#ifdef NDEBUG
constexpr int random_argument_count = 1'000'000; // per function
constexpr int random_pair_count = 2'000'000;
#else
constexpr int random_argument_count = 40'000; // sanitizer and debug builds
constexpr int random_pair_count = 80'000;
#endif

using testing::Observed;
using testing::RecordingReporter;

std::string describe(const Observed& o)
{
    std::ostringstream s;
    s << std::hex << "value " << o.accumulator.value << " type " << int(o.value_type) << " guard "
      << int(o.accumulator.guard) << " sign " << int(o.accumulator.result_sign) << " mode "
      << int(o.accumulator.overflow_report_mode) << " second " << o.second.value << "/"
      << int(o.second.guard) << " raised " << std::dec << int(o.raised) << " reports "
      << o.messages.size();
    return s.str();
}

// The registers a state starts with: random, as a previous operation might have left them
// (the guard and the second operand's guard included, though the engine keeps them 0).
struct StartRegisters {
    uint8_t guard;
    uint8_t result_sign;
    uint8_t mode;
    uint64_t second;
    uint8_t second_guard;
    bool trap;
};

StartRegisters random_registers(std::mt19937_64& random)
{
    uint64_t r = random();
    return {static_cast<uint8_t>(r & 1 ? r >> 8 : 0), static_cast<uint8_t>(r >> 16),
            static_cast<uint8_t>((r >> 24) % 3), random(), static_cast<uint8_t>(r >> 32),
            (r >> 40) % 8 == 0};
}

template <typename Run>
Observed observe(const StartRegisters& start, uint64_t accumulator_value, Run run)
{
    RecordingReporter reporter;
    reporter.trap = start.trap;
    NumericState s;
    s.reporter = &reporter;
    s.accumulator.guard = start.guard;
    s.accumulator.result_sign = start.result_sign;
    s.accumulator.overflow_report_mode = start.mode;
    s.accumulator.value = accumulator_value;
    s.value_type = ValueType::Single;
    s.second.value = start.second;
    s.second.guard = start.second_guard;
    Observed o;
    try {
        run(s);
    } catch (const BasicError& e) {
        o.raised = e.code;
    }
    o.accumulator = s.accumulator;
    o.second = s.second;
    o.value_type = s.value_type;
    o.messages = reporter.messages;
    return o;
}

using StateFunction = void (*)(NumericState&);

struct FunctionPair {
    const char* name;
    StateFunction words;
    StateFunction reference;
};

const FunctionPair functions[] = {
    {"SQR", single_sqr, reference::single_sqr}, {"SIN", single_sin, reference::single_sin},
    {"COS", single_cos, reference::single_cos}, {"TAN", single_tan, reference::single_tan},
    {"ATN", single_atn, reference::single_atn}, {"LOG", single_log, reference::single_log},
    {"EXP", single_exp, reference::single_exp},
};

SingleValue single_near(double v)
{
    auto f = static_cast<float>(v);
    if (f == 0)
        return SingleValue{};
    int e = 0;
    double m = std::frexp(std::fabs(static_cast<double>(f)), &e);
    auto mantissa = static_cast<uint32_t>(std::ldexp(m, 24));
    return SingleValue{(static_cast<uint32_t>(e + 128) << 24) | (f < 0 ? single_sign_bit : 0u) |
                       (mantissa & single_mantissa_mask)};
}

// Arguments every function meets: zeros with stray bits, every power of two and its
// neighbours, every exponent byte, the largest values, whole multiples of pi/4, the ranges
// where EXP overflows and underflows, values next to 1, and negatives of all of them.
std::vector<SingleValue> edge_arguments()
{
    std::vector<SingleValue> v;
    for (uint32_t stray : {0u, 1u, 0x7F'FFFFu, 0xFF'FFFFu, 0x12'3456u})
        v.push_back(SingleValue{stray});
    for (uint32_t e = 1; e <= 255; ++e) {
        for (uint32_t mantissa : {0u, 1u, 0x7F'FFFFu, 0x40'0000u, 0x49'0FDBu, 0x31'7218u}) {
            v.push_back(SingleValue{(e << 24) | mantissa});
            v.push_back(SingleValue{(e << 24) | mantissa | single_sign_bit});
        }
    }
    for (int k = -4000; k <= 4000; ++k) {
        v.push_back(single_near(k * M_PI / 4));
        v.push_back(single_near(k));
    }
    for (double x = 87.5; x < 89.5; x += 1.0 / 512) {
        v.push_back(single_near(x));
        v.push_back(single_near(-x));
    }
    for (uint32_t step = 1; step < 300; ++step) {
        v.push_back(SingleValue{single_one.bits + step});
        v.push_back(SingleValue{0x80FF'FFFFu - step});
    }
    for (double x : {1e-30, 1e30, 1.7e38, 0.0005, 0.001, 0.2679491639, 1.732050776, 1e7, 16777216.0})
        v.push_back(single_near(x));
    return v;
}

// Random images: any bit pattern, or one with an exponent where the functions do their work.
SingleValue random_argument(std::mt19937_64& random)
{
    auto bits = static_cast<uint32_t>(random());
    switch (random() % 4) {
    case 0: return SingleValue{bits};
    case 1: return SingleValue{(bits & 0x00FF'FFFFu) | ((100u + bits % 60u) << 24)};
    default: return SingleValue{(bits & 0x00FF'FFFFu) | ((120u + (bits >> 24) % 30u) << 24)};
    }
}

int compare_function(const FunctionPair& f, SingleValue x, const StartRegisters& start)
{
    uint64_t value = uint64_t{x.bits} << 32;
    Observed got = observe(start, value, f.words);
    Observed want = observe(start, value, f.reference);
    if (got == want)
        return 0;
    ADD_FAILURE() << f.name << " of " << std::hex << x.bits << "\n got  " << describe(got)
                  << "\n want " << describe(want);
    return 1;
}

TEST(MathWords, EdgeArgumentsMatchTheReference)
{
    std::mt19937_64 random(7);
    std::vector<SingleValue> edges = edge_arguments();
    for (const FunctionPair& f : functions) {
        int mismatches = 0;
        for (SingleValue x : edges) {
            mismatches += compare_function(f, x, random_registers(random));
            if (mismatches >= 5)
                break;
        }
        EXPECT_EQ(mismatches, 0) << f.name;
    }
}

TEST(MathWords, RandomArgumentsMatchTheReference)
{
    std::mt19937_64 random(20250101);
    for (const FunctionPair& f : functions) {
        int mismatches = 0;
        for (int i = 0; i < random_argument_count && mismatches < 5; ++i)
            mismatches += compare_function(f, random_argument(random), random_registers(random));
        EXPECT_EQ(mismatches, 0) << f.name;
    }
}

// Bases and exponents of ^: whole exponents small and large (the squaring and the
// logarithm paths, odd and even), fractions, zeros, negatives, and the edge arguments.
TEST(MathWords, PowerMatchesTheReference)
{
    std::mt19937_64 random(99);
    std::vector<SingleValue> edges = edge_arguments();
    auto random_exponent = [&]() {
        switch (random() % 5) {
        case 0: return single_from_integer(static_cast<int32_t>(random() % 65536) - 32768);
        case 1: return single_from_integer(static_cast<int32_t>(random() % 41) - 20);
        case 2: return single_near(static_cast<double>(random() % 2'000'000) - 1'000'000.0);
        case 3: return edges[random() % edges.size()];
        default: return random_argument(random);
        }
    };
    auto random_base = [&]() {
        switch (random() % 3) {
        case 0: return edges[random() % edges.size()];
        case 1: return single_near((static_cast<double>(random() % 2001) - 1000) / 64);
        default: return random_argument(random);
        }
    };
    int mismatches = 0;
    for (int i = 0; i < random_pair_count && mismatches < 5; ++i) {
        SingleValue base = random_base();
        SingleValue exponent = random_exponent();
        StartRegisters start = random_registers(random);
        auto words = [&](NumericState& s) { raise_to_power(s, base, exponent); };
        auto ref = [&](NumericState& s) { reference::raise_to_power(s, base, exponent); };
        Observed got = observe(start, 0, words);
        Observed want = observe(start, 0, ref);
        if (!(got == want)) {
            ++mismatches;
            ADD_FAILURE() << std::hex << base.bits << " ^ " << exponent.bits << "\n got  "
                          << describe(got) << "\n want " << describe(want);
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// The word operations against the accumulator operations they stand for: the value and
// each effect, with the accumulator's registers starting random.
TEST(MathWords, WordOperationsMatchTheAccumulatorOperations)
{
    std::mt19937_64 random(4242);
    std::vector<SingleValue> edges = edge_arguments();
    auto operand = [&]() {
        return random() % 4 == 0 ? edges[random() % edges.size()] : random_argument(random);
    };
    struct Row {
        const char* name;
        uint32_t (*words)(OperationEffects&, uint32_t, uint32_t);
        void (*accumulator)(NumericState&, SingleValue);
    };
    const Row rows[] = {
        {"add", single_sum_bits, single_add},
        {"multiply", single_product_bits, single_multiply},
        {"divide", single_quotient_bits, single_divide},
    };
    int mismatches = 0;
    for (int i = 0; i < random_pair_count && mismatches < 5; ++i) {
        SingleValue a = operand();
        SingleValue b = operand();
        // Doubles: the singles widened with random low bits.
        uint64_t da = (uint64_t{a.bits} << 32) | (random() & 0xFFFF'FFFFu);
        uint64_t db = (uint64_t{b.bits} << 32) | (random() & 0xFFFF'FFFFu);
        StartRegisters start = random_registers(random);
        start.trap = false;
        start.mode = 0; // every report shows a message
        auto check = [&](const char* name, uint64_t words_value, const OperationEffects& e,
                         const Observed& want) {
            if (e.needs_report) {
                if (want.messages.empty() && want.raised == ErrorCode::None) {
                    ++mismatches;
                    ADD_FAILURE() << name << " needs a report the operation did not make";
                }
                return;
            }
            bool same = want.messages.empty() && want.accumulator.value == words_value &&
                        want.accumulator.result_sign ==
                            (e.result_sign_written ? e.result_sign : start.result_sign) &&
                        want.accumulator.guard == (e.guard_cleared ? 0 : start.guard);
            if (!same) {
                ++mismatches;
                ADD_FAILURE() << name << std::hex << " " << da << " " << db << " words "
                              << words_value << "\n want " << describe(want);
            }
        };
        for (const Row& row : rows) {
            OperationEffects e;
            uint64_t value = uint64_t{row.words(e, a.bits, b.bits)} << 32;
            check(row.name, value, e,
                  observe(start, uint64_t{b.bits} << 32,
                          [&](NumericState& s) { row.accumulator(s, a); }));
        }
        NumericState compare_state;
        load_single(compare_state, b);
        if (single_order(a.bits, b.bits) != single_compare(compare_state, a)) {
            ++mismatches;
            ADD_FAILURE() << "order " << std::hex << a.bits << " " << b.bits;
        }
        {
            OperationEffects e;
            uint64_t value = double_sum_bits(e, da, db);
            e.guard_cleared = true; // the math functions load both guards 0 first
            check("double add", value, e, observe(start, da, [&](NumericState& s) {
                      s.second.value = db;
                      s.accumulator.guard = 0;
                      s.second.guard = 0;
                      double_add(s);
                  }));
        }
        {
            OperationEffects e;
            uint64_t value = double_product_bits(e, da, db);
            check("double multiply", value, e, observe(start, da, [&](NumericState& s) {
                      s.second.value = db;
                      s.accumulator.guard = 0;
                      s.second.guard = 0;
                      double_multiply(s);
                  }));
        }
        {
            OperationEffects e;
            uint64_t value = uint64_t{single_from_double_bits(e, da)} << 32;
            check("to single", value, e, observe(start, da, [&](NumericState& s) {
                      s.value_type = ValueType::Double;
                      to_single(s);
                  }));
        }
        {
            uint64_t want_floor = observe(start, da, [&](NumericState& s) {
                                      s.value_type = ValueType::Double;
                                      floor_value(s);
                                  }).accumulator.value;
            uint64_t want_single_floor = observe(start, uint64_t{a.bits} << 32, [&](NumericState& s) {
                                             floor_value(s);
                                         }).accumulator.value;
            if (double_floor_bits(da) != want_floor ||
                (uint64_t{single_floor_bits(a.bits)} << 32) != want_single_floor) {
                ++mismatches;
                ADD_FAILURE() << "floor " << std::hex << da;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

} // namespace
} // namespace dravelin
