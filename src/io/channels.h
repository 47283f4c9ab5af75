#pragma once
// Character output and input through the current channel.
//
// Until files and devices exist every channel is the console: output goes to the console
// device, input comes from the console's line source.

#include "core/interpreter.h"

#include <cstdint>
#include <string_view>

namespace dravelin {

// Send one character to the current output channel.
void output_char(Interpreter& in, uint8_t c);

// Send each character of `text`.
void output_text(Interpreter& in, std::string_view text);

// End the current output line: a carriage return (the console adds the line feed).
void output_new_line(Interpreter& in);

// The decimal digits of an unsigned 16-bit value, without a blank before them.
void output_unsigned(Interpreter& in, uint16_t value);

// The byte 255 that ends the error line and the "Ok" line (shown as a blank).
void output_end_marker(Interpreter& in);

// Column of the current output channel, 0 at the start of a line.
uint8_t current_column(Interpreter& in);

// Clean up the channel state after a statement: output goes back to the console.
void end_file_statement(Interpreter& in);

} // namespace dravelin
