// Byte images of the number formats and their exact host equivalents.

#include "numeric/float_formats.h"

#include <cmath>

namespace dravelin {

std::array<uint8_t, 2> integer_to_bytes(IntegerValue v)
{
    // The value goes through an unsigned 16-bit word so that the split works on the two's
    // complement pattern: -2 is FFFE and gives the bytes FE, FF.
    auto bits = static_cast<uint16_t>(v.value);
    return {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8)};
}

IntegerValue integer_from_bytes(std::span<const uint8_t, 2> bytes)
{
    auto bits = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    return IntegerValue{static_cast<int16_t>(bits)};
}

std::array<uint8_t, 4> single_to_bytes(SingleValue v)
{
    std::array<uint8_t, 4> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(v.bits >> (8 * i));
    return bytes;
}

SingleValue single_from_bytes(std::span<const uint8_t, 4> bytes)
{
    uint32_t bits = 0;
    // Each byte is widened to 32 bits before the shift; left as a promoted int, a top byte of 80
    // or more would be shifted into the sign of that int.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bits |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    return SingleValue{bits};
}

std::array<uint8_t, 8> double_to_bytes(DoubleValue v)
{
    std::array<uint8_t, 8> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(v.bits >> (8 * i));
    return bytes;
}

DoubleValue double_from_bytes(std::span<const uint8_t, 8> bytes)
{
    uint64_t bits = 0;
    // The cast to 64 bits is essential here, since the shifts reach 56.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bits |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    return DoubleValue{bits};
}

double single_to_host(SingleValue v)
{
    // Only the exponent decides zero, so stray mantissa or sign bits must be discarded before the
    // implied leading 1 is put in.
    if (is_zero(v))
        return 0.0;
    // The implied 1 belongs exactly where the format keeps the sign, so the sign is read again
    // from v at the end. For 81000000 the mantissa is 2^23 and the power 129 - 128 - 24 = -23,
    // which gives 1.
    uint32_t mantissa = (v.bits & single_mantissa_mask) | single_sign_bit; // 24 bits
    double magnitude = std::ldexp(static_cast<double>(mantissa),
                                  static_cast<int>(exponent_of(v)) - 128 - 24);
    return is_negative(v) ? -magnitude : magnitude;
}

long double double_to_host(DoubleValue v)
{
    if (is_zero(v))
        return 0.0L;
    uint64_t mantissa = (v.bits & double_mantissa_mask) | double_sign_bit; // 56 bits
    long double magnitude = std::ldexp(static_cast<long double>(mantissa),
                                       static_cast<int>(exponent_of(v)) - 128 - 56);
    return is_negative(v) ? -magnitude : magnitude;
}

std::array<uint8_t, 11> accumulator_bytes(const NumericAccumulator& accumulator)
{
    std::array<uint8_t, 11> bytes{};
    bytes[0] = accumulator.guard;
    for (std::size_t i = 0; i < 8; ++i)
        bytes[1 + i] = static_cast<uint8_t>(accumulator.value >> (8 * i));
    bytes[9] = accumulator.result_sign;
    bytes[10] = accumulator.overflow_report_mode;
    return bytes;
}

} // namespace dravelin
