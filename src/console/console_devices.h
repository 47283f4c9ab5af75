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

// Read one line for direct mode, INPUT or LINE INPUT into line_buffer. With a front end
// the full-screen editor reads it (LineMode as there). Without one the line is read from
// standard input and echoed to the console; at the end of the input the interpreter ends
// as SYSTEM does.
LineRead read_logical_line(Interpreter& in, LineMode mode = LineMode::Direct);

// Redraw the function-key line on row 25 (or blank it when the line is off and the text
// window leaves row 25 free). The cursor is kept where it is.
void draw_key_line(Interpreter& in);

// KEY ON / KEY OFF. key_line_on fails (false) while the text window reaches row 25.
bool key_line_on(Interpreter& in);
void key_line_off(Interpreter& in);

// KEY LIST: one line per soft key through the current output channel.
void list_soft_keys(Interpreter& in);

// POS and CSRLIN of the console.
int console_column(Interpreter& in);

// The console at start-up: the screen, the editor and the keyboard, and the key line.
void console_init(Interpreter& in);

void stmt_key(Interpreter& in);
void stmt_cls(Interpreter& in);

} // namespace dravelin
