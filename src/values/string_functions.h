#pragma once
// The string functions LEN, ASC, CHR$, STRING$, SPACE$, LEFT$, RIGHT$, MID$, INSTR, VAL,
// STR$, HEX$ and OCT$, and the MID$ statement. INPUT$ reads a channel or the keyboard and
// lives with the other input (core/data_input).
//
// Every function consumes its string arguments with release_temporary and returns an
// integer, a number, or a new temporary pushed with push_temporary. All errors are raised
// before the result is pushed; a string already allocated for the result is then garbage.
// Counts and positions are bytes 0..255 ("Illegal function call" outside, rounded first).

#include "core/errors.h"
#include "core/interpreter.h"
#include "values/string_space.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace dravelin {

// Reached through the function table with the argument already evaluated into the
// accumulator (the text pointer is restored past the ")" by the caller).
// INSTR's search: the first position q >= p (p from 1) where the string of descriptor y
// occurs in that of descriptor x, or 0.
int find_substring(const Interpreter& in, unsigned p, uint16_t x, uint16_t y);

void fn_len(Interpreter& in);    // "Type mismatch" for a number
void fn_asc(Interpreter& in);    // "Illegal function call" for ""
void fn_chr(Interpreter& in);    // sets last_chr_code
void fn_space(Interpreter& in);
void fn_val(Interpreter& in);    // the number the text begins with, 0 if none
void fn_str(Interpreter& in);    // the free format of PRINT, without the trailing blank
void fn_hex(Interpreter& in);    // "Overflow" outside -32768..65535
void fn_oct(Interpreter& in);

// LEFT$, RIGHT$, MID$ read their whole argument list. Entry: the text pointer on the "(";
// exit: past the ")".
void fn_left(Interpreter& in);
void fn_right(Interpreter& in);
void fn_mid(Interpreter& in);

// Operand keywords that read their own arguments. Entry: the text pointer on the keyword
// token; exit: past the ")".
void fn_instr(Interpreter& in);
void fn_string(Interpreter& in);

// --- What the functions do once their arguments are read and checked, shared with
// compiled string statements (compiled_strings.h), which must allocate, copy, push and
// release exactly as the functions do.

// A new temporary holding `text` (at most 255 characters): STR$, HEX$, OCT$.
void push_new_string(Interpreter& in, std::string_view text);

// n copies of the byte c as a new temporary: SPACE$, STRING$.
void push_repeated(Interpreter& in, uint8_t n, uint8_t c);

// CHR$ once its byte is allocated at `target` (allocate_result) and its code checked:
// the byte is written, last_chr_code set and the temporary pushed.
inline void finish_character(Interpreter& in, uint16_t target, uint8_t code)
{
    in.values.last_chr_code = code;
    in.data.bytes[target] = code;
    push_temporary(in);
}

// The characters LEFT$(x$, n), RIGHT$(x$, n) and MID$(x$, n, m) take of a string of
// `length` (for MID$ n is from 1 and never 0, m is 255 when not given).
enum class StringPart : uint8_t { Left, Right, Mid };
struct PartRange {
    uint8_t offset;
    uint8_t count;
};
inline PartRange part_range(StringPart part, uint8_t length, uint8_t n, unsigned m)
{
    unsigned count = n;
    unsigned offset = 0;
    if (part == StringPart::Right) {
        offset = length > n ? length - n : 0;
    } else if (part == StringPart::Mid) {
        if (unsigned{n} - 1 >= length) {
            count = 0;
        } else {
            offset = n - 1u;
            count = std::min<unsigned>(m, length - offset);
        }
    }
    if (length < count) {
        count = length;
        offset = 0;
    }
    return {static_cast<uint8_t>(offset), static_cast<uint8_t>(count)};
}

// The characters of `range` of the string of descriptor `source`, as a new temporary; the
// source is released after the copy.
[[gnu::always_inline]] inline void push_part(Interpreter& in, uint16_t source, PartRange range)
{
    // The allocation may compact string space: the source is read from its descriptor
    // only afterwards.
    uint16_t target = allocate_string(in, range.count);
    copy_characters(in.data, target,
                    static_cast<uint16_t>(descriptor_address(in, source) + range.offset),
                    range.count);
    release_temporary(in, source);
    push_string(in, range.count, target);
}

// The strings of descriptors `left` and `right` joined, as a new temporary; both are
// released first. "String too long" past 255 characters.
inline void push_concatenation(Interpreter& in, uint16_t left, uint16_t right)
{
    unsigned total = unsigned{descriptor_length(in, left)} + descriptor_length(in, right);
    if (total > 255)
        raise_error(in, ErrorCode::StringTooLong);
    uint16_t target = allocate_result(in, static_cast<uint8_t>(total));
    // The allocation may have compacted string space: read both descriptors only now.
    release_temporary(in, right);
    release_temporary(in, left);
    uint8_t left_length = descriptor_length(in, left);
    std::memmove(&in.data.bytes[target], &in.data.bytes[descriptor_address(in, left)], left_length);
    std::memmove(&in.data.bytes[target + left_length],
                 &in.data.bytes[descriptor_address(in, right)], descriptor_length(in, right));
    push_temporary(in);
}

// MID$(v$, p [, m]) = r$. Entry: the text pointer past the MID$ token. Exit: at the end of
// the expression. The length of v$ never changes; characters of a literal in the program
// text are copied into string space first, so the program is never altered.
void stmt_mid_assignment(Interpreter& in);

} // namespace dravelin
