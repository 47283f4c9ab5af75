#include "platform/display_render.h"

#include "platform/font_8x16.h"

#include <algorithm>

namespace dravelin {
namespace {

constexpr Rgb adapter_colors[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

uint32_t row_offset(int y)
{
    return static_cast<uint32_t>(y & 1) * 0x2000 + static_cast<uint32_t>(y >> 1) * 80;
}

// Pixel value (0-3) of pixel x on row y of a graphics page.
int pixel_value(const DisplayView& view, int x, int y)
{
    const uint8_t* row = view.memory + row_offset(y);
    if (view.mode == DisplayMode::Graphics320) {
        uint8_t b = row[x >> 2];
        return (b >> (6 - 2 * (x & 3))) & 3;
    }
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

// Foreground and background colours of a text attribute, and whether the cell is
// underlined (monochrome adapter only).
struct TextColors {
    uint8_t foreground, background;
    bool underline;
};

TextColors text_colors(const DisplayView& view, uint8_t attribute)
{
    if (!view.monochrome)
        return {static_cast<uint8_t>(attribute & 15),
                static_cast<uint8_t>((attribute >> 4) & (view.blink_enabled ? 7 : 15)), false};
    // The monochrome adapter: nothing shows for 00 and 08, reverse video for 70, otherwise
    // normal or intense on black, underlined where the foreground is 1.
    uint8_t low = attribute & 0x77;
    if (low == 0)
        return {0, 0, false};
    if (low == 0x70)
        return {0, 7, false};
    return {static_cast<uint8_t>(attribute & 8 ? 15 : 7), 0, (attribute & 7) == 1};
}

void render_text(const DisplayView& view, std::vector<uint8_t>& pixels, int width,
                 const RenderOptions& options)
{
    const int cell_rows = options.text_cell_rows == 16 ? 16 : 8;
    for (int row = 0; row < view.rows; ++row) {
        for (int column = 0; column < view.columns; ++column) {
            const uint8_t* cell = view.memory + (row * view.columns + column) * 2;
            TextColors colors = text_colors(view, cell[1]);
            // A blinking character in its hidden phase shows as its background.
            bool hidden = !options.blink_visible && view.blink_enabled && (cell[1] & 0x80) != 0;
            uint8_t code = cell[0];
            for (int k = 0; k < cell_rows; ++k) {
                uint8_t bits;
                if (cell_rows == 8)
                    bits = view.font[code][k];
                else
                    bits = font_8x16_present[code] ? font_8x16[code][k] : view.font[code][k / 2];
                if (colors.underline && k == cell_rows - 1)
                    bits = 0xFF;
                if (hidden)
                    bits = 0;
                uint8_t* out = &pixels[static_cast<size_t>((row * cell_rows + k) * width + column * 8)];
                for (int i = 0; i < 8; ++i)
                    out[i] = (bits >> (7 - i)) & 1 ? colors.foreground : colors.background;
            }
        }
    }
    if (!options.cursor || !view.cursor_visible || view.cursor_row < 1 ||
        view.cursor_row > view.rows || view.cursor_column < 1 || view.cursor_column > view.columns)
        return;
    // The cursor covers the scan lines from its start to its stop line (wrapping round
    // through the bottom when the start is below the stop), in the colour of the character
    // under it. The lines count in the adapter's cell: 8 lines on the colour adapter, 14 on
    // the monochrome one; lines beyond the cell never show. Each line is drawn on the pixel
    // rows it falls in.
    const uint8_t* cell =
        view.memory + ((view.cursor_row - 1) * view.columns + view.cursor_column - 1) * 2;
    uint8_t color = text_colors(view, cell[1]).foreground;
    if (view.monochrome && color == 0)
        color = 7;  // a cell that shows nothing still shows the cursor
    const int start = view.cursor_start, stop = view.cursor_stop;
    const int scan_lines = view.monochrome ? 14 : 8;
    for (int line = 0; line < scan_lines; ++line) {
        bool lit = start <= stop ? line >= start && line <= stop : line >= start || line <= stop;
        if (!lit)
            continue;
        int first = line * cell_rows / scan_lines, last = (line + 1) * cell_rows / scan_lines;
        for (int y = first; y < std::max(last, first + 1); ++y) {
            uint8_t* out = &pixels[static_cast<size_t>(((view.cursor_row - 1) * cell_rows + y) * width +
                                                       (view.cursor_column - 1) * 8)];
            for (int i = 0; i < 8; ++i)
                out[i] = color;
        }
    }
}

} // namespace

Rgb adapter_rgb(int color)
{
    return adapter_colors[color & 15];
}

int display_width(const DisplayView& view)
{
    return view.mode == DisplayMode::Text40 || view.mode == DisplayMode::Graphics320 ? 320 : 640;
}

int display_height_for(const DisplayView& view, const RenderOptions& options)
{
    return !is_graphics(view.mode) && options.text_cell_rows == 16 ? 400 : display_height;
}

void render_display_colors(const DisplayView& view, std::vector<uint8_t>& pixels,
                           const RenderOptions& options)
{
    int width = display_width(view);
    pixels.assign(static_cast<size_t>(width * display_height_for(view, options)), 0);
    if (!is_graphics(view.mode)) {
        render_text(view, pixels, width, options);
        return;
    }
    for (int y = 0; y < display_height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[static_cast<size_t>(y * width + x)] =
                view.palette[static_cast<size_t>(pixel_value(view, x, y))];
}

void render_display_rgb(const DisplayView& view, std::vector<uint8_t>& rgb,
                        const RenderOptions& options)
{
    std::vector<uint8_t> pixels;
    render_display_colors(view, pixels, options);
    rgb.resize(pixels.size() * 3);
    for (size_t i = 0; i < pixels.size(); ++i) {
        Rgb c = adapter_colors[pixels[i] & 15];
        rgb[i * 3] = c.r;
        rgb[i * 3 + 1] = c.g;
        rgb[i * 3 + 2] = c.b;
    }
}

CellImage view_cell(const DisplayView& view, int row, int column)
{
    CellImage image;
    if (row < 1 || row > view.rows || column < 1 || column > view.columns)
        return image;
    if (!is_graphics(view.mode)) {
        const uint8_t* cell = view.memory + ((row - 1) * view.columns + (column - 1)) * 2;
        image.character = cell[0];
        image.attribute = cell[1];
        image.foreground = cell[1] & 15;
        image.background = (cell[1] >> 4) & (view.blink_enabled ? 7 : 15);
        image.blink = view.blink_enabled && (cell[1] & 0x80) != 0;
        return image;
    }
    // The cell's 8 x 8 pixels, lit where not colour 0: text shows when every lit pixel has
    // one colour and the lit pixels form a glyph.
    int x0 = (column - 1) * 8;
    uint8_t bits[8];
    int value = 0;
    bool one_value = true;
    for (int k = 0; k < 8; ++k) {
        int y = (row - 1) * 8 + k;
        uint8_t b = 0;
        for (int i = 0; i < 8; ++i) {
            int v = pixel_value(view, x0 + i, y);
            if (v == 0)
                continue;
            b = static_cast<uint8_t>(b | (0x80 >> i));
            if (value == 0)
                value = v;
            else if (v != value)
                one_value = false;
        }
        bits[k] = b;
    }
    image.background = view.palette[0];
    image.foreground = value == 0 ? view.palette[0] : view.palette[static_cast<size_t>(value)];
    image.attribute = static_cast<uint8_t>((image.background & 7) << 4 | image.foreground);
    image.character = 0;
    image.matched = false;
    if (!one_value)
        return image;
    for (int code = 0; code < 256; ++code) {
        const uint8_t* glyph = view.font[code];
        int k = 0;
        while (k < 8 && glyph[k] == bits[k])
            ++k;
        if (k == 8) {
            image.character = static_cast<uint8_t>(code == 0 ? ' ' : code);
            image.matched = true;
            return image;
        }
    }
    return image;
}

} // namespace dravelin
