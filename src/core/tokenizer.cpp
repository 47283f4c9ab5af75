/*
 * Turns a zero-ended line of typed text in the data area into tokens, in one forward pass.
 * Keywords become token bytes and numbers become coded constants, while strings, remarks and DATA
 * text are copied as typed. How digits are stored depends on what came before them, so keywords,
 * names and punctuation leave a mode behind for the next number. The result goes to a fixed buffer
 * with a byte limit, which raises an error when passed, and is closed with zeros the limit does
 * not count.
 */
#include "core/tokenizer.h"

#include "core/char_classes.h"
#include "core/errors.h"
#include "core/number_reader.h"
#include "core/tokens.h"

namespace dravelin {
namespace {

// How the next digits are stored: Normal makes a typed constant, LineNumber a line number
// constant, and AfterName leaves them as characters. Blanks do not change the mode, so the 1 of "A
// 1" is still copied as text.
enum class NumberMode : uint8_t { Normal, LineNumber, AfterName };


// Keywords after which numbers are line numbers.
bool announces_line_numbers(uint8_t token)
{
    switch (token) {
    case Token::Restore: case Token::Auto: case Token::Renum: case Token::Delete:
    case Token::Edit: case Token::Resume: case Token::Erl: case Token::Else:
    case Token::Run: case Token::List: case Token::Llist: case Token::Goto:
    case Token::Return: case Token::Then: case Token::Gosub:
        return true;
    default:
        return false;
    }
}

// Serves for one line: nothing resets the length, the room left or the modes, so run() is called
// once per object.
class Tokenizer {
public:
    Tokenizer(Interpreter& in, uint16_t input) : in_(in), p_(input) {}

    int run();

private:
    uint8_t at(uint16_t address) const { return in_.data.bytes[address]; }
    uint8_t here() const { return at(p_); }
    uint8_t ahead(int n) const { return at(static_cast<uint16_t>(p_ + n)); }

    void emit(uint8_t byte)
    {
        // The count starts one above the limit and is tested before the store, so exactly
        // max_tokenized_text_bytes bytes fit and the next one raises.
        if (--capacity_ == 0)
            raise_error(in_, ErrorCode::LineBufferOverflow);
        in_.data.bytes[static_cast<uint16_t>(token_buffer_address + length_)] = byte;
        ++length_;
    }

    // The check made after a one-byte keyword token, operator, blank, other character,
    // character copied as DATA or closing quote has been stored.
    void check_stored(uint8_t byte)
    {
        if (byte == ':') {
            data_mode_ = false;
            number_mode_ = NumberMode::Normal;
        } else if (byte == Token::Data) {
            data_mode_ = true;
            number_mode_ = NumberMode::LineNumber;
        } else if (byte == Token::Rem) {
            // Copies from p_ on, so callers must have moved p_ past the stored byte, or it would
            // be stored twice.
            copy_rest_of_line();
        }
    }

    void copy_rest_of_line()
    {
        while (here() != 0) {
            emit(here());
            ++p_;
        }
    }

    // LineNumber survives punctuation: in ON X GOTO 10,20 the comma leaves it set and both numbers
    // become line number constants.
    void after_punctuation()
    {
        if (number_mode_ == NumberMode::AfterName)
            number_mode_ = NumberMode::Normal;
    }

    void string_literal();
    void keyword_or_name();
    bool go_spelling();
    bool try_list(std::span<const KeywordEntry> list, bool one_byte_table);
    void emit_keyword(const KeywordEntry& entry);
    void number();
    void based_number();

    Interpreter& in_;
    uint16_t p_;
    int capacity_ = max_tokenized_text_bytes + 1;
    int length_ = 0;
    bool data_mode_ = false;
    NumberMode number_mode_ = NumberMode::Normal;
};

int Tokenizer::run()
{
    for (;;) {
        uint8_t c = here();
        if (c == 0)
            break;
        // Strings are taken before the DATA test, so a ':' inside quotes does not end DATA.
        if (c == '"') {
            string_literal();
            continue;
        }
        if (c == ' ') {
            emit(c);
            ++p_;
            continue;
        }
        if (data_mode_) {
            emit(c);
            ++p_;
            check_stored(c);
            continue;
        }
        if (c >= 0x80) {
            ++p_;  // outside quotes, REM and DATA such bytes are dropped
            continue;
        }
        if (c == '?') {
            ++p_;
            emit(Token::Print);
            number_mode_ = NumberMode::Normal;
            continue;
        }
        if (is_letter(c)) {
            keyword_or_name();
            continue;
        }
        if ((c >= '0' && c <= '9') || c == '.') {
            number();
            continue;
        }
        bool was_operator = false;
        for (const KeywordEntry& op : operator_table()) {
            if (static_cast<uint8_t>(op.name[0]) == c) {
                ++p_;
                // An apostrophe takes three bytes of the limit, and the remark after it is copied
                // untranslated.
                if (op.token == Token::Apostrophe) {
                    emit(':');
                    emit(Token::Rem);
                    emit(Token::Apostrophe);
                    copy_rest_of_line();
                } else {
                    emit(op.token);
                    after_punctuation();
                }
                was_operator = true;
                break;
            }
        }
        if (was_operator)
            continue;
        if (c == '&') {
            based_number();
            continue;
        }
        ++p_;
        if (c < 0x20 && c != '\t' && c != '\n') {
            emit(' ');  // other control characters become blanks
            continue;
        }
        emit(c);
        // Tab and newline act like a blank here and leave AfterName in force.
        if (c != '\t' && c != '\n')
            after_punctuation();
        check_stored(c);
    }
    for (int i = 0; i < 3; ++i)
        in_.data.bytes[static_cast<uint16_t>(token_buffer_address + length_ + i)] = 0;
    // Five more than the bytes emitted, not the count of bytes stored: an empty line returns 5
    // with three zeros written.
    return length_ + 5;
}

// A string with no closing quote runs to the end of the line, and no quote is added.
void Tokenizer::string_literal()
{
    emit(here());
    ++p_;
    while (here() != 0) {
        uint8_t c = here();
        emit(c);
        ++p_;
        if (c == '"') {
            after_punctuation();
            check_stored(c);
            return;
        }
    }
}

void Tokenizer::keyword_or_name()
{
    if (go_spelling())
        return;
    char letter = static_cast<char>(to_upper(here()));
    if (try_list(keyword_list(letter), true))
        return;
    if (try_list(extended_keyword_list(letter), false))
        return;
    // A name: letters, digits and points, letters upper-cased.
    while (is_typed_name_char(here())) {
        emit(to_upper(here()));
        ++p_;
    }
    number_mode_ = NumberMode::AfterName;
}

// G, O and a blank: the character after the blank is skipped whatever it is, then any
// blanks; TO makes GOTO and UB makes GOSUB, with no test of what follows.
bool Tokenizer::go_spelling()
{
    // The zero test on the fourth character matters because that character is skipped unseen:
    // without it the scan could start beyond the end of the line.
    if (to_upper(here()) != 'G' || to_upper(ahead(1)) != 'O' || ahead(2) != ' ' || ahead(3) == 0)
        return false;
    uint16_t q = static_cast<uint16_t>(p_ + 4);
    while (at(q) == ' ')
        ++q;
    uint8_t token = 0;
    if (to_upper(at(q)) == 'T' && to_upper(at(static_cast<uint16_t>(q + 1))) == 'O')
        token = Token::Goto;
    else if (to_upper(at(q)) == 'U' && to_upper(at(static_cast<uint16_t>(q + 1))) == 'B')
        token = Token::Gosub;
    // p_ has not moved yet, so the same letters can still be tried as a keyword or a name.
    if (token == 0)
        return false;
    p_ = static_cast<uint16_t>(q + 2);
    emit(token);
    number_mode_ = NumberMode::LineNumber;
    return true;
}

// The first entry whose letters match decides for the whole list. A longer keyword must therefore
// stand before a shorter one that begins it, or the shorter would match, be refused and end the
// search.
bool Tokenizer::try_list(std::span<const KeywordEntry> list, bool one_byte_table)
{
    for (const KeywordEntry& entry : list) {
        size_t n = entry.name.size();
        bool match = true;
        for (size_t i = 0; i < n; ++i) {
            if (to_upper(ahead(static_cast<int>(i))) != static_cast<uint8_t>(entry.name[i])) {
                match = false;
                break;
            }
        }
        if (!match)
            continue;
        uint8_t after = to_upper(ahead(static_cast<int>(n)));
        bool accepted = !is_typed_name_char(after);
        // These may run straight into a name or digit, as in FNA or USR0; other keywords need a
        // character that cannot belong to a name.
        if (one_byte_table && entry.kind == KeywordKind::OneByte &&
            (entry.name.back() == '(' || entry.token == Token::Fn || entry.token == Token::Usr))
            accepted = true;
        if (!accepted)
            return false;
        p_ = static_cast<uint16_t>(p_ + n);
        emit_keyword(entry);
        return true;
    }
    return false;
}

void Tokenizer::emit_keyword(const KeywordEntry& entry)
{
    if (entry.kind != KeywordKind::OneByte) {
        EncodedToken t = encode_keyword(entry);
        emit(t.bytes[0]);
        emit(t.bytes[1]);
        number_mode_ = NumberMode::Normal;
        return;
    }
    uint8_t token = entry.token;
    if (token == Token::Else)
        emit(':');
    emit(token);
    if (token == Token::While)
        emit(Token::Plus);
    // Set before check_stored, which for DATA replaces this mode with its own.
    number_mode_ = announces_line_numbers(token) ? NumberMode::LineNumber : NumberMode::Normal;
    check_stored(token);
}

void Tokenizer::number()
{
    uint8_t c = here();
    // One character per call: the mode stays, so run() brings each further digit back here.
    if (number_mode_ == NumberMode::AfterName) {
        emit(c);
        ++p_;
        return;
    }
    if (number_mode_ == NumberMode::LineNumber) {
        if (c == '.') {
            emit(c);
            ++p_;
            after_punctuation();
            return;
        }
        // The first digit is always accepted, so p_ moves on. Blanks after the last digit are left
        // for run() to copy.
        LineNumberText n = read_line_number_text(in_, p_);
        emit(ConstantCode::LineNumber);
        emit(static_cast<uint8_t>(n.value & 0xFF));
        emit(static_cast<uint8_t>(n.value >> 8));
        p_ = n.end;
        return;
    }
    TypedNumber value = read_typed_number(in_, p_);
    p_ = value.end;
    switch (value.type) {
    case 2: {
        uint16_t v = static_cast<uint16_t>(value.bytes[0] | (value.bytes[1] << 8));
        // The shortest form is chosen: 7 is the single byte SmallZero + 7, 200 is Byte and 200,
        // and 1000 is Integer, 0xE8, 0x03.
        if (v <= 9) {
            emit(static_cast<uint8_t>(ConstantCode::SmallZero + v));
        } else if (v <= 255) {
            emit(ConstantCode::Byte);
            emit(static_cast<uint8_t>(v));
        } else {
            emit(ConstantCode::Integer);
            emit(value.bytes[0]);
            emit(value.bytes[1]);
        }
        return;
    }
    case 4:
        emit(ConstantCode::Single);
        for (int i = 0; i < 4; ++i)
            emit(value.bytes[i]);
        return;
    default:
        emit(ConstantCode::Double);
        for (int i = 0; i < 8; ++i)
            emit(value.bytes[i]);
        return;
    }
}

void Tokenizer::based_number()
{
    // The base letter, when there is one, follows the "&" directly (as the reader takes it).
    emit(to_upper(at(static_cast<uint16_t>(p_ + 1))) == 'H' ? ConstantCode::Hex : ConstantCode::Octal);
    // The mode is not consulted, so "&" gives a based constant even after GOTO. The value takes
    // two bytes, low byte first, however small it is.
    BasedNumber value = read_based_number(in_, p_, BasedContext::ProgramText);
    emit(static_cast<uint8_t>(value.value & 0xFF));
    emit(static_cast<uint8_t>(value.value >> 8));
    p_ = value.end;
}

} // namespace

int tokenize_line(Interpreter& in, uint16_t input)
{
    Tokenizer tokenizer(in, input);
    return tokenizer.run();
}

// Blanks between digits are stepped over, so "1 0" reads as 10. With no digits the value is 0 and
// the end is the starting position, leading blanks included.
LineNumberText read_line_number_text(const Interpreter& in, uint16_t position)
{
    LineNumberText result;
    uint16_t p = position;
    // Tested before a digit is added: 6552 still takes a 9, giving 65529, the highest value under
    // the lower limit.
    uint32_t limit = in.current_line_number == startup_line ? 6553 : 6552;
    uint32_t value = 0;
    uint16_t end = p;
    for (;;) {
        uint8_t c = in.data.bytes[p];
        if (c == ' ') {
            ++p;
            continue;
        }
        if (c < '0' || c > '9')
            break;
        // Under the lower limit "65530" stops at 6553, with the end just before the last 0. After
        // GOTO the tokenizer then stores that 0 as a second line number.
        if (value > limit) {
            result.stopped_early = true;
            break;
        }
        // The mask acts only under the higher limit, where 6553 may take another digit: 65536
        // becomes 0.
        value = (value * 10 + static_cast<uint32_t>(c - '0')) & 0xFFFF;
        result.any_digits = true;
        ++p;
        end = p;
    }
    result.value = static_cast<uint16_t>(value);
    result.end = end;
    return result;
}

} // namespace dravelin
