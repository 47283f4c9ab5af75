#pragma once
// Code page 437 in 8 x 16 cells for the text modes of a front end that shows pixels, from
// Terminus Font (SIL Open Font License 1.1; font_8x16-OFL.txt). Built from font_8x16.txt,
// which tools/font_from_psf.py made from the console-setup fonts FullGreek-Terminus16 (it
// has the whole box-drawing set) and Uni2-Terminus16 (for the few letters it lacks).

#include <cstdint>

namespace dravelin {

extern const uint8_t font_8x16[256][16];
// False for the characters the font lacks: those are drawn from the 8 x 8 glyph with each
// row doubled.
extern const bool font_8x16_present[256];

} // namespace dravelin
