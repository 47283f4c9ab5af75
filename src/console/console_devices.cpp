#include "console/console_devices.h"

#include "core/data_area.h"
#include "core/errors.h"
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
    if (c < 0x80) {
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

void console_output(Interpreter& in, uint8_t c)
{
    ConsoleState& console = in.console;
    if (c == '\n' && console.last_char == '\r') {
        console.last_char = c;
        return;
    }
    console.last_char = c;
    write_to_stdout(in, c);
    advance_column(console, c);
    if (c == '\r')
        console.last_char = '\r';
}

void console_end_marker(Interpreter& in)
{
    ConsoleState& console = in.console;
    console.last_char = 0xFF;
    if (console.raw_output) {
        uint8_t byte = 0xFF;
        in.host.write_stdout(&byte, 1);
    }
    advance_column(console, ' ');
}

void console_start_new_line(Interpreter& in)
{
    if (in.console.column != 0)
        console_output(in, '\r');
}

void console_finish_output(Interpreter& in)
{
    if (!in.console.raw_output && in.console.column != 0) {
        uint8_t lf = '\n';
        in.host.write_stdout(&lf, 1);
        in.console.column = 0;
    }
    in.host.flush_stdout();
}

LineRead read_logical_line(Interpreter& in)
{
    uint8_t* line = &in.data.bytes[line_buffer_address];
    size_t length = 0;
    Utf8ToCp437 decoder;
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
        console_output(in, '\r');
    } else {
        in.console.column = 0;
        in.console.last_char = '\r';
    }
    while (length > 0 && line[length - 1] == ' ')
        --length;
    line[length] = 0;
    return LineRead::Line;
}

} // namespace dravelin
