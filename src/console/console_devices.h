#pragma once
// The console device: output to the screen (for now, standard output) and the console's
// line input; the keyboard functions INKEY$ and INPUT$ (which also reads a file).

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

// --- The console devices, as plain operations for the channel layer's device table. Each
// works on the console's own state; a channel's width and column are passed in where the
// operation needs them.

// One byte read from the keyboard as a device delivers it.
struct KeyboardByte {
    bool end_of_file = false;  // the key was Ctrl-Z
    uint8_t byte = 0;
};

// KYBD: input. Waits for a key (function keys without soft-key text are skipped; Ctrl-C
// takes the break path) and delivers it in the internal form: a character as itself, a
// key with a prefix (editing codes, data control characters, function keys, Alt letters)
// as the prefix and then its value in two successive reads, any other extended key as the
// single byte 254. Ctrl-Z is the end of the file (and is consumed).
KeyboardByte kybd_read_char(Interpreter& in);

// EOF of KYBD:: waits for a key; -1 when it is Ctrl-Z, else 0. The key stays unread.
int kybd_eof(Interpreter& in);
// LOC of KYBD:: no wait; 0 when no key is waiting, 2 for a waiting Ctrl-Z, else 1.
int kybd_loc(Interpreter& in);
// LOF of KYBD:: no wait; 1 when no key is waiting, else 0.
int kybd_lof(Interpreter& in);

// Output to a KYBD: file (and to the console channel): shown on the screen.
void kybd_write_char(Interpreter& in, uint8_t c);

// WIDTH on SCRN: or KYBD:: 255 makes later SCRN: files unlimited and leaves the screen
// alone; any other value changes the screen width (40 or 80, else "Illegal function call")
// and becomes the SCRN: width.
void scrn_set_width(Interpreter& in, uint8_t width);

// The width a SCRN: file opens with.
uint8_t scrn_open_width(const Interpreter& in);

// The 0-based cursor column a SCRN: or KYBD: channel reports.
uint8_t scrn_column(Interpreter& in);

// SCRN: output with the channel's own width `file_width` (255: unlimited). Before a
// character other than a carriage return, its column is compared with both widths: past
// the file's width but on the screen a line end comes first; within the file's width but
// past the screen's last column, the cursor goes back to the last column, so the character
// overwrites it instead of starting a row. Then it is console output.
void scrn_write_char(Interpreter& in, uint8_t file_width, uint8_t c);

// CONS: output: straight to standard output, bypassing the screen (with a front end, which
// owns the terminal, the character is shown as console output instead). The byte 255 is
// not written. In text form a carriage return becomes the host's line end and a line feed
// right after it is dropped; --raw-output writes the bytes unchanged.
void cons_write_char(Interpreter& in, uint8_t c);

// The console channel read as characters (INPUT$ without a file number): waits for a key
// and delivers it as INKEY$ would, a two-character key in two successive reads.
uint8_t console_read_char(Interpreter& in);

// CHR$ reports each character it makes, so that a tab it made writes blanks on the screen
// (a tab from anywhere else only moves the cursor).
void note_chr_result(Interpreter& in, uint8_t code);

// KEY ON | OFF | LIST, KEY n, string$, KEY(n) ON | OFF | STOP. Entry: past KEY; exit: at
// the end of the statement.
void stmt_key(Interpreter& in);

// INKEY$: entry on the INKEY$ token, exit past it.
void fn_inkey(Interpreter& in);
// INPUT$(n [, [#]f]): entry on the INPUT token, exit past the ")". n is 1..255 ("Illegal
// function call" otherwise); without a file the characters come from the keyboard,
// waiting, without echo.
void fn_input(Interpreter& in);

// POS(n) and LPOS(n): the argument is in the accumulator (function-table handlers).
void fn_pos(Interpreter& in);
void fn_lpos(Interpreter& in);

} // namespace dravelin
