#include "console/console_devices.h"

#include "core/data_area.h"
#include "core/errors.h"
#include "core/scanner.h"
#include "core/tokens.h"
#include "graphics/screen_driver.h"
#include "io/channels.h"
#include "platform/cp437.h"

#include <string>

namespace dravelin {
namespace {

// Write one console character to standard output, in the form the host reader wants.
void write_to_stdout(Interpreter& in, uint8_t c)
{
    if (in.console.raw_output) {
        in.host.write_stdout(&c, 1);
        if (c == '\r') {
            uint8_t lf = '\n';
            in.host.write_stdout(&lf, 1);
        }
        return;
    }
    if (c == '\r' || c == '\n') {
        uint8_t lf = '\n';
        in.host.write_stdout(&lf, 1);
        return;
    }
    if (c < 0x80 && !(in.editor.raw && (c < 0x20 || c == 0x7F))) {
        in.host.write_stdout(&c, 1);
        return;
    }
    std::string text;
    append_utf8(text, cp437_glyph(c));
    in.host.write_stdout(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Follow the cursor column as the screen would move it.
void advance_column(ConsoleState& console, uint8_t c)
{
    switch (c) {
    case '\r':
    case '\n': console.column = 0; return;
    case '\t': {
        int next = (console.column / 8 + 1) * 8;
        console.column = static_cast<uint8_t>(next >= console.width ? console.width : next);
        return;
    }
    case 7: return;  // the bell moves nothing
    default:
        if (console.column >= console.width)
            console.column = 1;  // the cursor was waiting past the last column
        else
            ++console.column;
    }
}

} // namespace

// Standard output receives the console's characters whenever no front end shows the
// screen (standard output is redirected, or the plain line mode without a terminal front
// end is in use).
bool writes_stdout(Interpreter& in)
{
    return in.host.front_end() == nullptr;
}

void console_output(Interpreter& in, uint8_t c)
{
    ConsoleState& console = in.console;
    if (c == '\n' && console.last_char == '\r' && !in.editor.raw) {
        console.last_char = c;
        return;
    }
    console.last_char = c;
    if (writes_stdout(in)) {
        write_to_stdout(in, c);
        advance_column(console, c);
    }
    console_put(in, c);
    if (c == '\r' && !in.editor.raw) {
        console_put(in, '\n');
        console.last_char = '\r';
    }
}

void console_end_marker(Interpreter& in)
{
    ConsoleState& console = in.console;
    console.last_char = 0xFF;
    if (writes_stdout(in)) {
        if (console.raw_output) {
            uint8_t byte = 0xFF;
            in.host.write_stdout(&byte, 1);
        }
        advance_column(console, ' ');
    }
    console_put(in, 0xFF);
}

int console_column(Interpreter& in)
{
    if (writes_stdout(in))
        return in.console.column;
    return editor_pos(in) - 1;
}

void console_start_new_line(Interpreter& in)
{
    if (console_column(in) != 0)
        console_output(in, '\r');
}

void console_finish_output(Interpreter& in)
{
    screen_present(in, true);
    if (!in.console.raw_output && in.console.column != 0) {
        uint8_t lf = '\n';
        in.host.write_stdout(&lf, 1);
        in.console.column = 0;
    }
    in.host.flush_stdout();
}

LineRead read_logical_line(Interpreter& in, LineMode mode)
{
    if (in.host.front_end() != nullptr)
        return editor_read_line(in, mode);
    uint8_t* line = &in.data.bytes[line_buffer_address];
    size_t length = 0;
    Utf8ToCp437 decoder;
    if (mode == LineMode::PromptInput) {
        console_output(in, '?');
        console_output(in, ' ');
    }
    // INPUT; keeps the cursor on the answer's row: the echo ends without a line end.
    bool end_echo_line = !in.editor.semicolon_input;
    in.editor.semicolon_input = false;
    // A line feed directly after a carriage return belongs to the line before.
    bool skip_line_feed = in.console.last_input_was_cr;
    in.console.last_input_was_cr = false;

    auto store = [&](const uint8_t* bytes, int n) {
        for (int i = 0; i < n; ++i)
            if (length < line_buffer_size - 1)
                line[length++] = bytes[i];
    };

    for (;;) {
        int b = in.host.read_stdin_byte();
        if (b == -2) {
            *in.interrupt_flag = 0;
            in.console.column = 0;
            return LineRead::CtrlC;
        }
        if (b == -1 || b == 0) {
            // The end of the input: a last line without its line end still counts.
            if (length == 0)
                leave_interpreter(in);
            break;
        }
        uint8_t byte = static_cast<uint8_t>(b);
        if (byte == '\n' && skip_line_feed) {
            skip_line_feed = false;
            continue;
        }
        skip_line_feed = false;
        if (byte == '\r' || byte == '\n') {
            in.console.last_input_was_cr = byte == '\r';
            break;
        }
        uint8_t out[4];
        store(out, decoder.feed(byte, out));
    }
    uint8_t out[4];
    store(out, decoder.flush(out));

    // The line is echoed as it was typed, then ends with a carriage return.
    bool echo = in.stdin_redirected || in.stdout_redirected;
    if (echo) {
        for (size_t i = 0; i < length; ++i)
            console_output(in, line[i]);
        if (end_echo_line)
            console_output(in, '\r');
    } else {
        in.console.column = 0;
        in.console.last_char = '\r';
        editor_move_cursor(in, in.editor.cursor_row, 1);
        console_put(in, '\n');
    }
    // A program's input keeps its blanks as typed (LINE INPUT assigns them).
    if (mode == LineMode::Direct)
        while (length > 0 && line[length - 1] == ' ')
            --length;
    line[length] = 0;
    return LineRead::Line;
}

namespace {

// The text a key-line field shows: the key number, then the first 6 characters of the
// soft key (5 after a two-digit number), padded with blanks, then one blank.
std::string key_field(const Interpreter& in, int n)
{
    std::string field = std::to_string(n);
    std::string text = soft_key_text(in, n);
    size_t room = n < 10 ? 6 : 5;
    text = text.substr(0, room);
    text.resize(room, ' ');
    return field + text + ' ';
}

} // namespace

void draw_key_line(Interpreter& in)
{
    Screen& s = in.screen;
    if (!in.console.key_line_on) {
        if (s.window_bottom < screen_rows)
            screen_clear_row(in, screen_rows);
        return;
    }
    int keys = s.columns >= 80 ? 10 : 5;
    int column = 1;
    for (int n = 1; n <= keys; ++n) {
        for (char ch : key_field(in, n)) {
            uint8_t c = static_cast<uint8_t>(ch);
            // Raw: every code is its glyph, and a carriage return shows as the arrow.
            screen_write_cell(in, screen_rows, column++, c == 13 ? 27 : c, s.text_attribute);
        }
    }
    while (column <= s.columns)
        screen_write_cell(in, screen_rows, column++, ' ', s.text_attribute);
}

bool key_line_on(Interpreter& in)
{
    if (in.screen.window_bottom >= screen_rows)
        return false;
    in.console.key_line_on = true;
    draw_key_line(in);
    return true;
}

void key_line_off(Interpreter& in)
{
    if (in.console.key_line_on)
        screen_clear_row(in, screen_rows);
    in.console.key_line_on = false;
}

void list_soft_keys(Interpreter& in)
{
    for (int n = 1; n <= soft_key_count; ++n) {
        output_char(in, 'F');
        output_unsigned(in, static_cast<uint16_t>(n));
        output_char(in, ' ');
        in.editor.raw = true;
        for (char ch : soft_key_text(in, n)) {
            uint8_t c = static_cast<uint8_t>(ch);
            output_char(in, c == 13 ? 27 : c);
        }
        in.editor.raw = false;
        output_new_line(in);
    }
}

void console_init(Interpreter& in)
{
    in.console.key_line_on = true;
    keyboard_init(in);
    screen_init(in);
}

// KEY ON, KEY OFF, KEY LIST. KEY n, string and KEY(n) take expressions and are built with
// the evaluator and event trapping.
// Entry: the text pointer is just past KEY. Exit: at the end of the statement.
void stmt_key(Interpreter& in)
{
    uint8_t c = current_char(in);
    if (c == Token::On) {
        next_char(in);
        require_end_of_statement(in);
        if (!key_line_on(in))
            raise_error(in, ErrorCode::IllegalFunctionCall);
        return;
    }
    if (c == Token::Off) {
        next_char(in);
        require_end_of_statement(in);
        key_line_off(in);
        return;
    }
    if (c == Token::List) {
        next_char(in);
        require_end_of_statement(in);
        list_soft_keys(in);
        return;
    }
    raise_error(in, ErrorCode::SyntaxError);
}

// CLS: clears the text window (CLS with an argument is built with the evaluator).
// Entry: the text pointer is just past CLS. Exit: at the end of the statement.
void stmt_cls(Interpreter& in)
{
    require_end_of_statement(in);
    screen_clear(in, 2, false);
    editor_forget_lines(in);
    draw_key_line(in);
    editor_home(in);
    screen_set_cursor(in, in.editor.cursor_row, 1, CursorKind::Hidden);
}

} // namespace dravelin
