/*
 * Keeps the state of the emulated display: mode, pages, colours, cursor and character cells. Text
 * modes hold their cells in display memory, while graphics modes keep characters and attributes in
 * graphics_text, so most cell functions branch on the mode. A mode change stores the new mode,
 * clears the display and then resets the dependent state, in that order. Requests are validated
 * before anything is stored, and a false result means nothing changed. Visible changes raise the
 * screen's generation, which screen_view passes to the front end with a snapshot of the cells.
 */
#include "graphics/screen_driver.h"

#include "sound/sound.h"

#include "console/console_devices.h"
#include "console/screen_editor.h"
#include "core/interpreter.h"
#include "graphics/coordinates.h"
#include "machine/bios_data_area.h"

#include <algorithm>
#include <cstring>

namespace dravelin {
namespace {

bool is_graphics(const Screen& s)
{
    return s.mode != 0;
}

uint32_t display_base(const Screen& s)
{
    return s.monochrome ? mono_display_address : color_display_address;
}

// The BIOS mode for a SCREEN mode, burst flag and text width.
uint8_t adapter_mode_for(uint8_t mode, uint8_t burst, uint8_t columns)
{
    // The burst flag works in opposite senses: in SCREEN 1 a nonzero flag picks BIOS mode 5, the
    // grey one, while in text it picks the colour modes 1 and 3.
    switch (mode) {
    case 1: return burst ? 5 : 4;
    case 2: return 6;
    default:
        if (columns == 40)
            return burst ? 1 : 0;
        return burst ? 3 : 2;
    }
}

// The highest page number, not a count. Colour text has 8 pages of 2048 bytes at 40 columns or 4
// of 4096 at 80; both fill 16 KB.
uint8_t max_page_for(uint8_t mode, uint8_t columns, bool monochrome)
{
    if (mode != 0 || monochrome)
        return 0;
    return columns == 40 ? 7 : 3;
}

// Rows and columns count from 1, and the right limit follows the current text width.
bool valid_cell(const Screen& s, int row, int column)
{
    return row >= 1 && row <= screen_rows && column >= 1 && column <= s.columns;
}

// Address of the cell (row, column) of the active page (text modes).
uint32_t cell_address(const Interpreter& in, int row, int column)
{
    const Screen& s = in.screen;
    // A cell is a character byte followed by its attribute, hence the factor 2. At 80 columns, row
    // 2 column 1 lies 160 bytes into the page.
    return screen_page_address(in, s.active_page) +
           static_cast<uint32_t>(((row - 1) * s.columns + (column - 1)) * 2);
}

// Index into graphics_text, laid out like one text page: the character at the index, its attribute
// one further on.
size_t graphics_cell(const Screen& s, int row, int column)
{
    return static_cast<size_t>(((row - 1) * s.columns + (column - 1)) * 2);
}

uint8_t blank_attribute(const Screen& s)
{
    return is_graphics(s) ? 0 : s.text_attribute;
}

// Setting a BIOS mode clears the whole display memory of the adapter.
void clear_display_memory(Interpreter& in)
{
    // The mode must already be stored in the screen, because it decides between zero bytes and
    // blank cells. Text cells get attribute 7 whatever colours were set before.
    Screen& s = in.screen;
    uint32_t base = display_base(s);
    if (is_graphics(s)) {
        for (uint32_t i = 0; i < color_display_bytes; ++i)
            in.memory.set_byte(base + i, 0);
    } else {
        uint32_t bytes = s.monochrome ? mono_display_bytes : color_display_bytes;
        for (uint32_t i = 0; i < bytes; i += 2) {
            in.memory.set_byte(base + i, ' ');
            in.memory.set_byte(base + i + 1, 7);
        }
    }
    // Zero marks a cell without text, so characters from an earlier graphics mode cannot be read
    // back.
    s.graphics_text.fill(0);
}

void set_geometry(Screen& s)
{
    GraphicsGeometry& g = s.geometry;
    // Starting from the defaults keeps values of the previous graphics mode from lingering in text
    // modes.
    g = GraphicsGeometry{};
    if (s.mode == 1) {
        g.max_x = 319;
        g.bits_per_pixel = 2;
        g.pixels_per_byte = 4;
        g.left_pixel_mask = 0xC0;
        g.max_color = 3;
    } else if (s.mode == 2) {
        g.max_x = 639;
        g.bits_per_pixel = 1;
        g.pixels_per_byte = 8;
        g.left_pixel_mask = 0x80;
        g.max_color = 1;
    }
}

// What every mode change does after the adapter has been set (which cleared the display,
// except at start-up, when the display keeps what was on it).
void mode_change_reset(Interpreter& in)
{
    Screen& s = in.screen;
    s.background_color = 0;
    s.border_color = 0;
    s.graphics_palette = 1;
    s.active_page = 0;
    s.visual_page = 0;
    s.window_top = 1;
    // A window that reached the last row keeps it; any other bottom goes back to the row above the
    // last.
    if (s.window_bottom != screen_rows)
        s.window_bottom = screen_rows - 1;
    set_geometry(s);
    // Attribute 3 is the highest colour of SCREEN 1, 7 the usual white on black of text. The
    // foreground is copied from it, so this line must come first.
    s.text_attribute = is_graphics(s) ? 3 : 7;
    s.foreground_color = s.text_attribute;
    s.cursor_glyph = 0;
    graphics_mode_reset(in);
    in.console.width = s.columns;
    bios_set_video_state(in.memory, {s.adapter_mode, s.columns,
                                     static_cast<uint16_t>(screen_page_bytes(in)), s.visual_page});
    editor_reset(in, s.columns, s.window_bottom);
    // The cursor is placed after the pages are reset, because its position is reported to the BIOS
    // data for the active page.
    screen_set_cursor(in, 1, 1, CursorKind::UserUnlessHidden);
    draw_key_line(in);
    ++s.generation;
}

void set_adapter_mode(Interpreter& in, uint8_t mode, uint8_t burst, uint8_t columns)
{
    Screen& s = in.screen;
    // Mode and columns are stored first because clearing and resetting both read them from the
    // screen.
    s.mode = mode;
    s.burst = burst;
    s.columns = columns;
    s.adapter_mode = s.monochrome ? 7 : adapter_mode_for(mode, burst, columns);
    s.max_page = max_page_for(mode, columns, s.monochrome);
    clear_display_memory(in);
    mode_change_reset(in);
}

// Copies character and attribute together. Neither cell is checked against the screen and the
// generation is not raised; both are left to the callers.
void copy_cell(Interpreter& in, int from_row, int from_column, int to_row, int to_column)
{
    Screen& s = in.screen;
    if (is_graphics(s)) {
        size_t from = graphics_cell(s, from_row, from_column);
        size_t to = graphics_cell(s, to_row, to_column);
        s.graphics_text[to] = s.graphics_text[from];
        s.graphics_text[to + 1] = s.graphics_text[from + 1];
        return;
    }
    in.memory.set_word(cell_address(in, to_row, to_column),
                       in.memory.word(cell_address(in, from_row, from_column)));
}

void copy_row(Interpreter& in, int from, int to)
{
    for (int c = 1; c <= in.screen.columns; ++c)
        copy_cell(in, from, c, to, c);
}

} // namespace

uint32_t screen_page_address(const Interpreter& in, uint8_t page)
{
    return display_base(in.screen) + page * screen_page_bytes(in);
}

uint32_t screen_page_bytes(const Interpreter& in)
{
    // The page size is a power of two above the cells it holds: 25 rows of 80 cells need 4000
    // bytes of the 4096, and 40 columns need 2000 of 2048.
    return in.screen.columns == 40 ? 2048 : 4096;
}

void screen_init(Interpreter& in, bool monochrome)
{
    Screen& s = in.screen;
    s = Screen{};
    s.monochrome = monochrome;
    s.adapter_mode = monochrome ? 7 : 3;
    s.max_page = max_page_for(0, 80, monochrome);
    // Equal start and stop lines make the cursor a single scan line, lower on the monochrome
    // display with its taller characters.
    s.user_cursor_start = s.user_cursor_stop = monochrome ? 13 : 7;
    // The display starts blank: there is no earlier screen content on this platform.
    clear_display_memory(in);
    mode_change_reset(in);
}

bool screen_set_mode(Interpreter& in, const ScreenArgumentList& args)
{
    Screen& s = in.screen;
    if (args.count == 0 || args.count > 4)
        return false;
    int positions = args.count;
    // On a monochrome display the page arguments are accepted but ignored.
    if (s.monochrome)
        positions = std::min(positions, 2);
    uint8_t mode = s.mode;
    if (args.given[0]) {
        if (args.value[0] > 2)
            return false;
        mode = args.value[0];
    }
    uint8_t burst = s.burst;
    if (positions >= 2 && args.given[1])
        burst = args.value[1] != 0 ? 1 : 0;
    // The graphics modes dictate the text width. SCREEN 0 keeps the current one, so leaving SCREEN
    // 1 gives 40-column text.
    uint8_t columns = mode == 1 ? 40 : mode == 2 ? 80 : s.columns;
    uint8_t new_adapter = s.monochrome ? 7 : adapter_mode_for(mode, burst, columns);
    uint8_t max_page = max_page_for(mode, columns, s.monochrome);
    // A mode change starts with both pages at 0; otherwise the current active page stays.
    bool changes = mode != s.mode || burst != s.burst || new_adapter != s.adapter_mode;
    int apage = changes ? 0 : s.active_page;
    if (positions >= 3 && args.given[2])
        apage = args.value[2];
    // The visual page follows the active one unless given: with only a third argument of 2, both
    // become 2.
    int vpage = apage;
    if (positions >= 4 && args.given[3])
        vpage = args.value[3];
    // Pages are checked against the limit of the new mode, before the switch, so a bad page leaves
    // the old mode and its picture in place.
    if (apage > max_page || vpage > max_page)
        return false;

    // When nothing changes the display is not cleared; only the pages move.
    if (changes)
        set_adapter_mode(in, mode, burst, columns);
    // Stored after the mode change, which sets both pages to 0. The BIOS data is written again
    // below for the same reason.
    s.active_page = static_cast<uint8_t>(apage);
    s.visual_page = is_graphics(s) ? 0 : static_cast<uint8_t>(vpage);
    bios_set_video_state(in.memory, {s.adapter_mode, s.columns,
                                     static_cast<uint16_t>(screen_page_bytes(in)), s.visual_page});
    ++s.generation;
    return true;
}

bool screen_set_width(Interpreter& in, int columns, int lines)
{
    Screen& s = in.screen;
    if ((columns != 40 && columns != 80) || lines < 1 || lines > 25)
        return false;
    // Asking for the current width succeeds without clearing the screen.
    if (columns == s.columns)
        return true;
    if (s.monochrome && columns == 40)
        return false;
    uint8_t mode = s.mode;
    // In graphics the width selects the mode: 40 columns is SCREEN 1 and 80 is SCREEN 2.
    if (is_graphics(s))
        mode = columns == 40 ? 1 : 2;
    set_adapter_mode(in, mode, s.burst, static_cast<uint8_t>(columns));
    return true;
}

bool screen_set_colors(Interpreter& in, const ScreenArgumentList& args)
{
    Screen& s = in.screen;
    if (args.count == 0)
        return false;
    // SCREEN 2 accepts no colour statement at all.
    if (s.mode == 2)
        return false;
    if (s.mode == 1) {
        if (args.count > 4)
            return false;
        uint8_t background = s.background_color;
        if (args.given[0]) {
            if (args.value[0] > 15)
                return false;
            background = args.value[0];
        }
        uint8_t palette = s.graphics_palette;
        // The last argument position selects the palette, by its lowest bit: a second argument of
        // 2 gives palette 0. If that position is left empty the palette becomes 0, while a single
        // argument keeps the current one.
        if (args.count > 1) {
            int last = args.count - 1;
            palette = args.given[static_cast<size_t>(last)] ? (args.value[static_cast<size_t>(last)] & 1) : 0;
        }
        s.background_color = s.border_color = background;
        s.graphics_palette = palette;
        ++s.generation;
        return true;
    }
    if (args.count > 3)
        return false;
    // New values gather in locals, and omitted arguments keep the current setting. They are stored
    // only once all have passed, so a bad border does not leave a changed foreground.
    uint8_t foreground = s.foreground_color;
    uint8_t background = s.background_color;
    uint8_t border = s.border_color;
    if (args.given[0]) {
        if (args.value[0] > 31)
            return false;
        foreground = args.value[0];
    }
    if (args.count > 1 && args.given[1]) {
        if (args.value[1] > 15)
            return false;
        // Backgrounds 8 to 15 are accepted but fold onto 0 to 7, since the attribute has three
        // bits for them: 9 becomes 1.
        background = args.value[1] & 7;
    }
    if (args.count > 2 && args.given[2]) {
        if (args.value[2] > 15)
            return false;
        border = args.value[2];
    }
    s.foreground_color = foreground;
    s.background_color = background;
    s.border_color = border;
    // Foregrounds 16 to 31 are colours 0 to 15 with the blink bit. Foreground 20 on background 1
    // gives 0x80 | 0x10 | 4 = 0x94.
    uint8_t blink = foreground >= 16 ? 0x80 : 0;
    s.text_attribute = static_cast<uint8_t>(blink | (background << 4) | (foreground & 15));
    ++s.generation;
    return true;
}

void screen_set_cursor(Interpreter& in, int row, int column, CursorKind kind)
{
    Screen& s = in.screen;
    // Positions off the screen are pulled to the nearest edge rather than rejected.
    s.cursor_row = static_cast<uint8_t>(std::clamp(row, 1, screen_rows));
    s.cursor_column = static_cast<uint8_t>(std::clamp(column, 1, int{s.columns}));
    switch (kind) {
    case CursorKind::Hidden: s.cursor_visible = false; break;
    case CursorKind::InsertBlock:
        s.cursor_visible = true;
        s.cursor_start = 4;
        s.cursor_stop = 7;
        break;
    case CursorKind::User:
        s.cursor_visible = true;
        s.cursor_start = s.user_cursor_start;
        s.cursor_stop = s.user_cursor_stop;
        break;
    // Unlike User, this respects a cursor the program has switched off.
    case CursorKind::UserUnlessHidden:
        s.cursor_visible = !s.cursor_hidden;
        s.cursor_start = s.user_cursor_start;
        s.cursor_stop = s.user_cursor_stop;
        break;
    }
    // The BIOS counts rows and columns from 0, the interpreter from 1.
    bios_set_cursor(in.memory, is_graphics(s) ? 0 : s.active_page,
                    static_cast<uint8_t>(s.cursor_row - 1), static_cast<uint8_t>(s.cursor_column - 1));
    bios_set_cursor_shape(in.memory, s.cursor_visible ? s.cursor_start : 0x20, s.cursor_stop);
    ++s.generation;
}

bool screen_set_cursor_shape(Interpreter& in, int visible, int start, int stop)
{
    Screen& s = in.screen;
    // A negative argument means leave that setting alone. Both limits are tested before anything
    // is stored.
    if (start > 31 || stop > 31)
        return false;
    if (is_graphics(s))
        return true;
    // These are only remembered here; they show when screen_set_cursor next runs with a user
    // cursor kind.
    if (visible >= 0)
        s.cursor_hidden = visible == 0;
    if (start >= 0)
        s.user_cursor_start = static_cast<uint8_t>(start);
    if (stop >= 0)
        s.user_cursor_stop = static_cast<uint8_t>(stop);
    return true;
}

uint8_t screen_read_char(const Interpreter& in, int row, int column)
{
    const Screen& s = in.screen;
    if (!valid_cell(s, row, column))
        return ' ';
    if (is_graphics(s)) {
        uint8_t c = s.graphics_text[graphics_cell(s, row, column)];
        // Empty graphics cells hold 0 but read as a space, as a blank text cell would.
        return c == 0 ? ' ' : c;
    }
    return in.memory.byte(cell_address(in, row, column));
}

uint8_t screen_read_attribute(const Interpreter& in, int row, int column)
{
    const Screen& s = in.screen;
    // Graphics modes report 0 here even though graphics_text holds an attribute; screen_scroll has
    // to allow for that.
    if (!valid_cell(s, row, column) || is_graphics(s))
        return 0;
    return in.memory.byte(cell_address(in, row, column) + 1);
}

void screen_write_cell(Interpreter& in, int row, int column, uint8_t code, uint8_t attribute)
{
    Screen& s = in.screen;
    // Writes outside the screen are dropped silently, so clearing a row that does not exist does
    // nothing.
    if (!valid_cell(s, row, column))
        return;
    if (is_graphics(s)) {
        size_t cell = graphics_cell(s, row, column);
        s.graphics_text[cell] = code;
        s.graphics_text[cell + 1] = attribute;
    } else {
        uint32_t address = cell_address(in, row, column);
        in.memory.set_byte(address, code);
        in.memory.set_byte(address + 1, attribute);
    }
    ++s.generation;
}

void screen_write_char(Interpreter& in, int row, int column, uint8_t code)
{
    // Code 7 sounds the bell and leaves the cell untouched.
    if (code == 7) {
        // The speaker beeps; a terminal without a sound device rings its own bell as well.
        if (FrontEnd* front = in.host.front_end(); front != nullptr && !in.sound.output->has_device())
            front->bell();
        sound_bell(in);
        return;
    }
    screen_write_cell(in, row, column, code, in.screen.text_attribute);
}

void screen_clear_row(Interpreter& in, int row)
{
    screen_clear_to_end(in, row, 1);
}

void screen_clear_to_end(Interpreter& in, int row, int column)
{
    Screen& s = in.screen;
    uint8_t attribute = blank_attribute(s);
    for (int c = std::max(column, 1); c <= s.columns; ++c) {
        // In graphics a cleared cell gets code 0, the mark for no text, rather than a space.
        if (is_graphics(s))
            screen_write_cell(in, row, c, 0, 0);
        else
            screen_write_cell(in, row, c, ' ', attribute);
    }
}

void screen_scroll_up(Interpreter& in, int top, int bottom)
{
    top = std::max(top, 1);
    bottom = std::min(bottom, screen_rows);
    if (!is_graphics(in.screen) && top < bottom) {
        // Text rows lie back to back in display memory: one move shifts them all.
        uint32_t row_bytes = in.screen.columns * 2u;
        // Source and destination overlap in all but the two-row case. Rows top + 1 to bottom move
        // up one, on the active page.
        in.memory.move(cell_address(in, top, 1), cell_address(in, top + 1, 1),
                       static_cast<uint32_t>(bottom - top) * row_bytes);
    } else {
        // Going downward, each row is read before it is overwritten.
        for (int r = top; r < bottom; ++r)
            copy_row(in, r + 1, r);
    }
    // The vacated row is blanked, and its cell writes also raise the generation for the move
    // above. With top equal to bottom this is all that happens; with top beyond bottom nothing
    // does.
    if (top <= bottom)
        screen_clear_row(in, bottom);
}

void screen_scroll_down(Interpreter& in, int top, int bottom)
{
    top = std::max(top, 1);
    bottom = std::min(bottom, screen_rows);
    if (!is_graphics(in.screen) && top < bottom) {
        uint32_t row_bytes = in.screen.columns * 2u;
        in.memory.move(cell_address(in, top + 1, 1), cell_address(in, top, 1),
                       static_cast<uint32_t>(bottom - top) * row_bytes);
    } else {
        // Runs from the bottom up, so no row is overwritten before it has been copied.
        for (int r = bottom; r > top; --r)
            copy_row(in, r - 1, r);
    }
    if (top <= bottom)
        screen_clear_row(in, top);
}

void screen_scroll(Interpreter& in, int source_row, int source_column, int destination_row,
                   int destination_column, int count)
{
    Screen& s = in.screen;
    if (source_row == destination_row) {
        // Through a line buffer, so overlapping moves either way come out right.
        std::array<uint16_t, 80> line{};
        // Within one row everything from the source column to the right edge moves, whatever count
        // says.
        int n = s.columns - source_column + 1;
        for (int i = 0; i < n; ++i) {
            int c = source_column + i;
            line[static_cast<size_t>(i)] = static_cast<uint16_t>(
                screen_read_char(in, source_row, c) | (screen_read_attribute(in, source_row, c) << 8));
        }
        int lo = std::min(source_column, destination_column);
        // Columns with no source cell are blanked. At 80 columns, moving column 10 to 11 blanks
        // column 10 and drops the last character; moving 10 to 9 blanks column 80.
        for (int c = lo; c <= s.columns; ++c) {
            int i = c - destination_column;
            if (i >= 0 && i < n)
                screen_write_cell(in, source_row, c, static_cast<uint8_t>(line[static_cast<size_t>(i)]),
                                  is_graphics(s) ? s.text_attribute
                                                 : static_cast<uint8_t>(line[static_cast<size_t>(i)] >> 8));
            else
                screen_write_cell(in, source_row, c, is_graphics(s) ? 0 : ' ', blank_attribute(s));
        }
        return;
    }
    // A full-width move shifts all rows from the upper of the two down to the window's bottom by
    // one, and the scroll blanks the row that opens.
    if (count == s.columns && source_column == 1 && destination_column == 1) {
        int upper = std::min(source_row, destination_row);
        if (destination_row > source_row)
            screen_scroll_down(in, upper, s.window_bottom);
        else
            screen_scroll_up(in, upper, s.window_bottom);
        return;
    }
    for (int i = 0; i < count; ++i) {
        int sc = source_column + i;
        int dc = destination_column + i;
        // Cells that would pass the right edge, on either side of the copy, are left out.
        if (sc > s.columns || dc > s.columns)
            break;
        copy_cell(in, source_row, sc, destination_row, dc);
    }
    // copy_cell does not raise the generation, so it is done once here.
    ++s.generation;
}

bool screen_clear(Interpreter& in, int area, bool suppress)
{
    Screen& s = in.screen;
    if (area < 0 || area > 2)
        return false;
    // Area 1 has no text to clear, so it succeeds without touching a cell. An invalid area is
    // refused even when suppress is set.
    if (suppress || area == 1)
        return true;
    // Area 0 covers all rows, including any below the text window; area 2 stays within the window.
    int top = area == 0 ? 1 : s.window_top;
    int bottom = area == 0 ? screen_rows : s.window_bottom;
    for (int r = top; r <= bottom; ++r)
        screen_clear_row(in, r);
    return true;
}

bool screen_copy_page(Interpreter& in, int source, int destination)
{
    Screen& s = in.screen;
    if (s.monochrome || is_graphics(s))
        return false;
    if (source < 0 || destination < 0 || source > s.max_page || destination > s.max_page)
        return false;
    if (source == destination)
        return true;
    // Copies the whole page, including the bytes past its last cell. The cursor position is not
    // part of it.
    in.memory.move(screen_page_address(in, static_cast<uint8_t>(destination)),
                   screen_page_address(in, static_cast<uint8_t>(source)), screen_page_bytes(in));
    ++s.generation;
    return true;
}

DisplayView screen_view(Interpreter& in)
{
    Screen& s = in.screen;
    size_t bytes = static_cast<size_t>(s.columns) * screen_rows * 2;
    if (is_graphics(s)) {
        for (size_t i = 0; i < bytes; i += 2) {
            uint8_t c = s.graphics_text[i];
            // Text in a graphics mode shows in its colour on the background.
            uint8_t colour = s.graphics_text[i + 1] & 15;
            s.view_cells[i] = c == 0 ? ' ' : c;
            // Text colour 3 shows as 8 + 3 = 11, the bright half of the palette; colour 0 shows as
            // 7 so that it stays readable.
            s.view_cells[i + 1] = static_cast<uint8_t>((s.background_color & 7) << 4 |
                                                        (c == 0 ? 7 : (colour == 0 ? 7 : 8 + colour)));
        }
    } else {
        // The front end sees the visual page, while programs write to the active one; text written
        // to a hidden page appears only once that page is made visual.
        uint32_t base = screen_page_address(in, s.visual_page);
        for (size_t i = 0; i < bytes; ++i)
            s.view_cells[i] = in.memory.byte(base + static_cast<uint32_t>(i));
    }
    DisplayView view;
    // The view points into the screen's own buffer, which the next call overwrites.
    view.cells = s.view_cells.data();
    view.columns = s.columns;
    view.rows = screen_rows;
    view.cursor_row = s.cursor_row;
    view.cursor_column = s.cursor_column;
    // In text modes the cursor belongs to the active page, so it is hidden while another page is
    // shown.
    view.cursor_visible = s.cursor_visible && (is_graphics(s) || s.active_page == s.visual_page);
    view.cursor_start = s.cursor_start;
    view.cursor_stop = s.cursor_stop;
    view.generation = s.generation;
    view.key_line_shown = in.console.key_line_on;
    return view;
}

void screen_present(Interpreter& in, bool now)
{
    // Without a front end no snapshot is built.
    if (FrontEnd* front = in.host.front_end())
        front->show(screen_view(in), now);
}

} // namespace dravelin
