/*
 * Both readers pass the text at a data-area address to read_number, which leaves its result in the
 * interpreter's numeric state, and then copy the value out of the accumulator there. Each call
 * therefore replaces the number that state held before.
 */
#include "core/number_reader.h"

#include "numeric/number_text.h"

#include <span>

namespace dravelin {
namespace {

// The text from `position` to the end of the data area; every line in it ends in a 0.
std::span<const uint8_t> text_at(const Interpreter& in, uint16_t position)
{
    return std::span<const uint8_t>(in.data.bytes + position, data_area_bytes - position);
}

} // namespace

TypedNumber read_typed_number(Interpreter& in, uint16_t position)
{
    TypedNumber result;
    NumericState& num = in.numeric;
    ReadResult read = read_number(num, text_at(in, position), ReadMode::Typed);
    result.end = static_cast<uint16_t>(position + read.consumed);
    // The type code, 2, 4 or 8, equals the count of bytes filled below; the rest of the array
    // keeps its initial zeros.
    result.type = static_cast<uint8_t>(num.value_type);
    switch (num.value_type) {
    case ValueType::Integer: {
        auto bytes = integer_to_bytes(integer_in_accumulator(num));
        result.bytes[0] = bytes[0];
        result.bytes[1] = bytes[1];
        break;
    }
    case ValueType::Single: {
        auto bytes = single_to_bytes(single_in_accumulator(num));
        for (size_t i = 0; i < 4; ++i)
            result.bytes[i] = bytes[i];
        break;
    }
    default: {
        auto bytes = double_to_bytes(double_in_accumulator(num));
        for (size_t i = 0; i < 8; ++i)
            result.bytes[i] = bytes[i];
        break;
    }
    }
    return result;
}

BasedNumber read_based_number(Interpreter& in, uint16_t position, BasedContext context)
{
    NumericState& num = in.numeric;
    RadixContext radix =
        context == BasedContext::ProgramText ? RadixContext::ProgramText : RadixContext::InputData;
    ReadResult read = read_number(num, text_at(in, position), ReadMode::Typed, radix);
    BasedNumber result;
    // The cast keeps the bit pattern, not the sign: an accumulator value of -1 comes back as
    // 65535.
    result.value = static_cast<uint16_t>(integer_in_accumulator(num).value);
    // Consumed counts from the "&", so four characters read at 100 give an end of 104.
    result.end = static_cast<uint16_t>(position + read.consumed);
    return result;
}

} // namespace dravelin
