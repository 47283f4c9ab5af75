#include "core/data_input.h"

#include "console/console_devices.h"
#include "core/char_classes.h"
#include "core/dispatch_tables.h"
#include "core/errors.h"
#include "graphics/drawing.h"
#include "core/program_store.h"
#include "core/scanner.h"
#include "core/statement_loop.h"
#include "core/tokens.h"
#include "io/channels.h"
#include "io/device_table.h"
#include "numeric/number_text.h"
#include "values/expression.h"
#include "values/string_space.h"
#include "values/variables.h"

#include <algorithm>
#include <cstring>
#include <span>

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


uint16_t skip_blanks(const DataArea& d, uint16_t p)
{
    while (p != 0xFFFF && is_item_blank(d.bytes[p]))
        ++p;
    return p;
}

// Does `c` end an item (or the statement) of this source? A comma or the end of the line
// always; a colon only in DATA text, where it ends the DATA statement.
bool ends_item(const TextItemSource& source, uint8_t c)
{
    return c == ',' || c == 0 || (c == ':' && source.reading_data);
}

// A string item: a temporary pointing at the characters where they lie.
void read_string_item(Interpreter& in, TextItemSource& source, uint16_t p)
{
    const DataArea& d = in.data;
    uint16_t start;
    uint16_t end;
    if (d.bytes[p] == '"') {
        start = static_cast<uint16_t>(p + 1);
        end = start;
        while (end != 0xFFFF && d.bytes[end] != '"' && d.bytes[end] != 0)
            ++end;
        p = d.bytes[end] == '"' ? static_cast<uint16_t>(end + 1) : end;
    } else {
        start = p;
        while (p != 0xFFFF && !ends_item(source, d.bytes[p]))
            ++p;
        end = p;
        while (end > start && is_item_blank(d.bytes[end - 1]))
            --end;
    }
    uint8_t length = static_cast<uint8_t>(std::min(end - start, 255));
    push_string(in, length, start);
    source.position = p;
}

// A numeric item, read where it lies.
ItemCheck read_numeric_item(Interpreter& in, TextItemSource& source, uint16_t p,
                            ValueType target)
{
    std::span<const uint8_t> text(&in.data.bytes[p], size_t{65536} - p);
    ReadMode mode = target == ValueType::Double ? ReadMode::Double : ReadMode::Typed;
    ReadResult r = read_number(in.numeric, text, mode, RadixContext::InputData);
    source.position = static_cast<uint16_t>(p + r.consumed);
    return r.overflow ? ItemCheck::Overflow : ItemCheck::Ok;
}

// The first DATA statement at or after `p` (the end of a statement, or the 0 before a
// line): returns the address of its DATA token and records its line in data_line_number.
// The end of the program is "Out of DATA".
uint16_t find_next_data(Interpreter& in, uint16_t p)
{
    const DataArea& d = in.data;
    for (;;) {
        uint8_t c = d.bytes[p];
        if (c == 0) {
            // The 0 ends a line; the next line's link and number follow it.
            uint16_t header = static_cast<uint16_t>(p + 1);
            if (header >= 0xFFFB || d.word(header) == 0)
                raise_error(in, ErrorCode::OutOfData);
            in.data_line_number = d.word(static_cast<uint16_t>(header + 2));
            p = static_cast<uint16_t>(header + 4);
        } else if (c == ':') {
            ++p;
        } else {
            // Inside a statement: step to its end the way the scanner reads text.
            uint16_t saved = in.text_pointer;
            bool saved_constant = in.on_constant;
            in.text_pointer = p;
            skip_statement(in);
            uint16_t end = in.text_pointer;
            in.text_pointer = saved;
            in.on_constant = saved_constant;
            if (end == p)
                raise_error(in, ErrorCode::OutOfData);  // damaged text: no way forward
            p = end;
            continue;
        }
        p = skip_blanks(d, p);
        if (d.bytes[p] == Token::Data)
            return p;
    }
}

// Skip one subscript list at the text pointer (on the "(" or "["), matching brackets and
// stepping over string literals and constants, as INPUT's check reads a variable list.
// An unmatched bracket is "Syntax error". Exit: past the closing bracket, fetched.
void skip_subscripts(Interpreter& in)
{
    int depth = 0;
    uint8_t c = current_char(in);
    for (;;) {
        if (is_end_of_statement(c))
            raise_error(in, ErrorCode::SyntaxError);
        if (c == '"') {
            uint16_t p = static_cast<uint16_t>(in.text_pointer + 1);
            while (in.data.bytes[p] != '"' && in.data.bytes[p] != 0)
                ++p;
            if (in.data.bytes[p] == 0)
                raise_error(in, ErrorCode::SyntaxError);
            in.text_pointer = p;  // on the closing quote; next_char steps past it
        } else if (c == '(' || c == '[') {
            ++depth;
        } else if (c == ')' || c == ']') {
            if (--depth == 0) {
                next_char(in);
                return;
            }
        }
        c = next_char(in);
    }
}

// The variable list must go on with a comma or end with the statement.
bool next_in_list(Interpreter& in)
{
    uint8_t c = current_char(in);
    if (c == ',') {
        next_char(in);
        return true;
    }
    if (!is_end_of_statement(c))
        raise_error(in, ErrorCode::SyntaxError);
    return false;
}

// INPUT # n, var [, var]...: items from the channel, no "?Redo from start". Entry: the text
// pointer on the "#"; exit: at the end of the statement.
void input_from_channel(Interpreter& in)
{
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

// LINE INPUT # n, var$. Entry: the text pointer on the "#".
void line_input_from_channel(Interpreter& in)
{
    select_input_channel(in);
    VariableRef target = find_variable(in, VariableMode::Ordinary);
    if (target.type != ValueType::String)
        raise_error(in, ErrorCode::TypeMismatch);
    require_end_of_statement(in);
    ItemText line = read_channel_line(in);
    assign_item(in, target, line);
    end_file_statement(in);
}

// The common head of INPUT and LINE INPUT: "#" (files), an optional ";" that keeps the
// cursor on the answer's row, and an optional prompt literal followed by ";" or ",".
struct InputHead {
    uint16_t prompt = 0;        // address of the prompt's first character
    uint8_t prompt_length = 0;
    bool question_mark = true;  // "? " after the prompt (INPUT without "prompt,")
    bool semicolon = false;
};

InputHead read_input_head(Interpreter& in)
{
    InputHead head;
    uint8_t c = current_char(in);
    if (c == ';') {
        head.semicolon = true;
        c = next_char(in);
    }
    if (c != '"')
        return head;
    uint16_t p = static_cast<uint16_t>(in.text_pointer + 1);
    head.prompt = p;
    while (in.data.bytes[p] != '"' && in.data.bytes[p] != 0)
        ++p;
    head.prompt_length = static_cast<uint8_t>(std::min(p - head.prompt, 255));
    in.on_constant = false;
    in.text_pointer = in.data.bytes[p] == '"' ? static_cast<uint16_t>(p + 1) : p;
    c = current_char(in);
    if (c == ',')
        head.question_mark = false;
    else if (c != ';')
        raise_error(in, ErrorCode::SyntaxError);
    next_char(in);
    return head;
}

// Show the prompt and read the answer into line_buffer; Ctrl-C is Break.
void ask(Interpreter& in, const InputHead& head, bool question_mark)
{
    for (unsigned i = 0; i < head.prompt_length; ++i)
        output_char(in, in.data.bytes[static_cast<uint16_t>(head.prompt + i)]);
    in.editor.semicolon_input = head.semicolon;
    LineMode mode = question_mark ? LineMode::PromptInput : LineMode::ProgramInput;
    if (read_logical_line(in, mode) == LineRead::CtrlC)
        break_input(in);
}

// INPUT's check pass over the answer in line_buffer: the variable list is read by name
// only (nothing is created or evaluated) and every item is read and dropped again.
// Returns false when the answer does not fit the list. Raises "Syntax error" for a bad
// list. Exit: the text pointer at the end of the statement.
bool answer_fits(Interpreter& in)
{
    // An overflowing number shows "Overflow" and fails the check (the line is asked for
    // again), whether or not an ON ERROR handler is set.
    struct HoldTraps {
        ConsoleNumericReporter& reporter;
        explicit HoldTraps(ConsoleNumericReporter& r) : reporter(r) { reporter.hold_traps = true; }
        ~HoldTraps() { reporter.hold_traps = false; }
    } hold(in.numeric_reporter);
    TextItemSource source{line_buffer_scratch_address, false};
    bool fits = true;
    do {
        ValueType type = read_variable_name(in);
        uint8_t c = current_char(in);
        if (c == '(' || c == '[')
            skip_subscripts(in);
        if (!fits)
            continue;
        if (in.data.bytes[source.position] != ',') {
            fits = false;  // too few items
            continue;
        }
        ItemCheck check = read_item(in, source, type);
        if (type == ValueType::String)
            release_temporary(in, string_in_accumulator(in));
        if (check != ItemCheck::Ok)
            fits = false;
    } while (next_in_list(in));
    return fits && in.data.bytes[skip_blanks(in.data, source.position)] == 0;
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
    while (start < item.length && is_space_or_line_feed(item.bytes[start]))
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

ItemCheck read_item(Interpreter& in, TextItemSource& source, ValueType target)
{
    const DataArea& d = in.data;
    uint16_t p = skip_blanks(d, static_cast<uint16_t>(source.position + 1));
    ItemCheck check = ItemCheck::Ok;
    if (target == ValueType::String)
        read_string_item(in, source, p);
    else
        check = read_numeric_item(in, source, p, target);
    source.position = skip_blanks(d, source.position);
    if (!ends_item(source, d.bytes[source.position]))
        check = ItemCheck::Malformed;
    return check;
}

void break_input(Interpreter& in)
{
    in.slow_flags->clear(SlowFlags::Break);
    in.data.stack_pointer = in.statement_stack_mark;
    in.text_pointer = in.statement_start;
    in.on_constant = false;
    end_file_statement(in);
    stop_execution(in, StopKind::Break);
}

void restore_data(Interpreter& in)
{
    in.data_position = static_cast<uint16_t>(in.data.program_text_start - 1);
}

void stmt_read(Interpreter& in)
{
    do {
        VariableRef target = find_variable(in, VariableMode::Ordinary);
        if (in.data.bytes[in.data_position] != ',')
            in.data_position = find_next_data(in, in.data_position);
        TextItemSource source{in.data_position, true};
        // An overflowing number has shown "Overflow" once and reads as the largest value;
        // only a malformed item stops READ, reported in the line of its DATA statement.
        if (read_item(in, source, target.type) == ItemCheck::Malformed) {
            in.current_line_number = in.data_line_number;
            raise_error(in, ErrorCode::SyntaxError);
        }
        assign_to_variable(in, target);
        in.data_position = source.position;
    } while (next_in_list(in));
}

void stmt_restore(Interpreter& in)
{
    if (is_end_of_statement(current_char(in))) {
        restore_data(in);
        return;
    }
    LineNumberArgument n = parse_line_number(in);
    if (n.is_pointer)
        n.value = in.data.word(static_cast<uint16_t>(n.value + 3));
    else if (n.value == 0 && !n.stopped_early && in.last_scan_position == in.text_pointer)
        raise_error(in, ErrorCode::SyntaxError);  // no line number where one belongs
    require_end_of_statement(in);
    LineSearch line = find_line(in, n.value);
    if (!line.found)
        raise_error(in, ErrorCode::UndefinedLineNumber);
    in.data_position = static_cast<uint16_t>(line.position - 1);
}

void stmt_input(Interpreter& in)
{
    if (current_char(in) == '#') {
        input_from_channel(in);
        return;
    }
    InputHead head = read_input_head(in);
    uint16_t list = in.text_pointer;
    for (;;) {
        ask(in, head, head.question_mark);
        in.data.bytes[line_buffer_scratch_address] = ',';
        in.on_constant = false;
        in.text_pointer = list;
        if (answer_fits(in))
            break;
        output_text(in, "?Redo from start");
        output_new_line(in);
    }
    in.on_constant = false;
    in.text_pointer = list;
    TextItemSource source{line_buffer_scratch_address, false};
    do {
        VariableRef target = find_variable(in, VariableMode::Ordinary);
        read_item(in, source, target.type);
        assign_to_variable(in, target);
    } while (next_in_list(in));
    end_file_statement(in);
}

void stmt_line(Interpreter& in)
{
    if (current_char(in) != Token::Input) {
        stmt_line_graphics(in);
        return;
    }
    next_char(in);
    stmt_line_input(in);
}

void stmt_line_input(Interpreter& in)
{
    if (current_char(in) == '#') {
        line_input_from_channel(in);
        return;
    }
    InputHead head = read_input_head(in);
    VariableRef target = find_variable(in, VariableMode::Ordinary);
    if (target.type != ValueType::String)
        raise_error(in, ErrorCode::TypeMismatch);
    require_end_of_statement(in);
    ask(in, head, false);
    const uint8_t* line = &in.data.bytes[line_buffer_address];
    size_t length = 0;
    while (length < 255 && line[length] != 0)
        ++length;
    push_string(in, static_cast<uint8_t>(length), line_buffer_address);
    assign_to_variable(in, target);
    end_file_statement(in);
}

} // namespace dravelin
