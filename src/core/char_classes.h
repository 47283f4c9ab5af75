#pragma once
// The character classes text is read by, one function for each rule. Each takes a byte;
// no byte above 127 is in any class. This header depends on nothing, so every layer may
// use it.
//
// The rules differ on purpose: program text has its names in capitals (the tokenizer makes
// them so) while typed text and the lines being listed may have either case; the scanner
// steps over a line feed in program text, where an item of DATA or INPUT keeps it as data.

#include <cstdint>

namespace dravelin {

// '0'..'9'.
constexpr bool is_digit(uint8_t c)
{
    return c >= '0' && c <= '9';
}

// 'A'..'Z': what a name in program text starts with, and the letters of the command
// strings of DRAW and PLAY.
constexpr bool is_capital(uint8_t c)
{
    return c >= 'A' && c <= 'Z';
}

// 'A'..'Z' and 'a'..'z'.
constexpr bool is_letter(uint8_t c)
{
    return is_capital(c) || (c >= 'a' && c <= 'z');
}

// A character of a name in program text: capitals, digits and '.'.
constexpr bool is_name_char(uint8_t c)
{
    return is_capital(c) || is_digit(c) || c == '.';
}

// A character of a name in text of either case: letters, digits and '.' (the tokenizer
// reading a typed line, the lister placing the blank after a keyword).
constexpr bool is_typed_name_char(uint8_t c)
{
    return is_letter(c) || is_digit(c) || c == '.';
}

// A character of a word for the screen editor's word moves: letters and digits ('.' ends a
// word).
constexpr bool is_word_char(uint8_t c)
{
    return is_letter(c) || is_digit(c);
}

// The blanks stepped over in program text and in numbers read from text: space, tab and
// line feed.
constexpr bool is_text_blank(uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

// The blanks around an item of DATA or INPUT, and after the number typed for RANDOMIZE's
// seed: space and tab (a line feed there is part of the item).
constexpr bool is_item_blank(uint8_t c)
{
    return c == ' ' || c == '\t';
}

// Space and line feed: stepped over before a number read from a file item, and trimmed from
// the end of a direct-mode line read back from the screen.
constexpr bool is_space_or_line_feed(uint8_t c)
{
    return c == ' ' || c == '\n';
}

// 'a'..'z' made capitals; every other byte unchanged.
constexpr uint8_t to_upper(uint8_t c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c;
}

// The case fold of the DRAW and PLAY command strings: every byte from 96 up loses 32, so
// '`', '{', '|', '}', '~', 127 and the bytes above 127 move too, where to_upper leaves them.
constexpr uint8_t command_upper(uint8_t c)
{
    return c >= 96 ? static_cast<uint8_t>(c - 32) : c;
}

} // namespace dravelin
