#include "core/data_input.h"

#include "core/errors.h"
#include "core/scanner.h"
#include "core/tokens.h"
#include "io/channels.h"
#include "io/device_table.h"
#include "numeric/number_text.h"
#include "values/expression.h"
#include "values/string_space.h"

#include <cstring>

namespace dravelin {
namespace {

class ItemReader {
public:
    explicit ItemReader(Interpreter& in) : in_(in), disk_(input_channel_is_disk(in)) {}

    int next() { return read_channel_char(in_); }
    void push_back(int c)
    {
        if (c >= 0)
            push_back_char(in_, static_cast<uint8_t>(c));
    }

    // After a carriage return: on a disk file a line feed after it belongs to it.
    void finish_carriage_return()
    {
        if (!disk_)
            return;
        int c = next();
        if (c != '\n')
            push_back(c);
    }

    // After a line feed on a disk file: true when it ends the line (no carriage return
    // follows; the character after it is kept for the next read), false when a carriage
    // return follows (taken here: the line feed is data).
    bool line_feed_ends_line()
    {
        int c = next();
        if (c == '\r')
            return false;
        push_back(c);
        return true;
    }

    bool disk() const { return disk_; }

    // After a quoted item or a blank terminator: blanks, then a comma or a line end belongs
    // to this item; anything else is left for the next one.
    void finish_item()
    {
        int c = next();
        while (c == ' ')
            c = next();
        if (c < 0 || c == ',')
            return;
        if (c == '\r') {
            finish_carriage_return();
            return;
        }
        if (c == '\n' && disk_) {
            line_feed_ends_line();
            return;
        }
        push_back(c);
    }

private:
    Interpreter& in_;
    bool disk_;
};

void store(ItemText& item, int c)
{
    if (c != 0)
        item.bytes[item.length++] = static_cast<uint8_t>(c);
}

void assign_string_bytes(Interpreter& in, VariableRef target, const uint8_t* bytes, uint8_t length)
{
    uint16_t address = allocate_result(in, length);
    std::memcpy(&in.data.bytes[address], bytes, length);
    push_temporary(in);
    assign_to_variable(in, target);
}

bool starts_number(uint8_t c)
{
    return (c >= '0' && c <= '9') || c == '.' || c == '&' || c == '+' || c == '-';
}

// The byte after the current item (the text pointer) without fetching.
uint8_t byte_after(Interpreter& in)
{
    return in.data.bytes[static_cast<uint16_t>(in.text_pointer + 1)];
}

} // namespace

ItemText read_channel_item(Interpreter& in, bool numeric)
{
    ItemReader r(in);
    ItemText item;
    int c = r.next();
    while (c == ' ')
        c = r.next();
    if (c < 0)
        raise_error(in, ErrorCode::InputPastEnd);

    if (!numeric && c == '"') {
        for (;;) {
            c = r.next();
            if (c < 0 || c == '"')
                break;
            store(item, c);
            if (item.length == 255)
                break;
        }
        if (c == '"')
            r.finish_item();
        return item;
    }
    for (; c >= 0; c = r.next()) {
        if (c == '\r') {
            r.finish_carriage_return();
            break;
        }
        if (c == ',')
            break;
        if (numeric && c == ' ') {
            r.finish_item();
            break;
        }
        if (c == '\n') {
            if (r.disk() && r.line_feed_ends_line())
                break;
            if (numeric)
                store(item, c);
            continue;
        }
        store(item, c);
        if (item.length == 255)
            break;
    }
    return item;
}

ItemText read_channel_line(Interpreter& in)
{
    ItemReader r(in);
    ItemText item;
    int c = r.next();
    if (c < 0)
        raise_error(in, ErrorCode::InputPastEnd);
    for (; c >= 0; c = r.next()) {
        if (c == '\r') {
            r.finish_carriage_return();
            break;
        }
        if (c == '\n' && r.disk()) {
            if (r.line_feed_ends_line())
                break;
            store(item, '\n');
            if (item.length < 255)
                store(item, '\r');
        } else {
            store(item, c);
        }
        if (item.length == 255)
            break;
    }
    return item;
}

void assign_item(Interpreter& in, VariableRef target, const ItemText& item)
{
    if (target.type == ValueType::String) {
        assign_string_bytes(in, target, item.bytes.data(), item.length);
        return;
    }
    size_t start = 0;
    while (start < item.length && (item.bytes[start] == ' ' || item.bytes[start] == '\n'))
        ++start;
    if (start == item.length || !starts_number(item.bytes[start])) {
        load_integer(in.numeric, IntegerValue{0});
    } else {
        ReadMode mode = target.type == ValueType::Double ? ReadMode::Double : ReadMode::Typed;
        read_number(in.numeric, std::span<const uint8_t>(item.bytes.data() + start, item.length - start),
                    mode, RadixContext::InputData);
    }
    assign_to_variable(in, target);
}

void stmt_input(Interpreter& in)
{
    if (current_char(in) != '#')
        raise_error(in, ErrorCode::SyntaxError);  // INPUT from the console is not built
    select_input_channel(in);
    for (;;) {
        VariableRef target = find_variable(in, VariableMode::Ordinary);
        ItemText item = read_channel_item(in, target.type != ValueType::String);
        assign_item(in, target, item);
        if (current_char(in) != ',')
            break;
        next_char(in);
    }
    require_end_of_statement(in);
    end_file_statement(in);
}

void stmt_line(Interpreter& in)
{
    if (current_char(in) != Token::Input)
        raise_error(in, ErrorCode::SyntaxError);  // the graphics LINE is not built
    next_char(in);
    if (current_char(in) != '#')
        raise_error(in, ErrorCode::SyntaxError);  // LINE INPUT from the console is not built
    select_input_channel(in);
    VariableRef target = find_variable(in, VariableMode::Ordinary);
    if (target.type != ValueType::String)
        raise_error(in, ErrorCode::TypeMismatch);
    require_end_of_statement(in);
    ItemText line = read_channel_line(in);
    assign_item(in, target, line);
    end_file_statement(in);
}

void fn_input(Interpreter& in)
{
    // INPUT$( : the token, "$" directly after it, then "(".
    if (byte_after(in) != '$')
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
        int c = console ? console_read_byte(in) : read_channel_char(in);
        if (c < 0)
            raise_error(in, ErrorCode::InputPastEnd);
        in.data.bytes[static_cast<uint16_t>(address + i)] = static_cast<uint8_t>(c);
    }
    push_temporary(in);
}

} // namespace dravelin
