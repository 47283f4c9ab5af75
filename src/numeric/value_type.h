#pragma once
// The type code of a value. It equals the number of bytes the value occupies (a string is held
// as a 3-byte descriptor), so the same byte serves as variable size and array element size.

#include <cstdint>

namespace dravelin {

enum class ValueType : uint8_t { Integer = 2, String = 3, Single = 4, Double = 8 };

constexpr bool is_numeric(ValueType type)
{
    return type != ValueType::String;
}

} // namespace dravelin
