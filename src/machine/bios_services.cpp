/*
 * Answers software interrupts with the interpreter's own screen, keyboard, clock and console
 * functions. machine_interrupt picks a service by interrupt number, the service picks a function
 * by AH, and results go back in the CpuRegisters the caller passed in. Nothing is remembered here
 * between calls: the state lives in the interpreter's screen record and in the BIOS data area.
 * Rows and columns count from 0 in the registers but from 1 in the screen functions, so the
 * helpers convert. An unknown interrupt or function comes back with carry set.
 */
#include "machine/bios_services.h"

#include "console/console_devices.h"
#include "console/keyboard.h"
#include "console/screen_editor.h"
#include "core/interpreter.h"
#include "events/clock.h"
#include "graphics/pixels.h"
#include "graphics/screen_driver.h"
#include "machine/bios_data_area.h"

#include <algorithm>

namespace dravelin {
namespace {

void set_flag(CpuRegisters& r, uint16_t flag, bool on)
{
    r.flags = on ? static_cast<uint16_t>(r.flags | flag) : static_cast<uint16_t>(r.flags & ~flag);
}

// Carry is the whole answer: the other registers and flags keep the caller's values.
void unanswered(CpuRegisters& r)
{
    set_flag(r, CpuFlag::Carry, true);
}

bool is_graphics(const Interpreter& in)
{
    // This is the interpreter's screen mode, not the BIOS video mode: BIOS modes 0 to 3 all map to
    // screen mode 0.
    return in.screen.mode != 0;
}

// --- INT 10h

void set_video_mode(Interpreter& in, uint8_t mode)
{
    mode &= 0x7F;  // bit 7 asks to keep display memory; every mode change here clears it
    ScreenArgumentList args;
    switch (mode) {
    case 0:
    case 1:
    case 2:
    case 3:
        args.add(true, 0);
        args.add(true, mode & 1);
        // The width is set only once the mode change has succeeded; modes 0 and 1 differ from 2
        // and 3 in nothing but this width.
        if (screen_set_mode(in, args))
            screen_set_width(in, mode < 2 ? 40 : 80, 25);
        return;
    case 4:
    case 5:
        args.add(true, 1);
        args.add(true, mode == 5 ? 1 : 0);
        screen_set_mode(in, args);
        return;
    case 6:
        args.add(true, 2);
        screen_set_mode(in, args);
        return;
    default: return;  // mode 7 only exists on the monochrome adapter, which cannot switch
    }
}

void select_page(Interpreter& in, uint8_t page)
{
    ScreenArgumentList args;
    // Mode and colour switch are passed as not given, and the active page is handed back
    // unchanged, so output keeps going to the same page while another is displayed.
    args.add(false);
    args.add(false);
    args.add(true, in.screen.active_page);
    args.add(true, page);
    screen_set_mode(in, args);
}

// The cursor of the page the interpreter writes to is the interpreter's own cursor; the
// other pages keep theirs in the BIOS data area only.
void set_cursor(Interpreter& in, uint8_t page, uint8_t row, uint8_t column)
{
    // Graphics modes count as page 0, whatever the active page field holds.
    uint8_t written = is_graphics(in) ? 0 : in.screen.active_page;
    if (page != written) {
        bios_set_cursor(in.memory, page, row, column);
        return;
    }
    editor_move_cursor(in, row + 1, column + 1);
}

void read_cursor(Interpreter& in, CpuRegisters& r)
{
    // The stored words already have the register layout: DH row and DL column, CH start line and
    // CL stop line. The page being written is read here too, so this relies on the data area
    // following the interpreter's cursor.
    uint16_t position = in.memory.word(bios::cursor_positions + 2u * (r.bh() & 7u));
    r.dx = position;
    r.cx = in.memory.word(bios::cursor_shape);
}

// Rows top..bottom and columns left..right (0-based, cut to the screen) move up (or down)
// by `lines`; the rows uncovered are blanked with `attribute`. 0 lines blanks the window.
void scroll_window(Interpreter& in, const CpuRegisters& r, bool up)
{
    int top = r.ch() + 1, left = r.cl() + 1;
    int bottom = std::min<int>(r.dh() + 1, screen_rows);
    int right = std::min<int>(r.dl() + 1, in.screen.columns);
    if (top > bottom || left > right)
        return;
    int height = bottom - top + 1;
    // Scrolling by the full height puts every source row outside the window, which is how 0 or an
    // oversized count blanks it.
    int lines = r.al() == 0 || r.al() > height ? height : r.al();
    uint8_t attribute = r.bh();
    for (int i = 0; i < height; ++i) {
        // Rows are visited in the direction that reads a source before it is overwritten: from the
        // top when moving up, from the bottom when moving down. With window rows 5 to 9 moving up
        // 3, row 5 takes 8, row 6 takes 9, and rows 7 to 9 are blanked.
        int row = up ? top + i : bottom - i;
        int source = up ? row + lines : row - lines;
        bool from_screen = up ? source <= bottom : source >= top;
        for (int column = left; column <= right; ++column) {
            if (from_screen)
                screen_write_cell(in, row, column, screen_read_char(in, source, column),
                                  screen_read_attribute(in, source, column));
            else
                screen_write_cell(in, row, column, ' ', attribute);
        }
    }
}

// AH 09h and 0Ah: `count` copies of the character from the cursor on, the cursor staying.
void write_characters(Interpreter& in, const CpuRegisters& r, bool with_attribute)
{
    // Working on copies is what leaves the real cursor in place. The position is the interpreter's
    // cursor; the page in BH is not looked at.
    int row = in.screen.cursor_row;
    int column = in.screen.cursor_column;
    for (uint16_t i = 0; i < r.cx && row <= screen_rows; ++i) {
        // Without an attribute from the caller, a cell keeps the one it already has.
        uint8_t attribute = with_attribute ? r.bl() : screen_read_attribute(in, row, column);
        screen_write_cell(in, row, column, r.al(), attribute);
        // A run goes on at the start of the next row and ends after the last row, without
        // scrolling: on 80 columns, 3 copies from column 79 fill 79, 80 and then column 1 below.
        if (++column > in.screen.columns) {
            column = 1;
            ++row;
        }
    }
}

void set_palette(Interpreter& in, const CpuRegisters& r)
{
    // The colour arguments go by position, so earlier ones are passed as not given to reach the
    // second or third.
    ScreenArgumentList args;
    if (r.bh() == 0) {
        if (in.screen.mode == 1) {
            args.add(true, r.bl() & 15);
        } else {
            args.add(false);
            args.add(false);
            args.add(true, r.bl() & 15);  // the border in text modes
        }
    } else if (r.bh() == 1 && in.screen.mode == 1) {
        args.add(false);
        args.add(true, r.bl() & 1);
    } else {
        return;
    }
    screen_set_colors(in, args);
}

bool pixel_on_screen(const Interpreter& in, const CpuRegisters& r)
{
    // The limits are inclusive, and CX and DX are unsigned, so no lower bound is needed.
    // Off-screen writes are dropped and off-screen reads give 0.
    return is_graphics(in) && r.cx <= in.screen.geometry.max_x && r.dx <= in.screen.geometry.max_y;
}

void video_service(Interpreter& in, CpuRegisters& r)
{
    switch (r.ah()) {
    case 0x00: set_video_mode(in, r.al()); return;
    case 0x01:
        // Bit 5 of CH hides the cursor; the low five bits of CH and CL are its start and stop
        // lines.
        screen_set_cursor_shape(in, (r.ch() & 0x20) ? 0 : 1, r.ch() & 0x1F, r.cl() & 0x1F);
        return;
    case 0x02: set_cursor(in, r.bh() & 7, r.dh(), r.dl()); return;
    case 0x03: read_cursor(in, r); return;
    case 0x05: select_page(in, r.al()); return;
    case 0x06: scroll_window(in, r, true); return;
    case 0x07: scroll_window(in, r, false); return;
    case 0x08:
        r.set_al(screen_read_char(in, in.screen.cursor_row, in.screen.cursor_column));
        r.set_ah(screen_read_attribute(in, in.screen.cursor_row, in.screen.cursor_column));
        return;
    case 0x09: write_characters(in, r, true); return;
    case 0x0A: write_characters(in, r, false); return;
    case 0x0B: set_palette(in, r); return;
    case 0x0C:
        if (pixel_on_screen(in, r)) {
            // Bit 7 of AL is not part of the colour but asks for XOR with the pixel there. If the
            // colour reduces to 3 over a pixel of 2, 1 is written, and repeating the call brings
            // back 2.
            uint8_t color = reduce_color(in, r.al() & 0x7F);
            if (r.al() & 0x80)
                color = static_cast<uint8_t>(color ^ read_pixel(in, r.cx, r.dx));
            write_pixel(in, r.cx, r.dx, color);
        }
        return;
    case 0x0D: r.set_al(pixel_on_screen(in, r) ? read_pixel(in, r.cx, r.dx) : 0); return;
    case 0x0E: console_output(in, r.al()); return;
    case 0x0F:
        r.set_al(in.screen.adapter_mode);
        r.set_ah(in.screen.columns);
        r.set_bh(in.screen.visual_page);
        return;
    default: unanswered(r); return;
    }
}

// --- INT 16h

void keyboard_service(Interpreter& in, CpuRegisters& r)
{
    KeyStroke key;
    switch (r.ah()) {
    case 0x00:
        // A break while waiting leaves AX 0; the processor stops at its next look.
        r.ax = keyboard_bios_key(in, true, true, key) ? static_cast<uint16_t>(key.character | (key.scan << 8)) : 0;
        return;
    case 0x01:
        // The zero flag carries the answer: clear with the key in AX, or set with AX left alone.
        // The character goes in AL and the scan code in AH, so "A" with scan 0x1E is 0x1E41.
        if (keyboard_bios_key(in, false, false, key)) {
            r.ax = static_cast<uint16_t>(key.character | (key.scan << 8));
            set_flag(r, CpuFlag::Zero, false);
        } else {
            set_flag(r, CpuFlag::Zero, true);
        }
        return;
    case 0x02: r.set_al(bios_shift_flags(in.memory)); return;
    default: unanswered(r); return;
    }
}

// --- INT 1Ah

void clock_service(Interpreter& in, CpuRegisters& r)
{
    switch (r.ah()) {
    case 0x00: {
        uint32_t ticks = bios_tick_count(in.memory);
        r.cx = static_cast<uint16_t>(ticks >> 16);
        r.dx = static_cast<uint16_t>(ticks);
        // The flag is read before it is cleared, so a passed midnight is reported to one caller
        // only.
        r.set_al(in.memory.byte(bios::midnight_flag));
        in.memory.set_byte(bios::midnight_flag, 0);
        set_flag(r, CpuFlag::Carry, false);
        return;
    }
    case 0x01:
        // Widening CX first keeps the shift in unsigned 32 bits. A midnight passed before the
        // change says nothing about the new count, so its flag is dropped.
        bios_set_tick_count(in.memory, uint32_t{r.cx} << 16 | r.dx);
        in.memory.set_byte(bios::midnight_flag, 0);
        set_flag(r, CpuFlag::Carry, false);
        return;
    default: unanswered(r); return;
    }
}

// --- INT 21h

int days_in_month(int year, int month)
{
    // The month indexes this table, so it must be 1 to 12 on entry.
    static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// 0 for Sunday.
int day_of_week(int year, int month, int day)
{
    static constexpr int offsets[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count with the year before, which puts the leap day at the year's end.
    // For 1 March 2024 the sum is 2024 + 506 - 20 + 5 + 2 + 1 = 2518, and the remainder 5 is
    // Friday.
    if (month < 3)
        --year;
    return (year + year / 4 - year / 100 + year / 400 + offsets[month - 1] + day) % 7;
}

void dos_service(Interpreter& in, CpuRegisters& r)
{
    // Carry starts clear and is set again only for an unknown function; a rejected date or time is
    // reported by 0xFF in AL instead.
    set_flag(r, CpuFlag::Carry, false);
    switch (r.ah()) {
    case 0x02:
        console_output(in, r.dl());
        r.set_al(r.dl());
        return;
    case 0x09: {
        // The string runs to "$"; one segment at most.
        for (uint32_t i = 0; i < 0x10000; ++i) {
            // The cast wraps the offset within DS, so the byte after 0xFFFF is the one at 0.
            uint8_t c = in.memory.byte(linear_address(r.ds, static_cast<uint16_t>(r.dx + i)));
            if (c == '$')
                break;
            console_output(in, c);
        }
        r.set_al('$');
        return;
    }
    case 0x2A: {
        LocalDateTime now = clock_now(in);
        r.cx = static_cast<uint16_t>(now.year);
        r.dx = static_cast<uint16_t>(now.month << 8 | now.day);
        r.set_al(static_cast<uint8_t>(day_of_week(now.year, now.month, now.day)));
        return;
    }
    case 0x2B: {
        // Starting from the current moment keeps the time of day while the date is replaced.
        LocalDateTime moment = clock_now(in);
        int year = r.cx, month = r.dh(), day = r.dl();
        // The month is checked before days_in_month is called, since evaluation stops at the first
        // failed test.
        if (year < 1980 || year > 2099 || month < 1 || month > 12 || day < 1 ||
            day > days_in_month(year, month)) {
            r.set_al(0xFF);
            return;
        }
        moment.year = year;
        moment.month = month;
        moment.day = day;
        clock_set(in, moment);
        r.set_al(0);
        return;
    }
    case 0x2C: {
        LocalDateTime now = clock_now(in);
        r.cx = static_cast<uint16_t>(now.hour << 8 | now.minute);
        r.dx = static_cast<uint16_t>(now.second << 8 | now.hundredths);
        return;
    }
    case 0x2D: {
        // The fields are unsigned bytes, so upper limits suffice.
        if (r.ch() > 23 || r.cl() > 59 || r.dh() > 59 || r.dl() > 99) {
            r.set_al(0xFF);
            return;
        }
        LocalDateTime moment = clock_now(in);
        moment.hour = r.ch();
        moment.minute = r.cl();
        moment.second = r.dh();
        moment.hundredths = r.dl();
        clock_set(in, moment);
        r.set_al(0);
        return;
    }
    case 0x30:
        r.ax = 0x1E03;  // 3.30
        r.bx = 0;
        r.cx = 0;
        return;
    default:
        set_flag(r, CpuFlag::Carry, true);
        r.ax = 1;  // invalid function
        return;
    }
}

} // namespace

void machine_interrupt(Interpreter& in, uint8_t number, CpuRegisters& regs)
{
    switch (number) {
    case 0x10: video_service(in, regs); return;
    case 0x16: keyboard_service(in, regs); return;
    case 0x1A: clock_service(in, regs); return;
    case 0x21: dos_service(in, regs); return;
    default: unanswered(regs); return;
    }
}

} // namespace dravelin
