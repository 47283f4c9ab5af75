#pragma once
// The display driver: screen modes, pages, the text attribute and colours, the cursor, and
// the character operations the screen editor and the console use.
//
// It plays the colour adapter and its video services. Text modes keep the screen in
// display memory at 0xB8000 of `Interpreter::memory` (0xB0000 on a monochrome adapter):
// page p starts p * page_bytes in, each cell is two bytes (character, attribute), row-major.
// So POKE and PEEK there, saved screen images and the SCREEN function agree with what is
// shown. In the graphics modes (SCREEN 1 and 2) display memory holds pixels, which the
// drawing statements own; text written there is kept in a character grid beside it.
//
// Rows and columns are 1-based. The page written to is `active_page` in text modes and 0
// in graphics modes. Operations that can fail return false and change nothing; the
// statements turn a false into "Illegal function call".

#include "platform/display_view.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace dravelin {

struct Interpreter;

constexpr int screen_rows = 25;

// Mode-dependent geometry for the graphics statements, set at every mode change.
struct GraphicsGeometry {
    uint16_t max_x = 0;            // 319 or 639; 0 in text modes
    uint16_t max_y = 199;
    uint8_t bits_per_pixel = 0;    // 2 or 1
    uint8_t pixels_per_byte = 0;   // 4 or 8
    uint8_t left_pixel_mask = 0;   // 0xC0 or 0x80
    uint8_t max_color = 15;        // 3, 1, or 15 in text modes
};

struct Screen {
    bool monochrome = false;        // the adapter is monochrome (BIOS mode 7)
    uint8_t mode = 0;               // SCREEN mode: 0 text, 1 and 2 graphics
    uint8_t burst = 1;              // colour burst flag
    uint8_t adapter_mode = 3;       // BIOS mode 0-6, or 7 on the monochrome adapter
    uint8_t columns = 80;           // 40 or 80
    uint8_t max_page = 3;
    uint8_t active_page = 0;        // written to
    uint8_t visual_page = 0;        // shown
    uint8_t text_attribute = 7;     // bits 0-3 foreground, 4-6 background, 7 blink
    uint8_t foreground_color = 7;
    uint8_t background_color = 0;
    uint8_t border_color = 0;
    uint8_t graphics_palette = 1;
    uint8_t user_cursor_start = 7;  // scan lines of the normal cursor
    uint8_t user_cursor_stop = 7;
    bool cursor_hidden = false;     // LOCATE ,,0
    GraphicsGeometry geometry;

    // The text window (the scrolling area of the editor): rows window_top..window_bottom.
    // The row below it is the function-key line while that is on.
    uint8_t window_top = 1;
    uint8_t window_bottom = 24;

    // The hardware cursor as shown.
    uint8_t cursor_row = 1;
    uint8_t cursor_column = 1;
    bool cursor_visible = true;
    uint8_t cursor_start = 7;
    uint8_t cursor_stop = 7;
    // Graphics modes draw the cursor as a glyph: 0 none, 1 lower half block, 2 full block.
    uint8_t cursor_glyph = 0;
    uint8_t cursor_glyph_row = 0;
    uint8_t cursor_glyph_column = 0;

    // Characters written in the graphics modes (they have no character cells in display
    // memory), with the colour each was written in.
    std::array<uint8_t, 80 * screen_rows * 2> graphics_text{};

    // The cells the front end is shown, filled from display memory by screen_view.
    std::array<uint8_t, 80 * screen_rows * 2> view_cells{};
    uint32_t generation = 0;  // bumped on every change of the screen or the cursor
};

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

// The linear address of page `page`'s first cell.
uint32_t screen_page_address(const Interpreter& in, uint8_t page);
// Bytes per text page: 2048 in 40 columns, 4096 in 80.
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

// Cursor kinds of screen_set_cursor.
enum class CursorKind : uint8_t { Hidden = 0, InsertBlock = 1, User = 2, UserUnlessHidden = 3 };
void screen_set_cursor(Interpreter& in, int row, int column, CursorKind kind);

// The normal cursor's shape: each argument may be absent (negative: keep). Start and stop
// 0-31. Text modes only (graphics modes accept and ignore it).
bool screen_set_cursor_shape(Interpreter& in, int visible, int start, int stop);

uint8_t screen_read_char(const Interpreter& in, int row, int column);
uint8_t screen_read_attribute(const Interpreter& in, int row, int column);

// Write `code` with `text_attribute` at the cell; the cursor does not move. Code 7 sounds
// the bell instead.
void screen_write_char(Interpreter& in, int row, int column, uint8_t code);
// The same with a given attribute.
void screen_write_cell(Interpreter& in, int row, int column, uint8_t code, uint8_t attribute);

// Move the rows top..bottom up (or down) by one; the freed row is blanked with the current
// attribute (text) or the background (graphics).
void screen_scroll_up(Interpreter& in, int top, int bottom);
void screen_scroll_down(Interpreter& in, int top, int bottom);

// The editor's copy operation: same row, the rest of the row from the source column moves
// to the destination column and what is uncovered is blanked; different rows with a whole
// line (count = width, columns 1) scroll from the upper row to the bottom of the text
// window by one; otherwise `count` characters are copied.
void screen_scroll(Interpreter& in, int source_row, int source_column, int destination_row,
                   int destination_column, int count);

// Area 0: all 25 rows; 2: the text window; 1: nothing here (the graphics viewport is the
// drawing statements'). With `suppress` nothing is cleared. False for another area.
bool screen_clear(Interpreter& in, int area, bool suppress);
void screen_clear_row(Interpreter& in, int row);
void screen_clear_to_end(Interpreter& in, int row, int column);

// PCOPY: copy one text page to another. False in graphics modes, on a monochrome adapter
// and for a page beyond the mode's last.
bool screen_copy_page(Interpreter& in, int source, int destination);

// The view of the shown page for a front end (refreshed from display memory).
DisplayView screen_view(Interpreter& in);

// Hand the screen to the front end, if there is one. `now` draws at once.
void screen_present(Interpreter& in, bool now = false);

} // namespace dravelin
