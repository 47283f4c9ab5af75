/*
 * Turns the coordinates written in graphics statements into physical pixels, and holds the
 * viewport and window state that this mapping depends on. PSET and PRESET parse a point, apply the
 * window scales and the viewport origin, remember the result as the last point, and write a pixel
 * only if it lies in the viewport. VIEW and WINDOW change the rectangle or the world range, after
 * which the scales must be recomputed first and the world point second, since the second is
 * derived from the first. POINT and PMAP read the same state back. Arithmetic on world values runs
 * through the interpreter's numeric accumulator, so each helper overwrites what was there.
 */
#include "graphics/coordinates.h"

#include "core/errors.h"
#include "core/scanner.h"
#include "core/tokens.h"
#include "graphics/drawing.h"
#include "graphics/pixels.h"
#include "numeric/arithmetic.h"
#include "numeric/math_functions.h"
#include "values/expression.h"

#include <algorithm>

namespace dravelin {
namespace {

[[noreturn]] void illegal(Interpreter& in)
{
    raise_error(in, ErrorCode::IllegalFunctionCall);
}

// Takes the sum in 64 bits so that a result such as 32767 + 10 is seen as 32777 and raises
// Overflow instead of wrapping to a negative coordinate.
int16_t checked_int16(Interpreter& in, int64_t v)
{
    if (v < -32768 || v > 32767)
        raise_error(in, ErrorCode::Overflow);
    return static_cast<int16_t>(v);
}

// The viewport's size in pixels on each axis as the window scales use it: its extents, or
// the whole screen's largest x and y for VIEW SCREEN.
SingleValue viewport_extent(const Interpreter& in, int axis)
{
    // The extent is the distance between the edge pixels, not their count: a viewport from 10 to
    // 109 gives 99. The far edge of the window therefore maps onto the last pixel rather than one
    // past it.
    const GraphicsState& g = in.graphics;
    int extent;
    if (g.view_screen)
        extent = axis == 0 ? in.screen.geometry.max_x : in.screen.geometry.max_y;
    else
        extent = axis == 0 ? g.view_x2 - g.view_x1 : g.view_y2 - g.view_y1;
    return single_from_integer(extent);
}

// Must run after any change to the view rectangle, the view_screen flag or the window corners,
// because the four scales are cached from them. The divisors cannot be zero for corners accepted
// by VIEW and WINDOW, which both reject equal ones. Example: world x from 0 to 100 over an extent
// of 319 gives 3.19 pixels per unit.
void compute_window_scales(Interpreter& in)
{
    GraphicsState& g = in.graphics;
    if (!g.window_active) {
        // The identity window: one unit per pixel, y growing downward as on the screen.
        g.window_x1 = single_from_integer(0);
        g.window_y1 = single_from_integer(0);
        g.window_x2 = viewport_extent(in, 0);
        g.window_y2 = viewport_extent(in, 1);
        g.window_y_down = true;
    }
    SingleValue wx = single_difference(in, g.window_x2, g.window_x1);
    SingleValue wy = single_difference(in, g.window_y2, g.window_y1);
    SingleValue vx = viewport_extent(in, 0);
    SingleValue vy = viewport_extent(in, 1);
    g.pixels_per_unit_x = single_quotient(in, vx, wx);
    g.pixels_per_unit_y = single_quotient(in, vy, wy);
    g.units_per_pixel_x = single_quotient(in, wx, vx);
    g.units_per_pixel_y = single_quotient(in, wy, vy);
}

// Derives the world point from the last pixel, so the scales have to be current. The origin is
// subtracted first because physical_to_world counts from the viewport's corner, while last_x and
// last_y are screen positions.
void update_world_point(Interpreter& in)
{
    GraphicsState& g = in.graphics;
    g.world_x = physical_to_world(in, 0, static_cast<int16_t>(g.last_x - g.origin_x));
    g.world_y = physical_to_world(in, 1, static_cast<int16_t>(g.last_y - g.origin_y));
}

// Leaves the world point alone: with a window active, read_coordinate_pair has already stored the
// unrounded world values, and recomputing them from the pixel would lose their fractions.
void set_last_point(Interpreter& in, int16_t x, int16_t y)
{
    GraphicsState& g = in.graphics;
    g.last_x = g.other_x = x;
    g.last_y = g.other_y = y;
    // A point given in coordinates ends DRAW's prefixes and its carried fractions.
    g.draw.blank = false;
    g.draw.no_update = false;
    // 128 of 256 is half a pixel, so DRAW's next rotated move starts from the middle of the pixel
    // and rounds to the nearest one.
    g.draw.fraction_x = g.draw.fraction_y = 128;
}

// (x, y) of VIEW: plain integers, no STEP, no window.
void read_view_corner(Interpreter& in, int& x, int& y)
{
    current_char(in);
    expect_char(in, '(');
    x = eval_integer(in).value;
    current_char(in);
    expect_char(in, ',');
    y = eval_integer(in).value;
    current_char(in);
    expect_char(in, ')');
}

void read_window_corner(Interpreter& in, SingleValue& x, SingleValue& y)
{
    current_char(in);
    expect_char(in, '(');
    x = eval_single(in);
    current_char(in);
    expect_char(in, ',');
    y = eval_single(in);
    current_char(in);
    expect_char(in, ')');
}

// A colour argument after a comma: empty means `fallback`; otherwise 0-255.
int optional_color(Interpreter& in, int fallback)
{
    // The comma or statement end is only looked at, not consumed, so the caller can go on parsing
    // from it.
    uint8_t c = current_char(in);
    if (c == ',' || is_end_of_statement(c))
        return fallback;
    return eval_byte(in);
}

// The statement end is checked before the colour or the pixel changes, but the last point has
// already moved by then. The colour stays selected afterwards, even when the point falls outside
// the viewport and nothing is written.
void plot_statement(Interpreter& in, bool preset)
{
    require_graphics_mode(in);
    PhysicalPoint p = read_coordinate_pair(in);
    int color = preset ? 0 : in.screen.geometry.max_color;
    if (current_char(in) == ',') {
        next_char(in);
        color = optional_color(in, color);
    }
    require_end_of_statement(in);
    // Has to precede the write, which takes its pixel bits from the pattern that this call
    // refreshes.
    set_drawing_color(in, color);
    if (point_inside(in, p.x, p.y))
        write_pixel_at(in, pixel_cursor_at(in, p.x, p.y), in.graphics.pattern);
}

} // namespace

void require_graphics_mode(Interpreter& in)
{
    if (in.screen.mode == 0)
        illegal(in);
}

SingleValue single_sum(Interpreter& in, SingleValue a, SingleValue b)
{
    load_single(in.numeric, b);
    single_add(in.numeric, a);
    return single_in_accumulator(in.numeric);
}

// The accumulator holds the right operand and the argument is the left one, so loading b and
// passing a yields a - b. Exchanging them would flip the sign.
SingleValue single_difference(Interpreter& in, SingleValue a, SingleValue b)
{
    load_single(in.numeric, b);
    single_subtract(in.numeric, a);
    return single_in_accumulator(in.numeric);
}

SingleValue single_product(Interpreter& in, SingleValue a, SingleValue b)
{
    load_single(in.numeric, b);
    single_multiply(in.numeric, a);
    return single_in_accumulator(in.numeric);
}

// Same operand order as single_difference: the divisor b is loaded and the dividend a is passed,
// giving a / b.
SingleValue single_quotient(Interpreter& in, SingleValue a, SingleValue b)
{
    load_single(in.numeric, b);
    single_divide(in.numeric, a);
    return single_in_accumulator(in.numeric);
}

SingleValue single_sine(Interpreter& in, SingleValue a)
{
    load_single(in.numeric, a);
    single_sin(in.numeric);
    return single_in_accumulator(in.numeric);
}

SingleValue single_cosine(Interpreter& in, SingleValue a)
{
    load_single(in.numeric, a);
    single_cos(in.numeric);
    return single_in_accumulator(in.numeric);
}

int16_t single_cint(Interpreter& in, SingleValue v)
{
    load_single(in.numeric, v);
    to_integer(in.numeric);
    return integer_in_accumulator(in.numeric).value;
}

// The result is copied out of the accumulator because evaluating the next expression, or calling
// any of the single_ helpers, overwrites it.
SingleValue eval_single(Interpreter& in)
{
    eval_expression(in);
    to_single(in.numeric);
    return single_in_accumulator(in.numeric);
}

void reset_draw_state(Interpreter& in)
{
    in.graphics.draw = DrawState{};
}

void reset_graphics_state(Interpreter& in)
{
    GraphicsState& g = in.graphics;
    const GraphicsGeometry& geometry = in.screen.geometry;
    if (g.view_active && !g.view_screen) {
        // Adding 1 before halving rounds the centre up: a viewport from 10 to 109 gives 10 + 100 /
        // 2 = 60, and a screen whose max_x is 319 gives 160.
        g.last_x = static_cast<int16_t>(g.view_x1 + (g.view_x2 - g.view_x1 + 1) / 2);
        g.last_y = static_cast<int16_t>(g.view_y1 + (g.view_y2 - g.view_y1 + 1) / 2);
    } else {
        g.last_x = static_cast<int16_t>((geometry.max_x + 1) / 2);
        g.last_y = static_cast<int16_t>((geometry.max_y + 1) / 2);
    }
    g.other_x = g.last_x;
    g.other_y = g.last_y;
    reset_draw_state(in);
    compute_window_scales(in);
    update_world_point(in);
}

// The view rectangle is set to the whole screen even though no viewport is active. The clipping
// tests can then compare against it without looking at view_active. It must be in place before
// reset_graphics_state, which computes the scales from it.
void graphics_mode_reset(Interpreter& in)
{
    GraphicsState& g = in.graphics;
    g.view_active = false;
    g.view_screen = false;
    g.view_x1 = g.view_y1 = 0;
    g.view_x2 = static_cast<int16_t>(in.screen.geometry.max_x);
    g.view_y2 = static_cast<int16_t>(in.screen.geometry.max_y);
    g.origin_x = g.origin_y = 0;
    g.window_active = false;
    g.window_y_down = false;
    g.line_style = 0xFFFF;
    reset_draw_state(in);
    // Text modes have no pixels: the rest waits for the next graphics mode.
    if (in.screen.mode == 0)
        return;
    set_drawing_color(in, in.screen.geometry.max_color);
    reset_graphics_state(in);
}

// Keeps the colour number and its pixel pattern in step. Writing g.color directly would leave
// pixels being drawn with the old pattern.
void set_drawing_color(Interpreter& in, int color)
{
    GraphicsState& g = in.graphics;
    g.color = reduce_color(in, color);
    g.pattern = color_pattern(in, g.color);
}

// Zero means inside, edges included. If the codes of two endpoints share a bit, the whole line
// lies beyond that edge. With a viewport of 0-319 by 0-199, the point (-5, 250) gives 1 | 8 = 9.
// The 64-bit parameters accept positions outside the 16-bit range.
int outcode(const Interpreter& in, int64_t x, int64_t y)
{
    const GraphicsState& g = in.graphics;
    int code = 0;
    if (x < g.view_x1)
        code |= 1;
    else if (x > g.view_x2)
        code |= 2;
    if (y < g.view_y1)
        code |= 4;
    else if (y > g.view_y2)
        code |= 8;
    return code;
}

bool point_inside(const Interpreter& in, int x, int y)
{
    const GraphicsState& g = in.graphics;
    return x >= g.view_x1 && x <= g.view_x2 && y >= g.view_y1 && y <= g.view_y2;
}

bool clip_point(const Interpreter& in, int& x, int& y)
{
    const GraphicsState& g = in.graphics;
    // Tested before clamping, since x and y are references and would always be inside afterwards.
    // With a right edge of 319, (400, 50) becomes (319, 50) and the result is false.
    bool inside = point_inside(in, x, y);
    x = std::clamp<int>(x, g.view_x1, g.view_x2);
    y = std::clamp<int>(y, g.view_y1, g.view_y2);
    return inside;
}

// The result counts from the viewport's corner, so callers that need a screen position add the
// origin. A value too far out for a 16-bit integer raises Overflow in single_cint.
int16_t world_to_physical(Interpreter& in, int axis, SingleValue value)
{
    GraphicsState& g = in.graphics;
    if (axis == 0)
        return single_cint(in, single_product(in, single_difference(in, value, g.window_x1),
                                              g.pixels_per_unit_x));
    // Without WINDOW SCREEN the world y axis points up, so the distance is measured down from the
    // top edge window_y2. For world y 0 to 100 over an extent of 199, y = 100 lands on row 0 and y
    // = 0 on row 199.
    SingleValue offset = g.window_y_down ? single_difference(in, value, g.window_y1)
                                         : single_difference(in, g.window_y2, value);
    return single_cint(in, single_product(in, offset, g.pixels_per_unit_y));
}

// Inverse of world_to_physical, with the same corner-relative pixels and the same flip of y. The
// result is not rounded, but a round trip from world units returns the position of the pixel, not
// the original value.
SingleValue physical_to_world(Interpreter& in, int axis, int16_t value)
{
    GraphicsState& g = in.graphics;
    SingleValue p = single_from_integer(value);
    if (axis == 0)
        return single_sum(in, single_product(in, p, g.units_per_pixel_x), g.window_x1);
    SingleValue units = single_product(in, p, g.units_per_pixel_y);
    return g.window_y_down ? single_sum(in, units, g.window_y1)
                           : single_difference(in, g.window_y2, units);
}

PhysicalPoint read_coordinate_pair(Interpreter& in)
{
    GraphicsState& g = in.graphics;
    bool step = current_char(in) == Token::Step;
    if (step)
        next_char(in);
    current_char(in);
    expect_char(in, '(');
    int64_t x;
    int64_t y;
    if (g.window_active) {
        SingleValue wx = eval_single(in);
        current_char(in);
        expect_char(in, ',');
        SingleValue wy = eval_single(in);
        current_char(in);
        expect_char(in, ')');
        if (step) {
            // STEP adds to the stored world point, not to the last pixel, so a series of steps
            // smaller than a pixel still adds up instead of being rounded away one by one.
            wx = single_sum(in, g.world_x, wx);
            wy = single_sum(in, g.world_y, wy);
        }
        g.world_x = wx;
        g.world_y = wy;
        x = int64_t{world_to_physical(in, 0, wx)} + g.origin_x;
        y = int64_t{world_to_physical(in, 1, wy)} + g.origin_y;
    } else {
        int16_t ix = eval_integer(in).value;
        current_char(in);
        expect_char(in, ',');
        int16_t iy = eval_integer(in).value;
        current_char(in);
        expect_char(in, ')');
        // The last point is already a screen position, so STEP must not add the origin again. With
        // the origin at 10 and the last point at 60, (5, ...) gives 15 and STEP (5, ...) gives 65.
        x = int64_t{ix} + (step ? g.last_x : g.origin_x);
        y = int64_t{iy} + (step ? g.last_y : g.origin_y);
    }
    // Both axes are range-checked before set_last_point, so an Overflow here leaves the last pixel
    // and DRAW's state as they were.
    PhysicalPoint p{checked_int16(in, x), checked_int16(in, y)};
    set_last_point(in, p.x, p.y);
    return p;
}

PhysicalPoint read_first_point(Interpreter& in)
{
    if (current_char(in) == '@')
        next_char(in);
    return read_coordinate_pair(in);
}

void stmt_pset(Interpreter& in)
{
    plot_statement(in, false);
}

void stmt_preset(Interpreter& in)
{
    plot_statement(in, true);
}

// Parses and validates all the arguments before touching the state, so a rejected statement leaves
// the old viewport in force. It then works in two stages: back to the whole screen, where fill and
// border are painted, and only then to the new rectangle.
void stmt_view_graphics(Interpreter& in)
{
    require_graphics_mode(in);
    GraphicsState& g = in.graphics;
    const GraphicsGeometry& geometry = in.screen.geometry;
    bool screen = false;
    bool corners = !is_end_of_statement(current_char(in));
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    // -1 marks an omitted argument, because 0 is a valid colour and must still paint.
    int fill = -1, border = -1;
    if (corners) {
        if (current_char(in) == Token::Screen) {
            screen = true;
            next_char(in);
        }
        // The first corner may be left out before the minus sign; it then stays at (0, 0).
        if (current_char(in) != Token::Minus)
            read_view_corner(in, x1, y1);
        current_char(in);
        expect_char(in, Token::Minus);
        read_view_corner(in, x2, y2);
        if (current_char(in) == ',') {
            next_char(in);
            uint8_t c = current_char(in);
            if (c != ',' && !is_end_of_statement(c))
                fill = eval_byte(in);
            if (current_char(in) == ',') {
                next_char(in);
                if (!is_end_of_statement(current_char(in)))
                    border = eval_byte(in);
            }
        }
    }
    require_end_of_statement(in);
    if (corners) {
        // Ordering the corners first lets the range test look only at the lower bound of x1 and y1
        // and the upper bound of x2 and y2. Equal values are refused because they would give an
        // extent of zero, a divisor in the scales.
        if (x1 > x2)
            std::swap(x1, x2);
        if (y1 > y2)
            std::swap(y1, y2);
        if (x1 == x2 || y1 == y2 || x1 < 0 || y1 < 0 || x2 > geometry.max_x || y2 > geometry.max_y)
            illegal(in);
    }

    // Off: the whole screen.
    g.view_active = false;
    g.view_screen = false;
    g.view_x1 = g.view_y1 = 0;
    g.view_x2 = static_cast<int16_t>(geometry.max_x);
    g.view_y2 = static_cast<int16_t>(geometry.max_y);
    g.origin_x = g.origin_y = 0;
    // A plain VIEW ends with this state. With corners it is only temporary, and a second reset
    // follows once the new rectangle is stored.
    reset_graphics_state(in);
    if (!corners)
        return;

    if (fill >= 0) {
        set_drawing_color(in, fill);
        fill_box(in, x1, y1, x2, y2);
    }
    if (border >= 0) {
        // The clipping rectangle is still the whole screen here.
        set_drawing_color(in, border);
        // One pixel outside the rectangle, so later drawing clipped to the viewport does not
        // overwrite the frame.
        draw_box(in, x1 - 1, y1 - 1, x2 + 1, y2 + 1);
    }
    g.view_x1 = static_cast<int16_t>(x1);
    g.view_y1 = static_cast<int16_t>(y1);
    g.view_x2 = static_cast<int16_t>(x2);
    g.view_y2 = static_cast<int16_t>(y2);
    g.view_active = true;
    g.view_screen = screen;
    // VIEW SCREEN keeps the origin at 0. With corners (10, 20)-(109, 119), the point (5, 5)
    // without a window means pixel (15, 25) after VIEW, but after VIEW SCREEN it means pixel (5,
    // 5), which is clipped.
    if (!screen) {
        g.origin_x = static_cast<int16_t>(x1);
        g.origin_y = static_cast<int16_t>(y1);
    }
    reset_graphics_state(in);
}

// The last pixel stays where it is; only its world position is recomputed under the new mapping.
// The window is stored after both corners have parsed and passed the ordering check, so an error
// there keeps the previous one.
void stmt_window(Interpreter& in)
{
    require_graphics_mode(in);
    GraphicsState& g = in.graphics;
    if (is_end_of_statement(current_char(in))) {
        g.window_active = false;
        g.window_y_down = false;
        compute_window_scales(in);
        update_world_point(in);
        return;
    }
    bool screen = false;
    if (current_char(in) == Token::Screen) {
        screen = true;
        next_char(in);
    }
    SingleValue x1, y1, x2, y2;
    read_window_corner(in, x1, y1);
    current_char(in);
    expect_char(in, Token::Minus);
    read_window_corner(in, x2, y2);
    require_end_of_statement(in);
    // Sorts one axis so that a is the smaller value; the axes are handled separately, so any two
    // opposite corners will do. Equal values are refused since the window's width or height is a
    // divisor in the scales.
    auto order = [&](SingleValue& a, SingleValue& b) {
        load_single(in.numeric, b);
        int c = single_compare(in.numeric, a);
        if (c == 0)
            illegal(in);
        if (c > 0)
            std::swap(a, b);
    };
    order(x1, x2);
    order(y1, y2);
    g.window_active = true;
    g.window_y_down = screen;
    g.window_x1 = x1;
    g.window_y1 = y1;
    g.window_x2 = x2;
    g.window_y2 = y2;
    compute_window_scales(in);
    update_world_point(in);
}

void fn_point(Interpreter& in)
{
    next_char(in);
    require_graphics_mode(in);
    current_char(in);
    expect_char(in, '(');
    eval_expression(in);
    GraphicsState& g = in.graphics;
    // Only the character after the first expression tells the two forms apart. Its value therefore
    // waits unconverted in the accumulator: POINT(n) needs an integer, while POINT(x, y) needs a
    // single when a window is active.
    if (current_char(in) != ',') {
        to_integer(in.numeric);
        int n = integer_in_accumulator(in.numeric).value;
        current_char(in);
        expect_char(in, ')');
        if (n < 0 || n > 3)
            illegal(in);
        bool relative = g.view_active && !g.view_screen;
        // World values exist only with a window. Without one, 2 and 3 fall through and return the
        // same pixel coordinates as 0 and 1.
        if (n >= 2 && g.window_active) {
            load_single(in.numeric, n == 2 ? g.world_x : g.world_y);
            return;
        }
        int v = (n % 2 == 0) ? g.last_x - (relative ? g.origin_x : 0)
                             : g.last_y - (relative ? g.origin_y : 0);
        load_integer(in.numeric, IntegerValue{static_cast<int16_t>(v)});
        return;
    }

    // POINT(x, y): the colour of the pixel, or -1 outside the viewport; no graphics state
    // changes.
    GraphicsState saved = g;
    int64_t x;
    int64_t y;
    if (g.window_active) {
        to_single(in.numeric);
        // Saved before the comma is passed, because evaluating y reuses the accumulator.
        SingleValue wx = single_in_accumulator(in.numeric);
        next_char(in);
        SingleValue wy = eval_single(in);
        x = int64_t{world_to_physical(in, 0, wx)} + g.origin_x;
        y = int64_t{world_to_physical(in, 1, wy)} + g.origin_y;
    } else {
        to_integer(in.numeric);
        x = int64_t{integer_in_accumulator(in.numeric).value} + g.origin_x;
        next_char(in);
        y = int64_t{eval_integer(in).value} + g.origin_y;
    }
    current_char(in);
    expect_char(in, ')');
    g = saved;
    int result = -1;
    // A sum outside the 16-bit range counts as outside the viewport and gives -1, where
    // read_coordinate_pair would raise Overflow.
    if (x >= -32768 && x <= 32767 && y >= -32768 && y <= 32767 &&
        point_inside(in, static_cast<int>(x), static_cast<int>(y)))
        result = read_pixel(in, static_cast<int>(x), static_cast<int>(y));
    load_integer(in.numeric, IntegerValue{static_cast<int16_t>(result)});
}

void fn_pmap(Interpreter& in)
{
    require_graphics_mode(in);
    current_char(in);
    expect_char(in, '(');
    eval_expression(in);
    // The whole numeric state is kept because evaluating n overwrites it, and because n decides
    // whether the value is to become a single or an integer.
    NumericState saved_value = in.numeric;
    current_char(in);
    expect_char(in, ',');
    int n = eval_integer(in).value;
    current_char(in);
    expect_char(in, ')');
    if (n < 0 || n > 3)
        illegal(in);
    in.numeric = saved_value;
    // 0 and 1 map world x and y to pixels, 2 and 3 map pixels back, so n - 2 is the axis in the
    // second case. Pixels count from the viewport's corner on both paths; the origin is neither
    // added nor subtracted.
    if (n <= 1) {
        to_single(in.numeric);
        SingleValue v = single_in_accumulator(in.numeric);
        int16_t p = world_to_physical(in, n, v);
        load_integer(in.numeric, IntegerValue{p});
        return;
    }
    to_integer(in.numeric);
    int16_t p = integer_in_accumulator(in.numeric).value;
    SingleValue w = physical_to_world(in, n - 2, p);
    load_single(in.numeric, w);
}

} // namespace dravelin
