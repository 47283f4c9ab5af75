#include "core/scanner.h"

#include "core/errors.h"
#include "core/tokens.h"

#include <cstring>

namespace dravelin {

uint8_t fetch_slow(Interpreter& in)
{
    uint16_t at = in.text_pointer;
    uint8_t small = in.data.bytes[at];
    if (small >= ConstantCode::SmallZero && small <= ConstantCode::SmallTen) {
        // The commonest constants, the integers 0 to 10: the code byte is the whole item.
        in.last_scan_position = at;
        ScannedConstant& k = in.constant;
        k.code = small;
        k.type = 2;
        uint64_t value = static_cast<uint64_t>(small - ConstantCode::SmallZero);
        std::memcpy(k.value.data(), &value, sizeof value);
        k.resume = static_cast<uint16_t>(at + 1);
        in.on_constant = true;
        return small;
    }
    for (;;) {
        uint16_t tp = in.text_pointer;
        in.last_scan_position = tp;
        uint8_t c = in.data.bytes[tp];
        if (c >= ':')
            return c;
        if (is_text_blank(c)) {
            in.text_pointer = static_cast<uint16_t>(tp + 1);
            continue;
        }
        if (c >= 0x0B && c <= 0x1F) {
            ScannedConstant& k = in.constant;
            k.code = c;
            int length = constant_length(c);
            k.type = c == ConstantCode::Single ? 4 : c == ConstantCode::Double ? 8 : 2;
            // The value bytes, little-endian, zero above the constant's own.
            uint64_t value = 0;
            if (c >= ConstantCode::SmallZero && c <= ConstantCode::SmallTen) {
                value = static_cast<uint64_t>(c - ConstantCode::SmallZero);
            } else {
                for (int i = length - 1; i >= 1; --i)
                    value = (value << 8) | in.data.bytes[static_cast<uint16_t>(tp + i)];
            }
            std::memcpy(k.value.data(), &value, sizeof value);
            k.resume = static_cast<uint16_t>(tp + length);
            in.on_constant = true;
            return c;
        }
        return c;
    }
}

void raise_syntax_error(Interpreter& in)
{
    raise_error(in, ErrorCode::SyntaxError);
}

void require_end_of_statement(Interpreter& in)
{
    if (!is_end_of_statement(current_char(in)))
        raise_error(in, ErrorCode::SyntaxError);
}

namespace {

// Walk from `address` until `stop_at_colon` finds a statement end or the line ends.
// Returns the address of the colon or 0 it stopped on.
uint16_t walk_text(const DataArea& data, uint16_t address, bool stop_at_colon, TextMode mode,
                   int* if_count, ConstantVisitor visit = nullptr, void* context = nullptr)
{
    uint16_t p = address;
    for (;;) {
        uint8_t c = data.bytes[p];
        if (c == 0 || p == 0xFFFF)
            return p;
        if (mode == TextMode::Remark) {
            ++p;
            continue;
        }
        if (c == ':' && stop_at_colon)
            return p;
        if (c == '"') {
            // A string literal runs to its closing quote or the end of the line.
            ++p;
            while (p != 0xFFFF && data.bytes[p] != '"' && data.bytes[p] != 0)
                ++p;
            if (data.bytes[p] == '"' && p != 0xFFFF)
                ++p;
            continue;
        }
        if (mode == TextMode::Data) {
            if (c == ':')
                mode = TextMode::Statement;
            ++p;
            continue;
        }
        if (c >= 0x0B && c <= 0x1F) {
            int length = constant_length(c);
            // A constant that would run past the end of the data area ends the walk.
            if (p > 0xFFFF - length)
                return 0xFFFF;
            if (visit)
                visit(const_cast<DataArea&>(data), p, context);
            p = static_cast<uint16_t>(p + length);
            continue;
        }
        if (c == function_prefix || c == extended_statement_prefix ||
            c == extended_function_prefix) {
            // The second byte is never 0 in text the tokenizer made; damaged text
            // still stops on that 0.
            uint16_t second = static_cast<uint16_t>(p + 1);
            if (data.bytes[second] == 0 || second == 0xFFFF)
                return second;
            p = static_cast<uint16_t>(p + 2);
            continue;
        }
        if (c == Token::Rem)
            mode = TextMode::Remark;
        else if (c == Token::Data)
            mode = TextMode::Data;
        else if (c == Token::If && if_count)
            ++*if_count;
        ++p;
    }
}

} // namespace

void skip_statement(Interpreter& in, int* if_count, TextMode mode)
{
    in.on_constant = false;
    in.text_pointer = walk_text(in.data, in.text_pointer, true, mode, if_count);
}

void skip_line(Interpreter& in, TextMode mode)
{
    in.on_constant = false;
    in.text_pointer = walk_text(in.data, in.text_pointer, false, mode, nullptr);
}

uint16_t find_statement_end(const DataArea& data, uint16_t address)
{
    return walk_text(data, address, true, TextMode::Statement, nullptr);
}

uint16_t find_text_end(const DataArea& data, uint16_t address)
{
    return walk_text(data, address, false, TextMode::Statement, nullptr);
}

void for_each_constant(DataArea& data, uint16_t address, ConstantVisitor visit, void* context)
{
    walk_text(data, address, false, TextMode::Statement, nullptr, visit, context);
}

} // namespace dravelin
