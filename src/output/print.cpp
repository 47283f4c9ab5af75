#include "output/print.h"

#include "core/errors.h"
#include "core/scanner.h"
#include "core/tokens.h"
#include "io/channels.h"
#include "numeric/number_text.h"
#include "output/print_using.h"
#include "values/expression.h"
#include "values/string_space.h"

#include <optional>

namespace dravelin {
namespace {

constexpr int zone_width = 14;
constexpr uint8_t unlimited_width = 255;

void output_blanks(Interpreter& in, int n)
{
    for (int i = 0; i < n; ++i)
        output_char(in, ' ');
}

// The string in the accumulator: its temporary is released, then its characters are sent.
// They stay readable after the release until the next allocation, and output allocates none.
void output_string_value(Interpreter& in)
{
    uint16_t d = release_temporary(in, string_in_accumulator(in));
    uint8_t length = descriptor_length(in, d);
    uint32_t address = descriptor_address(in, d);
    for (uint32_t i = 0; i < length && address + i <= 0xFFFF; ++i)
        output_char(in, in.data.bytes[address + i]);
}

// TAB( and SPC(: the argument by the address rules (32768 and up read as negative), 0 or
// below taken as 0, reduced modulo a limited width. Entry: the text pointer past the token
// (which includes the parenthesis); exit: past the ")".
void print_tab_or_space(Interpreter& in, bool tab, uint8_t width)
{
    next_char(in);
    int n = static_cast<int16_t>(eval_address(in));
    if (n < 0)
        n = 0;
    if (tab && n > 0)
        --n;
    if (width != unlimited_width)
        n %= width;
    current_char(in);
    expect_char(in, ')');
    if (!tab) {
        output_blanks(in, n);
        return;
    }
    int column = current_column(in);
    if (n < column) {
        output_new_line(in);
        column = 0;
    }
    output_blanks(in, n - column);
}

// The item loop of PRINT and LPRINT, on the channel already selected.
void print_items(Interpreter& in)
{
    uint8_t width = channel_width(in);
    bool limited = width != unlimited_width;
    int last_zone_start = width - width % zone_width - zone_width;
    bool end_line = true;
    for (;;) {
        uint8_t c = current_char(in);
        if (is_end_of_statement(c))
            break;
        if (c == Token::Using) {
            next_char(in);
            print_using(in);
            return;
        }
        if (c == ';') {
            next_char(in);
            end_line = false;
            continue;
        }
        if (c == ',') {
            next_char(in);
            end_line = false;
            int column = current_column(in);
            if (limited && column >= last_zone_start)
                output_new_line(in);
            else
                output_blanks(in, zone_width - column % zone_width);
            continue;
        }
        if (c == Token::Tab || c == Token::Spc) {
            print_tab_or_space(in, c == Token::Tab, width);
            end_line = false;
            continue;
        }
        eval_expression(in);
        end_line = true;
        int column = current_column(in);
        if (in.numeric.value_type == ValueType::String) {
            int length = descriptor_length(in, string_in_accumulator(in));
            if (limited && column != 0 && column + length > width)
                output_new_line(in);
            output_string_value(in);
            continue;
        }
        NumberText text = number_to_text(in.numeric);
        if (limited && column != 0 && column + text.length + 1 > width)
            output_new_line(in);
        output_text(in, text.view());
        output_char(in, ' ');
    }
    if (end_line)
        output_new_line(in);
    end_file_statement(in);
}

// One WRITE item: a string between quotation marks, a number without its sign blank.
void write_item(Interpreter& in)
{
    if (in.numeric.value_type == ValueType::String) {
        output_char(in, '"');
        output_string_value(in);
        output_char(in, '"');
        return;
    }
    NumberText text = number_to_text(in.numeric);
    std::string_view digits = text.view();
    if (!digits.empty() && digits.front() == ' ')
        digits.remove_prefix(1);
    output_text(in, digits);
}

// WRITE #n to a random file: blanks up to two bytes before the end of the record, so that
// the line end completes the record.
void pad_random_record(Interpreter& in)
{
    if (in.channels.current != OutputChannel::File)
        return;
    std::optional<Fcb> f = find_channel(in, in.channels.current_file);
    if (!f || !f->is_disk() || f->mode() != FileMode::Random)
        return;
    output_blanks(in, f->record_length() - f->word(FcbField::PrintCount) - 2);
}

} // namespace

void stmt_print(Interpreter& in)
{
    select_output_channel(in);
    print_items(in);
}

void stmt_lprint(Interpreter& in)
{
    select_printer(in);
    print_items(in);
}

void stmt_write(Interpreter& in)
{
    select_output_channel(in);
    if (!is_end_of_statement(current_char(in))) {
        for (;;) {
            eval_expression(in);
            write_item(in);
            uint8_t c = current_char(in);
            if (is_end_of_statement(c))
                break;
            if (c != ',' && c != ';')
                raise_error(in, ErrorCode::SyntaxError);
            output_char(in, ',');
            // An expression must follow: at the end of the statement, "Missing operand".
            next_char(in);
        }
    }
    pad_random_record(in);
    output_new_line(in);
    end_file_statement(in);
}

} // namespace dravelin
