/*
 * Reads the terminal's terminfo entry into a set of strings and a table of key sequences, and
 * builds cursor and colour sequences from them on demand. Loading has to select the entry with
 * setupterm before any capability is looked up, because ncurses answers lookups from the current
 * entry. An absent capability is held as an empty string, which the formatting methods take as the
 * sign to use a plain ANSI sequence or, for the cursor style, to send nothing.
 */
#include "platform/terminfo_linux.h"

#include "platform/pc_keys.h"

#include <curses.h>
#include <term.h>

namespace dravelin {
namespace {

// tigetstr returns null for a capability the entry lacks and -1 for a name that is not a string
// capability; both become empty, so callers need a single test.
std::string capability(const char* name)
{
    char* s = tigetstr(name);
    if (s == nullptr || s == reinterpret_cast<char*>(-1))
        return {};
    return s;
}

// A failed expansion gives an empty string, like an absent format. Formats with one parameter
// leave b unused.
std::string with_parameters(const std::string& format, long a, long b = 0)
{
    if (format.empty())
        return {};
    char* s = tiparm(format.c_str(), a, b);
    return s == nullptr ? std::string{} : std::string{s};
}

} // namespace

std::string TerminalCapabilities::move_to(int row, int column) const
{
    // cup counts from 0 and the ANSI sequence from 1, so the subtraction belongs to this branch
    // alone: move_to(1, 1) passes 0, 0 here and gives "1;1H" below.
    if (!cursor_address_format.empty())
        return with_parameters(cursor_address_format, row - 1, column - 1);
    return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

std::string TerminalCapabilities::foreground(int ansi_color) const
{
    if (!foreground_format.empty() && (ansi_color < 8 || colors >= 16))
        return with_parameters(foreground_format, ansi_color);
    // With 8 colours, bright ones are bold plus the base colour: 12 becomes bold and then 34. The
    // bold stays on until the attributes are reset.
    if (ansi_color >= 8)
        return bold + "\x1b[3" + std::to_string(ansi_color - 8) + "m";
    return "\x1b[3" + std::to_string(ansi_color) + "m";
}

std::string TerminalCapabilities::background(int ansi_color) const
{
    if (!background_format.empty() && (ansi_color < 8 || colors >= 16))
        return with_parameters(background_format, ansi_color);
    // Bold does not brighten a background, so 8-15 use the codes 100-107: 12 gives 104.
    if (ansi_color >= 8)
        return "\x1b[10" + std::to_string(ansi_color - 8) + "m";
    return "\x1b[4" + std::to_string(ansi_color) + "m";
}

std::string TerminalCapabilities::set_cursor_style(int style) const
{
    if (cursor_style.empty())
        return {};
    return with_parameters(cursor_style, style);
}

TerminalCapabilities load_terminal_capabilities(int fd)
{
    TerminalCapabilities caps;
    int error = 0;
    // Passing an error pointer makes setupterm return on failure; with a null one it would print a
    // message and exit the program.
    if (setupterm(nullptr, fd, &error) != OK) {
        // The format strings and the key table stay empty here, so move_to, foreground and
        // background take their ANSI branches.
        caps.enter_alternate_screen = "\x1b[?1049h";
        caps.exit_alternate_screen = "\x1b[?1049l";
        caps.hide_cursor = "\x1b[?25l";
        caps.show_cursor = "\x1b[?25h";
        caps.reset_attributes = "\x1b[0m";
        caps.clear_all = "\x1b[H\x1b[2J";
        caps.blink = "\x1b[5m";
        caps.bold = "\x1b[1m";
        return caps;
    }
    caps.loaded = true;
    caps.enter_alternate_screen = capability("smcup");
    caps.exit_alternate_screen = capability("rmcup");
    caps.hide_cursor = capability("civis");
    caps.show_cursor = capability("cnorm");
    caps.reset_attributes = capability("sgr0");
    caps.clear_all = capability("clear");
    caps.blink = capability("blink");
    caps.bold = capability("bold");
    caps.cursor_style = capability("Ss");
    caps.keypad_on = capability("smkx");
    caps.keypad_off = capability("rmkx");
    caps.cursor_address_format = capability("cup");
    caps.foreground_format = capability("setaf");
    caps.background_format = capability("setab");
    // tigetnum gives a negative number when the entry has no count, which leaves the basic 8
    // colours.
    int colors = tigetnum("colors");
    caps.colors = colors > 0 ? colors : 8;

    struct Named {
        const char* name;
        KeyStroke key;
    };
    const Named named[] = {
        {"kcuu1", {0, Scan::Up, 0}},       {"kcud1", {0, Scan::Down, 0}},
        {"kcub1", {0, Scan::Left, 0}},     {"kcuf1", {0, Scan::Right, 0}},
        {"khome", {0, Scan::Home, 0}},     {"kend", {0, Scan::End, 0}},
        {"kpp", {0, Scan::PageUp, 0}},     {"knp", {0, Scan::PageDown, 0}},
        {"kich1", {0, Scan::Insert, 0}},   {"kdch1", {0, Scan::Delete, 0}},
        {"kLFT5", {0, Scan::CtrlLeft, ShiftBit::Ctrl}},
        {"kRIT5", {0, Scan::CtrlRight, ShiftBit::Ctrl}},
        {"kHOM5", {0, Scan::CtrlHome, ShiftBit::Ctrl}},
        {"kEND5", {0, Scan::CtrlEnd, ShiftBit::Ctrl}},
        {"kbs", {8, Scan::Backspace, 0}},
        {"kf11", {0, Scan::F11, 0}},       {"kf12", {0, Scan::F12, 0}},
    };
    // Keys the entry lacks are skipped, since an empty sequence would match any input.
    for (const Named& n : named) {
        std::string s = capability(n.name);
        if (!s.empty())
            caps.keys.emplace_back(s, n.key);
    }
    // Function keys: kf1..kf10, and as terminfo numbers them, Shift (kf13..), Ctrl (kf25..)
    // and Alt (kf49..) forms where the entry has them.
    const struct {
        int first;
        uint8_t scan;
        uint8_t shift;
    } banks[] = {{1, Scan::F1, 0},
                 {13, Scan::ShiftF1, ShiftBit::LeftShift},
                 {25, Scan::CtrlF1, ShiftBit::Ctrl},
                 {49, Scan::AltF1, ShiftBit::Alt}};
    // Adding the same offset to name and scan code relies on each bank's ten scan codes being
    // consecutive: kf27 is 25 + 2, so it maps to CtrlF1 + 2.
    for (const auto& bank : banks) {
        for (int i = 0; i < 10; ++i) {
            std::string name = "kf" + std::to_string(bank.first + i);
            std::string s = capability(name.c_str());
            if (!s.empty())
                caps.keys.emplace_back(
                    s, KeyStroke{0, static_cast<uint8_t>(bank.scan + i), bank.shift});
        }
    }
    return caps;
}

} // namespace dravelin
