#pragma once
// The three number formats, the accumulator registers and the numeric engine state.
//
// SingleValue and DoubleValue hold the exact byte images that variables, MKS$/MKD$ strings,
// PEEK and saved files expose, packed little-endian into one machine word so that the
// arithmetic can work on them without touching memory byte by byte:
//
//   SingleValue.bits (byte 0 = bits 7..0):
//     bits 22..0   mantissa below the implied leading 1
//     bit  23      sign (1 = negative)
//     bits 31..24  exponent, biased by 128; 0 means the value zero whatever the other bits hold
//   value = (-1)^sign x 0.1m22..m0 (binary) x 2^(exponent - 128)
//
//   DoubleValue.bits: the same with bits 54..0 mantissa, bit 55 sign, bits 63..56 exponent.
//   The upper four bytes of a double read as a single are that double cut to 24 bits.
//
// No infinities, no not-a-number, no denormals: every one of the 2^32 (2^64) patterns is a
// number, and every operation accepts every pattern.

#include "core/error_codes.h"
#include "numeric/value_type.h"

#include <array>
#include <cstdint>
#include <span>

namespace dravelin {

// 16-bit two's complement, stored low byte first.
struct IntegerValue {
    int16_t value = 0;
};

struct SingleValue {
    uint32_t bits = 0;
};

struct DoubleValue {
    uint64_t bits = 0;
};

constexpr uint32_t single_sign_bit = 0x0080'0000u;
constexpr uint32_t single_mantissa_mask = 0x007F'FFFFu;
constexpr uint64_t double_sign_bit = 0x0080'0000'0000'0000ull;
constexpr uint64_t double_mantissa_mask = 0x007F'FFFF'FFFF'FFFFull;

constexpr uint32_t exponent_of(SingleValue v)
{
    return v.bits >> 24;
}
constexpr uint32_t exponent_of(DoubleValue v)
{
    return static_cast<uint32_t>(v.bits >> 56);
}
constexpr bool is_zero(SingleValue v)
{
    return exponent_of(v) == 0;
}
constexpr bool is_zero(DoubleValue v)
{
    return exponent_of(v) == 0;
}
// The sign bit alone; a zero with its sign bit set counts as negative here, callers that
// care test is_zero first.
constexpr bool is_negative(SingleValue v)
{
    return (v.bits & single_sign_bit) != 0;
}
constexpr bool is_negative(DoubleValue v)
{
    return (v.bits & double_sign_bit) != 0;
}

// largest_value: FF FF 7F FF (or FF FF FF FF when negative) for a single, FF FF FF FF FF FF
// 7F FF (or eight FF) for a double. Stored when an overflow or division by zero continues.
constexpr SingleValue largest_single(bool negative)
{
    return SingleValue{negative ? 0xFFFF'FFFFu : 0xFF7F'FFFFu};
}
constexpr DoubleValue largest_double(bool negative)
{
    return DoubleValue{negative ? 0xFFFF'FFFF'FFFF'FFFFull : 0xFF7F'FFFF'FFFF'FFFFull};
}

// Constants used by the engine and its callers.
constexpr SingleValue single_one{0x8100'0000u};
constexpr SingleValue single_half{0x8000'0000u};
constexpr DoubleValue double_one{0x8100'0000'0000'0000ull};
constexpr DoubleValue double_half{0x8000'0000'0000'0000ull};

// Exact conversion of a 16-bit integer (also used for -32768 and for 32768 as a magnitude).
[[gnu::always_inline]] constexpr SingleValue single_from_integer(int32_t value)
{
    if (value == 0)
        return SingleValue{};
    uint32_t magnitude = value < 0 ? static_cast<uint32_t>(-value) : static_cast<uint32_t>(value);
    int zeros = __builtin_clz(magnitude); // 8 or more: |value| < 2^24
    uint32_t mantissa = magnitude << (zeros - 8); // the leading 1 at bit 23, the sign's place
    uint32_t exponent = static_cast<uint32_t>(160 - zeros);
    return SingleValue{(exponent << 24) | (mantissa ^ (value < 0 ? 0u : single_sign_bit))};
}

// CDBL of a single: four zero bytes below it.
constexpr DoubleValue double_from_single(SingleValue v)
{
    return DoubleValue{static_cast<uint64_t>(v.bits) << 32};
}

// Byte images, low address first.
std::array<uint8_t, 2> integer_to_bytes(IntegerValue v);
IntegerValue integer_from_bytes(std::span<const uint8_t, 2> bytes);
std::array<uint8_t, 4> single_to_bytes(SingleValue v);
SingleValue single_from_bytes(std::span<const uint8_t, 4> bytes);
std::array<uint8_t, 8> double_to_bytes(DoubleValue v);
DoubleValue double_from_bytes(std::span<const uint8_t, 8> bytes);

// Exact host images, for tests and diagnostics: every single fits
// a host double and every double fits the host long double (64-bit significand) exactly.
double single_to_host(SingleValue v);
long double double_to_host(DoubleValue v);

// The accumulator, the register in which every expression result is formed. Its byte image
// (accumulator_bytes) from low to high address:
//   0      guard: extension below a double's last bit during an operation; 0 between operations
//   1..7   mantissa: a DoubleValue's bytes 0..6
//   8      exponent
//   9      result_sign: bit 7 is the sign of the result being formed
//   10     overflow_report_mode: 0, 1 or 2 (see report_overflow)
// `value` holds bytes 1..8 as one word, i.e. a DoubleValue image. A single occupies the upper
// four bytes of `value`, an integer (or a string descriptor address) the two bytes that are the
// single's bytes 0 and 1. Storing a single clears the four bytes below it, so CDBL of a single
// is a change of type only.
struct NumericAccumulator {
    uint8_t guard = 0;
    uint64_t value = 0;
    uint8_t result_sign = 0;
    uint8_t overflow_report_mode = 0;
};

std::array<uint8_t, 11> accumulator_bytes(const NumericAccumulator& accumulator);

// The right operand of double-precision operations and the constants the engine loads.
// Laid out like the first nine bytes of the accumulator.
struct SecondOperand {
    uint8_t guard = 0;
    uint64_t value = 0;
};

// Implemented by the interpreter. trap_active(): an ON ERROR handler line is set, so the
// engine raises the error (throw_basic_error) instead of continuing. show_message(): write
// "Overflow" / "Division by zero" and a line end to the console, whatever channel is current.
struct NumericReporter {
    virtual bool trap_active() const = 0;
    virtual void show_message(ErrorCode code) = 0;

protected:
    ~NumericReporter() = default;
};

// All state of the numeric engine; the Interpreter owns one. A null reporter means: no trap
// is active and messages are discarded (unit tests).
struct NumericState {
    NumericAccumulator accumulator;
    SecondOperand second;
    ValueType value_type = ValueType::Integer;
    NumericReporter* reporter = nullptr;
};

// --- Loading and reading the accumulator. These set or read value_type only as stated.

// Loads a value and sets value_type to its type.
inline void load_integer(NumericState& state, IntegerValue v)
{
    state.accumulator.value = static_cast<uint64_t>(static_cast<uint16_t>(v.value)) << 32;
    state.value_type = ValueType::Integer;
}
inline void load_single(NumericState& state, SingleValue v)
{
    state.accumulator.value = static_cast<uint64_t>(v.bits) << 32;
    state.value_type = ValueType::Single;
}
inline void load_double(NumericState& state, DoubleValue v)
{
    state.accumulator.value = v.bits;
    state.value_type = ValueType::Double;
}
inline void load_second(NumericState& state, DoubleValue v)
{
    state.second.value = v.bits;
}

// Read the accumulator as the given type, whatever value_type says (the overlay above).
inline IntegerValue integer_in_accumulator(const NumericState& state)
{
    return IntegerValue{static_cast<int16_t>(static_cast<uint16_t>(state.accumulator.value >> 32))};
}
inline SingleValue single_in_accumulator(const NumericState& state)
{
    return SingleValue{static_cast<uint32_t>(state.accumulator.value >> 32)};
}
inline DoubleValue double_in_accumulator(const NumericState& state)
{
    return DoubleValue{state.accumulator.value};
}

// Exchanges the mantissa and exponent bytes (and the guards) of accumulator and SecondOperand.
inline void swap_accumulator_and_second(NumericState& state)
{
    uint64_t value = state.accumulator.value;
    state.accumulator.value = state.second.value;
    state.second.value = value;
    uint8_t guard = state.accumulator.guard;
    state.accumulator.guard = state.second.guard;
    state.second.guard = guard;
}

} // namespace dravelin
