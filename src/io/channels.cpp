#include "io/channels.h"

#include "console/console_devices.h"

#include <cctype>
#include "core/errors.h"
#include "core/scanner.h"
#include "values/expression.h"

namespace dravelin {
namespace {

// The LPRINT stream: a printable character at or past the width first ends the line; the
// column follows printable characters, carriage return and backspace.
void printer_send(Interpreter& in, uint8_t c)
{
    in.host.write_printer(&c, 1);
    ChannelState& ch = in.channels;
    if (c >= 32)
        ++ch.printer_column;
    else if (c == '\r')
        ch.printer_column = 0;
    else if (c == 8 && ch.printer_column != 0)
        --ch.printer_column;
}

void printer_write_char(Interpreter& in, uint8_t c)
{
    ChannelState& ch = in.channels;
    if (c >= 32 && ch.printer_width != 255 && ch.printer_column >= ch.printer_width) {
        printer_send(in, '\r');
        printer_send(in, '\n');
    }
    printer_send(in, c);
}

} // namespace

void output_char(Interpreter& in, uint8_t c)
{
    if (in.channels.current == OutputChannel::Printer)
        printer_write_char(in, c);
    else
        console_output(in, c);
}

void output_text(Interpreter& in, std::string_view text)
{
    for (char c : text)
        output_char(in, static_cast<uint8_t>(c));
}

void output_new_line(Interpreter& in)
{
    if (in.channels.current == OutputChannel::Printer) {
        printer_send(in, '\r');
        printer_send(in, '\n');
        return;
    }
    output_char(in, '\r');
}

void output_unsigned(Interpreter& in, uint16_t value)
{
    char digits[6];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value = static_cast<uint16_t>(value / 10);
    } while (value != 0);
    while (n > 0)
        output_char(in, static_cast<uint8_t>(digits[--n]));
}

void output_end_marker(Interpreter& in)
{
    console_end_marker(in);
}

uint8_t current_column(Interpreter& in)
{
    if (in.channels.current == OutputChannel::Printer)
        return in.channels.printer_column;
    return static_cast<uint8_t>(console_column(in));
}

uint8_t channel_width(Interpreter& in)
{
    if (in.channels.current == OutputChannel::Printer)
        return in.channels.printer_width;
    return in.console.width;
}

void select_printer(Interpreter& in)
{
    in.channels.current = OutputChannel::Printer;
}

void select_output_channel(Interpreter& in)
{
    if (current_char(in) != '#')
        return;
    uint8_t n = eval_byte_after_next(in);
    raise_error(in, n == 0 ? ErrorCode::BadFileNumber : ErrorCode::BadFileMode);
}

void end_file_statement(Interpreter& in)
{
    in.channels.current = OutputChannel::Console;
}

namespace {

// A file number where none can be open yet.
[[noreturn]] void file_not_open(Interpreter& in)
{
    IntegerResult n = eval_integer(in);
    raise_error(in, n.value == 0 ? ErrorCode::BadFileNumber : ErrorCode::BadFileMode);
}

} // namespace

void width_of_channel(Interpreter& in)
{
    next_char(in);
    file_not_open(in);
}

void width_of_device(Interpreter& in, std::string_view spec)
{
    uint8_t width = eval_byte(in);
    require_end_of_statement(in);
    if (width == 0)
        width = 1;
    std::string name;
    for (char c : spec)
        name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name == "SCRN:" || name == "KYBD:")
        scrn_set_width(in, width);
    else if (name == "LPT1:")
        in.channels.printer_width = width;
    else
        raise_error(in, ErrorCode::BadFileName);
}

std::string read_channel_characters(Interpreter& in, uint8_t count)
{
    (void)count;
    if (current_char(in) == '#')
        next_char(in);
    file_not_open(in);
}

} // namespace dravelin
