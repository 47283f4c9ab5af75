#pragma once
// The terminal capabilities the terminal front end uses, read from terminfo (ncurses).
// Kept apart because <term.h> defines macros with everyday names.

#include "platform/host.h"

#include <string>
#include <utility>
#include <vector>

namespace dravelin {

struct TerminalCapabilities {
    bool loaded = false;
    std::string enter_alternate_screen;
    std::string exit_alternate_screen;
    std::string hide_cursor;
    std::string show_cursor;
    std::string reset_attributes;
    std::string clear_all;
    std::string blink;
    std::string bold;
    std::string keypad_on;   // smkx: the cursor keys send the key strings below
    std::string keypad_off;
    std::string cursor_style;  // the Ss capability (DECSCUSR), empty when unknown
    int colors = 8;
    // Key strings the terminal sends, with the key each stands for.
    std::vector<std::pair<std::string, KeyStroke>> keys;

    std::string move_to(int row, int column) const;  // 1-based
    std::string foreground(int ansi_color) const;    // 0..15
    std::string background(int ansi_color) const;    // 0..15 (8..15 where colors >= 16)
    std::string set_cursor_style(int style) const;

    // Parameterised capabilities (cup, setaf, setab).
    std::string cursor_address_format;
    std::string foreground_format;
    std::string background_format;
};

// Load the capabilities of $TERM for the terminal on `fd`; `loaded` is false when terminfo
// has no entry (the caller then falls back to the common ANSI sequences).
TerminalCapabilities load_terminal_capabilities(int fd);

} // namespace dravelin
