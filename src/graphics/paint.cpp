// PAINT: a scan-line fill driven by a first-in first-out queue of row spans.
//
// The queue lives in the free memory between the arrays and string space, so a large fill
// needs no fixed table and a fill that outgrows memory ends in "Out of memory" with what
// was painted so far left on the screen. An entry (9 bytes) holds the span's leftmost
// pixel (x and y, 16 bits each), the display offset of that pixel (16 bits), the span's
// length in pixels (16 bits) and a flags byte: bit 7 set for a span to continue upward,
// bits 5-0 the tile row used on the span's own row.

#include "core/errors.h"
#include "core/scanner.h"
#include "core/statement_loop.h"
#include "graphics/coordinates.h"
#include "graphics/drawing.h"
#include "graphics/pixels.h"
#include "numeric/arithmetic.h"
#include "values/expression.h"
#include "values/string_space.h"

#include <array>
#include <string>

namespace dravelin {
namespace {

constexpr uint16_t entry_bytes = 9;
constexpr uint16_t compact_below_bytes = 1000;
constexpr uint16_t minimum_queue_bytes = 18;

struct Span {
    int x = 0;
    int y = 0;
    int length = 0;
    bool up = false;
    uint8_t tile_row = 0;
};

// The circular queue of spans in free memory. Its size is a whole number of entries, so an
// entry never straddles the end and the read and write positions wrap alike.
class SpanQueue {
public:
    explicit SpanQueue(Interpreter& in) : in_(in)
    {
        DataArea& d = in.data;
        if (free_bytes() < compact_below_bytes)
            collect_garbage(in);
        if (free_bytes() < minimum_queue_bytes)
            raise_error(in, ErrorCode::OutOfMemory);
        start_ = d.arrays_end;
        capacity_ = static_cast<uint16_t>(free_bytes() / entry_bytes * entry_bytes);
        read_ = write_ = start_;
    }

    void push(const Span& s)
    {
        if (used_ + entry_bytes >= capacity_)
            raise_error(in_, ErrorCode::OutOfMemory);
        DataArea& d = in_.data;
        uint16_t at = write_;
        d.set_word(at, static_cast<uint16_t>(s.x));
        d.set_word(static_cast<uint16_t>(at + 2), static_cast<uint16_t>(s.y));
        d.set_word(static_cast<uint16_t>(at + 4), pixel_cursor_at(in_, s.x, s.y).offset);
        d.set_word(static_cast<uint16_t>(at + 6), static_cast<uint16_t>(s.length));
        d.set_byte(static_cast<uint16_t>(at + 8),
                   static_cast<uint8_t>((s.up ? 0xC0 : 0x40) | (s.tile_row & 0x3F)));
        write_ = advance(write_);
        used_ = static_cast<uint16_t>(used_ + entry_bytes);
    }

    bool pop(Span& s)
    {
        if (used_ == 0)
            return false;
        const DataArea& d = in_.data;
        uint16_t at = read_;
        s.x = static_cast<int16_t>(d.word(at));
        s.y = static_cast<int16_t>(d.word(static_cast<uint16_t>(at + 2)));
        s.length = d.word(static_cast<uint16_t>(at + 6));
        uint8_t flags = d.bytes[static_cast<uint16_t>(at + 8)];
        s.up = (flags & 0x80) != 0;
        s.tile_row = flags & 0x3F;
        read_ = advance(read_);
        used_ = static_cast<uint16_t>(used_ - entry_bytes);
        return true;
    }

private:
    int32_t free_bytes() const
    {
        return int32_t{in_.data.string_free_top} - int32_t{in_.data.arrays_end};
    }
    uint16_t advance(uint16_t position) const
    {
        uint32_t next = uint32_t{position} + entry_bytes;
        return next >= uint32_t{start_} + capacity_ ? start_ : static_cast<uint16_t>(next);
    }

    Interpreter& in_;
    uint16_t start_ = 0;
    uint16_t capacity_ = 0;
    uint16_t read_ = 0;
    uint16_t write_ = 0;
    uint16_t used_ = 0;
};

struct Run {
    int start = 0;
    int length = 0;      // 0: no run began
    bool changed = false;
    int remaining = 0;   // the limit less the border pixels skipped
};

class Filler {
public:
    Filler(Interpreter& in, uint8_t border, const PaintTile* tile) : in_(in), queue_(in)
    {
        const GraphicsState& g = in.graphics;
        x1_ = g.view_x1;
        x2_ = g.view_x2;
        y1_ = g.view_y1;
        y2_ = g.view_y2;
        border_pattern_ = color_pattern(in, border);
        solid_pattern_ = g.pattern;
        if (tile != nullptr) {
            tiling_ = true;
            rows_ = tile->count;
            for (int i = 0; i < rows_; ++i)
                tile_[static_cast<size_t>(i)] = tile->rows[i];
            background_ = tile->background;
        }
    }

    void fill(int x, int y)
    {
        if (x < x1_ || x > x2_ || y < y1_ || y > y2_)
            return;
        int row = tiling_ ? y % rows_ : 0;
        choose_pattern(row);
        Run r = scan_right(x, y, 1);
        if (r.length == 0)
            return;
        Run left = scan_left(r.start - 1, y);
        Span first{r.start - left.length, y, left.length + r.length, false, static_cast<uint8_t>(row)};
        queue_.push(first);
        first.up = true;
        continue_span(first);
        // Spans on rows whose tile pattern is the background are passed on even when they
        // change nothing, so two such rows can hand a span back and forth for ever. A fill
        // that has gone this many spans without changing a pixel has nothing left to do.
        const long idle_limit = 4L * (y2_ - y1_ + 1) * (x2_ - x1_ + 1);
        long idle = 0;
        Span s;
        while (queue_.pop(s)) {
            if (in_.slow_flags->any(SlowFlags::Break))
                poll_between_statements(in_);
            changed_ = false;
            continue_span(s);
            idle = changed_ ? 0 : idle + 1;
            if (idle > idle_limit)
                break;
        }
    }

private:
    void choose_pattern(int row)
    {
        tile_row_ = row;
        if (tiling_) {
            pattern_ = tile_[static_cast<size_t>(row)];
            on_background_ = pattern_ == background_;
        } else {
            pattern_ = solid_pattern_;
            on_background_ = false;
        }
    }

    bool is_border(const PixelCursor& c) const
    {
        return (graphics_memory(in_)[c.offset] & c.mask) == (border_pattern_ & c.mask);
    }

    // Paint the pixel if it differs from the fill pattern; true when it changed.
    bool paint(const PixelCursor& c)
    {
        uint8_t& b = graphics_memory(in_)[c.offset];
        if ((b & c.mask) == (pattern_ & c.mask))
            return false;
        b = static_cast<uint8_t>((b & ~c.mask) | (pattern_ & c.mask));
        changed_ = true;
        return true;
    }

    // Skip at most `limit` border pixels from x; a run begins at the first other pixel
    // among them and goes on to the next border pixel or the viewport's right edge.
    Run scan_right(int x, int y, int limit)
    {
        Run r;
        r.remaining = limit;
        if (x > x2_ || limit <= 0)
            return r;
        PixelCursor c = pixel_cursor_at(in_, x, y);
        while (is_border(c)) {
            if (--r.remaining == 0 || c.x == x2_)
                return r;
            pixel_step_right(in_, c);
        }
        r.start = c.x;
        for (;;) {
            r.changed |= paint(c);
            ++r.length;
            if (c.x == x2_)
                break;
            pixel_step_right(in_, c);
            if (is_border(c))
                break;
        }
        return r;
    }

    // Paint leftward from x to the next border pixel or the left edge.
    Run scan_left(int x, int y)
    {
        Run r;
        if (x < x1_)
            return r;
        PixelCursor c = pixel_cursor_at(in_, x, y);
        while (!is_border(c)) {
            r.changed |= paint(c);
            ++r.length;
            if (c.x == x1_)
                break;
            pixel_step_left(in_, c);
        }
        return r;
    }

    void push(int x, int y, int length, bool up)
    {
        queue_.push(Span{x, y, length, up, static_cast<uint8_t>(tile_row_)});
    }

    // One span taken from the queue: the row beyond it in its direction is painted where it
    // touches the span, and whatever spreads from there is queued.
    void continue_span(const Span& s)
    {
        int y = s.y + (s.up ? -1 : 1);
        if (y < y1_ || y > y2_)
            return;
        int row = s.tile_row;
        if (tiling_)
            row = s.up ? (row == 0 ? rows_ - 1 : row - 1) : (row + 1 == rows_ ? 0 : row + 1);
        choose_pattern(row);

        Run r = scan_right(s.x, y, s.length);
        if (r.length == 0)
            return;
        Run left = scan_left(r.start - 1, y);
        if (left.length > 1 && (left.changed || on_background_))
            push(r.start - left.length, y, left.length, !s.up);
        if (left.changed || r.changed || on_background_)
            push(r.start - left.length, y, left.length + r.length, s.up);

        int m = r.remaining - r.length;
        int stop = r.start + r.length;  // the border pixel that ended the run, or past the edge
        while (m > 0) {
            Run next = scan_right(stop, y, m);
            if (next.length == 0)
                break;
            if (next.changed || on_background_)
                push(next.start, y, next.length, s.up);
            m = next.remaining - next.length;
            stop = next.start + next.length;
        }
        if (m <= -2) {
            // The last run reaches v pixels beyond the span: the row it came from may go on
            // there, so that stretch is looked at again in the other direction.
            int v = -m;
            int end = stop > x2_ ? x2_ : stop;
            push(end - (v - 1), y, v - 1, !s.up);
        }
    }

    Interpreter& in_;
    SpanQueue queue_;
    int x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
    uint8_t border_pattern_ = 0;
    uint8_t solid_pattern_ = 0;
    bool tiling_ = false;
    std::array<uint8_t, 64> tile_{};
    int rows_ = 1;
    uint8_t background_ = 0;
    int tile_row_ = 0;
    uint8_t pattern_ = 0;
    bool on_background_ = false;
    bool changed_ = false;  // a pixel changed since the fill loop last cleared it
};

[[noreturn]] void illegal(Interpreter& in)
{
    raise_error(in, ErrorCode::IllegalFunctionCall);
}

bool argument_given(Interpreter& in)
{
    uint8_t c = current_char(in);
    return c != ',' && !is_end_of_statement(c);
}

} // namespace

void paint_fill(Interpreter& in, int x, int y, uint8_t border, const PaintTile* tile)
{
    Filler filler(in, border, tile);
    filler.fill(x, y);
}

void stmt_paint(Interpreter& in)
{
    require_graphics_mode(in);
    PhysicalPoint p = read_first_point(in);
    int max_color = in.screen.geometry.max_color;
    int fill = max_color;
    int border = -1;
    bool tiling = false;
    std::string tile;
    std::string background;
    bool background_given = false;
    if (current_char(in) == ',') {
        next_char(in);
        if (argument_given(in)) {
            eval_expression(in);
            if (in.numeric.value_type == ValueType::String) {
                uint16_t d = release_temporary(in, string_in_accumulator(in));
                tile.assign(reinterpret_cast<const char*>(&in.data.bytes[descriptor_address(in, d)]),
                            descriptor_length(in, d));
                tiling = true;
            } else {
                to_integer(in.numeric);
                fill = integer_in_accumulator(in.numeric).value;
                if (fill < 0 || fill > 255)
                    illegal(in);
            }
        }
        if (current_char(in) == ',') {
            next_char(in);
            if (argument_given(in))
                border = eval_byte(in);
            if (current_char(in) == ',') {
                next_char(in);
                if (!is_end_of_statement(current_char(in))) {
                    background = eval_string_text(in);
                    background_given = true;
                }
            }
        }
    }
    require_end_of_statement(in);

    PaintTile t;
    if (tiling) {
        if (tile.empty() || tile.size() > 64)
            illegal(in);
        if (background_given) {
            if (background.empty())
                illegal(in);
            t.background = static_cast<uint8_t>(background[0]);
        }
        int rows = static_cast<int>(tile.size());
        auto row = [&](int i) { return static_cast<uint8_t>(tile[static_cast<size_t>(i % rows)]); };
        for (int i = 0; i < rows; ++i)
            if (row(i) == t.background && row(i + 1) == t.background && row(i + 2) == t.background)
                illegal(in);
        t.rows = reinterpret_cast<const uint8_t*>(tile.data());
        t.count = rows;
        if (border < 0)
            border = max_color;
    } else {
        set_drawing_color(in, fill);
        if (border < 0)
            border = fill;
    }
    paint_fill(in, p.x, p.y, reduce_color(in, border), tiling ? &t : nullptr);
}

} // namespace dravelin
