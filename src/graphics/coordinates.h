#pragma once
// Coordinates of the graphics modes: viewport, world window, the last point referenced, the
// coordinate syntax with STEP, clipping of points and single-precision mapping between
// world and physical coordinates. Also PSET, PRESET, POINT, PMAP, VIEW and WINDOW.
//
// Every graphics statement needs SCREEN 1 or 2 and raises "Illegal function call" in text
// mode (require_graphics_mode). World coordinates are computed with the interpreter's own
// single-precision arithmetic, so results agree with the same computation in BASIC.

#include "core/interpreter.h"

#include <bit>
#include <cstdint>

namespace dravelin {

// "Illegal function call" unless a graphics mode is set.
void require_graphics_mode(Interpreter& in);

// A mode change or CLS 0: viewport and window off, then reset_graphics_state.
void graphics_mode_reset(Interpreter& in);

// The clipping rectangle follows the viewport; the last point goes to the viewport's
// centre (the screen's for VIEW SCREEN and without a viewport); DRAW's pen is cleared;
// without WINDOW the identity window is set up; the scales and the last world point are
// recomputed.
void reset_graphics_state(Interpreter& in);

// DRAW's pen to its initial state (also at RUN).
void reset_draw_state(Interpreter& in);

// [STEP] (x, y) at the text pointer: integers without a window, singles mapped through
// the window with one. The physical point becomes the last point (both copies) and DRAW's
// prefixes are cleared. "Syntax error" for wrong punctuation, "Overflow" for a point
// outside the integer range.
struct PhysicalPoint {
    int16_t x = 0;
    int16_t y = 0;
};
PhysicalPoint read_coordinate_pair(Interpreter& in);
// The same, with an optional "@" before it (the first point of LINE, GET, PUT, PAINT and
// CIRCLE).
PhysicalPoint read_first_point(Interpreter& in);

// The point lies in the viewport.
bool point_inside(const Interpreter& in, int x, int y);
// clip_point: inside or not; outside, x and y are clamped to the viewport.
bool clip_point(const Interpreter& in, int& x, int& y);
// Cohen-Sutherland outcode of a point against the viewport: 1 left, 2 right, 4 above,
// 8 below.
int outcode(const Interpreter& in, int64_t x, int64_t y);

// Set the drawing colour from a colour number 0-255 (reduced to the mode).
void set_drawing_color(Interpreter& in, int color);

// The window mapping of one axis (0 x, 1 y), relative to the viewport's corner.
int16_t world_to_physical(Interpreter& in, int axis, SingleValue value);
SingleValue physical_to_world(Interpreter& in, int axis, int16_t value);

// The interpreter's single nearest to a host float constant (the host's binary32 and the
// interpreter's single share the 24-bit mantissa; the exponent is biased by 129 rather than
// 127 and the sign sits below it).
constexpr SingleValue single_constant(float f)
{
    uint32_t ieee = std::bit_cast<uint32_t>(f);
    uint32_t exponent = (ieee >> 23) & 0xFF;
    if (exponent == 0)
        return SingleValue{0};
    return SingleValue{((exponent + 2) << 24) | ((ieee >> 31) << 23) | (ieee & 0x7FFFFF)};
}

// Single-precision arithmetic of the numeric engine, for the drawing statements.
SingleValue single_sum(Interpreter& in, SingleValue a, SingleValue b);
SingleValue single_difference(Interpreter& in, SingleValue a, SingleValue b);
SingleValue single_product(Interpreter& in, SingleValue a, SingleValue b);
SingleValue single_quotient(Interpreter& in, SingleValue a, SingleValue b);
SingleValue single_sine(Interpreter& in, SingleValue a);
SingleValue single_cosine(Interpreter& in, SingleValue a);
// CINT: halves away from zero, "Overflow" outside -32768..32767.
int16_t single_cint(Interpreter& in, SingleValue v);
// The expression at the text pointer as a single ("Type mismatch" for a string).
SingleValue eval_single(Interpreter& in);

// PSET [STEP] (x, y) [, colour]; PRESET the same with colour 0 as the default.
void stmt_pset(Interpreter& in);
void stmt_preset(Interpreter& in);
// VIEW [[SCREEN] (x1, y1)-(x2, y2) [, [fill] [, border]]]. Entry: past VIEW.
void stmt_view_graphics(Interpreter& in);
// WINDOW [[SCREEN] (x1, y1)-(x2, y2)]
void stmt_window(Interpreter& in);
// POINT(x, y) and POINT(n). Entry: on the POINT token. Exit: past the ")".
void fn_point(Interpreter& in);
// PMAP(expression, n). Entry: past the two bytes of PMAP. Exit: past the ")".
void fn_pmap(Interpreter& in);

} // namespace dravelin
