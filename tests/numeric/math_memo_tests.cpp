// The memo of single function results cannot be told from a call: a hit leaves the numeric
// state as the reference form would, starting from whatever registers the state holds at the
// hit (not those of the call that filled the entry); a call that raises or reports is never
// remembered; colliding arguments evict each other without mixing; and whole programs print
// the same with and without it.

#include "support/numeric_observation.h"
#include "core/error_codes.h"
#include "numeric/math_memo.h"
#include "numeric/math_reference.h"
#include "core/startup.h"
#include "support/fake_host.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace dravelin {
namespace {

#ifdef NDEBUG
constexpr int argument_count = 200'000; // per function
#else
constexpr int argument_count = 10'000;
#endif

using testing::Observed;
using testing::RecordingReporter;

// A state holding x with random registers (mode 0 or 1, as the evaluator leaves it, so
// every report shows); `trap` makes reports raise.
struct Start {
    uint8_t guard, result_sign, mode;
    uint64_t second;
    bool trap;
};

Start random_start(std::mt19937_64& random)
{
    uint64_t r = random();
    return {static_cast<uint8_t>(r), static_cast<uint8_t>(r >> 8), static_cast<uint8_t>((r >> 16) & 1),
            random(), (r >> 20) % 8 == 0};
}

template <typename Run>
Observed observe(const Start& start, SingleValue x, Run run)
{
    RecordingReporter reporter;
    reporter.trap = start.trap;
    NumericState s;
    s.reporter = &reporter;
    s.accumulator.guard = start.guard;
    s.accumulator.result_sign = start.result_sign;
    s.accumulator.overflow_report_mode = start.mode;
    s.second.value = start.second;
    s.second.guard = static_cast<uint8_t>(start.second);
    load_single(s, x);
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

struct Function {
    const char* name;
    MathFunction id;
    void (*reference_form)(NumericState&);
};

const Function functions[] = {
    {"SQR", MathFunction::Sqr, reference::single_sqr}, {"SIN", MathFunction::Sin, reference::single_sin},
    {"COS", MathFunction::Cos, reference::single_cos}, {"TAN", MathFunction::Tan, reference::single_tan},
    {"ATN", MathFunction::Atn, reference::single_atn}, {"LOG", MathFunction::Log, reference::single_log},
    {"EXP", MathFunction::Exp, reference::single_exp},
};

SingleValue random_argument(std::mt19937_64& random)
{
    auto bits = static_cast<uint32_t>(random());
    switch (random() % 4) {
    case 0: return SingleValue{bits};
    case 1: return SingleValue{(bits & 0x00FF'FFFFu) | (130u + bits % 12u) << 24}; // EXP overflows
    default: return SingleValue{(bits & 0x00FF'FFFFu) | ((110u + (bits >> 24) % 40u) << 24)};
    }
}

// Each argument twice through the memo, the second time from other registers: both runs
// must equal the reference form from the same registers, and the second must be a hit
// exactly when the call neither raised nor reported.
TEST(MathMemo, AHitIsTheSameAsACall)
{
    std::mt19937_64 random(31337);
    for (const Function& f : functions) {
        SingleFunctionMemo memo;
        int mismatches = 0;
        int hits = 0;
        for (int i = 0; i < argument_count && mismatches < 5; ++i) {
            SingleValue x = random_argument(random);
            auto through_memo = [&](NumericState& s) { call_single_function(s, &memo, f.id); };
            for (int round = 0; round < 2; ++round) {
                Start start = random_start(random);
                Observed want = observe(start, x, f.reference_form);
                bool clean = want.raised == ErrorCode::None && want.messages.empty();
                if (round == 1) {
                    NumericState probe;
                    bool hit = memo.recall(f.id, x, probe);
                    hits += hit;
                    if (hit != clean) {
                        ++mismatches;
                        ADD_FAILURE() << f.name << std::hex << " of " << x.bits
                                      << (hit ? " remembered a call that raised or reported"
                                              : " was not remembered");
                    }
                }
                if (!(observe(start, x, through_memo) == want)) {
                    ++mismatches;
                    ADD_FAILURE() << f.name << std::hex << " of " << x.bits << " round " << round;
                }
            }
        }
        EXPECT_EQ(mismatches, 0) << f.name;
        EXPECT_GT(hits, argument_count / 4) << f.name; // SQR and LOG raise for half of them
    }
}

// EXP(88.03) overflows: every call reports again (and raises again under a trap), also
// after the same argument went through the memo and between hits on another argument.
TEST(MathMemo, AReportingCallIsNeverRemembered)
{
    SingleFunctionMemo memo;
    SingleValue overflowing{0x8730'0F5Cu}; // 88.03
    SingleValue one = single_one;
    for (bool trap : {false, true}) {
        SCOPED_TRACE(trap ? "trap" : "report");
        for (int i = 0; i < 3; ++i) {
            Start start{0, 0, 1, 0, trap};
            Observed got = observe(start, overflowing, [&](NumericState& s) {
                call_single_function(s, &memo, MathFunction::Exp);
            });
            EXPECT_TRUE(got == observe(start, overflowing, reference::single_exp));
            if (trap)
                EXPECT_EQ(got.raised, ErrorCode::Overflow);
            else
                EXPECT_EQ(got.messages, std::vector<ErrorCode>{ErrorCode::Overflow});
            EXPECT_TRUE(observe(start, one, [&](NumericState& s) {
                            call_single_function(s, &memo, MathFunction::Exp);
                        }) == observe(start, one, reference::single_exp));
        }
        NumericState probe;
        EXPECT_FALSE(memo.recall(MathFunction::Exp, overflowing, probe));
        EXPECT_TRUE(memo.recall(MathFunction::Exp, one, probe));
    }
    // Errors raised by the function itself are not remembered either.
    for (int i = 0; i < 2; ++i) {
        Observed got = observe(Start{}, SingleValue{0x81800000u}, [&](NumericState& s) { // -1
            call_single_function(s, &memo, MathFunction::Log);
        });
        EXPECT_EQ(got.raised, ErrorCode::IllegalFunctionCall);
    }
}

// Arguments that differ only in exponent bit 4 share an entry: alternating between them,
// and between functions at one argument, always gives each one's own result.
TEST(MathMemo, CollidingArgumentsKeepTheirOwnResults)
{
    SingleFunctionMemo memo;
    SingleValue three = single_from_integer(3);
    SingleValue far{three.bits + (16u << 24)}; // 3 x 2^16
    std::mt19937_64 random(5);
    for (int i = 0; i < 6; ++i) {
        for (const Function& f : {functions[1], functions[5], functions[2]}) {
            for (SingleValue x : {three, far}) {
                Start start = random_start(random);
                start.trap = false;
                EXPECT_TRUE(observe(start, x, [&](NumericState& s) {
                                call_single_function(s, &memo, f.id);
                            }) == observe(start, x, f.reference_form))
                    << f.name << std::hex << " of " << x.bits;
            }
        }
    }
}

// The pairs of functions programs call on the same arguments keep the positive arguments
// of a range apart: after one call of each at each argument, every result remembered (all
// but EXP's overflows) is still there.
TEST(MathMemo, PairsOfFunctionsOverOneRangeDoNotEvictEachOther)
{
    std::vector<SingleValue> arguments;
    for (int k = 1; k <= 1000; ++k)
        arguments.push_back(single_from_integer(k));
    for (int k = 1; k < 64 * 8; ++k)  // 1/64 to 8 by 1/64
        arguments.push_back(SingleValue{single_from_integer(k).bits - (6u << 24)});
    const std::pair<MathFunction, MathFunction> pairs[] = {
        {MathFunction::Sin, MathFunction::Cos}, {MathFunction::Sin, MathFunction::Log},
        {MathFunction::Log, MathFunction::Exp}, {MathFunction::Sin, MathFunction::Tan},
        {MathFunction::Sqr, MathFunction::Atn},
    };
    for (const auto& [f, g] : pairs) {
        SingleFunctionMemo memo;
        RecordingReporter reporter;
        NumericState s;
        s.reporter = &reporter;
        std::vector<std::pair<MathFunction, SingleValue>> remembered;
        for (SingleValue x : arguments) {
            for (MathFunction h : {f, g}) {
                load_single(s, x);
                s.accumulator.overflow_report_mode = 1;
                call_single_function(s, &memo, h);
                if (memo.recall(h, x, s))
                    remembered.emplace_back(h, x);
            }
        }
        EXPECT_GT(remembered.size(), arguments.size()) << static_cast<int>(f);
        int missing = 0;
        for (const auto& [h, x] : remembered)
            missing += memo.recall(h, x, s) ? 0 : 1;
        EXPECT_EQ(missing, 0) << static_cast<int>(f) << " and " << static_cast<int>(g);
    }
}

std::string run_program(const std::string& input, bool caches)
{
    testing::FakeHost host(input);
    StartupOptions options;
    options.no_caches = !caches;
    auto in = make_interpreter(host, options);
    start(*in, "");
    return host.output;
}

TEST(MathMemo, ProgramsPrintTheSameWithAndWithoutIt)
{
    const std::string program =
        "10 FOR R=1 TO 3: FOR K=-20 TO 20 STEP 0.75\n"
        "20 PRINT SIN(K);COS(K);TAN(K);ATN(K);SQR(ABS(K));EXP(K*5);\n"
        "30 IF K>0 THEN PRINT LOG(K);\n"
        "40 PRINT K^2;2^K\n"
        "50 NEXT K,R\n"
        "RUN\n";
    std::string with_memo = run_program(program, true);
    EXPECT_EQ(with_memo, run_program(program, false));
    // EXP(K*5) overflows for K = 18.25, 19 and 19.75 in each of the three rounds.
    size_t overflows = 0;
    for (size_t at = with_memo.find("Overflow"); at != std::string::npos;
         at = with_memo.find("Overflow", at + 1))
        ++overflows;
    EXPECT_EQ(overflows, 9u);
}

} // namespace
} // namespace dravelin
