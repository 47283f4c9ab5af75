// Graphics GET and PUT: rectangles of pixels between the screen and a numeric array.
//
// The block lies in the array's element bytes from its first element on:
//   +0  width in bits (pixels times bits per pixel), 16 bits
//   +2  height in rows, 16 bits
//   +4  the rows, each ceil(bits / 8) bytes, pixels packed from the most significant bit
//       with the leftmost pixel first; the spare low bits of a row's last byte are 0.
// With a y-up WINDOW the first row of the block is the lowest row on the screen.

#include "core/errors.h"
#include "core/scanner.h"
#include "core/tokens.h"
#include "graphics/coordinates.h"
#include "graphics/drawing.h"
#include "graphics/pixels.h"
#include "values/arrays.h"
#include "values/variables.h"

#include <algorithm>
#include <cstdlib>

namespace dravelin {
namespace {

[[noreturn]] void illegal(Interpreter& in)
{
    raise_error(in, ErrorCode::IllegalFunctionCall);
}

// The element bytes of the array named at the text pointer (no subscripts).
struct ArrayBytes {
    // Offset in the data area of the first element byte, where the block header begins.
    uint16_t start = 0;
    uint32_t length = 0;
};

// The array must already exist. A missing one is an illegal function call even under a string
// name, because that test comes before the type check.
ArrayBytes named_array(Interpreter& in)
{
    ValueType type = read_variable_name(in);
    uint16_t entry = find_array(in, type);
    if (entry == 0)
        illegal(in);
    if (type == ValueType::String)
        raise_error(in, ErrorCode::TypeMismatch);
    const DataArea& d = in.data;
    uint8_t name_extra = d.bytes[entry + 3u];
    uint16_t body = static_cast<uint16_t>(entry + 4 + name_extra);
    uint8_t dimensions = d.bytes[static_cast<uint16_t>(body + 2)];
    // Elements follow 3 fixed body bytes and 2 bytes per dimension. With name_extra 0 and one
    // dimension they start at entry + 4 + 3 + 2 = entry + 9.
    uint32_t start = uint32_t{body} + 3 + 2u * dimensions;
    uint32_t end = uint32_t{entry} + array_entry_size(in, entry);
    ArrayBytes a;
    a.start = static_cast<uint16_t>(start);
    a.length = end > start ? end - start : 0;
    return a;
}

bool rows_go_upward(const Interpreter& in)
{
    return in.graphics.window_active && !in.graphics.window_y_down;
}

enum class Action { Pset, Preset, And, Or, Xor };

// Merges block byte a into screen byte d. Bits outside mask m keep their screen value under each
// action; And gets this by forcing them to 1 with a | ~m.
uint8_t combine(Action action, uint8_t d, uint8_t a, uint8_t m)
{
    switch (action) {
    case Action::Pset: return static_cast<uint8_t>((d & ~m) | (a & m));
    case Action::Preset: return static_cast<uint8_t>((d & ~m) | (~a & m));
    case Action::And: return static_cast<uint8_t>(d & (a | ~m));
    case Action::Or: return static_cast<uint8_t>(d | (a & m));
    case Action::Xor: return static_cast<uint8_t>(d ^ (a & m));
    }
    return d;
}

} // namespace

// Only looks at the current character, so graphics_get or graphics_put can still read the point
// from its start.
bool is_graphics_block_statement(Interpreter& in)
{
    uint8_t c = current_char(in);
    return c == '(' || c == Token::Step || c == '@';
}

void graphics_get(Interpreter& in)
{
    require_graphics_mode(in);
    PhysicalPoint a = read_first_point(in);
    current_char(in);
    expect_char(in, Token::Minus);
    PhysicalPoint b = read_coordinate_pair(in);
    current_char(in);
    expect_char(in, ',');
    ArrayBytes array = named_array(in);
    require_end_of_statement(in);
    // Both corners must be on the screen. The whole statement has been parsed by now, so a syntax
    // error is reported ahead of a range error.
    if (!point_inside(in, a.x, a.y) || !point_inside(in, b.x, b.y))
        illegal(in);

    const GraphicsGeometry& geometry = in.screen.geometry;
    int left = std::min(a.x, b.x);
    int top = std::min(a.y, b.y);
    int width = std::abs(a.x - b.x) + 1;
    int height = std::abs(a.y - b.y) + 1;
    // Ten pixels in SCREEN 1 make 20 bits, so each row takes (20 + 7) / 8 = 3 bytes.
    int bits = width * geometry.bits_per_pixel;
    int row_bytes = (bits + 7) / 8;
    uint32_t data_bytes = static_cast<uint32_t>(row_bytes) * static_cast<uint32_t>(height);
    if (data_bytes > 0xFFFF)
        raise_error(in, ErrorCode::SubscriptOutOfRange);
    if (4 + data_bytes > array.length)
        illegal(in);

    DataArea& d = in.data;
    // The header is written only after the length check, so a statement that fails leaves the
    // array as it was.
    d.set_word(array.start, static_cast<uint16_t>(bits));
    d.set_word(static_cast<uint16_t>(array.start + 2), static_cast<uint16_t>(height));
    int shift = (left % geometry.pixels_per_byte) * geometry.bits_per_pixel;
    int first_byte = left / geometry.pixels_per_byte;
    // Bits used in a row's last byte, 1 to 8. For 20 bits in 3 bytes that is 4, giving the mask
    // 0xF0.
    int last_byte_bits = bits - (row_bytes - 1) * 8;
    uint8_t last_mask = static_cast<uint8_t>(0xFF << (8 - last_byte_bits));
    const uint8_t* screen = graphics_memory(in);
    bool upward = rows_go_upward(in);
    uint16_t out = static_cast<uint16_t>(array.start + 4);
    for (int r = 0; r < height; ++r) {
        int y = upward ? top + height - 1 - r : top + r;
        uint16_t row = static_cast<uint16_t>(graphics_row_offset(y) + first_byte);
        for (int i = 0; i < row_bytes; ++i) {
            // Each block byte can straddle two screen bytes, so both are joined and shifted left.
            // For left = 5 in SCREEN 1 the first byte is 1 and the shift 2. In the last byte
            // column there is no right neighbour on the row, and zeros stand in for it.
            unsigned pair = unsigned{screen[row + i]} << 8;
            if (first_byte + i + 1 < graphics_row_bytes)
                pair |= screen[row + i + 1];
            auto v = static_cast<uint8_t>((pair << shift) >> 8);
            if (i == row_bytes - 1)
                v &= last_mask;
            d.bytes[out++] = v;
        }
    }
}

void graphics_put(Interpreter& in)
{
    require_graphics_mode(in);
    PhysicalPoint p = read_first_point(in);
    current_char(in);
    expect_char(in, ',');
    ArrayBytes array = named_array(in);
    // Without a third argument the block is XORed, so putting it twice at one place restores the
    // picture.
    Action action = Action::Xor;
    if (current_char(in) == ',') {
        switch (next_char(in)) {
        case Token::Pset: action = Action::Pset; break;
        case Token::Preset: action = Action::Preset; break;
        case Token::And: action = Action::And; break;
        case Token::Or: action = Action::Or; break;
        case Token::Xor: action = Action::Xor; break;
        default: raise_error(in, ErrorCode::SyntaxError);
        }
        next_char(in);
    }
    require_end_of_statement(in);
    // The length test must come before the two header words are read.
    if (!point_inside(in, p.x, p.y) || array.length < 4)
        illegal(in);

    const GraphicsGeometry& geometry = in.screen.geometry;
    DataArea& d = in.data;
    int block_bits = d.word(array.start);
    int height = d.word(static_cast<uint16_t>(array.start + 2));
    // The header counts bits, so a block saved with 20 bits is 10 pixels wide in SCREEN 1 but 20
    // in SCREEN 2.
    int width = block_bits / geometry.bits_per_pixel;
    bool upward = rows_go_upward(in);
    int32_t far_x = int32_t{p.x} + width - 1;
    int32_t far_y = upward ? int32_t{p.y} - (height - 1) : int32_t{p.y} + height - 1;
    // The header is whatever the array holds, so the far corner is worked out in 32 bits and the
    // whole block must fit; nothing is clipped.
    if (far_x > 32767 || far_y > 32767 || far_y < -32768 || !point_inside(in, far_x, far_y))
        illegal(in);
    // The stride comes from the stored bit count, not from width: 9 bits in SCREEN 1 draw 4
    // pixels, yet each row still occupies 2 bytes.
    int array_row_bytes = (block_bits + 7) / 8;
    // The block must lie within the array: no byte beyond its elements is ever read.
    if (4 + uint32_t(array_row_bytes) * uint32_t(height) > array.length)
        illegal(in);
    if (width == 0 || height == 0)
        return;

    int bits = width * geometry.bits_per_pixel;
    int shift = (p.x % geometry.pixels_per_byte) * geometry.bits_per_pixel;
    int first_byte = p.x / geometry.pixels_per_byte;
    // A shifted row can touch one byte more than it occupies in the array: 20 bits at shift 6
    // cover 4 screen bytes, not 3.
    int screen_bytes = (shift + bits + 7) / 8;
    uint8_t* screen = graphics_memory(in);
    uint16_t source = static_cast<uint16_t>(array.start + 4);
    for (int r = 0; r < height; ++r) {
        int y = upward ? p.y - r : p.y + r;
        uint16_t row = static_cast<uint16_t>(graphics_row_offset(y) + first_byte);
        const uint8_t* a = &d.bytes[static_cast<uint16_t>(source + r * array_row_bytes)];
        for (int j = 0; j < screen_bytes; ++j) {
            // Bits j*8 .. j*8+7 of the row as it lands on the screen.
            unsigned prior = j > 0 ? a[j - 1] : 0;
            unsigned here = j < array_row_bytes ? a[j] : 0;
            auto value = static_cast<uint8_t>(((prior << 8 | here) >> shift) & 0xFF);
            // The mask covers just the block's pixels in this byte. With shift 2 and 20 bits, byte
            // 0 gets 0x3F and byte 2 gets 0xFC, so neighbouring pixels survive.
            int lo = std::max(j * 8, shift);
            int hi = std::min(j * 8 + 8, shift + bits);
            uint8_t mask = 0;
            for (int bit = lo; bit < hi; ++bit)
                mask = static_cast<uint8_t>(mask | (0x80 >> (bit - j * 8)));
            uint8_t& target = screen[row + j];
            target = combine(action, target, value, mask);
        }
    }
}

} // namespace dravelin
