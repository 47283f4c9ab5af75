#pragma once
// Screen modes, pages and colours: SCREEN, WIDTH and COLOR as the driver carries them out,
// page copies, and the view of the shown page that front ends draw.
//
// Operations that can fail return false and change nothing; the statements turn a false
// into "Illegal function call".

#include "graphics/screen_state.h"
#include "platform/display_view.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace dravelin {

struct Interpreter;

// The arguments of SCREEN and COLOR: up to 127 positions, each given or not, 0-255.
struct ScreenArgumentList {
    static constexpr int max_positions = 127;
    int count = 0;
    std::array<bool, max_positions> given{};
    std::array<uint8_t, max_positions> value{};

    void add(bool is_given, uint8_t v = 0)
    {
        given[static_cast<std::size_t>(count)] = is_given;
        value[static_cast<std::size_t>(count)] = v;
        ++count;
    }
};

// The linear address of page `page`'s first byte.
uint32_t screen_page_address(const Interpreter& in, uint8_t page);
// Bytes per page: 2048 in 40-column text, 4096 in 80, 16384 in the graphics modes.
uint32_t screen_page_bytes(const Interpreter& in);

// At start-up: a colour adapter in BIOS mode 3 (80 columns, colour), or the monochrome
// adapter, with the mode-change reset, without clearing what is on the display.
void screen_init(Interpreter& in, bool monochrome = false);

// SCREEN [mode][, [burst][, [apage][, vpage]]] once its arguments are parsed.
bool screen_set_mode(Interpreter& in, const ScreenArgumentList& args);

// WIDTH columns[, lines]: columns 40 or 80, lines below 26. A new width re-establishes
// the mode (switching between SCREEN 1 and 2 in graphics) with the pages reset to 0.
bool screen_set_width(Interpreter& in, int columns, int lines);

// COLOR once its arguments are parsed.
bool screen_set_colors(Interpreter& in, const ScreenArgumentList& args);

// PCOPY: copy one text page to another. False in graphics modes, on a monochrome adapter
// and for a page beyond the mode's last.
bool screen_copy_page(Interpreter& in, int source, int destination);

// The adapter colours (0-15) that the four pixel values of SCREEN 1 show: the background,
// then green, red, brown (palette 0) or cyan, magenta, light grey (palette 1).
std::array<uint8_t, 4> screen_graphics_palette(const Screen& s);

// The view of the shown page for a front end. Its memory pointer stays valid as long as
// the interpreter; the rest is a copy of the driver's state at the call.
DisplayView screen_view(Interpreter& in);

// Hand the screen to the front end, if there is one. `now` draws at once.
void screen_present(Interpreter& in, bool now = false);

} // namespace dravelin
