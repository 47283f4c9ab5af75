#pragma once
// The state every drawing statement shares: viewport, world window, last point referenced,
// drawing colour, line style and the turtle state of DRAW. One member of the Interpreter;
// the operations on it are in graphics/coordinates.h.

#include "numeric/float_formats.h"

#include <cstdint>

namespace dravelin {

// DRAW's pen: scale, rotation and the fractions carried between rotated moves.
struct DrawState {
    uint8_t scale = 0;            // 0: no scaling; otherwise offsets times scale / 4
    int16_t angle = 0;            // degrees, from A or TA
    SingleValue cosine{};         // of the angle
    SingleValue sine_over_aspect{};
    SingleValue minus_sine_times_aspect{};
    uint8_t fraction_x = 128;     // eighths of 256 carried to the next rotated move
    uint8_t fraction_y = 128;
    bool blank = false;           // B: the next move does not draw
    bool no_update = false;       // N: the next move does not change the position
};

struct GraphicsState {
    // The viewport in physical pixels (x1 <= x2, y1 <= y2). It is also the clipping
    // rectangle of every pixel primitive. Without VIEW it is the whole screen.
    int16_t view_x1 = 0;
    int16_t view_y1 = 0;
    int16_t view_x2 = 319;
    int16_t view_y2 = 199;
    bool view_active = false;
    bool view_screen = false;     // VIEW SCREEN: coordinates stay absolute
    int16_t origin_x = 0;         // added to every coordinate read (VIEW without SCREEN)
    int16_t origin_y = 0;

    // The world window (WINDOW), as singles with x1 < x2 and y1 < y2. While no WINDOW is
    // active an identity window of the viewport's size is in force.
    bool window_active = false;
    bool window_y_down = false;   // WINDOW SCREEN: y grows downward as on the screen
    SingleValue window_x1{};
    SingleValue window_y1{};
    SingleValue window_x2{};
    SingleValue window_y2{};
    SingleValue pixels_per_unit_x{};
    SingleValue pixels_per_unit_y{};
    SingleValue units_per_pixel_x{};
    SingleValue units_per_pixel_y{};

    // The last point referenced, physical, and the copy line drawing uses as its far end.
    int16_t last_x = 160;
    int16_t last_y = 100;
    int16_t other_x = 160;
    int16_t other_y = 100;
    // The last point in world coordinates, kept while a window is active.
    SingleValue world_x{};
    SingleValue world_y{};

    uint8_t color = 3;            // drawing colour number, reduced to the mode
    uint8_t pattern = 0xFF;       // its byte pattern
    uint16_t line_style = 0xFFFF; // solid outside a styled LINE

    DrawState draw;
};

} // namespace dravelin
