#pragma once
// The scanner of tokenized text: every statement handler reads its arguments through it.
//
// The text pointer addresses the current byte. Fetching skips blanks, tabs and line feeds,
// and decodes an embedded numeric constant into `Interpreter::constant`: the handler sees
// the constant as one item (its code byte) and the next advance steps over it as a unit.

#include "core/char_classes.h"
#include "core/interpreter.h"

#include <cstdint>

namespace dravelin {

// The fetch behind next_char and current_char for control bytes: tabs and line feeds are
// skipped, an embedded constant is decoded into `in.constant`.
uint8_t fetch_slow(Interpreter& in);

// Fetch at the text pointer: skips blanks, records last_scan_position and returns the item
// there. Printable bytes, tokens and the 0 that ends a line are returned at once; the
// other control bytes (tabs, line feeds, constants) go out of line.
[[gnu::always_inline]] inline uint8_t fetch_char(Interpreter& in)
{
    uint16_t tp = in.text_pointer;
    uint8_t c = in.data.bytes[tp];
    while (c == ' ') {
        tp = static_cast<uint16_t>(tp + 1);
        c = in.data.bytes[tp];
    }
    in.text_pointer = tp;
    if (c > ' ' || c == 0) {
        in.last_scan_position = tp;
        return c;
    }
    return fetch_slow(in);
}

// Advance one byte (or over the constant the scanner is on), then fetch.
inline uint8_t next_char(Interpreter& in)
{
    if (in.on_constant) {
        in.on_constant = false;
        in.text_pointer = in.constant.resume;
    } else {
        in.text_pointer = static_cast<uint16_t>(in.text_pointer + 1);
    }
    return fetch_char(in);
}

// Fetch at the text pointer without advancing: the current item.
inline uint8_t current_char(Interpreter& in)
{
    in.on_constant = false;
    return fetch_char(in);
}

// "Syntax error" out of line, so the scanner's inline paths stay small.
[[noreturn]] void raise_syntax_error(Interpreter& in);

// The current item must be `expected` (a character or a one-byte token), else "Syntax
// error"; then advance and fetch. Returns the new current item.
inline uint8_t expect_char(Interpreter& in, uint8_t expected)
{
    if (in.data.bytes[in.text_pointer] != expected)
        raise_syntax_error(in);
    return next_char(in);
}

// The current item must end the statement (a colon or the end of the line), else "Syntax
// error".
void require_end_of_statement(Interpreter& in);

constexpr bool is_end_of_statement(uint8_t c)
{
    return c == 0 || c == ':';
}

// How the bytes of a line are read while it is walked: outside quotes constants are units
// and REM makes the rest of the line literal; inside DATA text only quotes matter.
enum class TextMode : uint8_t { Statement, Data, Remark };

// Step over the rest of the current statement: stop on the colon that ends it (outside a
// string literal and DATA quotes) or on the 0 that ends the line. Each IF token met adds
// one to *if_count when given. Leaves the text pointer on the colon or the 0.
void skip_statement(Interpreter& in, int* if_count = nullptr, TextMode mode = TextMode::Statement);

// Step over the rest of the line: leaves the text pointer on the 0 that ends it.
void skip_line(Interpreter& in, TextMode mode = TextMode::Statement);

// Where skip_statement would stop from `address`, without moving the text pointer.
uint16_t find_statement_end(const DataArea& data, uint16_t address);

// The address of the 0 that ends the tokenized text starting at `address`, walking it the
// way the scanner reads it (constants as units, string literals, DATA and REM text
// literal). Used to relink the program, so damaged text can never lead past the end of
// the data area: the walk stops at the first 0 byte of a literal, and at address 0xFFFF.
uint16_t find_text_end(const DataArea& data, uint16_t address);

// Call `visit(data, address, context)` for every embedded constant of the line text at
// `address` (outside string literals, DATA and REM text), in order.
using ConstantVisitor = void (*)(DataArea& data, uint16_t address, void* context);
void for_each_constant(DataArea& data, uint16_t address, ConstantVisitor visit, void* context);

} // namespace dravelin
