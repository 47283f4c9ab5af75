#pragma once
// Turning a typed line into tokenized text.

#include "core/interpreter.h"

#include <cstdint>

namespace dravelin {

// Most text bytes one tokenized line may hold.
constexpr int max_tokenized_text_bytes = 314;

// Tokenize the text at `input` (a 0-terminated line in the data area, the line number
// already taken off) into token_buffer, followed there by three 0 bytes. Returns the
// length the line takes when stored: the text bytes + 5 (terminator, link, line number).
// Raises "Line buffer overflow" past 314 text bytes, and "Overflow" or "Syntax error" for
// a malformed octal or hexadecimal constant; nothing is stored then.
int tokenize_line(Interpreter& in, uint16_t input);

// Read a line number at `position` the way typed text gives it: decimal digits, blanks
// between them skipped, at most 65529 (65535 during start-up). Reading stops before the
// digit that would pass the limit; `stopped_early` then reports it.
struct LineNumberText {
    uint16_t value = 0;
    uint16_t end = 0;         // the first byte after the last digit taken
    bool stopped_early = false;
    bool any_digits = false;
};
LineNumberText read_line_number_text(const Interpreter& in, uint16_t position);

} // namespace dravelin
