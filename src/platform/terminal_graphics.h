#pragma once
// The graphics modes on a terminal: the picture of display_render.h as sixel graphics, for a
// terminal that draws them, or as character cells of block elements in the terminal's
// colours, for one that does not.

#include <cstdint>
#include <string>
#include <vector>

namespace dravelin {

// `pixels` (adapter colours 0-15, `width` x `height`, row-major) scaled to `out_width` x
// `out_height` by taking the nearest pixel, as one sixel image: a device control string with
// square pixels, colour register n holding adapter colour n (only the colours used are
// defined), each band's colours in runs.
std::string sixel_image(const std::vector<uint8_t>& pixels, int width, int height,
                        int out_width, int out_height);

// One terminal cell standing for 8 x 8 (or `cell_width` x 8) pixels of the picture: a
// character with its two colours (adapter colours 0-15).
struct BlockCell {
    char32_t character = U' ';
    uint8_t foreground = 7;
    uint8_t background = 0;
};

// The cell for the 8 x 8 pixels from (x0, y0) of `pixels` (`width` wide): each quarter of the
// cell (4 x 4 pixels, or half the width by 4) takes the colour most of it has, or a colour other than `background`
// that covers at least a quarter of it, so that lines one pixel thin still show; the cell
// shows the two colours its quarters have most (a third goes to the nearer of them) as a
// quadrant block. `bright_background`: the terminal can show colours 8-15 behind a character;
// when it cannot, the brighter of the two colours is put in front where the block allows.
BlockCell block_cell(const std::vector<uint8_t>& pixels, int width, int x0, int y0,
                     uint8_t background, bool bright_background, int cell_width = 8);

} // namespace dravelin
