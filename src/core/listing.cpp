#include "core/listing.h"

#include "core/errors.h"
#include "core/program_store.h"
#include "core/scanner.h"
#include "core/statement_loop.h"
#include "core/tokens.h"
#include "io/channels.h"
#include "numeric/number_text.h"

#include <array>

namespace dravelin {
namespace {

// What the last rendered item was, which decides whether a blank must separate the next
// one from it.
enum class Spacing : uint8_t {
    None,      // the start, a blank or punctuation
    NameLike,  // a letter, digit or point of a name, or a number
    Keyword,
};

constexpr bool is_name_char(uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '.';
}

// The characters of one listed line as they are rendered into line_buffer.
class LineWriter {
public:
    explicit LineWriter(DataArea& d) : d_(d) {}

    int length() const { return length_; }
    bool full() const { return length_ >= max_listed_chars; }

    void put(uint8_t c)
    {
        if (!full())
            d_.bytes[static_cast<uint16_t>(line_buffer_address + length_++)] = c;
    }
    void put(std::string_view text)
    {
        for (char c : text)
            put(static_cast<uint8_t>(c));
    }
    bool ends_with(std::string_view text) const
    {
        if (static_cast<size_t>(length_) < text.size())
            return false;
        uint16_t at = static_cast<uint16_t>(line_buffer_address + length_ - text.size());
        for (size_t i = 0; i < text.size(); ++i)
            if (d_.bytes[static_cast<uint16_t>(at + i)] != static_cast<uint8_t>(text[i]))
                return false;
        return true;
    }
    void drop(int n) { length_ = n > length_ ? 0 : length_ - n; }
    void finish() { d_.bytes[static_cast<uint16_t>(line_buffer_address + length_)] = 0; }

private:
    DataArea& d_;
    int length_ = 0;
};

// Decimal digits of an unsigned 16-bit value.
void put_unsigned(LineWriter& out, uint16_t value)
{
    char digits[6];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value = static_cast<uint16_t>(value / 10);
    } while (value != 0);
    while (n > 0)
        out.put(static_cast<uint8_t>(digits[--n]));
}

// A free-format number without the blank that stands for its sign, and with `!` or `#`
// when the digits alone would read back as another type: a single needs `!` unless it
// shows a point or an exponent; a double needs `#` unless it shows an exponent.
void put_floating(LineWriter& out, const NumericState& value)
{
    NumberText text = number_to_text(value);
    std::string_view digits = text.view();
    if (!digits.empty() && digits.front() == ' ')
        digits.remove_prefix(1);
    out.put(digits);
    bool single = value.value_type == ValueType::Single;
    std::string_view shows_type = single ? ".DE" : "DE";
    if (digits.find_first_of(shows_type) == std::string_view::npos)
        out.put(single ? '!' : '#');
}

// The embedded constant at `p`, in the form that tokenizes back to the same constant.
void put_constant(LineWriter& out, const DataArea& d, uint16_t p)
{
    uint8_t code = d.bytes[p];
    uint16_t word = d.word(static_cast<uint16_t>(p + 1));
    switch (code) {
    case ConstantCode::Octal:
        out.put("&O");
        out.put(octal_text(word).view());
        return;
    case ConstantCode::Hex:
        out.put("&H");
        out.put(hex_text(word).view());
        return;
    case ConstantCode::LinePointer:
        // The pointer addresses the 0 before the target line; its number is 3 bytes on.
        put_unsigned(out, d.word(static_cast<uint16_t>(word + 3)));
        return;
    case ConstantCode::LineNumber: put_unsigned(out, word); return;
    case ConstantCode::Byte: put_unsigned(out, d.bytes[static_cast<uint16_t>(p + 1)]); return;
    case ConstantCode::Integer: {
        int16_t v = static_cast<int16_t>(word);
        if (v < 0)
            out.put('-');
        put_unsigned(out, static_cast<uint16_t>(v < 0 ? -static_cast<int32_t>(v) : v));
        return;
    }
    case ConstantCode::Single: {
        NumericState value;
        std::array<uint8_t, 4> bytes;
        for (size_t i = 0; i < 4; ++i)
            bytes[i] = d.bytes[static_cast<uint16_t>(p + 1 + i)];
        load_single(value, single_from_bytes(bytes));
        put_floating(out, value);
        return;
    }
    case ConstantCode::Double: {
        NumericState value;
        std::array<uint8_t, 8> bytes;
        for (size_t i = 0; i < 8; ++i)
            bytes[i] = d.bytes[static_cast<uint16_t>(p + 1 + i)];
        load_double(value, double_from_bytes(bytes));
        put_floating(out, value);
        return;
    }
    default:
        if (code >= ConstantCode::SmallZero && code <= ConstantCode::SmallTen)
            put_unsigned(out, static_cast<uint16_t>(code - ConstantCode::SmallZero));
        // The two codes reserved for the scanner are never stored; damaged text that holds
        // one shows nothing for it.
        return;
    }
}

// The keyword of the token at `p` (one byte, or a prefix and a second byte) and how many
// bytes it occupies. A code without a keyword gives an empty name.
struct TokenName {
    std::string_view name;
    int length = 1;
};

TokenName token_name(const DataArea& d, uint16_t p)
{
    uint8_t first = d.bytes[p];
    if (first < extended_function_prefix)
        return {keyword_name(first), 1};
    uint8_t second = d.bytes[static_cast<uint16_t>(p + 1)];
    if (second == 0)
        return {{}, 1};  // damaged text: the terminator is not stepped over
    return {keyword_name(first, second), 2};
}

} // namespace

DetokenizedLine detokenize_line(Interpreter& in, uint16_t text, uint16_t cursor_target)
{
    DataArea& d = in.data;
    LineWriter out(d);
    DetokenizedLine result;
    bool in_quotes = false;
    bool in_data = false;
    bool in_remark = false;
    Spacing spacing = Spacing::None;

    // A character of the text as it stands, with its effect on the modes and the spacing.
    auto put_char = [&](uint8_t b) {
        if (b == '"')
            in_quotes = !in_quotes;
        else if (b == ':' && !in_quotes)
            in_data = false;
        if (is_name_char(b)) {
            if (spacing == Spacing::Keyword)
                out.put(' ');
            spacing = Spacing::NameLike;
        } else {
            spacing = Spacing::None;
        }
        out.put(b);
    };

    uint16_t p = text;
    while (!out.full() && p != 0xFFFF) {
        if (p == cursor_target && cursor_target != 0)
            result.cursor_position = out.length();
        uint8_t b = d.bytes[p];
        if (b == 0)
            break;
        bool literal = in_quotes || in_data || in_remark;

        if (b < 0x80 && (literal || !is_constant_code(b))) {
            // Inside a string literal, DATA or a remark even the bytes that would start a
            // constant are characters as typed.
            put_char(b);
            ++p;
            continue;
        }
        if (literal) {
            // The stored form of an apostrophe remark is :REM followed by the apostrophe
            // token; it lists as the apostrophe alone.
            if (in_remark && !in_quotes && b == Token::Apostrophe && out.ends_with(":REM")) {
                out.drop(4);
                out.put('\'');
                spacing = Spacing::None;
            } else {
                put_char(b);
            }
            ++p;
            continue;
        }
        if (is_constant_code(b)) {
            if (spacing == Spacing::Keyword)
                out.put(' ');
            spacing = Spacing::NameLike;
            int length = constant_length(b);
            if (p > 0xFFFF - length)
                break;
            put_constant(out, d, p);
            p = static_cast<uint16_t>(p + length);
            continue;
        }

        TokenName token = token_name(d, p);
        p = static_cast<uint16_t>(p + token.length);
        if (b == Token::Data)
            in_data = true;
        else if (b == Token::Rem)
            in_remark = true;
        else if (b == Token::Else && out.ends_with(":"))
            out.drop(1);  // ELSE is stored after a colon that was never typed
        else if (b == Token::While && d.bytes[p] == Token::Plus)
            ++p;  // and WHILE before a + that was never typed

        if (token.name.empty()) {
            // A code without a keyword (damaged or foreign text) shows as the byte itself.
            put_char(b);
            continue;
        }
        bool is_operator = token.length == 1 && b >= Token::Greater && token.name.size() == 1;
        if (is_operator || b == Token::Apostrophe) {
            out.put(token.name);
            spacing = Spacing::None;
            continue;
        }
        if (spacing != Spacing::None)
            out.put(' ');
        out.put(token.name);
        if (token.length == 1 && (b == Token::Fn || b == Token::Usr))
            spacing = Spacing::None;  // FNA and USR0 stay joined
        else
            spacing = token.name.back() == '(' ? Spacing::None : Spacing::Keyword;
    }
    out.finish();
    result.length = out.length();
    return result;
}

namespace {

// The screen editor's erase from the cursor to the end of the logical line (editing code
// 255, 5), sent around each listed line on the console so that a longer line shown on the
// same rows before leaves nothing behind. A console that writes a plain output stream has
// no rows to erase.
void erase_rest_of_logical_line(Interpreter&)
{
}

void put_listed(Interpreter& in, ListingDestination destination, uint8_t c)
{
    if (destination == ListingDestination::Printer)
        send_to_printer(in, c);
    else
        output_char(in, c);
}

void put_listed_number(Interpreter& in, ListingDestination destination, uint16_t value)
{
    char digits[6];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value = static_cast<uint16_t>(value / 10);
    } while (value != 0);
    while (n > 0)
        put_listed(in, destination, static_cast<uint8_t>(digits[--n]));
}

// LIST and LLIST after their keyword.
[[noreturn]] void list_range(Interpreter& in, ListingDestination destination)
{
    LineRange range = parse_line_range(in);
    if (current_char(in) == ',') {
        // LIST range, "file" needs the file channels; LLIST takes no file.
        raise_error(in, ErrorCode::SyntaxError);
    }
    const DataArea& d = in.data;
    uint16_t p = range.first_position;
    for (;;) {
        uint16_t link = d.word(p);
        if (link == 0 || link <= p)
            break;
        uint16_t number = d.word(static_cast<uint16_t>(p + 2));
        if (number > range.last)
            break;
        if (*in.interrupt_flag)
            poll_between_statements(in);
        // Errors while listing are reported as errors of a direct statement.
        in.current_line_number = direct_mode_line;
        in.dot_line_number = number;
        put_listed_number(in, destination, number);
        uint16_t text = static_cast<uint16_t>(p + 4);
        if (number != 0 && d.bytes[text] != '\t')
            put_listed(in, destination, ' ');
        detokenize_line(in, text);
        print_listed_line(in, destination);
        p = link;
    }
    print_ok(in);
    throw ReturnToDirectMode{};
}

} // namespace

void print_listed_line(Interpreter& in, ListingDestination destination)
{
    bool console = destination == ListingDestination::Console;
    for (uint16_t p = line_buffer_address; in.data.bytes[p] != 0; ++p) {
        uint8_t c = in.data.bytes[p];
        if (c == '\n' && console)
            erase_rest_of_logical_line(in);
        put_listed(in, destination, c);
        if (c == '\n' && !console)
            put_listed(in, destination, '\r');
    }
    if (console) {
        erase_rest_of_logical_line(in);
        output_new_line(in);
    } else {
        put_listed(in, destination, '\r');
    }
}

// No printer is attached to the host yet: the LPRINT stream cannot open printer 1, which
// the printer layer reports as "Device Unavailable" on the first character sent.
void send_to_printer(Interpreter& in, uint8_t)
{
    raise_error(in, ErrorCode::DeviceUnavailable);
}

void present_line_for_editing(Interpreter& in, std::string_view line, int)
{
    for (char c : line)
        output_char(in, static_cast<uint8_t>(c));
    output_new_line(in);
}

void show_line_for_editing(Interpreter& in, uint16_t position, uint16_t cursor_target)
{
    line_pointers_to_numbers(in);
    const DataArea& d = in.data;
    uint16_t number = d.word(static_cast<uint16_t>(position + 2));
    uint16_t text = static_cast<uint16_t>(position + 4);

    // The number and the separating blank, as LIST prints them: line 0 keeps its blank in
    // its text, so adding one here would make the line grow by a blank at every edit.
    std::array<char, 8 + max_listed_chars> shown{};
    size_t n = 0;
    char digits[6];
    int count = 0;
    uint16_t v = number;
    do {
        digits[count++] = static_cast<char>('0' + v % 10);
        v = static_cast<uint16_t>(v / 10);
    } while (v != 0);
    while (count > 0)
        shown[n++] = digits[--count];
    if (number != 0 && d.bytes[text] != '\t')
        shown[n++] = ' ';

    DetokenizedLine line = detokenize_line(in, text, cursor_target);
    int cursor = line.cursor_position < 0 ? -1 : static_cast<int>(n) + line.cursor_position;
    for (int i = 0; i < line.length; ++i)
        shown[n++] = static_cast<char>(d.bytes[static_cast<uint16_t>(line_buffer_address + i)]);
    in.error_scan_position = 0;
    present_line_for_editing(in, std::string_view(shown.data(), n), cursor);
}

void stmt_list(Interpreter& in)
{
    list_range(in, ListingDestination::Console);
}

void stmt_llist(Interpreter& in)
{
    list_range(in, ListingDestination::Printer);
}

void stmt_edit(Interpreter& in)
{
    uint16_t n = parse_line_number_or_dot(in);
    if (!is_end_of_statement(current_char(in)))
        raise_error(in, ErrorCode::IllegalFunctionCall);
    in.dot_line_number = n;
    LineSearch line = find_line(in, n);
    if (!line.found)
        raise_error(in, ErrorCode::UndefinedLineNumber);
    show_line_for_editing(in, line.position, in.error_scan_position);
    throw ReturnToDirectMode{};
}

void edit_line_after_syntax_error(Interpreter& in)
{
    if (in.error_code != static_cast<uint8_t>(ErrorCode::SyntaxError) ||
        in.error_line == direct_mode_line)
        return;
    in.error_code = 0;
    LineSearch line = find_line(in, in.error_line);
    if (!line.found)
        return;
    in.dot_line_number = in.error_line;
    show_line_for_editing(in, line.position, in.error_scan_position);
}

} // namespace dravelin
