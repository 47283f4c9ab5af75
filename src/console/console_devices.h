#pragma once
// The console device: output to the screen (for now, standard output) and the console's
// line input.

#include "core/interpreter.h"

#include <cstdint>

namespace dravelin {

// Output one character to the console. A carriage return is followed by a line feed; a
// line feed right after a carriage return is dropped.
void console_output(Interpreter& in, uint8_t c);

// The byte 255 that closes the error line and the "Ok" line. The screen shows it as a
// blank; a redirected standard output gets the byte only with --raw-output.
void console_end_marker(Interpreter& in);

// Start a new console line unless the cursor is at the start of one.
void console_start_new_line(Interpreter& in);

// Before the interpreter ends: flush standard output, ending a text-mode output with a
// line end so the last line is complete for a reader on the host.
void console_finish_output(Interpreter& in);

// Result of reading a logical line.
enum class LineRead : uint8_t {
    Line,    // the line is in line_buffer, 0-terminated, trailing blanks removed
    CtrlC,   // the user pressed Ctrl-C: no line
};

// Read one line for direct mode, INPUT or LINE INPUT into line_buffer. With redirected
// standard input the line is read from it and echoed to the console; at the end of the
// input the interpreter ends as SYSTEM does.
LineRead read_logical_line(Interpreter& in);

} // namespace dravelin
