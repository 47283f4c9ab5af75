// Single and double add, multiply, divide, compare and number_to_text, each beside the host
// operation it stands in for (float/double arithmetic, snprintf("%g")) in the same run.
// Operands cycle through a small table so that no operation is constant-folded.

#include "numeric/arithmetic.h"
#include "numeric/number_text.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <random>

namespace dravelin {
namespace {

// Measures one engine or host operation per benchmark iteration over operands from a shared table.
// The table is built once and holds matching values in engine and host form, so paired benchmarks
// work on the same numbers in the same order. Index i supplies the left operand and its neighbour
// the right one, and then i moves on by one, wrapping at the end. Engine operands travel through a
// NumericState that is reloaded in the timed loop, so the load is part of the engine figures; host
// operands pass through locals. Results go to DoNotOptimize, which stops the compiler from
// dropping the work.
constexpr std::size_t operand_count = 256; // a power of two

// The same index refers to the same number in singles and floats, and in doubles and host_doubles,
// to within the digits of the text it is carried over in.
struct Operands {
    std::array<SingleValue, operand_count> singles{};
    std::array<DoubleValue, operand_count> doubles{};
    std::array<float, operand_count> floats{};
    std::array<double, operand_count> host_doubles{};
    Operands()
    {
        // The fixed seed gives the same operands on every run of a build, so that timings from
        // separate runs can be compared.
        std::mt19937 random{1};
        std::uniform_real_distribution<float> spread(-1000.0f, 1000.0f);
        for (std::size_t i = 0; i < operand_count; ++i) {
            floats[i] = spread(random);
            // The product is formed in double, which fills digits a float cannot hold: 500 becomes
            // 500.00005. The double benchmarks thus get long fractions instead of widened floats.
            host_doubles[i] = floats[i] * 1.0000001;
            char text[64];
            std::snprintf(text, sizeof text, "%.7g", static_cast<double>(floats[i]));
            NumericState state;
            // Decimal text is the bridge from host to engine format. The length comes from strlen,
            // so the terminating 0 is not part of the number.
            read_number(state, {reinterpret_cast<const uint8_t*>(text), std::strlen(text)},
                        ReadMode::Typed);
            // Settles the type as single whatever the text was read as, because the next line
            // takes the accumulator's content as a single.
            to_single(state);
            singles[i] = single_in_accumulator(state);
            std::snprintf(text, sizeof text, "%.16g", host_doubles[i]);
            read_number(state, {reinterpret_cast<const uint8_t*>(text), std::strlen(text)},
                        ReadMode::Double);
            // No conversion comes first here: the Double read mode is relied on to leave a double.
            doubles[i] = double_in_accumulator(state);
        }
    }
};

const Operands& operands()
{
    // Built on the first call. The benchmarks call operands() before their timed loops, so that
    // building the table is not measured.
    static const Operands table;
    return table;
}

// Operation is a template argument, so the call is fixed at compile time and no function pointer
// is followed in the timed loop.
template <void (*Operation)(NumericState&, SingleValue)>
void single_operation(benchmark::State& run)
{
    const Operands& data = operands();
    NumericState state;
    std::size_t i = 0;
    for (auto _ : run) {
        // Loaded afresh in each iteration because the operation leaves its result in the
        // accumulator; otherwise results would feed into later operations and drift away from the
        // table.
        load_single(state, data.singles[i]);
        // The mask replaces a remainder and works only for a power of two: at i = 255, 256 & 255
        // gives 0, so the last operand is paired with the first.
        Operation(state, data.singles[(i + 1) & (operand_count - 1)]);
        benchmark::DoNotOptimize(state.accumulator.value);
        i = (i + 1) & (operand_count - 1);
    }
}

template <void (*Operation)(NumericState&)>
void double_operation(benchmark::State& run)
{
    const Operands& data = operands();
    NumericState state;
    std::size_t i = 0;
    for (auto _ : run) {
        load_double(state, data.doubles[i]);
        // A double operation takes both operands from the state, so the right one is loaded
        // separately where the single form passes it as an argument.
        load_second(state, data.doubles[(i + 1) & (operand_count - 1)]);
        Operation(state);
        benchmark::DoNotOptimize(state.accumulator.value);
        i = (i + 1) & (operand_count - 1);
    }
}

void BM_single_add(benchmark::State& run) { single_operation<single_add>(run); }
void BM_single_multiply(benchmark::State& run) { single_operation<single_multiply>(run); }
void BM_single_divide(benchmark::State& run) { single_operation<single_divide>(run); }
void BM_double_add(benchmark::State& run) { double_operation<double_add>(run); }
void BM_double_multiply(benchmark::State& run) { double_operation<double_multiply>(run); }
void BM_double_divide(benchmark::State& run) { double_operation<double_divide>(run); }

void BM_single_compare(benchmark::State& run)
{
    const Operands& data = operands();
    NumericState state;
    std::size_t i = 0;
    for (auto _ : run) {
        load_single(state, data.singles[i]);
        // The outcome is the returned int, so that is what must be kept alive here, not the
        // accumulator.
        int order = single_compare(state, data.singles[(i + 1) & (operand_count - 1)]);
        benchmark::DoNotOptimize(order);
        i = (i + 1) & (operand_count - 1);
    }
}

void BM_double_compare(benchmark::State& run)
{
    const Operands& data = operands();
    NumericState state;
    std::size_t i = 0;
    for (auto _ : run) {
        load_double(state, data.doubles[i]);
        load_second(state, data.doubles[(i + 1) & (operand_count - 1)]);
        int order = double_compare(state);
        benchmark::DoNotOptimize(order);
        i = (i + 1) & (operand_count - 1);
    }
}

// Host counterpart of the two templates above. T follows from the array, so one body serves float
// and double.
template <typename T, typename Op>
void host_operation(benchmark::State& run, const std::array<T, operand_count>& values, Op op)
{
    std::size_t i = 0;
    for (auto _ : run) {
        T left = values[i];
        T right = values[(i + 1) & (operand_count - 1)];
        // Hiding both operands from the compiler forces op to be carried out in every iteration on
        // values it cannot assume.
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(right);
        auto result = op(left, right);
        benchmark::DoNotOptimize(result);
        i = (i + 1) & (operand_count - 1);
    }
}

void BM_host_float_add(benchmark::State& run)
{
    host_operation(run, operands().floats, [](float a, float b) { return a + b; });
}
void BM_host_float_multiply(benchmark::State& run)
{
    host_operation(run, operands().floats, [](float a, float b) { return a * b; });
}
void BM_host_float_divide(benchmark::State& run)
{
    host_operation(run, operands().floats, [](float a, float b) { return a / b; });
}
void BM_host_float_compare(benchmark::State& run)
{
    // Gives -1, 0 or 1 for less, equal or greater, so that the host also produces a three-way
    // order: 2 against 1 fails the first test and yields 1.
    host_operation(run, operands().floats, [](float a, float b) { return a < b ? -1 : (a > b); });
}
void BM_host_double_add(benchmark::State& run)
{
    host_operation(run, operands().host_doubles, [](double a, double b) { return a + b; });
}
void BM_host_double_multiply(benchmark::State& run)
{
    host_operation(run, operands().host_doubles, [](double a, double b) { return a * b; });
}
void BM_host_double_divide(benchmark::State& run)
{
    host_operation(run, operands().host_doubles, [](double a, double b) { return a / b; });
}
void BM_host_double_compare(benchmark::State& run)
{
    host_operation(run, operands().host_doubles,
                   [](double a, double b) { return a < b ? -1 : (a > b); });
}

void BM_single_number_to_text(benchmark::State& run)
{
    const Operands& data = operands();
    NumericState state;
    std::size_t i = 0;
    for (auto _ : run) {
        // Conversion to text takes a single operand, so no neighbour is loaded.
        load_single(state, data.singles[i]);
        NumberText text = number_to_text(state);
        benchmark::DoNotOptimize(text);
        i = (i + 1) & (operand_count - 1);
    }
}

void BM_double_number_to_text(benchmark::State& run)
{
    const Operands& data = operands();
    NumericState state;
    std::size_t i = 0;
    for (auto _ : run) {
        load_double(state, data.doubles[i]);
        NumberText text = number_to_text(state);
        benchmark::DoNotOptimize(text);
        i = (i + 1) & (operand_count - 1);
    }
}

void BM_host_snprintf_g(benchmark::State& run)
{
    const Operands& data = operands();
    std::size_t i = 0;
    char text[32];
    for (auto _ : run) {
        int length = std::snprintf(text, sizeof text, "%g", static_cast<double>(data.floats[i]));
        benchmark::DoNotOptimize(length);
        // Keeps the characters themselves alive; the length alone would not show that the buffer
        // is used.
        benchmark::DoNotOptimize(text);
        i = (i + 1) & (operand_count - 1);
    }
}

void BM_host_snprintf_g16(benchmark::State& run)
{
    const Operands& data = operands();
    std::size_t i = 0;
    // Room enough for 16 digits with sign, point and exponent, which come to at most 23 characters
    // before the terminating 0.
    char text[32];
    for (auto _ : run) {
        int length = std::snprintf(text, sizeof text, "%.16g", data.host_doubles[i]);
        benchmark::DoNotOptimize(length);
        benchmark::DoNotOptimize(text);
        i = (i + 1) & (operand_count - 1);
    }
}

// Engine and host versions are registered in turn so that they run and are reported next to each
// other.
BENCHMARK(BM_single_add);
BENCHMARK(BM_host_float_add);
BENCHMARK(BM_single_multiply);
BENCHMARK(BM_host_float_multiply);
BENCHMARK(BM_single_divide);
BENCHMARK(BM_host_float_divide);
BENCHMARK(BM_single_compare);
BENCHMARK(BM_host_float_compare);
BENCHMARK(BM_double_add);
BENCHMARK(BM_host_double_add);
BENCHMARK(BM_double_multiply);
BENCHMARK(BM_host_double_multiply);
BENCHMARK(BM_double_divide);
BENCHMARK(BM_host_double_divide);
BENCHMARK(BM_double_compare);
BENCHMARK(BM_host_double_compare);
BENCHMARK(BM_single_number_to_text);
BENCHMARK(BM_host_snprintf_g);
BENCHMARK(BM_double_number_to_text);
BENCHMARK(BM_host_snprintf_g16);

} // namespace
} // namespace dravelin

BENCHMARK_MAIN();
