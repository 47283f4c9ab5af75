/*
 * Converts between code page 437 bytes and Unicode or UTF-8, with two tables as the only mapping
 * data. Whole texts and names go through one strict decoder that rejects the input at its first
 * malformed sequence, while the incremental decoder keeps an unfinished sequence between calls and
 * hands back bytes it cannot use. Both look characters up through the same reverse search, so they
 * agree on what the code page has. A caller of the incremental decoder must flush it at the end,
 * or a trailing partial sequence stays pending.
 */
#include "platform/cp437.h"

#include <array>

namespace dravelin {
namespace {

constexpr char32_t low_glyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

// Indexed by byte minus 0x80 and searched in reverse for encoding, so an entry's position is its
// byte value: 0x00C9 at index 16 is byte 0x90.
constexpr char32_t high_glyphs[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

} // namespace

char32_t cp437_glyph(uint8_t c)
{
    if (c < 0x20)
        return low_glyphs[c];
    // 0x7F lies outside both tables, so it needs its own case before the ASCII range below.
    if (c == 0x7F)
        return 0x2302;
    if (c < 0x80)
        return c;
    return high_glyphs[c - 0x80];
}

void append_utf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // The lead byte's high bits give the sequence length and each later byte carries six bits:
        // 0x2592 takes the three-byte branch and becomes E2 96 92.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

int cp437_from_unicode(char32_t cp)
{
    if (cp < 0x80)
        return static_cast<int>(cp);
    // The low glyphs are not searched, so 0x263A gives -1 although byte 0x01 displays it.
    for (int i = 0; i < 128; ++i)
        if (high_glyphs[i] == cp)
            return 0x80 + i;
    return -1;
}

int Utf8ToCp437::feed(uint8_t byte, uint8_t out[4])
{
    if (pending_length_ == 0) {
        if (byte < 0x80) {
            out[0] = byte;
            return 1;
        }
        int length = (byte & 0xE0) == 0xC0 ? 2 : (byte & 0xF0) == 0xE0 ? 3
                     : (byte & 0xF8) == 0xF0 ? 4 : 0;
        // C0 and C1 could only begin overlong forms of ASCII, so they pass through raw too.
        if (length == 0 || byte == 0xC0 || byte == 0xC1) {
            out[0] = byte;  // not the start of UTF-8: a raw code page byte
            return 1;
        }
        pending_[0] = byte;
        pending_length_ = 1;
        expected_length_ = length;
        return 0;
    }
    if ((byte & 0xC0) != 0x80) {
        // The sequence broke off: give back what was pending raw, then this byte afresh.
        int n = flush(out);
        uint8_t more[4];
        // The flush emptied the pending state, so this call goes no deeper and yields at most one
        // byte; with up to three flushed bytes the total fits in four. E2 then 41 gives both back,
        // while E2 then C3 gives E2 and leaves C3 pending.
        int m = feed(byte, more);
        for (int i = 0; i < m && n < 4; ++i)
            out[n++] = more[i];
        return n;
    }
    pending_[pending_length_++] = byte;
    if (pending_length_ < expected_length_)
        return 0;
    // The shift leaves just the lead byte's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and
    // 4. C3 89 gives 3, then 3 << 6 | 9 = 0xC9, which maps to byte 0x90.
    char32_t cp = pending_[0] & (0x7F >> expected_length_);
    for (int i = 1; i < expected_length_; ++i)
        cp = (cp << 6) | (pending_[i] & 0x3F);
    int mapped = cp437_from_unicode(cp);
    if (mapped >= 0) {
        pending_length_ = 0;
        out[0] = static_cast<uint8_t>(mapped);
        return 1;
    }
    if (cp >= 0x80 && cp <= 0x10FFFF) {
        // Valid UTF-8 for a character the code page lacks.
        pending_length_ = 0;
        out[0] = '?';
        return 1;
    }
    // Values below 0x80 were mapped above, so only those past 0x10FFFF arrive here, and their four
    // bytes come out raw.
    return flush(out);
}

int Utf8ToCp437::flush(uint8_t out[4])
{
    int n = pending_length_;
    for (int i = 0; i < n; ++i)
        out[i] = pending_[i];
    pending_length_ = 0;
    return n;
}

namespace {

// UTF-8 `text` into code page 437 bytes; false when it is not valid UTF-8, or (`exact`) when
// it has a character the code page lacks, which otherwise becomes "?".
bool decode_utf8(std::span<const uint8_t> text, std::vector<uint8_t>& decoded, bool exact)
{
    // Each sequence yields one byte, so the result is never longer than the input.
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        uint8_t first = text[i];
        if (first < 0x80) {
            decoded.push_back(first);
            ++i;
            continue;
        }
        size_t length = (first & 0xE0) == 0xC0 ? 2 : (first & 0xF0) == 0xE0 ? 3
                        : (first & 0xF8) == 0xF0 ? 4 : 0;
        // A stray continuation byte or a sequence cut short by the end of the text fails the whole
        // conversion.
        if (length == 0 || i + length > text.size())
            return false;
        char32_t cp = first & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            if ((text[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (text[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past the last character are not UTF-8.
        static constexpr char32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
        // Indexed by length, so entries 0 and 1 are never used. C0 80 decodes to 0, below the
        // two-byte minimum 0x80, and is refused.
        if (cp < smallest[length] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            return false;
        int mapped = cp437_from_unicode(cp);
        if (mapped < 0 && exact)
            return false;
        decoded.push_back(mapped >= 0 ? static_cast<uint8_t>(mapped) : uint8_t{'?'});
        i += length;
    }
    return true;
}

} // namespace

bool decode_utf8_text(std::span<const uint8_t> text, std::vector<uint8_t>& out)
{
    // Decoding into a local keeps `out` unchanged when a later byte turns out to be invalid.
    std::vector<uint8_t> decoded;
    if (!decode_utf8(text, decoded, false))
        return false;
    out = std::move(decoded);
    return true;
}

bool cp437_of_utf8_name(std::string_view name, std::string& out)
{
    std::vector<uint8_t> decoded;
    // Exact mode, because a "?" substitute would make different host names look the same.
    if (!decode_utf8(std::span(reinterpret_cast<const uint8_t*>(name.data()), name.size()), decoded, true))
        return false;
    out.assign(decoded.begin(), decoded.end());
    return true;
}

std::string utf8_of_cp437_name(std::string_view name)
{
    std::string out;
    for (char ch : name) {
        uint8_t c = static_cast<uint8_t>(ch);
        // Low bytes bypass `cp437_glyph`, which would turn control bytes into screen symbols.
        if (c < 0x80)
            out += ch;
        else
            append_utf8(out, high_glyphs[c - 0x80]);
    }
    return out;
}

} // namespace dravelin
