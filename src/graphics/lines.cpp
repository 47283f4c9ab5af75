// LINE and the line, box and filled-box routines the other drawing statements share.

#include "core/errors.h"
#include "core/scanner.h"
#include "core/tokens.h"
#include "graphics/coordinates.h"
#include "graphics/drawing.h"
#include "graphics/pixels.h"
#include "values/expression.h"

#include <algorithm>
#include <cstdlib>

namespace dravelin {
namespace {

// C++ division truncates toward zero, so an inexact quotient of operands with different signs is
// lowered by one: -7 / 2 gives -3, then -4. The divisor must not be 0.
int64_t floor_div(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// num / den rounded to nearest, halves upward; "Overflow" when the quotient needs more than
// 15 bits.
int64_t clip_quotient(Interpreter& in, int64_t num, int64_t den)
{
    // A positive denominator is needed for halves to go upward on both sides of zero: 3 / 2
    // becomes floor(8 / 4) = 2, and -3 / 2 becomes floor(-4 / 4) = -1.
    if (den < 0) {
        num = -num;
        den = -den;
    }
    int64_t q = floor_div(2 * num + den, 2 * den);
    if (q > 32767 || q < -32767)
        raise_error(in, ErrorCode::Overflow);
    return q;
}

// The Bresenham walk from (x, y) downward to the other end, dx pixels across (either
// sign) and dy >= 0 pixels down. Each pixel consumes one bit of the line style.
void walk_line(Interpreter& in, int x, int y, int dx, int dy)
{
    // Both ends must already lie inside the viewport, since no pixel is checked here. With dx = 5
    // and dy = 2 the error starts at 2 and reaches 5 after the second and fourth pixels, so the
    // six pixels lie on rows 0, 0, 1, 1, 2, 2. With dx = dy = 0 a single pixel is handled.
    GraphicsState& g = in.graphics;
    PixelCursor c = pixel_cursor_at(in, x, y);
    bool right = dx >= 0;
    int adx = std::abs(dx);
    bool x_major = adx > dy;
    int major = x_major ? adx : dy;
    int minor = x_major ? dy : adx;
    int error = major / 2;
    uint16_t style = g.line_style;
    uint8_t pattern = g.pattern;
    for (int count = major + 1; count > 0; --count) {
        bool bit = (style & 0x8000) != 0;
        // The top bit re-enters at the bottom, so the pattern repeats every 16 pixels. A clear bit
        // skips the pixel and leaves what is there.
        style = static_cast<uint16_t>((style << 1) | (bit ? 1 : 0));
        if (bit)
            write_pixel_at(in, c, pattern);
        error += minor;
        bool minor_step = error >= major;
        if (minor_step)
            error -= major;
        if (count == 1)
            break;  // the cursor never leaves the screen
        if (x_major) {
            if (minor_step)
                pixel_step_down(c);
            right ? pixel_step_right(in, c) : pixel_step_left(in, c);
        } else {
            if (minor_step)
                right ? pixel_step_right(in, c) : pixel_step_left(in, c);
            pixel_step_down(c);
        }
    }
    // The rotated style is stored so that the next line, such as the next side of a box, continues
    // where this one stopped.
    g.line_style = style;
}

} // namespace

void draw_line(Interpreter& in, int x1, int y1, int x2, int y2)
{
    GraphicsState& g = in.graphics;
    // The products of coordinate differences below can exceed 32 bits even for 16-bit coordinates.
    int64_t ax = x1, ay = y1, bx = x2, by = y2;
    bool second_moved = false;
    bool visible = true;
    for (int pass = 0;; ++pass) {
        int ca = outcode(in, ax, ay);
        int cb = outcode(in, bx, by);
        if ((ca | cb) == 0)
            break;
        // Two ends beyond the same edge cannot have a visible part between them. The pass limit
        // ends the loop even if rounding keeps an end outside, and then nothing is drawn.
        if ((ca & cb) != 0 || pass == 8) {
            visible = false;
            break;
        }
        bool first = ca != 0;
        int code = first ? ca : cb;
        int64_t& x = first ? ax : bx;
        int64_t& y = first ? ay : by;
        int64_t ox = first ? bx : ax;
        int64_t oy = first ? by : ay;
        // The lowest set bit picks one edge per pass, left and right before top and bottom: an end
        // with code 5 is moved to the left edge first, then its code is worked out afresh.
        int bit = code & -code;
        if (bit == 1 || bit == 2) {
            int64_t edge = bit == 1 ? g.view_x1 : g.view_x2;
            // The other end is not beyond this edge, so the divisor is not 0. y has to be adjusted
            // before x is overwritten: for (-10, 0) to (30, 20) and a left edge of 0, y grows by
            // 10 * 20 / 40 = 5.
            y += clip_quotient(in, (edge - x) * (oy - y), ox - x);
            x = edge;
        } else {
            int64_t edge = bit == 4 ? g.view_y1 : g.view_y2;
            x += clip_quotient(in, (edge - y) * (ox - x), oy - y);
            y = edge;
        }
        if (!first)
            second_moved = true;
    }
    if (visible) {
        // Drawing runs downward from the upper end; on one row it starts at the second end
        // unless clipping moved that one.
        bool from_first = ay == by ? second_moved : ay < by;
        // Whichever end is chosen, the dy passed on is not negative, as walk_line requires.
        if (from_first)
            walk_line(in, static_cast<int>(ax), static_cast<int>(ay), static_cast<int>(bx - ax),
                      static_cast<int>(by - ay));
        else
            walk_line(in, static_cast<int>(bx), static_cast<int>(by), static_cast<int>(ax - bx),
                      static_cast<int>(ay - by));
    }
    // This also happens when the line was wholly clipped away, but not when clipping raised
    // "Overflow".
    g.other_x = g.last_x;
    g.other_y = g.last_y;
}

// The order of the sides shows in a styled box, because each visible side takes up the style where
// the previous one left it. Corner pixels belong to two sides and use up a style bit in each.
void draw_box(Interpreter& in, int x1, int y1, int x2, int y2)
{
    draw_line(in, x1, y2, x2, y2);
    draw_line(in, x1, y1, x2, y1);
    draw_line(in, x2, y1, x2, y2);
    draw_line(in, x1, y1, x1, y2);
}

void fill_box(Interpreter& in, int x1, int y1, int x2, int y2)
{
    if (x1 > x2)
        std::swap(x1, x2);
    if (y1 > y2)
        std::swap(y1, y2);
    const GraphicsState& g = in.graphics;
    // A box wholly outside must be dropped before its corners are clipped, or it would be drawn as
    // a strip along the viewport's edge.
    if (x2 < g.view_x1 || x1 > g.view_x2 || y2 < g.view_y1 || y1 > g.view_y2)
        return;
    clip_point(in, x1, y1);
    clip_point(in, x2, y2);
    for (int y = y1; y <= y2; ++y)
        fill_pixel_run(in, x1, y, x2 - x1 + 1, g.pattern);
}

void stmt_line_graphics(Interpreter& in)
{
    require_graphics_mode(in);
    GraphicsState& g = in.graphics;
    int x1;
    int y1;
    if (current_char(in) == Token::Minus) {
        // The start is copied before the second pair is read, so nothing that read does to the
        // last point can shift it.
        x1 = g.last_x;
        y1 = g.last_y;
        g.draw.fraction_x = g.draw.fraction_y = 128;
    } else {
        PhysicalPoint p = read_first_point(in);
        x1 = p.x;
        y1 = p.y;
    }
    current_char(in);
    expect_char(in, Token::Minus);
    PhysicalPoint second = read_coordinate_pair(in);

    int color = in.screen.geometry.max_color;
    enum class Shape { Line, Box, FilledBox } shape = Shape::Line;
    bool styled = false;
    uint16_t style = 0xFFFF;
    if (current_char(in) == ',') {
        uint8_t c = next_char(in);
        // The colour may be left empty, as in ",,B", and then stays at the mode's highest colour.
        if (c != ',' && !is_end_of_statement(c))
            color = eval_byte(in);
        if (current_char(in) == ',') {
            c = next_char(in);
            if (c == 'B') {
                shape = Shape::Box;
                if (next_char(in) == 'F') {
                    shape = Shape::FilledBox;
                    next_char(in);
                }
            } else if (c != ',' && !is_end_of_statement(c)) {
                raise_error(in, ErrorCode::SyntaxError);
            }
            if (current_char(in) == ',') {
                next_char(in);
                style = eval_address(in);
                styled = true;
            }
        }
    }
    // The whole statement is parsed before the drawing colour changes or a pixel is drawn, so a
    // syntax error leaves both alone.
    require_end_of_statement(in);
    set_drawing_color(in, color);
    // The style is solid again however the drawing ends (clipping may raise "Overflow").
    struct SolidAfterwards {
        GraphicsState& g;
        ~SolidAfterwards() { g.line_style = 0xFFFF; }
    } solid_afterwards{g};
    // A style given with BF is still evaluated, and so can raise errors, but has no effect on the
    // filled box.
    if (styled && shape != Shape::FilledBox)
        g.line_style = style;
    switch (shape) {
    case Shape::Line: draw_line(in, x1, y1, second.x, second.y); break;
    case Shape::Box: draw_box(in, x1, y1, second.x, second.y); break;
    case Shape::FilledBox: fill_box(in, x1, y1, second.x, second.y); break;
    }
}

} // namespace dravelin
