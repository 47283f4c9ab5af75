#pragma once
// The 8 x 8 character set of the display: for each code page 437 code, eight pixel rows from
// top to bottom, bit 7 the leftmost pixel. The text modes show characters in it and the
// graphics modes draw text with it. Built from font_8x8.txt.

#include <cstdint>

namespace dravelin {

extern const uint8_t font_8x8[256][8];

} // namespace dravelin
