/*
 * Turns a key script into a queue of key strokes and keeps a copy of the shown screen as character
 * and attribute bytes. Parsing happens up front, in the constructor and in later calls to type, so
 * take_key only steps an index through finished entries. Each show replaces the stored cells, size
 * and cursor, and the text and attribute queries read that copy, not the live display. Breaks
 * travel through the shared slow flags: take_key raises the bit and then holds back the rest of
 * the script until it is cleared elsewhere.
 */
#include "platform/headless_frontend.h"

#include "platform/display_render.h"
#include "platform/pc_keys.h"

#include <stdexcept>

namespace dravelin {
namespace {

struct NamedKey {
    const char* name;
    uint8_t character;
    uint8_t scan;
    uint8_t shift;
};

// Names match exactly, including case. LBrace exists because a plain '{' in a script always starts
// a key name.
constexpr NamedKey named_keys[] = {
    {"Enter", 13, Scan::Enter, 0},       {"Esc", 27, Scan::Escape, 0},
    {"Tab", 9, Scan::Tab, 0},            {"Bksp", 8, Scan::Backspace, 0},
    {"Up", 0, Scan::Up, 0},              {"Down", 0, Scan::Down, 0},
    {"Left", 0, Scan::Left, 0},          {"Right", 0, Scan::Right, 0},
    {"Home", 0, Scan::Home, 0},          {"End", 0, Scan::End, 0},
    {"PgUp", 0, Scan::PageUp, 0},        {"PgDn", 0, Scan::PageDown, 0},
    {"Ins", 0, Scan::Insert, ShiftBit::Insert}, {"Del", 0, Scan::Delete, 0},
    {"Ctrl-Left", 0, Scan::CtrlLeft, ShiftBit::Ctrl},
    {"Ctrl-Right", 0, Scan::CtrlRight, ShiftBit::Ctrl},
    {"Ctrl-Home", 0, Scan::CtrlHome, ShiftBit::Ctrl},
    {"Ctrl-End", 0, Scan::CtrlEnd, ShiftBit::Ctrl},
    {"LBrace", '{', 26, ShiftBit::LeftShift},
};

ParsedKey parse_name(const std::string& name)
{
    ParsedKey parsed;
    // Tested before the general Ctrl-letter rule below, which would otherwise turn Ctrl-C into an
    // ordinary key with character 3.
    if (name == "Ctrl-C" || name == "Ctrl-Break") {
        parsed.is_break = true;
        parsed.key = {3, 46, ShiftBit::Ctrl};
        return parsed;
    }
    for (const NamedKey& k : named_keys) {
        if (name == k.name) {
            parsed.key = {k.character, k.scan, k.shift};
            return parsed;
        }
    }
    // Function keys, plain and with a shift key.
    struct Prefix {
        const char* text;
        uint8_t first_scan;
        uint8_t shift;
    };
    constexpr Prefix prefixes[] = {{"Shift-F", Scan::ShiftF1, ShiftBit::LeftShift},
                                   {"Ctrl-F", Scan::CtrlF1, ShiftBit::Ctrl},
                                   {"Alt-F", Scan::AltF1, ShiftBit::Alt},
                                   {"F", Scan::F1, 0}};
    for (const Prefix& p : prefixes) {
        std::string text = p.text;
        // The size test leaves "Ctrl-F" and "Alt-F" without digits to the letter rules further
        // down.
        if (name.rfind(text, 0) == 0 && name.size() > text.size()) {
            std::string digits = name.substr(text.size());
            if (digits.find_first_not_of("0123456789") == std::string::npos) {
                int n = std::stoi(digits);
                if (n >= 1 && n <= 10) {
                    // Relies on the ten scan codes of each group being consecutive: {F3} gives
                    // Scan::F1 + 2. A number outside 1 to 10, such as {F11}, falls through to the
                    // throw.
                    parsed.key = {0, static_cast<uint8_t>(p.first_scan + n - 1), p.shift};
                    return parsed;
                }
            }
        }
    }
    if (name.size() == 6 && name.rfind("Ctrl-", 0) == 0 && name[5] >= 'A' && name[5] <= 'Z') {
        // Letters map to control codes 1 to 26, so {Ctrl-A} gives 1 and {Ctrl-M} gives 13.
        parsed.key = key_for_char(static_cast<uint8_t>(name[5] - 'A' + 1));
        return parsed;
    }
    if (name.size() == 5 && name.rfind("Alt-", 0) == 0 && name[4] >= 'A' && name[4] <= 'Z') {
        parsed.key = {0, scan_code_for_letter(static_cast<uint8_t>(name[4])), ShiftBit::Alt};
        return parsed;
    }
    throw std::invalid_argument("unknown key name {" + name + "}");
}

} // namespace

std::vector<ParsedKey> parse_key_script(const std::string& script)
{
    std::vector<ParsedKey> keys;
    for (size_t i = 0; i < script.size(); ++i) {
        char c = script[i];
        if (c == '{') {
            size_t close = script.find('}', i);
            if (close == std::string::npos)
                throw std::invalid_argument("unclosed { in key script");
            keys.push_back(parse_name(script.substr(i + 1, close - i - 1)));
            // The loop's own increment then steps past the brace. A '}' with no opening brace
            // before it is typed as itself.
            i = close;
            continue;
        }
        ParsedKey k;
        k.key = key_for_char(static_cast<uint8_t>(c));
        keys.push_back(k);
    }
    return keys;
}

HeadlessFrontEnd::HeadlessFrontEnd(const std::string& script,
                                   SlowFlags* slow_flags)
    : slow_flags_(slow_flags), cells_(80 * 25 * 2, 0)
{
    type(script);
    for (size_t i = 0; i < cells_.size(); i += 2) {
        cells_[i] = ' ';
        cells_[i + 1] = 7;
    }
}

void HeadlessFrontEnd::type(const std::string& script)
{
    // The whole script is parsed before the first key is queued, so a bad name throws and leaves
    // the queue as it was.
    for (const ParsedKey& k : parse_key_script(script))
        keys_.push_back({k.key, k.is_break});
}

bool HeadlessFrontEnd::take_key(KeyStroke& key)
{
    // A pending break returns without moving next_, so the keys behind it are delayed, not lost.
    if (slow_flags_->any(SlowFlags::Break) || next_ >= keys_.size())
        return false;
    const ScriptKey& k = keys_[next_++];
    // The break entry is used up here, yet the caller gets false and `key` stays untouched; the
    // break is seen only through the flag.
    if (k.is_break) {
        slow_flags_->set(SlowFlags::Break);
        return false;
    }
    key = k.key;
    return true;
}

void HeadlessFrontEnd::show(const DisplayView& view, bool)
{
    ++shows;
    columns_ = view.columns;
    rows_ = view.rows;
    // Text modes show the page's cells; the graphics modes the characters their glyphs
    // show (a space where the pixels show none).
    cells_.resize(static_cast<size_t>(view.columns * view.rows * 2));
    for (int r = 1; r <= view.rows; ++r) {
        for (int c = 1; c <= view.columns; ++c) {
            CellImage cell = view_cell(view, r, c);
            // Two bytes per cell, row by row, from 1-based coordinates: with 80 columns, row 2,
            // column 1 starts at (80 + 0) * 2 = 160.
            size_t i = static_cast<size_t>(((r - 1) * view.columns + c - 1) * 2);
            cells_[i] = cell.matched ? cell.character : ' ';
            cells_[i + 1] = cell.attribute;
        }
    }
    graphics_ = is_graphics(view.mode);
    cursor_row_ = view.cursor_row;
    cursor_column_ = view.cursor_column;
    cursor_visible_ = view.cursor_visible;
}

// Gives the stored bytes unconverted, or an empty string for a row outside the screen.
std::string HeadlessFrontEnd::row_text(int row) const
{
    std::string text;
    if (row < 1 || row > rows_)
        return text;
    for (int c = 0; c < columns_; ++c)
        text += static_cast<char>(cells_[static_cast<size_t>(((row - 1) * columns_ + c) * 2)]);
    return text;
}

std::string HeadlessFrontEnd::text() const
{
    std::string out;
    for (int r = 1; r <= rows_; ++r) {
        std::string line = row_text(r);
        // For a blank row the search returns npos, and npos + 1 wraps to 0, so the whole line is
        // erased and only its newline remains.
        line.erase(line.find_last_not_of(' ') + 1);
        out += line + "\n";
    }
    return out;
}

uint8_t HeadlessFrontEnd::attribute(int row, int column) const
{
    // Outside the screen the result is 0, which a stored attribute can also be.
    if (row < 1 || row > rows_ || column < 1 || column > columns_)
        return 0;
    return cells_[static_cast<size_t>(((row - 1) * columns_ + column - 1) * 2 + 1)];
}

} // namespace dravelin
