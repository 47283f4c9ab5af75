#pragma once
// What a front end needs to draw the screen: the mode, the shown page of display memory,
// the colours, the character set and the cursor. The front end only reads it; the screen
// driver owns the bytes.

#include <array>
#include <cstddef>
#include <cstdint>

namespace dravelin {

enum class DisplayMode : uint8_t {
    Text40,       // 40 x 25 character cells
    Text80,       // 80 x 25 character cells
    Graphics320,  // 320 x 200 pixels, 4 colours, 2 bits per pixel
    Graphics640,  // 640 x 200 pixels, 2 colours, 1 bit per pixel
};

inline bool is_graphics(DisplayMode mode)
{
    return mode == DisplayMode::Graphics320 || mode == DisplayMode::Graphics640;
}

struct DisplayView {
    DisplayMode mode = DisplayMode::Text80;
    // The shown page. Text modes: rows * columns cells, row-major, two bytes each: the code
    // page 437 character, then the attribute (bits 0-3 foreground, 4-6 background, 7 blink).
    // Graphics modes: 16384 bytes, pixel row y at (y & 1) * 0x2000 + (y / 2) * 80, the
    // leftmost pixel of a byte in its highest bits.
    const uint8_t* memory = nullptr;
    size_t memory_bytes = 0;
    // The text grid, in every mode (the graphics modes draw text in 8 x 8 cells).
    int columns = 80;
    int rows = 25;
    // A monochrome adapter: attributes mean normal, intense, underline and reverse.
    bool monochrome = false;
    // Text modes: attribute bit 7 blinks the character. False when a program has switched
    // blinking off in the adapter's mode-control register: bit 7 then makes the background
    // bright (backgrounds 8-15) and nothing blinks.
    bool blink_enabled = true;
    // The adapter colour (0-15) each pixel value shows in the graphics modes: SCREEN 1 uses
    // all four, SCREEN 2 the first two.
    std::array<uint8_t, 4> palette{0, 15, 0, 0};
    uint8_t background = 0;  // the background colour (graphics) or COLOR's background (text)
    uint8_t border = 0;      // the colour around the picture
    // The character generator: 256 glyphs of 8 rows, bit 7 the leftmost pixel.
    const uint8_t (*font)[8] = nullptr;
    // The hardware cursor of the text modes. The graphics modes have none (the editor draws
    // its cursor into the pixels): cursor_visible is false there.
    int cursor_row = 1;     // 1-based
    int cursor_column = 1;  // 1-based, never beyond `columns`
    bool cursor_visible = true;
    uint8_t cursor_start = 7;  // scan lines of an 8-line cell: 7/7 is an underline
    uint8_t cursor_stop = 7;
    // The last row holds the function-key line (a front end leaves it out of the text it
    // keeps on the terminal after the session).
    bool key_line_shown = false;
    // Bumped on every change to the screen or the cursor, whoever made it: the screen
    // driver, drawing, and POKE, BLOAD or machine code writing display memory. A front end
    // that sees the generation it last drew has nothing new to draw.
    uint32_t generation = 0;
};

} // namespace dravelin
