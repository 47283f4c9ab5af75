#pragma once
// Display memory as a picture: the shown page of a DisplayView turned into pixels, as the
// colour adapter would put them on its monitor. Every front end that shows pixels (the PNG
// screenshot, sixel graphics, a window) draws through here, so they all show the same
// picture; the terminal's character cells use `view_cell`.

#include "platform/display_view.h"

#include <cstdint>
#include <vector>

namespace dravelin {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
};

// The adapter's 16 colours (0 black, 1 blue, ... 6 brown, 7 light grey, 8-15 their bright
// forms) as the colour monitor shows them.
Rgb adapter_rgb(int color);

// How the picture is drawn beyond what display memory says.
struct RenderOptions {
    // The height of a text-mode cell: 8 (the view's font) or 16 (the 8 x 16 font of
    // font_8x16.h, with the view's glyphs at double height where it has none). The graphics
    // modes are always their 200 rows.
    int text_cell_rows = 8;
    // Blinking characters in their visible phase (false: they show as their background).
    bool blink_visible = true;
    // Draw the text modes' cursor (in the colour of the character under it) when the view
    // shows it.
    bool cursor = false;
};

// The picture's size: 320 x 200 for 40-column text and SCREEN 1, 640 x 200 otherwise (text
// in 8 x 8 cells); text in 8 x 16 cells is 400 rows high.
int display_width(const DisplayView& view);
constexpr int display_height = 200;
int display_height_for(const DisplayView& view, const RenderOptions& options);

// Every pixel of the picture as an adapter colour 0-15, row-major, width * height entries.
// Text shows in the view's font; blinking characters are drawn in their visible phase
// unless `options` say otherwise.
void render_display_colors(const DisplayView& view, std::vector<uint8_t>& pixels,
                           const RenderOptions& options = {});

// The same as RGB, three bytes a pixel.
void render_display_rgb(const DisplayView& view, std::vector<uint8_t>& rgb,
                        const RenderOptions& options = {});

// One text cell as a character and its colours. Text modes: the cell's bytes (a monochrome
// adapter's attribute is not decoded). Graphics modes: the glyph the cell's pixels show in
// one colour on the background, `matched` false (and the character 0) when they show none.
struct CellImage {
    uint8_t character = ' ';
    uint8_t attribute = 7;   // text modes: the attribute byte; graphics: foreground | 0x70 & background << 4
    uint8_t foreground = 7;  // adapter colours 0-15
    uint8_t background = 0;
    bool blink = false;
    bool matched = true;
};
CellImage view_cell(const DisplayView& view, int row, int column);

} // namespace dravelin
