#include "io/channels.h"

#include "console/console_devices.h"

namespace dravelin {

void output_char(Interpreter& in, uint8_t c)
{
    console_output(in, c);
}

void output_text(Interpreter& in, std::string_view text)
{
    for (char c : text)
        output_char(in, static_cast<uint8_t>(c));
}

void output_new_line(Interpreter& in)
{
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
    return static_cast<uint8_t>(console_column(in));
}

void end_file_statement(Interpreter&)
{
}

} // namespace dravelin
