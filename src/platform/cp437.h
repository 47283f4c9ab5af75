#pragma once
// Code page 437, the character set of the interpreter's text, and UTF-8 on the host.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dravelin {

// The Unicode character that code page 437 shows for byte `c`. Bytes 0x01..0x1F and 0x7F
// give their screen glyphs (the smiling face, the arrows, the house); 0 gives a blank.
char32_t cp437_glyph(uint8_t c);

// Append the UTF-8 form of `code_point` to `out`.
void append_utf8(std::string& out, char32_t code_point);

// The code page 437 byte for a Unicode character, or -1 when the code page has none.
// Only the characters of bytes 0x80..0xFF are mapped back (control bytes stay control
// bytes on the host).
int cp437_from_unicode(char32_t code_point);

// `text` decoded as UTF-8 into code page 437 when the whole of it is valid UTF-8 (a
// character the code page lacks becomes "?"); false, with `out` untouched, when it is not
// (it is then taken as code page 437 bytes already).
bool decode_utf8_text(std::span<const uint8_t> text, std::vector<uint8_t>& out);

// A host file name (UTF-8) as code page 437 bytes; false, with `out` untouched, when it is
// not valid UTF-8 or has a character the code page lacks (such a name has no code page form).
bool cp437_of_utf8_name(std::string_view name, std::string& out);

// A code page 437 file name as the host's UTF-8 name: bytes 0x80..0xFF become their
// characters ("\x90" is "É"); the others stay as they are.
std::string utf8_of_cp437_name(std::string_view name);

// Incremental UTF-8 decoder for text arriving byte by byte. Bytes that do not form valid
// UTF-8 come out unchanged, so raw code page 437 text passes through as it is.
class Utf8ToCp437 {
public:
    // Feed one byte; writes up to 4 code page 437 bytes to `out` and returns how many.
    int feed(uint8_t byte, uint8_t out[4]);
    // At the end of a line or of the input: give back any incomplete sequence raw.
    int flush(uint8_t out[4]);

private:
    uint8_t pending_[4] = {};
    int pending_length_ = 0;
    int expected_length_ = 0;
};

} // namespace dravelin
