#pragma once
// Character output and input through the current channel.
//
// The current output channel is the console (the normal state) or the LPRINT printer
// stream; file channels arrive with OPEN. Input comes from the console's line source.

#include "core/interpreter.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace dravelin {

// Send one character to the current output channel.
void output_char(Interpreter& in, uint8_t c);

// Send each character of `text`.
void output_text(Interpreter& in, std::string_view text);

// End the current output line: on the console a carriage return (the console adds the line
// feed); on the printer a carriage return and a line feed.
void output_new_line(Interpreter& in);

// The decimal digits of an unsigned 16-bit value, without a blank before them.
void output_unsigned(Interpreter& in, uint16_t value);

// The byte 255 that ends the error line and the "Ok" line (shown as a blank).
void output_end_marker(Interpreter& in);

// Column of the current output channel, 0 at the start of a line.
uint8_t current_column(Interpreter& in);

// Line width of the current output channel: 80 for the console and the printer unless
// changed; 255 means unlimited.
uint8_t channel_width(Interpreter& in);

// Make the LPRINT printer stream the current output channel (LPRINT, LLIST).
void select_printer(Interpreter& in);

// "#n," at the text pointer selects file n for output; without "#" the console stays
// current. Entry and exit: the text pointer on the current item. No file can be open yet,
// so a file number is "Bad file number" for 0 and "Bad file mode" (not open) otherwise.
void select_output_channel(Interpreter& in);

// Clean up the channel state after a statement: output goes back to the console.
void end_file_statement(Interpreter& in);

// WIDTH #n, w. Entry: the text pointer on "#". No file can be open yet: "Bad file number"
// for 0 and "Bad file mode" otherwise, as select_output_channel.
void width_of_channel(Interpreter& in);

// WIDTH spec$, w and WIDTH LPRINT w (as "LPT1:"), once the device name has been read.
// Entry: the text pointer on w. w is 0..255, 0 taken as 1. "SCRN:" and "KYBD:" change the
// screen (scrn_set_width), "LPT1:" the LPRINT stream's width; any other name is "Bad file
// name" until the channel layer's device table takes this over.
void width_of_device(Interpreter& in, std::string_view spec);

// INPUT$(n, [#]f) after the comma: `count` characters of file f. Entry: the text pointer
// on the file number; exit: on the ")". No file can be open yet: "Bad file number" for 0
// and "Bad file mode" otherwise.
std::string read_channel_characters(Interpreter& in, uint8_t count);

} // namespace dravelin
