/*
 * Carries out changes of mode, width, colour and page on the Screen record and the display memory
 * behind it, and builds the view that front ends draw. Each setter works its arguments out into
 * locals and refuses bad ones before it stores anything, so a false return leaves the screen as it
 * was. A real mode or width change goes through set_adapter_mode, which stores the new mode,
 * clears display memory and then runs mode_change_reset. Successful changes raise the generation
 * count that is passed on in the view.
 */
#include "graphics/screen_modes.h"

#include "console/console_devices.h"
#include "console/screen_editor.h"
#include "core/interpreter.h"
#include "graphics/coordinates.h"
#include "graphics/font_8x8.h"
#include "graphics/glyphs.h"
#include "graphics/text_cells.h"
#include "machine/bios_data_area.h"

#include <algorithm>

namespace dravelin {
namespace {

uint32_t display_base(const Screen& s)
{
    return s.monochrome ? mono_display_address : color_display_address;
}

// The BIOS mode for a SCREEN mode, burst flag and text width.
uint8_t adapter_mode_for(uint8_t mode, uint8_t burst, uint8_t columns)
{
    // Burst selects the odd number of each pair: 80-column text with burst 1 gives 3, with burst 0
    // gives 2. Mode 2 ignores both burst and width.
    switch (mode) {
    case 1: return burst ? 5 : 4;
    case 2: return 6;
    default:
        if (columns == 40)
            return burst ? 1 : 0;
        return burst ? 3 : 2;
    }
}

// The result is the highest page number, not a count: 7 means pages 0 to 7. Eight pages of 2048
// bytes and four of 4096 both fill 16384 bytes.
uint8_t max_page_for(uint8_t mode, uint8_t columns, bool monochrome)
{
    if (mode != 0 || monochrome)
        return 0;
    return columns == 40 ? 7 : 3;
}

// Setting a BIOS mode clears the whole display memory of the adapter: blank cells in the
// text modes, colour 0 in the graphics modes.
void clear_display_memory(Interpreter& in)
{
    Screen& s = in.screen;
    uint32_t base = display_base(s);
    // The cursor glyph is exclusive-ored into the pixels, so wiping them removes it. If it were
    // still recorded as drawn, a later exclusive-or to take it away would draw it instead.
    s.cursor_glyph = CursorGlyph::None;
    if (is_graphics_mode(s)) {
        for (uint32_t i = 0; i < graphics_bytes; ++i)
            in.memory.set_byte(base + i, 0);
    } else {
        uint32_t bytes = s.monochrome ? mono_display_bytes : color_display_bytes;
        for (uint32_t i = 0; i < bytes; i += 2) {
            in.memory.set_byte(base + i, ' ');
            in.memory.set_byte(base + i + 1, 7);
        }
    }
}

void set_geometry(Screen& s)
{
    GraphicsGeometry& g = s.geometry;
    // Starting from the defaults gives text modes max_x 0 and max_color 15, and keeps nothing from
    // the previous graphics mode.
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
    s.blink_enabled = true;
    s.background_color = 0;
    s.border_color = 0;
    s.graphics_palette = 1;
    s.active_page = 0;
    s.visual_page = 0;
    s.window_top = 1;
    // A window that reaches row 25 keeps that bottom row across a mode change; any other bottom
    // goes back to 24.
    if (s.window_bottom != screen_rows)
        s.window_bottom = screen_rows - 1;
    // The geometry comes before the resets below, so that they run with the new mode's values and
    // not the old ones.
    set_geometry(s);
    s.text_attribute = is_graphics_mode(s) ? 3 : 7;
    s.foreground_color = s.text_attribute;
    graphics_mode_reset(in);
    in.console.width = s.columns;
    bios_set_video_state(in.memory, {s.adapter_mode, s.columns,
                                     static_cast<uint16_t>(screen_page_bytes(in)), s.visual_page});
    editor_reset(in, s.columns, s.window_bottom);
    screen_set_cursor(in, 1, 1, CursorKind::UserUnlessHidden);
    draw_key_line(in);
    ++s.generation;
}

// The order matters: clearing picks its address, size and fill from the mode and adapter fields,
// so these are stored first. Callers must have checked the values, as nothing is refused here.
void set_adapter_mode(Interpreter& in, uint8_t mode, uint8_t burst, uint8_t columns)
{
    Screen& s = in.screen;
    s.mode = mode;
    s.burst = burst;
    s.columns = columns;
    s.adapter_mode = s.monochrome ? 7 : adapter_mode_for(mode, burst, columns);
    s.max_page = max_page_for(mode, columns, s.monochrome);
    clear_display_memory(in);
    mode_change_reset(in);
}

DisplayMode display_mode(const Screen& s)
{
    switch (s.mode) {
    case 1: return DisplayMode::Graphics320;
    case 2: return DisplayMode::Graphics640;
    default: return s.columns == 40 ? DisplayMode::Text40 : DisplayMode::Text80;
    }
}

} // namespace

uint32_t screen_page_address(const Interpreter& in, uint8_t page)
{
    // Page 2 in 40 columns starts 2 * 2048 = 4096 bytes past the base. The page number is not
    // checked here.
    return display_base(in.screen) + page * screen_page_bytes(in);
}

uint32_t screen_page_bytes(const Interpreter& in)
{
    if (is_graphics_mode(in.screen))
        return graphics_bytes;
    // The cells need less than this: 80 * 25 * 2 = 4000 bytes, which leaves 96 spare at the end of
    // each page.
    return in.screen.columns == 40 ? 2048 : 4096;
}

void screen_init(Interpreter& in, bool monochrome)
{
    Screen& s = in.screen;
    // This wipes every field, the generation count included, so the adapter's own settings have to
    // follow it.
    s = Screen{};
    s.monochrome = monochrome;
    s.adapter_mode = monochrome ? 7 : 3;
    s.max_page = max_page_for(0, 80, monochrome);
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
    // On a monochrome adapter the page arguments are accepted but ignored, whatever their values;
    // they still count towards the limit of four.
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
    // Text mode has no width of its own here, so SCREEN 0 after SCREEN 1 stays at 40 columns.
    uint8_t columns = mode == 1 ? 40 : mode == 2 ? 80 : s.columns;
    uint8_t new_adapter = s.monochrome ? 7 : adapter_mode_for(mode, burst, columns);
    uint8_t max_page = max_page_for(mode, columns, s.monochrome);
    // A mode change starts with both pages at 0; otherwise the current active page stays.
    bool changes = mode != s.mode || burst != s.burst || new_adapter != s.adapter_mode;
    int apage = changes ? 0 : s.active_page;
    if (positions >= 3 && args.given[2])
        apage = args.value[2];
    // The shown page follows the written page unless it is given: SCREEN ,,2 both writes to and
    // shows page 2.
    int vpage = apage;
    if (positions >= 4 && args.given[3])
        vpage = args.value[3];
    // The limit is that of the requested mode, and the test must stay ahead of set_adapter_mode,
    // which clears the display.
    if (apage > max_page || vpage > max_page)
        return false;

    if (changes)
        set_adapter_mode(in, mode, burst, columns);
    s.active_page = static_cast<uint8_t>(apage);
    s.visual_page = is_graphics_mode(s) ? 0 : static_cast<uint8_t>(vpage);
    // Repeated even after a mode change, because the reset recorded page 0 and the shown page may
    // now be another.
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
    // An unchanged width succeeds without clearing anything. The line count is only range-checked;
    // the screen keeps its 25 rows.
    if (columns == s.columns)
        return true;
    if (s.monochrome && columns == 40)
        return false;
    uint8_t mode = s.mode;
    // Each graphics mode is tied to one width, so a new width means the other mode: WIDTH 40 in
    // SCREEN 2 gives SCREEN 1.
    if (is_graphics_mode(s))
        mode = columns == 40 ? 1 : 2;
    set_adapter_mode(in, mode, s.burst, static_cast<uint8_t>(columns));
    return true;
}

bool screen_set_colors(Interpreter& in, const ScreenArgumentList& args)
{
    Screen& s = in.screen;
    if (args.count == 0)
        return false;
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
        // The last argument picks the palette by its low bit, and those between are ignored: COLOR
        // 4,0,3 selects palette 1. A trailing empty position, as in COLOR 4, with its comma,
        // selects palette 0, while a single argument keeps the current one.
        if (args.count > 1) {
            size_t last = static_cast<size_t>(args.count - 1);
            palette = args.given[last] ? (args.value[last] & 1) : 0;
        }
        s.background_color = s.border_color = background;
        s.graphics_palette = palette;
        ++s.generation;
        return true;
    }
    if (args.count > 3)
        return false;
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
        // Values up to 15 are accepted, but the attribute has three background bits, so 12 becomes
        // 4.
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
    uint8_t blink = foreground >= 16 ? 0x80 : 0;
    // COLOR 20,1 gives 0x80 for blink, 0x10 for the background and 4 for the foreground, so 0x94.
    // Cells already on the screen keep their attributes.
    s.text_attribute = static_cast<uint8_t>(blink | (background << 4) | (foreground & 15));
    ++s.generation;
    return true;
}

bool screen_copy_page(Interpreter& in, int source, int destination)
{
    Screen& s = in.screen;
    if (s.monochrome || is_graphics_mode(s))
        return false;
    // The range is tested on the full integers, before the casts below could wrap a large number
    // into a valid page.
    if (source < 0 || destination < 0 || source > s.max_page || destination > s.max_page)
        return false;
    if (source == destination)
        return true;
    in.memory.move(screen_page_address(in, static_cast<uint8_t>(destination)),
                   screen_page_address(in, static_cast<uint8_t>(source)), screen_page_bytes(in));
    ++s.generation;
    return true;
}

std::array<uint8_t, 4> screen_graphics_palette(const Screen& s)
{
    // The colour-select register's intensity bit is never set through COLOR, so the three
    // foreground colours are the low-intensity ones.
    if (s.graphics_palette == 0)
        return {static_cast<uint8_t>(s.background_color & 15), 2, 4, 6};
    return {static_cast<uint8_t>(s.background_color & 15), 3, 5, 7};
}

DisplayView screen_view(Interpreter& in)
{
    const Screen& s = in.screen;
    DisplayView view;
    view.mode = display_mode(s);
    // This points into live display memory, so later writes show through it, while the other
    // fields stay as they were at the call.
    view.memory = in.memory.bytes.data() + screen_page_address(in, s.visual_page);
    view.memory_bytes = is_graphics_mode(s) ? graphics_bytes
                                            : static_cast<size_t>(s.columns) * screen_rows * 2;
    view.columns = s.columns;
    view.rows = screen_rows;
    view.monochrome = s.monochrome;
    view.blink_enabled = s.blink_enabled;
    if (s.mode == 1)
        view.palette = screen_graphics_palette(s);
    else
        view.palette = {0, 15, 0, 0};
    view.background = s.background_color;
    view.border = s.border_color;
    view.font = font_8x8;
    view.cursor_row = s.cursor_row;
    view.cursor_column = s.cursor_column;
    // The hardware cursor is reported only in text modes, where no glyph stands in for it, and
    // only while the page being written is the one shown.
    view.cursor_visible = s.cursor_visible && !is_graphics_mode(s) && s.active_page == s.visual_page;
    view.cursor_start = s.cursor_start;
    view.cursor_stop = s.cursor_stop;
    view.generation = s.generation;
    view.key_line_shown = in.console.key_line_on;
    return view;
}

void screen_present(Interpreter& in, bool now)
{
    // Without a front end nothing happens, and the view is not even built.
    if (FrontEnd* front = in.host.front_end())
        front->show(screen_view(in), now);
}

} // namespace dravelin
