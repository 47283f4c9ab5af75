#pragma once
// The display driver's state and the layout of display memory.
//
// The driver plays the colour adapter and its video services. Display memory lives in
// `Interpreter::memory` at 0xB8000 (0xB0000 on a monochrome adapter) and is the only place
// the screen is kept, in every mode:
// - Text modes: page p starts p * page_bytes in; each cell is two bytes (character,
//   attribute), row-major.
// - Graphics modes (SCREEN 1 and 2): 200 pixel rows of 80 bytes, the even rows from offset
//   0 and the odd rows from offset 0x2000 (pixels.h). SCREEN 1 keeps four 2-bit
//   pixels in a byte, SCREEN 2 eight 1-bit pixels, the leftmost in the highest bits. Text is
//   drawn there as 8 x 8 glyphs (glyphs.h) and read back by matching them.
// So POKE and PEEK, saved screen images, the SCREEN function and every front end agree with
// what is shown.

#include <cstdint>

namespace dravelin {

constexpr int screen_rows = 25;

// The bytes of a graphics page (the pixel layout is in pixels.h).
constexpr uint32_t graphics_bytes = 0x4000;

// Mode-dependent geometry for the graphics statements, set at every mode change.
struct GraphicsGeometry {
    uint16_t max_x = 0;            // 319 or 639; 0 in text modes
    uint16_t max_y = 199;
    uint8_t bits_per_pixel = 0;    // 2 or 1
    uint8_t pixels_per_byte = 0;   // 4 or 8
    uint8_t left_pixel_mask = 0;   // 0xC0 or 0x80
    uint8_t max_color = 15;        // 3, 1, or 15 in text modes
};

// The graphics modes have no hardware cursor: the editor's cursor is a glyph drawn into
// the cell by exclusive-or.
enum class CursorGlyph : uint8_t { None = 0, LowerHalf = 1, Full = 2 };

struct Screen {
    bool monochrome = false;        // the adapter is monochrome (BIOS mode 7)
    uint8_t mode = 0;               // SCREEN mode: 0 text, 1 and 2 graphics
    uint8_t burst = 1;              // colour burst flag
    uint8_t adapter_mode = 3;       // BIOS mode 0-6, or 7 on the monochrome adapter
    uint8_t columns = 80;           // 40 or 80
    uint8_t max_page = 3;
    uint8_t active_page = 0;        // written to
    uint8_t visual_page = 0;        // shown
    uint8_t text_attribute = 7;     // bits 0-3 foreground, 4-6 background, 7 blink; in the
                                    // graphics modes the colour of text
    uint8_t foreground_color = 7;
    uint8_t background_color = 0;
    uint8_t border_color = 0;
    uint8_t graphics_palette = 1;
    uint8_t user_cursor_start = 7;  // scan lines of the normal cursor
    uint8_t user_cursor_stop = 7;
    bool cursor_hidden = false;     // LOCATE ,,0
    // The mode-control register's blink bit (port 0x3D8 or 0x3B8): clear, attribute bit 7
    // is a bright background and nothing blinks. Every mode change sets it again.
    bool blink_enabled = true;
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
    // The cursor glyph now in display memory (graphics modes), and its cell.
    CursorGlyph cursor_glyph = CursorGlyph::None;
    uint8_t cursor_glyph_row = 0;
    uint8_t cursor_glyph_column = 0;

    // Bumped on every change to the screen or the cursor: by the driver, by drawing (through
    // graphics_memory), and by POKE, BLOAD and machine code when they write display memory.
    uint32_t generation = 0;
};

inline bool is_graphics_mode(const Screen& s)
{
    return s.mode != 0;
}

} // namespace dravelin
