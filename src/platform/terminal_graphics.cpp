/*
 * Turns a picture of adapter colour numbers into terminal output in two independent ways. One
 * scales the whole picture and encodes it as a single sixel string, working through bands of six
 * output rows and writing each colour of a band as its own pass. The other reduces one small block
 * of pixels to a character with a foreground and a background colour. Both mask pixels to 0-15 and
 * keep no state between calls, so positioning and writing the results is left to the caller.
 */
#include "platform/terminal_graphics.h"

#include "platform/display_render.h"

#include <algorithm>
#include <array>

namespace dravelin {
namespace {

// A repeat "!4~" takes three bytes, so it saves space from a run of four on; a run of three is as
// short written out as "~~~".
void append_run(std::string& out, char c, int count)
{
    if (count >= 4) {
        out += '!';
        out += std::to_string(count);
        out += c;
    } else {
        out.append(static_cast<size_t>(count), c);
    }
}

int distance(uint8_t a, uint8_t b)
{
    Rgb x = adapter_rgb(a), y = adapter_rgb(b);
    int dr = x.r - y.r, dg = x.g - y.g, db = x.b - y.b;
    return dr * dr + dg * dg + db * db;
}

// The quadrant blocks by the quarters they fill: bit 0 top left, 1 top right, 2 bottom
// left, 3 bottom right.
constexpr char32_t quadrants[16] = {
    U' ',      U'\u2598', U'\u259D', U'\u2580', U'\u2596', U'\u258C', U'\u259E', U'\u259B',
    U'\u2597', U'\u259A', U'\u2590', U'\u259C', U'\u2584', U'\u2599', U'\u259F', U'\u2588',
};

} // namespace

std::string sixel_image(const std::vector<uint8_t>& pixels, int width, int height,
                        int out_width, int out_height)
{
    // The "1;1;" after the quote gives the square pixel shape, and the output size follows it. The
    // string stays open through all bands until the terminator at the end.
    std::string out = "\x1bP0;1;0q\"1;1;" + std::to_string(out_width) + ";" +
                      std::to_string(out_height);
    // Collected from the unscaled picture, so a colour that scaling drops may still get a
    // register, but no band can name a register that was not defined.
    std::array<bool, 16> used{};
    for (uint8_t p : pixels)
        used[p & 15] = true;
    for (int c = 0; c < 16; ++c) {
        if (!used[static_cast<size_t>(c)])
            continue;
        Rgb rgb = adapter_rgb(c);
        // Registers take percentages, and the added 127 rounds to the nearest: 170 gives (17000 +
        // 127) / 255 = 67.
        auto percent = [](uint8_t v) { return std::to_string((v * 100 + 127) / 255); };
        out += "#" + std::to_string(c) + ";2;" + percent(rgb.r) + ";" + percent(rgb.g) + ";" +
               percent(rgb.b);
    }
    // The column mapping is the same for each row, so it is worked out once. Going from 320 to
    // 640, columns 0 and 1 read source 0 and column 639 reads 319.
    std::vector<int> source_x(static_cast<size_t>(out_width));
    for (int x = 0; x < out_width; ++x)
        source_x[static_cast<size_t>(x)] = x * width / out_width;
    // One plane per colour, with a byte per output column whose low six bits are the rows of the
    // current band.
    std::array<std::vector<uint8_t>, 16> bits;
    for (auto& b : bits)
        b.assign(static_cast<size_t>(out_width), 0);
    for (int top = 0; top < out_height; top += 6) {
        std::array<bool, 16> present{};
        for (auto& b : bits)
            std::fill(b.begin(), b.end(), 0);
        for (int r = 0; r < 6 && top + r < out_height; ++r) {
            // The division comes before the multiplication by width, so the offset lands on the
            // start of a row: output row 3 of 400 from 200 rows gives 600 / 400 = 1, then 1 *
            // width.
            const uint8_t* row =
                &pixels[static_cast<size_t>((top + r) * height / out_height * width)];
            for (int x = 0; x < out_width; ++x) {
                int c = row[source_x[static_cast<size_t>(x)]] & 15;
                bits[static_cast<size_t>(c)][static_cast<size_t>(x)] |= static_cast<uint8_t>(1 << r);
                present[static_cast<size_t>(c)] = true;
            }
        }
        // '-' moves down to the next band. Writing it between bands rather than after each avoids
        // an extra line at the end of the image.
        if (top > 0)
            out += '-';
        bool first = true;
        for (int c = 0; c < 16; ++c) {
            if (!present[static_cast<size_t>(c)])
                continue;
            // '$' goes back to the left edge of the same band, so the next colour fills in the
            // columns the earlier ones left open.
            if (!first)
                out += '$';
            first = false;
            out += '#' + std::to_string(c);
            const std::vector<uint8_t>& b = bits[static_cast<size_t>(c)];
            // Empty columns at the right need no bytes, since the next '$' or '-' moves on from
            // wherever the pass stops.
            int end = out_width;
            while (end > 0 && b[static_cast<size_t>(end - 1)] == 0)
                --end;
            int x = 0;
            while (x < end) {
                int run = 1;
                while (x + run < end && b[static_cast<size_t>(x + run)] == b[static_cast<size_t>(x)])
                    ++run;
                // 63 is '?', a column with no rows set; all six rows give 63 + 63 = 126, '~'.
                append_run(out, static_cast<char>(63 + b[static_cast<size_t>(x)]), run);
                x += run;
            }
        }
    }
    out += "\x1b\\";
    return out;
}

// Works in three steps: choose a colour for each quarter, pick the two leading colours among them,
// then build the mask of quarters drawn in front. The whole cell must lie inside the picture, as
// no bounds are checked.
BlockCell block_cell(const std::vector<uint8_t>& pixels, int width, int x0, int y0,
                     uint8_t background, bool bright_background, int cell_width)
{
    // The colour of each quarter.
    const int quarter_width = cell_width / 2;
    const int enough = quarter_width;  // a quarter of its pixels: a line one pixel thin
    std::array<uint8_t, 4> quarter{};
    std::array<int, 16> cell_count{};
    for (int q = 0; q < 4; ++q) {
        std::array<int, 16> count{};
        int qx = x0 + (q & 1) * quarter_width, qy = y0 + (q >> 1) * 4;
        for (int y = qy; y < qy + 4; ++y)
            for (int x = qx; x < qx + quarter_width; ++x)
                ++count[pixels[static_cast<size_t>(y * width + x)] & 15];
        // max_element returns the first maximum, so a tie goes to the lower colour number.
        int best = static_cast<int>(std::max_element(count.begin(), count.end()) - count.begin());
        // With 12 background pixels and 4 of colour 7, the quarter becomes 7; with 3 of colour 7
        // and 1 of colour 4 it stays background.
        if (best == background) {
            int other = -1;
            for (int c = 0; c < 16; ++c)
                if (c != background && count[static_cast<size_t>(c)] >= enough &&
                    (other < 0 || count[static_cast<size_t>(c)] > count[static_cast<size_t>(other)]))
                    other = c;
            if (other >= 0)
                best = other;
        }
        quarter[static_cast<size_t>(q)] = static_cast<uint8_t>(best);
        for (int c = 0; c < 16; ++c)
            cell_count[static_cast<size_t>(c)] += count[static_cast<size_t>(c)];
    }
    // The two colours most quarters have (ties: the one with more pixels).
    std::array<int, 16> quarters{};
    for (uint8_t c : quarter)
        ++quarters[c];
    auto more = [&](int a, int b) {
        return quarters[static_cast<size_t>(a)] != quarters[static_cast<size_t>(b)]
                   ? quarters[static_cast<size_t>(a)] > quarters[static_cast<size_t>(b)]
                   : cell_count[static_cast<size_t>(a)] > cell_count[static_cast<size_t>(b)];
    };
    // One pass keeps the best two: a new leader pushes the old one down to second. On a full tie
    // the lower number stays ahead, because more() is strict.
    int first = -1, second = -1;
    for (int c = 0; c < 16; ++c) {
        if (quarters[static_cast<size_t>(c)] == 0)
            continue;
        if (first < 0 || more(c, first)) {
            second = first;
            first = c;
        } else if (second < 0 || more(c, second)) {
            second = c;
        }
    }
    BlockCell cell;
    auto fits_behind = [&](int c) { return c < 8 || bright_background; };
    if (second < 0) {
        // One colour: a blank in it, or a full block where it cannot stand behind.
        cell.foreground = static_cast<uint8_t>(first);
        if (fits_behind(first)) {
            cell.character = U' ';
            cell.background = static_cast<uint8_t>(first);
        } else {
            // The full block covers the cell with the foreground, but the background must still be
            // a colour the terminal can show behind it.
            cell.character = quadrants[15];
            cell.background = fits_behind(background) ? background : 0;
        }
        return cell;
    }
    // The screen's background stays behind; otherwise the colour of most quarters does.
    int back = first, front = second;
    if (second == background) {
        back = second;
        front = first;
    }
    // For example, back 15 and front 4 trade places, so the bright colour becomes the foreground.
    // This has to happen before the mask is built, as the mask depends on which colour is in
    // front.
    if (!fits_behind(back) && fits_behind(front))
        std::swap(back, front);
    int mask = 0;
    for (int q = 0; q < 4; ++q) {
        uint8_t c = quarter[static_cast<size_t>(q)];
        // A third colour at equal distance from both goes to the back. Front quarters at top left
        // and bottom right set bits 0 and 3, mask 9, the diagonal block U+259A.
        bool in_front = c == front || (c != back && distance(c, static_cast<uint8_t>(front)) <
                                                        distance(c, static_cast<uint8_t>(back)));
        if (in_front)
            mask |= 1 << q;
    }
    cell.character = quadrants[mask];
    cell.foreground = static_cast<uint8_t>(front);
    cell.background = static_cast<uint8_t>(back);
    return cell;
}

} // namespace dravelin
