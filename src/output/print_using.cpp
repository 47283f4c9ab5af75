/*
 * Prints a list of values through a picture string that mixes literal text with fields. The
 * picture is evaluated first, then a loop alternates two steps: scan the picture up to its next
 * field, sending the literal text on the way, and evaluate one expression from the statement and
 * lay it out in that field. The position in the picture and the statement's text pointer advance
 * separately, so the picture starts over when items outlast it. The picture's descriptor must stay
 * live through the whole loop, and is released only afterwards.
 */
#include "output/print_using.h"

#include "core/errors.h"
#include "core/scanner.h"
#include "core/tokens.h"
#include "io/channels.h"
#include "numeric/number_text.h"
#include "values/expression.h"
#include "values/string_space.h"

#include <algorithm>

namespace dravelin {
namespace {

// Used both to recognize $$ and **$ in a picture and as the character handed to the number
// formatter, so the two stay in step.
constexpr uint8_t currency_symbol = '$';
// Upper limit for before + after of one field; 24 is accepted, 25 raises an error. The ^^^^ and a
// trailing sign are not counted.
constexpr int max_field_positions = 24;

// The picture is a string value whose descriptor stays live (a temporary at the bottom of
// the temporaries, or a variable's) while the items are evaluated. Items may allocate and
// so move strings: the characters are read through the descriptor at every access.
class Picture {
public:
    Picture(Interpreter& in, uint16_t descriptor) : in_(in), descriptor_(descriptor) {}

    int length() const { return descriptor_length(in_, descriptor_); }
    // The character at `i`, or 0 past the end.
    uint8_t at(int i) const
    {
        // The 0 past the end matches no picture character, so the scanner can look ahead and run
        // its digit loops without testing the length itself.
        if (i < 0 || i >= length())
            return 0;
        // The cast keeps the sum within 16 bits, so it wraps as an address does.
        return in_.data.bytes[static_cast<uint16_t>(descriptor_address(in_, descriptor_) + i)];
    }

private:
    Interpreter& in_;
    uint16_t descriptor_;
};

// Example: ###.## gives before 3 and after 3 (the point and two digits), .## gives 0 and 3, and
// "#." gives 1 and 1.
struct NumericField {
    uint8_t flags = field_present;
    int before = 0;  // B: positions before the point
    int after = 0;   // A: 0 without a point, else 1 + digits after it
};

enum class FieldKind : uint8_t { None, Numeric, String };

// `kind` decides which other member counts: `number` for Numeric, `width` for String, neither for
// None.
struct Field {
    FieldKind kind = FieldKind::None;
    NumericField number;
    int width = 0;   // a string field: its width, or 0 for & (the whole string)
};

class UsingPrinter {
public:
    UsingPrinter(Interpreter& in, uint16_t descriptor) : in_(in), picture_(in, descriptor) {}

    // Returns true when the statement ended with "," or ";" (no line end then).
    bool run();

private:
    bool items_remain() { return !is_end_of_statement(current_char(in_)); }
    void literal(uint8_t c)
    {
        flush_plus();
        output_char(in_, c);
    }
    void flush_plus()
    {
        if (pending_plus_) {
            pending_plus_ = false;
            output_char(in_, '+');
        }
    }
    // The next field from pos_, printing the literal text before it; kind None at the end.
    Field scan_to_field();
    void scan_numeric(Field& f);
    void print_item(const Field& f);

    Interpreter& in_;
    Picture picture_;
    // The next picture character to read; after a field is returned it stands just past that
    // field.
    int pos_ = 0;
    // A + has been read but not yet sent: it becomes the sign position of a numeric field that
    // follows at once, and is literal text before anything else.
    bool pending_plus_ = false;
    bool ended_with_separator_ = false;
};

Field UsingPrinter::scan_to_field()
{
    Field f;
    // The length can be taken once, since no expression is evaluated during a scan.
    int n = picture_.length();
    while (pos_ < n) {
        uint8_t c = picture_.at(pos_);
        uint8_t next = picture_.at(pos_ + 1);
        switch (c) {
        case '!':
            flush_plus();
            ++pos_;
            f.kind = FieldKind::String;
            f.width = 1;
            return f;
        case '&':
            flush_plus();
            ++pos_;
            f.kind = FieldKind::String;
            f.width = 0;
            return f;
        case '\\': {
            // Only blanks may stand between the two backslashes. With two blanks between them the
            // width is 2 + 2 = 4; with none it is 2. Without a closing backslash the first one is
            // literal, and the scan resumes at the character after it.
            int p = pos_ + 1;
            while (p < n && picture_.at(p) == ' ')
                ++p;
            if (p < n && picture_.at(p) == '\\') {
                flush_plus();
                f.kind = FieldKind::String;
                f.width = 2 + (p - pos_ - 1);
                pos_ = p + 1;
                return f;
            }
            literal(c);
            ++pos_;
            continue;
        }
        case '+':
            // An earlier + still waiting is printed now, so in ++# the first is text and the
            // second belongs to the field.
            flush_plus();
            pending_plus_ = true;
            ++pos_;
            continue;
        case '_':
            // The next character is literal; a final _ is itself printed.
            if (pos_ + 1 < n) {
                literal(next);
                pos_ += 2;
            } else {
                literal(c);
                ++pos_;
            }
            continue;
        case '#':
            scan_numeric(f);
            return f;
        case '.':
            if (next == '#') {
                scan_numeric(f);
                return f;
            }
            break;
        case '*':
            if (next == '*') {
                scan_numeric(f);
                return f;
            }
            break;
        case currency_symbol:
            if (next == currency_symbol) {
                scan_numeric(f);
                return f;
            }
            break;
        default: break;
        }
        // A lone point, asterisk or currency symbol also arrives here and is printed as text.
        literal(c);
        ++pos_;
    }
    flush_plus();
    return f;
}

// Entry: pos_ on the first character of a numeric field (#, .#, **, **$ or $$).
void UsingPrinter::scan_numeric(Field& f)
{
    f.kind = FieldKind::Numeric;
    NumericField& field = f.number;
    bool leading_plus = pending_plus_;
    pending_plus_ = false;
    if (leading_plus) {
        field.flags |= field_plus;
        // The sign takes a position of its own: +$$#,###.## counts 1 + 2 + 5 = 8 before the point
        // and 3 after, 11 in all.
        field.before = 1;
    }
    uint8_t c = picture_.at(pos_);
    if (c == '*') {
        field.flags |= field_asterisk;
        field.before += 2;
        pos_ += 2;
        if (picture_.at(pos_) == currency_symbol) {
            field.flags |= field_currency;
            ++field.before;
            ++pos_;
        }
    } else if (c == currency_symbol) {
        field.flags |= field_currency;
        field.before += 2;
        pos_ += 2;
    }
    for (;;) {
        c = picture_.at(pos_);
        if (c == '#') {
            ++field.before;
        } else if (c == ',') {
            // A comma counts as a position wherever it stands before the point, and one is enough
            // to set the flag.
            ++field.before;
            field.flags |= field_comma;
        } else {
            break;
        }
        ++pos_;
    }
    if (picture_.at(pos_) == '.') {
        field.after = 1;
        ++pos_;
        while (picture_.at(pos_) == '#') {
            ++field.after;
            ++pos_;
        }
    }
    // All four carets are needed; fewer are left in the picture as literal text.
    if (picture_.at(pos_) == '^' && picture_.at(pos_ + 1) == '^' && picture_.at(pos_ + 2) == '^' &&
        picture_.at(pos_ + 3) == '^') {
        field.flags |= field_exponential;
        pos_ += 4;
    }
    // After a leading plus, a following - or + is not part of the field and is scanned as ordinary
    // picture text.
    if (!leading_plus) {
        c = picture_.at(pos_);
        if (c == '-') {
            field.flags |= field_trailing_sign;
            ++pos_;
        } else if (c == '+') {
            field.flags |= field_trailing_sign | field_plus;
            ++pos_;
        }
    }
    if (field.before + field.after > max_field_positions)
        raise_error(in_, ErrorCode::IllegalFunctionCall);
}

void UsingPrinter::print_item(const Field& f)
{
    eval_expression(in_);
    NumericState& s = in_.numeric;
    if (f.kind == FieldKind::Numeric) {
        if (s.value_type == ValueType::String)
            raise_error(in_, ErrorCode::TypeMismatch);
        NumberText text = format_number_field(s, f.number.flags, f.number.before,
                                              f.number.after, static_cast<char>(currency_symbol));
        output_text(in_, text.view());
        return;
    }
    require_string(in_);
    // The item's temporary is released first; its characters stay readable until the next
    // allocation, and output allocates none.
    uint16_t d = release_temporary(in_, string_in_accumulator(in_));
    int length = descriptor_length(in_, d);
    uint16_t address = descriptor_address(in_, d);
    // At width 4, AB is sent with two blanks after it and ABCDEF as ABCD. Width 0 sends the whole
    // string, and the blank loop below then does nothing.
    int shown = f.width == 0 ? length : std::min(length, f.width);
    for (int i = 0; i < shown; ++i)
        output_char(in_, in_.data.bytes[static_cast<uint16_t>(address + i)]);
    for (int i = shown; i < f.width; ++i)
        output_char(in_, ' ');
}

bool UsingPrinter::run()
{
    if (picture_.length() == 0)
        raise_error(in_, ErrorCode::IllegalFunctionCall);
    bool field_seen = false;
    for (;;) {
        // Scanning comes before the test for remaining items, so literal text ahead of an unused
        // field is still printed.
        Field f = scan_to_field();
        if (f.kind == FieldKind::None) {
            // The picture is exhausted.
            if (!items_remain())
                return ended_with_separator_;
            // A full pass without a field would repeat forever without consuming an item, so it is
            // an error.
            if (!field_seen)
                raise_error(in_, ErrorCode::IllegalFunctionCall);
            field_seen = false;
            pos_ = 0;
            continue;
        }
        if (!items_remain())
            return ended_with_separator_;
        print_item(f);
        uint8_t c = current_char(in_);
        if (c == ',' || c == ';') {
            next_char(in_);
            ended_with_separator_ = true;
            field_seen = true;
        } else if (is_end_of_statement(c)) {
            // No return here: the next pass prints the text after the last field used. The picture
            // "! ok !" with the single item "AB" gives "A ok ".
            ended_with_separator_ = false;
        } else {
            raise_error(in_, ErrorCode::SyntaxError);
        }
    }
}

} // namespace

void print_using(Interpreter& in)
{
    eval_expression(in);
    require_string(in);
    uint16_t descriptor = string_in_accumulator(in);
    current_char(in);
    expect_char(in, ';');
    UsingPrinter printer(in, descriptor);
    bool keep_line = printer.run();
    // Items have released their own temporaries by now, so the picture's is the last to go.
    release_temporary(in, descriptor);
    // PRINT's item loop returns straight after this call, so the line end and the closing of the
    // statement have to happen here.
    if (!keep_line)
        output_new_line(in);
    end_file_statement(in);
}

} // namespace dravelin
