#include "core/listing.h"

#include "console/console_devices.h"
#include "console/screen_editor.h"
#include "core/char_classes.h"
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

// The characters of one listed line as they are rendered into line_buffer.
class LineWriter {
public:
    explicit LineWriter(DataArea& d) : d_(d) {}

    int length() const { return length_; }
    bool full() const { return length_ >= max_listed_chars; }

    void put(uint8_t c)
    {
        if (full())
            return;
        if (mark_pending_) {
            marked_ = length_;
            mark_pending_ = false;
        }
        d_.bytes[static_cast<uint16_t>(line_buffer_address + length_++)] = c;
    }
    // A blank that only separates two items: the cursor mark goes to the item after it.
    void put_separator()
    {
        if (!full())
            d_.bytes[static_cast<uint16_t>(line_buffer_address + length_++)] = ' ';
    }
    // Record the position of the next character rendered (the start of the next item).
    void mark_next() { mark_pending_ = true; }
    int marked() const { return marked_; }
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
    // Take back the last n characters (stored bytes that are never typed); a mark among
    // them moves to the character that replaces them.
    void drop(int n)
    {
        length_ = n > length_ ? 0 : length_ - n;
        if (marked_ > length_) {
            marked_ = -1;
            mark_pending_ = true;
        }
    }
    void finish()
    {
        if (mark_pending_ && !full())
            marked_ = length_;
        mark_pending_ = false;
        d_.bytes[static_cast<uint16_t>(line_buffer_address + length_)] = 0;
    }

private:
    DataArea& d_;
    int length_ = 0;
    int marked_ = -1;
    bool mark_pending_ = false;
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

// Text for a single or double constant: `digits` and, when the digits alone would read
// back as another type, `!` or `#`: a single needs `!` unless it shows a point or an
// exponent, a double needs `#` unless it shows an exponent.
struct ConstantText {
    std::array<char, NumberText::capacity + 2> chars{};
    size_t length = 0;

    std::string_view view() const { return {chars.data(), length}; }
};

ConstantText with_type_suffix(std::string_view digits, ValueType type)
{
    ConstantText text;
    if (!digits.empty() && digits.front() == ' ')
        digits.remove_prefix(1);  // the blank that stands for a positive sign
    for (char c : digits)
        text.chars[text.length++] = c;
    bool single = type == ValueType::Single;
    if (digits.find_first_of(single ? ".DE" : "DE") == std::string_view::npos)
        text.chars[text.length++] = single ? '!' : '#';
    return text;
}

uint64_t value_bits(const NumericState& value)
{
    return value.value_type == ValueType::Single ? single_in_accumulator(value).bits
                                                 : double_in_accumulator(value).bits;
}

// The number reader turns `text` into exactly `value`: same type, same bits.
bool reads_back(std::string_view text, const NumericState& value)
{
    NumericState again;  // no reporter: an overflow while reading shows no message
    auto bytes = reinterpret_cast<const uint8_t*>(text.data());
    ReadResult read = read_number(again, {bytes, text.size()}, ReadMode::Typed);
    return read.consumed == text.size() && again.value_type == value.value_type &&
           value_bits(again) == value_bits(value);
}

// Change the last digit of the mantissa of `text` by `step` (-2..2), when that needs no
// carry into the digit before it.
bool nudge_last_digit(ConstantText& text, int step)
{
    size_t end = text.view().find_first_of("DE!#");
    if (end == std::string_view::npos)
        end = text.length;
    size_t i = end;
    while (i > 0 && (text.chars[i - 1] < '0' || text.chars[i - 1] > '9'))
        --i;
    if (i == 0)
        return false;
    int d = text.chars[i - 1] - '0' + step;
    if (d < 0 || d > 9)
        return false;
    text.chars[i - 1] = static_cast<char>('0' + d);
    return true;
}

// A single or double constant as it lists: the free format of PRINT with its type suffix.
// The free format keeps 7 (single) or 16 (double) significant digits, and for some values
// those digits read back as a neighbouring value, so that the line would change when it
// is typed again. For those the lister looks for a text that reads back exactly: a single
// shown with the 16 digits of its double value, or a last digit moved by one or two.
// `keep_type`: the suffix is written even where the digits show the type.
void put_floating(LineWriter& out, const NumericState& value, bool keep_type)
{
    ConstantText text = with_type_suffix(number_to_text(value).view(), value.value_type);
    if (!reads_back(text.view(), value)) {
        ConstantText best = text;
        if (value.value_type == ValueType::Single) {
            NumericState wide;
            load_double(wide, double_from_single(single_in_accumulator(value)));
            // `!` makes any digits a single, an exponent written with D included.
            NumberText wide_text = number_to_text(wide);
            std::string_view digits = wide_text.view();
            if (!digits.empty() && digits.front() == ' ')
                digits.remove_prefix(1);
            best = ConstantText{};
            for (char c : digits)
                best.chars[best.length++] = c;
            best.chars[best.length++] = '!';
        }
        bool found = reads_back(best.view(), value);
        for (int step : {1, -1, 2, -2}) {
            if (found)
                break;
            ConstantText nudged = best;
            if (nudge_last_digit(nudged, step) && reads_back(nudged.view(), value)) {
                best = nudged;
                found = true;
            }
        }
        if (found)
            text = best;
    }
    out.put(text.view());
    char last = text.length == 0 ? 0 : text.chars[text.length - 1];
    if (keep_type && last != '!' && last != '#')
        out.put(value.value_type == ValueType::Single ? '!' : '#');
}

// The embedded constant at `p`, in the form that tokenizes back to the same constant.
// `keep_type`: a decimal constant follows, with at most blanks between, so this one must
// end with its type suffix (`%`, `!` or `#`), or its digits would run into the next one's
// (`12%5` is 12 and 5, `125` is one number, and so is `12 5`).
void put_constant(LineWriter& out, const DataArea& d, uint16_t p, bool keep_type)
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
    case ConstantCode::Byte:
        put_unsigned(out, d.bytes[static_cast<uint16_t>(p + 1)]);
        break;
    case ConstantCode::Integer: {
        int16_t v = static_cast<int16_t>(word);
        if (v < 0)
            out.put('-');
        put_unsigned(out, static_cast<uint16_t>(v < 0 ? -static_cast<int32_t>(v) : v));
        break;
    }
    case ConstantCode::Single: {
        NumericState value;
        std::array<uint8_t, 4> bytes;
        for (size_t i = 0; i < 4; ++i)
            bytes[i] = d.bytes[static_cast<uint16_t>(p + 1 + i)];
        load_single(value, single_from_bytes(bytes));
        put_floating(out, value, keep_type);
        return;
    }
    case ConstantCode::Double: {
        NumericState value;
        std::array<uint8_t, 8> bytes;
        for (size_t i = 0; i < 8; ++i)
            bytes[i] = d.bytes[static_cast<uint16_t>(p + 1 + i)];
        load_double(value, double_from_bytes(bytes));
        put_floating(out, value, keep_type);
        return;
    }
    default:
        // The two codes reserved for the scanner are never stored; damaged text that holds
        // one shows nothing for it.
        if (code < ConstantCode::SmallZero || code > ConstantCode::SmallTen)
            return;
        put_unsigned(out, static_cast<uint16_t>(code - ConstantCode::SmallZero));
        break;
    }
    if (keep_type)
        out.put('%');  // an integer constant
}

// The keyword of the token at `p` (one byte, or a prefix and a second byte) and how many
// bytes it occupies. A code without a keyword gives an empty name.
struct TokenName {
    std::string_view name;
    int length = 1;
};

// Line numbers are read digit by digit and never take a suffix (a number split at the
// limit of 65529, 65530 stored as 6553 and 0, lists as the digits typed); octal and
// hexadecimal constants have no suffix either.
constexpr bool takes_no_suffix(uint8_t code)
{
    return code == ConstantCode::LineNumber || code == ConstantCode::LinePointer ||
           code == ConstantCode::Octal || code == ConstantCode::Hex;
}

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
    Spacing spacing_before_colon = Spacing::None;  // for the colon that ELSE takes back

    // A character of the text as it stands, with its effect on the modes and the spacing.
    auto put_char = [&](uint8_t b) {
        if (b == ':')
            spacing_before_colon = spacing;
        if (b == '"')
            in_quotes = !in_quotes;
        else if (b == ':' && !in_quotes)
            in_data = false;
        if (is_typed_name_char(b)) {
            if (spacing == Spacing::Keyword)
                out.put_separator();
            spacing = Spacing::NameLike;
        } else {
            spacing = Spacing::None;
        }
        out.put(b);
    };

    uint16_t p = text;
    while (!out.full() && p != 0xFFFF) {
        if (p == cursor_target && cursor_target != 0)
            out.mark_next();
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
                out.put_separator();
            spacing = Spacing::NameLike;
            int length = constant_length(b);
            if (p > 0xFFFF - length)
                break;
            // The number readers skip blanks between digits, so blanks do not separate
            // two numbers.
            uint16_t after = static_cast<uint16_t>(p + length);
            while (is_text_blank(d.bytes[after]))
                after = static_cast<uint16_t>(after + 1);
            uint8_t next = d.bytes[after];
            bool decimal_follows = is_constant_code(next) && next != ConstantCode::Octal &&
                                   next != ConstantCode::Hex;
            put_constant(out, d, p, decimal_follows && !takes_no_suffix(b));
            p = static_cast<uint16_t>(p + length);
            continue;
        }

        TokenName token = token_name(d, p);
        p = static_cast<uint16_t>(p + token.length);
        if (b == Token::Data)
            in_data = true;
        else if (b == Token::Rem)
            in_remark = true;
        else if (b == Token::Else && out.ends_with(":")) {
            // ELSE is stored after a colon that was never typed. Without it ELSE follows
            // the item before the colon, and is spaced from that item (`?ELSE` lists as
            // `PRINT ELSE`, not as the name PRINTELSE).
            out.drop(1);
            spacing = spacing_before_colon;
        }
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
            out.put_separator();
        out.put(token.name);
        if (token.length == 1 && (b == Token::Fn || b == Token::Usr))
            spacing = Spacing::None;  // FNA and USR0 stay joined
        else
            spacing = token.name.back() == '(' ? Spacing::None : Spacing::Keyword;
    }
    out.finish();
    result.length = out.length();
    result.cursor_position = out.marked();
    return result;
}

namespace {

// The screen editor's erase from the cursor to the end of the logical line (editing code
// 5), sent around each listed line on the console so that a longer line shown on the same
// rows before leaves nothing behind. Without a screen (no front end) there is nothing to
// erase.
void erase_rest_of_logical_line(Interpreter& in)
{
    if (in.host.front_end() != nullptr)
        editor_control(in, 5);
}

// LIST and LLIST after their keyword, with the current channel chosen.
[[noreturn]] void list_range(Interpreter& in)
{
    LineRange range = parse_line_range(in);
    bool to_file = false;
    if (current_char(in) == ',') {
        // LIST range, "file": the listing goes to the file on channel 0 (".BAS" added to a
        // name without an extension); LLIST takes no file.
        if (in.channels.current == OutputChannel::Printer)
            raise_error(in, ErrorCode::SyntaxError);
        next_char(in);
        std::string spec = parse_file_spec(in);
        require_end_of_statement(in);
        open_channel(in, 0, spec, FileMode::Output, 0);
        select_output_file(in, 0);
        to_file = true;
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
        if (in.slow_flags->any(SlowFlags::Break))
            poll_between_statements(in);
        // Errors while listing are reported as errors of a direct statement.
        in.current_line_number = direct_mode_line;
        in.dot_line_number = number;
        output_unsigned(in, number);
        uint16_t text = static_cast<uint16_t>(p + 4);
        if (number != 0 && d.bytes[text] != '\t')
            output_char(in, ' ');
        detokenize_line(in, text);
        print_listed_line(in);
        p = link;
    }
    if (to_file)
        close_channel(in, 0);  // here, so that a failure to write the end is reported
    print_ok(in);
    throw ReturnToDirectMode{};
}

// Marks the screen editor as printing a listed line for as long as it lives.
class ListingFlag {
public:
    ListingFlag(ScreenEditor& editor, bool on) : editor_(editor), saved_(editor.listing)
    {
        editor_.listing = saved_ || on;
    }
    ~ListingFlag() { editor_.listing = saved_; }
    ListingFlag(const ListingFlag&) = delete;
    ListingFlag& operator=(const ListingFlag&) = delete;

private:
    ScreenEditor& editor_;
    bool saved_;
};

} // namespace

void print_listed_line(Interpreter& in)
{
    bool console = in.channels.current == OutputChannel::Console;
    // On the screen a line feed inside a listed line continues the same logical line.
    ListingFlag listing(in.editor, console);
    for (uint16_t p = line_buffer_address; in.data.bytes[p] != 0; ++p) {
        uint8_t c = in.data.bytes[p];
        if (c == '\n' && console)
            erase_rest_of_logical_line(in);
        output_char(in, c);
        if (c == '\n' && !console)
            output_char(in, '\r');
    }
    if (console)
        erase_rest_of_logical_line(in);
    output_new_line(in);
}

void present_line_for_editing(Interpreter& in, std::string_view line, int cursor_offset)
{
    if (in.host.front_end() != nullptr) {
        editor_show_line_for_edit(in, reinterpret_cast<const uint8_t*>(line.data()),
                                  static_cast<int>(line.size()), cursor_offset);
        return;
    }
    console_start_new_line(in);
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
    list_range(in);
}

void stmt_llist(Interpreter& in)
{
    select_printer(in);
    list_range(in);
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
