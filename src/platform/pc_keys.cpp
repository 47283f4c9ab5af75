/*
 * Turns typed characters into key strokes of a US keyboard. A few control characters have keys of
 * their own, the other codes up to 26 become Ctrl with a letter, and the rest is searched for in a
 * table of key rows. The letter lookup and the character lookup call each other.
 */
#include "platform/pc_keys.h"

#include <string_view>

namespace dravelin {
namespace {

// The keys of the main block, row by row from the top: unshifted and shifted characters.
struct KeyRow {
    uint8_t first_scan;
    std::string_view plain;
    std::string_view shifted;
};

// Scan codes run on by one along a row, and both strings of a row must have equal length: '%' is
// at index 4 of the first row, so it gets 2 + 4 = 6 with shift.
constexpr KeyRow key_rows[] = {
    {2, "1234567890-=", "!@#$%^&*()_+"},
    {16, "qwertyuiop[]", "QWERTYUIOP{}"},
    {30, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {43, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
};

} // namespace

uint8_t scan_code_for_char(uint8_t c)
{
    return key_for_char(c).scan;
}

KeyStroke key_for_char(uint8_t c)
{
    KeyStroke key;
    key.character = c;
    switch (c) {
    case 8: key.scan = Scan::Backspace; return key;
    case 9: key.scan = Scan::Tab; return key;
    case 13: key.scan = Scan::Enter; return key;
    case 27: key.scan = Scan::Escape; return key;
    case ' ': key.scan = Scan::Space; return key;
    default: break;
    }
    // Code 3 becomes 'C', scan code 46. Codes 8, 9 and 13 were taken above as Backspace, Tab and
    // Enter.
    if (c >= 1 && c <= 26) {
        key.scan = scan_code_for_letter(static_cast<uint8_t>('A' + c - 1));
        key.shift = ShiftBit::Ctrl;
        return key;
    }
    for (const KeyRow& row : key_rows) {
        for (size_t i = 0; i < row.plain.size(); ++i) {
            if (static_cast<uint8_t>(row.plain[i]) == c) {
                key.scan = static_cast<uint8_t>(row.first_scan + i);
                return key;
            }
            if (static_cast<uint8_t>(row.shifted[i]) == c) {
                key.scan = static_cast<uint8_t>(row.first_scan + i);
                key.shift = ShiftBit::LeftShift;
                return key;
            }
        }
    }
    return key;
}

uint8_t scan_code_for_letter(uint8_t letter)
{
    if (letter >= 'a' && letter <= 'z')
        letter = static_cast<uint8_t>(letter - 32);
    if (letter < 'A' || letter > 'Z')
        return 0;
    // A lowercase letter is found in the table, so the mutual calls end here.
    return key_for_char(static_cast<uint8_t>(letter + 32)).scan;
}

} // namespace dravelin
