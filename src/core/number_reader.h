#pragma once
// Reading numeric constants from text in the data area, for the tokenizer and (later)
// READ, INPUT and VAL.

#include "core/interpreter.h"

#include <cstdint>

namespace dravelin {

// A number read in typed mode: its type follows from its digits and suffix.
struct TypedNumber {
    uint8_t type = 2;        // ValueType: 2 integer, 4 single, 8 double
    uint8_t bytes[8] = {};   // the value in its storage format
    uint16_t end = 0;        // the first byte after the number (trailing blanks not taken)
};

// Read the decimal number at `position`. Overflow is reported once and the number becomes
// the largest value.
TypedNumber read_typed_number(Interpreter& in, uint16_t position);

enum class BasedContext : uint8_t {
    ProgramText,  // bad digits and overflow are errors
    InputData,    // overflow prints "Overflow" and reading goes on
};

struct BasedNumber {
    uint16_t value = 0;  // the 16-bit pattern
    uint16_t end = 0;
};

// Read an &H, &O or & constant starting at the "&".
BasedNumber read_based_number(Interpreter& in, uint16_t position, BasedContext context);

} // namespace dravelin
