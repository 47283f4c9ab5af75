#include "console/console_devices.h"

#include "core/data_area.h"
#include "core/errors.h"
#include "core/scanner.h"
#include "core/statement_loop.h"
#include "core/tokens.h"
#include "events/event_traps.h"
#include "graphics/screen_driver.h"
#include "graphics/screen_statements.h"
#include "io/channels.h"
#include "io/device_table.h"
#include "io/printer_device.h"
#include "numeric/arithmetic.h"
#include "platform/cp437.h"
#include "values/expression.h"
#include "values/string_space.h"

#include <algorithm>
#include <cstring>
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
            end_session_if_asked(in);
            in.slow_flags->clear(SlowFlags::Break);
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

namespace {

// `text` as a new string temporary in the accumulator.
void push_new_string(Interpreter& in, const std::string& text)
{
    if (text.empty()) {
        push_string(in, 0, 0);
        return;
    }
    uint8_t length = static_cast<uint8_t>(std::min<size_t>(text.size(), 255));
    uint16_t target = allocate_result(in, length);
    std::memcpy(&in.data.bytes[target], text.data(), length);
    push_temporary(in);
}

// Wait for a key. A break requested while waiting stops the program with "Break" (the
// statement is abandoned); the wait goes on when nothing stops it.
KeyCode wait_for_key(Interpreter& in)
{
    for (;;) {
        KeyCode key = read_key(in, true);
        if (!key.none)
            return key;
        poll_between_statements(in);
    }
}

bool is_ctrl_z(const KeyCode& key)
{
    return !key.none && key.prefix == KeyPrefix::Editing && key.value == 224 + 26 &&
           !key.from_expansion;
}

// The key waiting for EOF and LOC, kept in the look-ahead so that the next read gets it.
// A pending second byte counts as a waiting key.
bool peek_key(Interpreter& in, bool wait, KeyCode& key)
{
    if (in.console.pending_key_byte >= 0) {
        key = KeyCode{};
        key.none = false;
        return true;
    }
    Keyboard& k = in.keyboard;
    if (k.look_ahead.none)
        k.look_ahead = wait ? wait_for_key(in) : read_key(in, false);
    key = k.look_ahead;
    return !key.none;
}

} // namespace

KeyboardByte kybd_read_char(Interpreter& in)
{
    ConsoleState& console = in.console;
    if (console.pending_key_byte >= 0) {
        uint8_t b = static_cast<uint8_t>(console.pending_key_byte);
        console.pending_key_byte = -1;
        return {false, b};
    }
    for (;;) {
        KeyCode key = wait_for_key(in);
        if (is_ctrl_z(key))
            return {true, 26};
        if (key.prefix == KeyPrefix::Character || key.from_expansion)
            return {false, key.value};
        if (key.prefix == KeyPrefix::Extended)
            return {false, KeyPrefix::Extended};
        // A function key whose soft key is empty delivers nothing here.
        if (key.prefix == KeyPrefix::Special && key.value >= 32 && key.value <= 41)
            continue;
        console.pending_key_byte = key.value;
        return {false, key.prefix};
    }
}

int kybd_eof(Interpreter& in)
{
    KeyCode key;
    peek_key(in, true, key);
    return is_ctrl_z(key) ? -1 : 0;
}

int kybd_loc(Interpreter& in)
{
    KeyCode key;
    if (!peek_key(in, false, key))
        return 0;
    return is_ctrl_z(key) ? 2 : 1;
}

int kybd_lof(Interpreter& in)
{
    KeyCode key;
    return peek_key(in, false, key) ? 0 : 1;
}

void kybd_write_char(Interpreter& in, uint8_t c)
{
    console_output(in, c);
}

void scrn_set_width(Interpreter& in, uint8_t width)
{
    if (width != 255)
        set_screen_width(in, width);
    in.console.scrn_width = width;
}

uint8_t scrn_open_width(const Interpreter& in)
{
    return in.console.scrn_width != 0 ? in.console.scrn_width : in.screen.columns;
}

uint8_t scrn_column(Interpreter& in)
{
    return static_cast<uint8_t>(editor_pos(in) - 1);
}

void scrn_write_char(Interpreter& in, uint8_t file_width, uint8_t c)
{
    if (c != '\r') {
        ScreenEditor& e = in.editor;
        int column = e.cursor_column + (e.prefix_pending ? 1 : 0);
        int screen_width = in.screen.columns;
        bool past_file = file_width != 255 && column > file_width;
        if (past_file && column <= screen_width) {
            console_output(in, '\r');
        } else if (!past_file && column > screen_width) {
            // The cursor waits past the last column: stay on this row.
            e.cursor_column = static_cast<uint8_t>(screen_width);
            in.console.column = static_cast<uint8_t>(screen_width - 1);
        }
    }
    console_output(in, c);
}

void cons_write_char(Interpreter& in, uint8_t c)
{
    if (c == 255)
        return;
    if (in.host.front_end() != nullptr) {
        console_output(in, c);
        return;
    }
    ConsoleState& console = in.console;
    bool after_cr = console.cons_last_cr;
    console.cons_last_cr = c == '\r';
    if (console.raw_output) {
        in.host.write_stdout(&c, 1);
        return;
    }
    if (c == '\n' && after_cr)
        return;
    if (c == '\r' || c == '\n') {
        uint8_t lf = '\n';
        in.host.write_stdout(&lf, 1);
        return;
    }
    if (c < 0x80) {
        in.host.write_stdout(&c, 1);
        return;
    }
    std::string text;
    append_utf8(text, cp437_glyph(c));
    in.host.write_stdout(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

uint8_t console_read_char(Interpreter& in)
{
    ConsoleState& console = in.console;
    if (console.pending_key_byte >= 0) {
        uint8_t b = static_cast<uint8_t>(console.pending_key_byte);
        console.pending_key_byte = -1;
        return b;
    }
    for (;;) {
        std::string text = key_string(wait_for_key(in));
        if (text.empty())
            continue;
        if (text.size() > 1)
            console.pending_key_byte = static_cast<uint8_t>(text[1]);
        return static_cast<uint8_t>(text[0]);
    }
}

void note_chr_result(Interpreter& in, uint8_t code)
{
    in.editor.tab_writes_spaces = code == 9;
}

namespace {

// KEY(n) ON | OFF | STOP: n 0..20, 0 for all twenty. The event table entries change; while a
// program runs ON and OFF also switch the keyboard's interception of the key (STOP keeps
// it, so presses are still latched). Entry: the text pointer on "(".
void key_event_statement(Interpreter& in)
{
    eval_parenthesized(in);
    to_integer(in.numeric);
    int16_t n = integer_in_accumulator(in.numeric).value;
    if (n < 0 || n > 20)
        raise_error(in, ErrorCode::IllegalFunctionCall);
    uint8_t action = current_char(in);
    act_on_event(in, n == 0 ? first_key_event : first_key_event + n - 1, n == 0 ? 20 : 1);
    if (in.program_running && action == Token::On)
        enable_trap(in, n);
    else if (in.program_running && action == Token::Off)
        disable_trap(in, n);
}

} // namespace

// KEY ON, KEY OFF, KEY LIST, KEY n, string$ and KEY(n) ON/OFF/STOP.
// Entry: the text pointer is just past KEY. Exit: at the end of the statement. Raises
// "Illegal function call" for n outside 1..10 and 15..20 and for a trap-key definition
// that is not two characters long, after the string has been cut to 15.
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
    if (c == '(') {
        key_event_statement(in);
        return;
    }
    uint8_t n = eval_byte(in);
    expect_char(in, ',');
    eval_expression(in);
    require_string(in);
    require_end_of_statement(in);
    uint16_t d = release_temporary(in, string_in_accumulator(in));
    std::string text(reinterpret_cast<const char*>(&in.data.bytes[descriptor_address(in, d)]),
                     descriptor_length(in, d));
    if (text.size() > soft_key_max_chars)
        text.resize(soft_key_max_chars);
    if (n >= 1 && n <= soft_key_count) {
        set_soft_key(in, n, text);
        if (in.console.key_line_on)
            draw_key_line(in);
        return;
    }
    if (!define_trap_key(in, n, text))
        raise_error(in, ErrorCode::IllegalFunctionCall);
}

void fn_inkey(Interpreter& in)
{
    next_char(in);
    push_new_string(in, inkey(in));
}

void fn_input(Interpreter& in)
{
    // INPUT$( : the token, "$" directly after it, then "(".
    if (in.data.bytes[static_cast<uint16_t>(in.text_pointer + 1)] != '$')
        raise_error(in, ErrorCode::SyntaxError);
    in.text_pointer = static_cast<uint16_t>(in.text_pointer + 1);
    next_char(in);
    expect_char(in, '(');
    uint8_t count = eval_byte(in);
    bool from_file = false;
    uint8_t n = 0;
    if (current_char(in) == ',') {
        next_char(in);
        if (current_char(in) == '#')
            next_char(in);
        n = eval_byte(in);
        from_file = true;
    }
    expect_char(in, ')');
    if (count == 0)
        raise_error(in, ErrorCode::IllegalFunctionCall);

    ChannelState& ch = in.channels;
    bool saved_from_file = ch.input_from_file;
    uint8_t saved_file = ch.input_file;
    bool console = true;
    if (from_file) {
        if (n == 0)
            raise_error(in, ErrorCode::BadFileNumber);
        Fcb f = channel_or_error(in, n, ErrorCode::BadFileMode);
        if (f.mode() == FileMode::Output)
            raise_error(in, ErrorCode::BadFileMode);
        console = f.device() == DeviceCode::Kybd;
    }
    uint16_t address = allocate_result(in, count);
    // The channel is put back however the reading ends.
    struct Restore {
        ChannelState& ch;
        bool from_file;
        uint8_t file;
        ~Restore()
        {
            ch.input_from_file = from_file;
            ch.input_file = file;
        }
    } restore{ch, saved_from_file, saved_file};
    ch.input_from_file = !console;
    ch.input_file = n;
    for (uint8_t i = 0; i < count; ++i) {
        // The console itself delivers keys as INKEY$ does; a KYBD: file in the internal
        // form.
        int c = !from_file ? console_read_char(in)
                : console  ? console_read_byte(in)
                           : read_channel_char(in);
        if (c < 0)
            raise_error(in, ErrorCode::InputPastEnd);
        in.data.bytes[static_cast<uint16_t>(address + i)] = static_cast<uint8_t>(c);
    }
    push_temporary(in);
}

void fn_pos(Interpreter& in)
{
    load_integer(in.numeric, IntegerValue{static_cast<int16_t>(editor_pos(in))});
}

void fn_lpos(Interpreter& in)
{
    to_integer(in.numeric);
    int16_t n = integer_in_accumulator(in.numeric).value;
    if (n < 0 || n > 3)
        raise_error(in, ErrorCode::IllegalFunctionCall);
    // LPOS(0) and LPOS(1) both ask printer 1.
    int index = n == 0 ? 0 : n - 1;
    int column = printer_column(in, index) == printer_width(in, index) ? 1 : printer_column(in, index) + 1;
    load_integer(in.numeric, IntegerValue{static_cast<int16_t>(column)});
}

} // namespace dravelin
