// DRAW: turtle graphics from a command string.
//
// Moves are relative to the last point referenced and drawn with draw_line; S scales
// them by S/4, A and TA rotate them. A rotated move lands on whole pixels, and the 8-bit
// fractions it leaves are carried into the next move so that long figures do not drift.

#include "core/errors.h"
#include "core/scanner.h"
#include "graphics/coordinates.h"
#include "graphics/drawing.h"
#include "graphics/pixels.h"
#include "numeric/arithmetic.h"
#include "values/command_string.h"

#include <cmath>

namespace dravelin {
namespace {

constexpr SingleValue radians_per_degree = single_constant(0.01745329f);

[[noreturn]] void illegal(Interpreter& in)
{
    raise_error(in, ErrorCode::IllegalFunctionCall);
}

// For arguments without a default. The direction letters and P call number() themselves, since
// they accept a missing value as 1 and 0.
int16_t required_number(Interpreter& in, CommandString& commands)
{
    std::optional<int16_t> n = commands.number();
    if (!n)
        illegal(in);
    return *n;
}

// Caches the three factors that move_by multiplies with. Pixels are not square, so the sine is
// divided by the aspect where y feeds into x and multiplied by it where x feeds into y. In mode 1
// at 90 degrees, 100 pixels to the right become about 96 upward, and 100 upward become about 104
// to the left.
void set_angle(Interpreter& in, int degrees)
{
    DrawState& d = in.graphics.draw;
    d.angle = static_cast<int16_t>(degrees);
    SingleValue radians = single_product(in, single_from_integer(degrees), radians_per_degree);
    SingleValue s = single_sine(in, radians);
    SingleValue aspect = in.screen.mode == 1 ? single_constant(246.0f / 256) : single_constant(123.0f / 256);
    d.cosine = single_cosine(in, radians);
    d.sine_over_aspect = single_quotient(in, s, aspect);
    d.minus_sine_times_aspect = negate(single_product(in, s, aspect));
}

// One rotated component: the whole pixels of v (v * 256 + 1/2, floored) with its 8-bit
// fraction added to the carried one.
int64_t rotated_pixels(Interpreter& in, SingleValue v, uint8_t& carried)
{
    SingleValue scaled = single_sum(in, single_product(in, v, single_from_integer(256)),
                                    single_constant(0.5f));
    load_single(in.numeric, scaled);
    floor_value(in.numeric);
    auto whole = static_cast<int64_t>(single_to_host(single_in_accumulator(in.numeric)));
    // Shifting rounds down and the low byte is then a non-negative fraction, for negative values
    // too. For v = -96.09375, whole is -24600, which splits into -97 and 232. With 128 carried the
    // fraction reaches 360, so the move is -96 pixels and 104 is carried on.
    int64_t pixels = whole >> 8;
    int fraction = static_cast<int>(whole & 0xFF) + carried;
    if (fraction >= 256)
        ++pixels;
    carried = static_cast<uint8_t>(fraction & 0xFF);
    return pixels;
}

void move_to(Interpreter& in, int64_t tx, int64_t ty, uint8_t fraction_x, uint8_t fraction_y)
{
    GraphicsState& g = in.graphics;
    DrawState& d = g.draw;
    // Raised before anything is drawn or stored, so the last point stays valid.
    if (tx < -32768 || tx > 32767 || ty < -32768 || ty > 32767)
        raise_error(in, ErrorCode::Overflow);
    if (!d.blank)
        draw_line(in, static_cast<int>(tx), static_cast<int>(ty), g.last_x, g.last_y);
    // After N the pen returns to its start, so the old fractions must stay with the old point; the
    // new ones belong to the target that was not kept.
    if (!d.no_update) {
        g.last_x = g.other_x = static_cast<int16_t>(tx);
        g.last_y = g.other_y = static_cast<int16_t>(ty);
        d.fraction_x = fraction_x;
        d.fraction_y = fraction_y;
    }
    // B and N apply to a single move. They live in the graphics state, not in the string, so a
    // prefix with no move after it stays pending when the string ends.
    d.blank = false;
    d.no_update = false;
}

void move_by(Interpreter& in, int dx, int dy)
{
    GraphicsState& g = in.graphics;
    DrawState& d = g.draw;
    // Scaling comes before rotation and truncates toward zero: S6 turns R3 into 18 / 4 = 4, and S1
    // turns R3 into no movement. A scale of 0 leaves the distance as given, like S4.
    if (d.scale != 0) {
        dx = dx * d.scale / 4;
        dy = dy * d.scale / 4;
    }
    // Worked on as copies, so that move_to can drop them after N or on Overflow. An unrotated move
    // passes them through unchanged.
    uint8_t fx = d.fraction_x;
    uint8_t fy = d.fraction_y;
    int64_t mx = dx;
    int64_t my = dy;
    if (d.angle != 0) {
        SingleValue sx = single_from_integer(dx);
        SingleValue sy = single_from_integer(dy);
        SingleValue rx = single_sum(in, single_product(in, sx, d.cosine),
                                    single_product(in, sy, d.sine_over_aspect));
        SingleValue ry = single_sum(in, single_product(in, sy, d.cosine),
                                    single_product(in, sx, d.minus_sine_times_aspect));
        mx = rotated_pixels(in, rx, fx);
        my = rotated_pixels(in, ry, fy);
    }
    move_to(in, g.last_x + mx, g.last_y + my, fx, fy);
}

// Runs commands until the string is used up. Each takes effect at once, so an error further on
// leaves the earlier moves on the screen.
void run_commands(Interpreter& in, CommandString& commands)
{
    GraphicsState& g = in.graphics;
    DrawState& d = g.draw;
    for (int c = commands.next_command(); c >= 0; c = commands.next_command()) {
        switch (c) {
        case 'U': case 'D': case 'L': case 'R': case 'E': case 'F': case 'G': case 'H': {
            // Without a number the move is one step. The diagonals E to H go the full n on both
            // axes.
            int n = commands.number().value_or(1);
            static constexpr struct { char c; int dx, dy; } directions[] = {
                {'U', 0, -1}, {'D', 0, 1}, {'L', -1, 0}, {'R', 1, 0},
                {'E', 1, -1}, {'F', 1, 1}, {'G', -1, 1}, {'H', -1, -1},
            };
            for (const auto& dir : directions)
                if (dir.c == c)
                    move_by(in, dir.dx * n, dir.dy * n);
            break;
        }
        case 'M': {
            // The sign has to be looked at before the number is read. Only the first number's sign
            // decides: M+5,10 is relative, while M5,-10 goes to the absolute point (5, -10).
            int first = commands.peek();
            bool relative = first == '+' || first == '-';
            int x = required_number(in, commands);
            if (commands.peek() != ',')
                illegal(in);
            commands.take();
            int y = required_number(in, commands);
            if (relative)
                move_by(in, x, y);
            else
                move_to(in, x, y, 128, 128);
            break;
        }
        case 'B': d.blank = true; break;
        case 'N': d.no_update = true; break;
        case 'A': {
            // The number is reduced to its low byte before the range check, so A257 acts as A1.
            int n = required_number(in, commands) & 0xFF;
            if (n > 3)
                illegal(in);
            set_angle(in, n * 90);
            break;
        }
        case 'T': {
            if (commands.peek() != 'A')
                illegal(in);
            commands.take();
            int n = required_number(in, commands);
            if (n < -360 || n > 360)
                illegal(in);
            // Negative angles become their positive equivalent, so TA-90 is stored as 270 and
            // TA-360 as 0, which turns rotation off in move_by.
            set_angle(in, n < 0 ? n + 360 : n);
            break;
        }
        case 'C': set_drawing_color(in, required_number(in, commands) & 0xFF); break;
        case 'S': {
            int n = required_number(in, commands);
            if (n < 1 || n > 255)
                illegal(in);
            d.scale = static_cast<uint8_t>(n);
            break;
        }
        case 'P': {
            // The end of the string is refused here and again after the comma, yet an empty number
            // before a comma counts as 0: P,2 fills with colour 0.
            if (commands.peek() < 0)
                illegal(in);
            int fill = commands.number().value_or(0) & 0xFF;
            if (commands.peek() != ',')
                illegal(in);
            commands.take();
            if (commands.peek() < 0)
                illegal(in);
            int border = commands.number().value_or(0) & 0xFF;
            // The fill goes through the drawing colour, so the pen's own colour is saved and set
            // again afterwards; later moves keep drawing in it.
            uint8_t color = g.color;
            set_drawing_color(in, fill);
            paint_fill(in, g.last_x, g.last_y, reduce_color(in, border));
            set_drawing_color(in, color);
            break;
        }
        default: illegal(in);
        }
    }
}

} // namespace

// The string is taken and the statement end checked before any command runs, so trailing text
// after the string is refused with nothing drawn.
void stmt_draw(Interpreter& in)
{
    require_graphics_mode(in);
    CommandString commands(in);
    require_end_of_statement(in);
    run_commands(in, commands);
}

} // namespace dravelin
