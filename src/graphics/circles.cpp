// CIRCLE: circles, ellipses, arcs and pie slices.
//
// Points come from a midpoint walk at doubled resolution over one octant, mirrored eight
// ways. Each point has a perimeter position (0 at angle 0, growing counter-clockwise, q per
// octant, q = CINT(rx * 0.7071068)), and an arc keeps the points whose position lies
// between the positions of its two end angles.

#include "core/errors.h"
#include "core/scanner.h"
#include "graphics/coordinates.h"
#include "graphics/drawing.h"
#include "graphics/pixels.h"
#include "numeric/arithmetic.h"
#include "values/expression.h"

#include <cmath>
#include <cstdlib>

namespace dravelin {
namespace {

constexpr SingleValue half_sqrt_two{0x803504F3};  // 0.7071068
constexpr SingleValue four_over_pi = single_constant(1.273239f);
constexpr SingleValue two_pi = single_constant(6.283185f);

[[noreturn]] void illegal(Interpreter& in)
{
    raise_error(in, ErrorCode::IllegalFunctionCall);
}

SingleValue absolute(SingleValue v)
{
    return SingleValue{v.bits & ~single_sign_bit};
}

struct ArcEnd {
    SingleValue angle{};
    bool line = false;      // a radius line is asked for at this end
    bool drawn = false;     // and has been drawn
    int32_t position = 0;
};

struct Circle {
    int cx = 0;
    int cy = 0;
    int rx = 0;
    int32_t q = 0;
    int aspect = 256;           // 8.8 fixed point, 0..256
    bool aspect_vertical = true;
    bool wrap = false;
    ArcEnd start;
    ArcEnd end;
};

// The perimeter position of an arc end's angle.
int32_t perimeter_position(Interpreter& in, const Circle& c, SingleValue angle)
{
    SingleValue scaled = single_product(in, angle, four_over_pi);
    load_single(in.numeric, scaled);
    truncate_value(in.numeric);
    int k = single_cint(in, single_in_accumulator(in.numeric));
    int h = k / 4;
    int j = k % 4;
    SingleValue r = single_from_integer(c.rx);
    SingleValue s = absolute(single_sine(in, angle));
    SingleValue co = absolute(single_cosine(in, angle));
    SingleValue base = single_from_integer(4 * c.q * h);
    SingleValue p{};
    switch (j) {
    case 0: p = single_product(in, r, s); break;
    case 1: p = single_difference(in, single_from_integer(2 * c.q), single_product(in, r, co)); break;
    case 2: p = single_sum(in, single_from_integer(2 * c.q), single_product(in, r, co)); break;
    default: p = single_difference(in, single_from_integer(4 * c.q), single_product(in, r, s)); break;
    }
    // Rounded like CINT, but to 32 bits: positions of a large circle pass 32767.
    return static_cast<int32_t>(std::lround(single_to_host(single_sum(in, base, p))));
}

// An angle argument: its magnitude and whether it was negative; "Illegal function call"
// when it reaches 2 pi by the octant rule.
ArcEnd read_angle(Interpreter& in)
{
    SingleValue a = eval_single(in);
    ArcEnd e;
    e.line = is_negative(a) && !is_zero(a);
    e.angle = absolute(a);
    // FIX(|angle| * 4 / pi) must name one of the eight octants.
    SingleValue scaled = single_product(in, e.angle, four_over_pi);
    if (single_order(scaled.bits, single_from_integer(8).bits) >= 0)
        illegal(in);
    return e;
}

int scale_offset(const Circle& c, int v)
{
    if (c.aspect == 256)
        return v;
    if (c.aspect == 0)
        return 0;
    return (v * c.aspect + 128) / 256;
}

void plot_point(Interpreter& in, Circle& c, int dx, int dy, int32_t p)
{
    bool on_arc = c.wrap ? (p >= c.start.position || p <= c.end.position)
                         : (p >= c.start.position && p <= c.end.position);
    if (!on_arc)
        return;
    int x = c.cx + dx;
    int y = c.cy + dy;
    // At an end that asked for a radius, the first point draws the radius instead of
    // itself; later points there are not plotted.
    bool at_line_end = false;
    for (ArcEnd* e : {&c.start, &c.end}) {
        if (p != e->position || !e->line)
            continue;
        at_line_end = true;
        if (!e->drawn) {
            e->drawn = true;
            draw_line(in, x, y, c.cx, c.cy);
            return;
        }
    }
    if (at_line_end)
        return;
    if (point_inside(in, x, y))
        write_pixel_at(in, pixel_cursor_at(in, x, y), in.graphics.pattern);
}

void plot_octants(Interpreter& in, Circle& c, int x, int y)
{
    int32_t q = c.q;
    if (c.aspect_vertical) {
        int sx = scale_offset(c, x);
        int sy = scale_offset(c, y);
        plot_point(in, c, x, -sy, y);
        plot_point(in, c, -y, -sx, 2 * q + y);
        plot_point(in, c, -x, sy, 4 * q + y);
        plot_point(in, c, y, sx, 6 * q + y);
        plot_point(in, c, y, -sx, 2 * q - y);
        plot_point(in, c, -x, -sy, 4 * q - y);
        plot_point(in, c, -y, sx, 6 * q - y);
        plot_point(in, c, x, sy, 8 * q - y);
    } else {
        int sx = scale_offset(c, x);
        int sy = scale_offset(c, y);
        plot_point(in, c, sx, -y, y);
        plot_point(in, c, -sy, -x, 2 * q + y);
        plot_point(in, c, -sx, y, 4 * q + y);
        plot_point(in, c, sy, x, 6 * q + y);
        plot_point(in, c, sy, -x, 2 * q - y);
        plot_point(in, c, -sx, -y, 4 * q - y);
        plot_point(in, c, -sy, x, 6 * q - y);
        plot_point(in, c, sx, y, 8 * q - y);
    }
}

bool argument_given(Interpreter& in)
{
    uint8_t c = current_char(in);
    return c != ',' && !is_end_of_statement(c);
}

} // namespace

void stmt_circle(Interpreter& in)
{
    require_graphics_mode(in);
    GraphicsState& g = in.graphics;
    Circle c;
    PhysicalPoint centre = read_first_point(in);
    c.cx = centre.x;
    c.cy = centre.y;
    current_char(in);
    expect_char(in, ',');
    SingleValue radius = eval_single(in);
    if (is_negative(radius) && !is_zero(radius))
        illegal(in);
    if (g.window_active)
        radius = single_product(in, radius, g.pixels_per_unit_x);
    int color = in.screen.geometry.max_color;
    c.start.angle = single_from_integer(0);
    c.end.angle = two_pi;
    bool aspect_given = false;
    SingleValue aspect{};
    if (current_char(in) == ',') {
        next_char(in);
        if (argument_given(in))
            color = eval_byte(in);
        if (current_char(in) == ',') {
            next_char(in);
            if (argument_given(in))
                c.start = read_angle(in);
            if (current_char(in) == ',') {
                next_char(in);
                if (argument_given(in))
                    c.end = read_angle(in);
                if (current_char(in) == ',') {
                    next_char(in);
                    if (argument_given(in)) {
                        aspect = eval_single(in);
                        aspect_given = true;
                    }
                }
            }
        }
    }
    require_end_of_statement(in);
    c.rx = single_cint(in, radius);

    // The aspect: up to 1 it shortens the vertical offsets, above 1 its reciprocal shortens
    // the horizontal ones.
    if (!aspect_given)
        aspect = in.screen.mode == 1 ? single_constant(246.0f / 256) : single_constant(123.0f / 256);
    SingleValue one = single_from_integer(1);
    load_single(in.numeric, one);
    if (single_compare(in.numeric, aspect) > 0) {
        c.aspect_vertical = false;
        aspect = single_quotient(in, one, aspect);
    }
    int a = single_cint(in, single_product(in, aspect, single_from_integer(256)));
    if (a < 0) {
        // A negative aspect has no geometric meaning: its low byte is the factor, 0 leaving
        // the offsets as they are.
        a &= 0xFF;
        if (a == 0)
            a = 256;
    }
    c.aspect = a;

    set_drawing_color(in, color);
    c.q = single_cint(in, single_product(in, single_from_integer(c.rx), half_sqrt_two));
    c.start.position = perimeter_position(in, c, c.start.angle);
    c.end.position = perimeter_position(in, c, c.end.angle);
    load_single(in.numeric, c.end.angle);
    c.wrap = single_compare(in.numeric, c.start.angle) > 0;
    if (c.start.position == c.end.position && (c.start.line || c.end.line))
        c.start.line = c.end.line = true;

    // The midpoint walk at doubled resolution.
    int32_t big_x = 2 * c.rx;
    int32_t big_y = 0;
    int32_t error = 0;
    for (;;) {
        if ((big_y & 1) == 0) {
            plot_octants(in, c, (big_x + 1) / 2, big_y / 2);
            if (big_y >= big_x)
                break;
        }
        error += 2 * big_y + 1;
        if (error >= 0) {
            error -= 2 * big_x - 1;
            --big_x;
        }
        ++big_y;
    }
    g.other_x = g.last_x;
    g.other_y = g.last_y;
}

} // namespace dravelin
