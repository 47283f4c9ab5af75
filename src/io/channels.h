#pragma once
// Channels: file numbers and their file control blocks, and character output and input
// through the current channel.
//
// Output goes to the console (the normal state), the LPRINT printer stream, or one open
// channel selected by "#n," in a statement; input comes from a selected channel (or the
// console). Blocks live in the data area (io/file_control_block.h): dynamically, each made
// by OPEN just above string space, which moves down for it and up again at CLOSE; or, with
// -I, in a table of fixed slots laid out at start-up. File number 0 is the interpreter's own
// (program files, LIST to a file); programs use 1..255.

#include "core/interpreter.h"
#include "io/file_control_block.h"

#include <cstdint>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

namespace dravelin {

// --- Output through the current channel.

// Send one character to the current output channel.
void output_char(Interpreter& in, uint8_t c);

// Send each character of `text`.
void output_text(Interpreter& in, std::string_view text);

// End the current output line: on the console a carriage return (the console adds the line
// feed); on the printer and on files a carriage return and a line feed.
void output_new_line(Interpreter& in);

// The decimal digits of an unsigned 16-bit value, without a blank before them.
void output_unsigned(Interpreter& in, uint16_t value);

// The byte 255 that ends the error line and the "Ok" line (shown as a blank).
void output_end_marker(Interpreter& in);

// Column of the current output channel, 0 at the start of a line.
uint8_t current_column(Interpreter& in);

// Line width of the current output channel: the block's width byte for a file, the device
// width for the console and the printer; 255 means unlimited.
uint8_t channel_width(Interpreter& in);

// Make the LPRINT printer stream the current output channel (LPRINT, LLIST).
void select_printer(Interpreter& in);

// "#n," at the text pointer selects file n for output (it must be open for output or
// random, else "Bad file mode"; 0 is "Bad file number"); without "#" the console stays
// current. Entry and exit: the text pointer on the current item.
void select_output_channel(Interpreter& in);

// The same for input: the file must be open for input or random.
void select_input_channel(Interpreter& in);

// Make open channel `n` the current output channel (LIST to a file on channel 0).
void select_output_file(Interpreter& in, uint8_t n);

// Clean up the channel state after a statement: a block left half-opened (or half-closed)
// by a failure is released, channel 0 is closed, output and input go back to the console.
// Never raises (the error handler runs it): a statement that must report a failed close of
// channel 0 calls close_channel(in, 0) before.
void end_file_statement(Interpreter& in);

// WIDTH #n, w. Entry: the text pointer on "#". A file that is not open: "Bad file mode".
void width_of_channel(Interpreter& in);

// WIDTH spec$, w and WIDTH LPRINT w (as "LPT1:"), once the device name has been read.
// Entry: the text pointer on w. w is 0..255, 0 taken as 1; the device's own width rule
// applies ("SCRN:" and "KYBD:" change the screen, "LPT1:" the printer's width). A disk file
// name is "Bad file name".
void width_of_device(Interpreter& in, std::string_view spec);

// --- Input through the current input channel.

// The next character, or -1 at the end of the data (a pushed-back character comes first).
int read_channel_char(Interpreter& in);

// The next character; at the end of the data "Input past end" on files 1..255, -1 on
// channel 0 (the program-file loader handles the end itself).
int input_char(Interpreter& in);

// The next read_channel_char returns `c` first.
void push_back_char(Interpreter& in, uint8_t c);

// The current input channel is a disk file (a carriage return there may be followed by a
// line feed that belongs to it).
bool input_channel_is_disk(Interpreter& in);

// --- Blocks.

// The block of file `n` when it is open.
std::optional<Fcb> find_channel(Interpreter& in, uint8_t n);

// Every open block (for the checks that compare a new file with the open ones).
std::vector<Fcb> open_blocks(Interpreter& in);

// The block of file `n`, or `not_open` raised.
Fcb channel_or_error(Interpreter& in, uint8_t n, ErrorCode not_open);

// Make the block of a device open: the mode must be in `allowed_modes` ("Bad file mode"),
// room is made ("Out of memory"; with -I a block larger than the slot is "Illegal function
// call"), and the block is zero-filled and given its number, device, mode, width and
// column. It stays marked as opening until open_channel finishes, so that a failure in the
// rest of the open releases it.
Fcb allocate_fcb(Interpreter& in, uint8_t number, uint16_t block_bytes, uint8_t allowed_modes,
                 uint8_t mode, uint8_t width, uint8_t column, int8_t device);

// Evaluate a file specification: a string expression ("Type mismatch" otherwise), copied
// out of string space. Entry: the text pointer on the expression; exit: after it.
std::string parse_file_spec(Interpreter& in);

// Open file `n` (0 for the interpreter's own use) on the device named by the file specification
// `spec`: "Bad file number" beyond the static table, "File already open", then the device's
// errors. `record_length` 0 means none given.
void open_channel(Interpreter& in, uint8_t n, std::string_view spec, uint8_t mode,
                  uint16_t record_length);

// Close file `n` if it is open: the device closes (output is flushed), then the block is
// released and every FIELD variable of its record buffer becomes an empty string.
void close_channel(Interpreter& in, uint8_t n);

// Close every channel, 0 first.
void close_all_channels(Interpreter& in);

// Close every channel when the interpreter ends: failures are not reported (there is no one
// left to report them to), but every handle is let go.
void close_all_channels_at_exit(Interpreter& in);

// VARPTR(#n): the address of the mode byte of file n's block ("Bad file number" when n is
// not open).
uint16_t channel_block_address(Interpreter& in, uint8_t n);

// --- Statements and functions.

// OPEN mode$, [#]n, spec$ [, reclen]
// OPEN spec$ [FOR mode] [ACCESS access] [lock] AS [#]n [LEN = reclen]
void stmt_open(Interpreter& in);
// CLOSE [[#]n [, [#]n]...]
void stmt_close(Interpreter& in);
// WIDTH #n, w; WIDTH spec$, w; WIDTH LPRINT w. The numeric screen form is the screen's.
void stmt_width(Interpreter& in);
// GET [#]n [, record] and PUT [#]n [, record] (the file forms).
void stmt_get(Interpreter& in);
void stmt_put(Interpreter& in);
// EOF(n), LOC(n), LOF(n): the argument is in the accumulator.
void fn_eof(Interpreter& in);
void fn_loc(Interpreter& in);
void fn_lof(Interpreter& in);

} // namespace dravelin
