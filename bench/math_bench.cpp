// The classic math-function loop (A = K^2: B = LOG(K): C = SIN(K) for K = 1 to 1000) in
// the engine's single and double precision, beside the host library's powf/logf/sinf and
// pow/log/sin doing the same work, and the same loop as a BASIC program run by the
// interpreter (statement loop, evaluator and variables included).

#include "core/interpreter.h"
#include "core/startup.h"
#include "numeric/arithmetic.h"
#include "numeric/math_functions.h"
#include "numeric/math_memo.h"
#include "platform/host.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

namespace dravelin {
namespace {

// Times one pass over K = 1 to 1000 as the benchmark iteration, in five direct versions and one
// that goes through the whole interpreter. The engine versions keep a NumericState outside the
// timed loop and pass numbers through its accumulator: K is loaded, a function leaves its result
// there, and DoNotOptimize keeps that result alive. The host versions use a plain local instead.
// The interpreter version feeds program text through a ScriptHost. Items processed count values of
// K, so the rates can be compared directly.
constexpr int loop_count = 1000;

void BM_math_loop_single(benchmark::State& run)
{
    // Given as ready-made bits in the engine's own form, so that no conversion of the exponent
    // falls inside the timed loop.
    constexpr SingleValue two{0x8200'0000u};
    NumericState s;
    for (auto _ : run) {
        for (int k = 1; k <= loop_count; ++k) {
            SingleValue kv = single_from_integer(k);
            raise_to_power(s, kv, two);
            benchmark::DoNotOptimize(s.accumulator.value);
            // raise_to_power takes its operands as arguments but leaves its result in the
            // accumulator, so K must be loaded again. Without this, K = 3 would give LOG(9) rather
            // than LOG(3).
            load_single(s, kv);
            single_log(s);
            benchmark::DoNotOptimize(s.accumulator.value);
            load_single(s, kv);
            single_sin(s);
            benchmark::DoNotOptimize(s.accumulator.value);
        }
    }
    // An item is one K with its three functions: 200 iterations report 200,000 items.
    run.SetItemsProcessed(run.iterations() * loop_count);
}

// The same loop with LOG and SIN through the memo of single function results, as the
// interpreter calls them: after the first pass every call is a hit.
void BM_math_loop_single_memo(benchmark::State& run)
{
    constexpr SingleValue two{0x8200'0000u};
    NumericState s;
    // Lives outside the timed loop so that results stored in one pass serve the next. The power
    // does not go through it.
    SingleFunctionMemo memo;
    for (auto _ : run) {
        for (int k = 1; k <= loop_count; ++k) {
            SingleValue kv = single_from_integer(k);
            raise_to_power(s, kv, two);
            benchmark::DoNotOptimize(s.accumulator.value);
            load_single(s, kv);
            call_single_function(s, &memo, MathFunction::Log);
            benchmark::DoNotOptimize(s.accumulator.value);
            load_single(s, kv);
            call_single_function(s, &memo, MathFunction::Sin);
            benchmark::DoNotOptimize(s.accumulator.value);
        }
    }
    run.SetItemsProcessed(run.iterations() * loop_count);
}

void BM_math_loop_host_float(benchmark::State& run)
{
    for (auto _ : run) {
        for (int k = 1; k <= loop_count; ++k) {
            auto kv = static_cast<float>(k);
            // Makes the compiler treat kv as unknown; otherwise it could work out results for the
            // fixed range beforehand. As kv is a float, the calls below pick the float overloads.
            benchmark::DoNotOptimize(kv);
            benchmark::DoNotOptimize(std::pow(kv, 2.0f));
            benchmark::DoNotOptimize(std::log(kv));
            benchmark::DoNotOptimize(std::sin(kv));
        }
    }
    run.SetItemsProcessed(run.iterations() * loop_count);
}

void BM_math_loop_double(benchmark::State& run)
{
    constexpr DoubleValue two{0x8200'0000'0000'0000ull};
    NumericState s;
    for (auto _ : run) {
        for (int k = 1; k <= loop_count; ++k) {
            // Goes by way of a single, which holds whole numbers up to 1000 exactly. Both
            // conversions are inside the timed loop.
            DoubleValue kv = double_from_single(single_from_integer(k));
            double_power(s, kv, two);
            benchmark::DoNotOptimize(s.accumulator.value);
            load_double(s, kv);
            double_log(s);
            benchmark::DoNotOptimize(s.accumulator.value);
            load_double(s, kv);
            double_sin(s);
            benchmark::DoNotOptimize(s.accumulator.value);
        }
    }
    run.SetItemsProcessed(run.iterations() * loop_count);
}

void BM_math_loop_host_double(benchmark::State& run)
{
    for (auto _ : run) {
        for (int k = 1; k <= loop_count; ++k) {
            auto kv = static_cast<double>(k);
            benchmark::DoNotOptimize(kv);
            benchmark::DoNotOptimize(std::pow(kv, 2.0));
            benchmark::DoNotOptimize(std::log(kv));
            benchmark::DoNotOptimize(std::sin(kv));
        }
    }
    run.SetItemsProcessed(run.iterations() * loop_count);
}

// A host with the program on standard input and output thrown away.
class ScriptHost final : public Host {
public:
    explicit ScriptHost(std::string input) : input_(std::move(input)) {}
    bool stdin_is_terminal() const override { return false; }
    bool stdout_is_terminal() const override { return false; }
    int read_stdin_byte() override
    {
        // Where char is signed, the cast keeps a byte of 0x80 or above from coming out negative
        // and being confused with the -1 that marks the end.
        return next_ < input_.size() ? static_cast<unsigned char>(input_[next_++]) : -1;
    }
    int peek_stdin_byte() override
    {
        return next_ < input_.size() ? static_cast<unsigned char>(input_[next_]) : -1;
    }
    void write_stdout(const uint8_t*, size_t) override {}
    void flush_stdout() override {}
    SlowFlags* slow_flags() override { return &slow_flags_; }
    HostClock& clock() override { return clock_; }

private:
    // Time stands still and sleeping returns at once, so no wait adds to the measurement. The
    // overrides are private but are still reached through the HostClock reference that clock()
    // returns.
    class StillClock final : public HostClock {
        LocalDateTime now_local() override { return {}; }
        uint64_t monotonic_ms() override { return 0; }
        void sleep_ms(int) override {}
    };
    std::string input_;
    size_t next_ = 0;
    SlowFlags slow_flags_;
    StillClock clock_;
};

void BM_math_loop_basic_program(benchmark::State& run)
{
    // The 1000 here must be kept equal to loop_count, which scales the item count below.
    const std::string program = "10 FOR K = 1 TO 1000\n"
                                "20 A = K ^ 2: B = LOG(K): C = SIN(K)\n"
                                "30 NEXT K\n"
                                "RUN\n";
    for (auto _ : run) {
        // One session uses up the host's input, so every iteration needs a new host. Building it
        // and the interpreter, and entering the lines, is timed too.
        ScriptHost host(program);
        auto in = make_interpreter(host);
        // Returns once the read after the RUN line gives -1, which ends the session.
        start(*in, "");
    }
    run.SetItemsProcessed(run.iterations() * loop_count);
}

} // namespace

BENCHMARK(BM_math_loop_single);
BENCHMARK(BM_math_loop_single_memo);
BENCHMARK(BM_math_loop_host_float);
BENCHMARK(BM_math_loop_double);
BENCHMARK(BM_math_loop_host_double);
BENCHMARK(BM_math_loop_basic_program);

} // namespace dravelin
BENCHMARK_MAIN();
