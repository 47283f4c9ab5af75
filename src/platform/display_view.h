#pragma once
// What a front end needs to draw the screen: the shown page as character/attribute cells
// and the cursor. The front end only reads it; the screen driver owns the bytes.

#include <cstdint>

namespace dravelin {

struct DisplayView {
    // rows * columns cells, row-major, two bytes each: the code page 437 character, then
    // the attribute (bits 0-3 foreground, 4-6 background, 7 blink).
    const uint8_t* cells = nullptr;
    int columns = 80;
    int rows = 25;
    int cursor_row = 1;     // 1-based
    int cursor_column = 1;  // 1-based, never beyond `columns`
    bool cursor_visible = true;
    uint8_t cursor_start = 7;  // scan lines of an 8-line cell: 7/7 is an underline
    uint8_t cursor_stop = 7;
    // The last row holds the function-key line (a front end leaves it out of the text it
    // keeps on the terminal after the session).
    bool key_line_shown = false;
    // Bumped by the driver on every change of the cells or the cursor, so a front end can
    // tell cheaply that nothing needs drawing.
    uint32_t generation = 0;
};

} // namespace dravelin
