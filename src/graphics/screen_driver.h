#pragma once
// The display driver: screen modes, pages, the text attribute and colours, the cursor, and
// the character operations the screen editor and the console use. It plays the colour
// adapter and its video services on display memory (screen_state.h describes the layout).
//
// screen_modes.h: modes, pages, colours and the front ends' view.
// text_cells.h: characters, scrolling, clearing and the cursor, in every mode.
// glyphs.h: text drawn into and read from the pixels of the graphics modes.

#include "graphics/screen_modes.h"
#include "graphics/screen_state.h"
#include "graphics/text_cells.h"
