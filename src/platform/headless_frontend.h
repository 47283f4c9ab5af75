#pragma once
// A front end without a terminal: the keys come from a script, the screen is kept as
// text (in the graphics modes, the characters the glyphs in the pixels show). Tests of the editor and the console drive the interpreter through it, and it can
// dump the screen at the end or on request.
//
// Script syntax: each character stands for itself; a name in braces is a key:
//   {Enter} {Esc} {Tab} {Bksp} {Up} {Down} {Left} {Right} {Home} {End} {PgUp} {PgDn}
//   {Ins} {Del} {F1}..{F10} {Shift-F1}.. {Ctrl-F1}.. {Alt-F1}.. {Ctrl-Left} {Ctrl-Right}
//   {Ctrl-Home} {Ctrl-End} {Ctrl-A}..{Ctrl-Z} {Alt-A}..{Alt-Z} {LBrace} {Ctrl-Break}
// {Ctrl-C} and {Ctrl-Break} set the break bit of the slow flags, as the terminal's Ctrl-C
// does; no further key is delivered until the interpreter has taken the break.

#include "platform/host.h"

#include <string>
#include <vector>

namespace dravelin {

class HeadlessFrontEnd final : public FrontEnd {
public:
    // Throws std::invalid_argument for an unknown key name.
    HeadlessFrontEnd(const std::string& script, SlowFlags* slow_flags);

    bool take_key(KeyStroke& key) override;
    void wait_for_key(int) override {}
    void show(const DisplayView& view, bool now) override;
    void bell() override { ++bells; }
    bool keys_exhausted() const override { return next_ >= keys_.size(); }
    GamePortInput game_port() override { return joysticks; }
    PenInput light_pen() override { return pen; }

    // What the scripted game port and pen report (idle unless a test sets them).
    GamePortInput joysticks;
    PenInput pen;

    // Append more keys to the script.
    void type(const std::string& script);

    // The screen as last shown: one line per row, trailing blanks removed.
    std::string text() const;
    std::string row_text(int row) const;  // 1-based, trailing blanks kept
    uint8_t attribute(int row, int column) const;
    int cursor_row() const { return cursor_row_; }
    int cursor_column() const { return cursor_column_; }
    bool cursor_visible() const { return cursor_visible_; }
    // The last screen shown was a graphics mode (text() then gives what its glyphs show).
    bool graphics() const { return graphics_; }

    int bells = 0;
    int shows = 0;

private:
    struct ScriptKey {
        KeyStroke key;
        bool is_break = false;
    };
    std::vector<ScriptKey> keys_;
    size_t next_ = 0;
    SlowFlags* slow_flags_;
    std::vector<uint8_t> cells_;
    int columns_ = 80;
    int rows_ = 25;
    int cursor_row_ = 1;
    int cursor_column_ = 1;
    bool cursor_visible_ = true;
    bool graphics_ = false;
};

// Parse a key script into key strokes (Ctrl-C and Ctrl-Break come out as breaks).
struct ParsedKey {
    KeyStroke key;
    bool is_break = false;
};
std::vector<ParsedKey> parse_key_script(const std::string& script);

} // namespace dravelin
