#pragma once
// The drawing statements of the graphics modes and the routines they share.
//
// lines.cpp: LINE, draw_line, draw_box, fill_box. circles.cpp: CIRCLE. paint.cpp: PAINT
// and paint_fill. draw.cpp: DRAW. pixel_blocks.cpp: graphics GET and PUT.
// All draw with the current drawing colour (in.graphics.color / pattern), clipped to the
// viewport; all raise "Illegal function call" in text mode.

#include "core/interpreter.h"

namespace dravelin {

// A line from (x1, y1) to (x2, y2), clipped to the viewport, in the drawing colour and the
// running line style (bit 15 first, rotated once per pixel). "Overflow" when clipping an
// extreme line needs a quotient beyond 15 bits.
void draw_line(Interpreter& in, int x1, int y1, int x2, int y2);
// The four sides of a rectangle: bottom, top, right, left, sharing the line style.
void draw_box(Interpreter& in, int x1, int y1, int x2, int y2);
// A solid rectangle, clipped to the viewport.
void fill_box(Interpreter& in, int x1, int y1, int x2, int y2);

// Paint from (x, y) up to pixels of colour `border`: with the drawing colour's pattern, or
// with a tile of `tile_rows` bytes (one byte of display memory per row) when `tile` is not
// null, `background` being the tile row that counts as unpainted. The queue of spans lives
// in the free memory between the arrays and string space: "Out of memory" when it runs out.
struct PaintTile {
    const uint8_t* rows = nullptr;
    int count = 0;
    uint8_t background = 0;
};
void paint_fill(Interpreter& in, int x, int y, uint8_t border, const PaintTile* tile = nullptr);

// LINE [[@] [STEP] (x1, y1)] - [STEP] (x2, y2) [, [colour] [, [B | BF] [, style]]]
// Entry: past LINE (the caller has seen that INPUT does not follow).
void stmt_line_graphics(Interpreter& in);
// CIRCLE [STEP] (x, y), radius [, [colour] [, [start] [, [end] [, aspect]]]]
void stmt_circle(Interpreter& in);
// PAINT [STEP] (x, y) [, [fill] [, [border] [, background]]]
void stmt_paint(Interpreter& in);
// DRAW string
void stmt_draw(Interpreter& in);
// GET [@] [STEP] (x1, y1) - [STEP] (x2, y2), array and PUT [@] [STEP] (x, y), array
// [, PSET | PRESET | AND | OR | XOR]. Entry: past GET or PUT, on "(", STEP or "@".
void graphics_get(Interpreter& in);
void graphics_put(Interpreter& in);
// The statement after GET or PUT is the graphics form.
bool is_graphics_block_statement(Interpreter& in);

} // namespace dravelin
