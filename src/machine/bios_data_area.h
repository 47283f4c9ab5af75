#pragma once
// The BIOS data area: segment 0x40 of the memory map, the bytes through which programs and
// machine-code routines see the state of the keyboard, the display and the clock.
//
// The drivers keep these bytes current as they change state (the keyboard driver the
// type-ahead buffer and the shift flags, the screen driver the video mode, columns, pages
// and cursor, the tick service the tick count), through the functions below. The type-ahead
// buffer is more than a mirror: its bytes are the buffer itself, so a program that makes
// head and tail meet empties it, as it would on the machine.
//
// Offsets (linear addresses, segment 0x40 at 0x400):
//   0x400  4 words   serial adapter base ports (COM1, COM2, 0, 0)
//   0x410  word      equipment list (80x25 colour display, no diskette drives reported)
//   0x413  word      conventional memory in KB (640)
//   0x417  byte      shift flags: 1 right shift, 2 left shift, 4 Ctrl, 8 Alt, 16 Scroll
//                    Lock, 32 Num Lock, 64 Caps Lock, 128 Insert
//   0x418  byte      second shift byte (keys held down; kept 0)
//   0x41A  word      type-ahead head: offset in segment 0x40 of the next key to read
//   0x41C  word      type-ahead tail: offset of the slot the next key is stored in
//   0x41E  16 words  the type-ahead slots (character, scan code); head == tail is empty,
//                    so at most 15 keys are held
//   0x449  byte      video mode (0-6, or 7 on the monochrome adapter)
//   0x44A  word      columns on the screen (40 or 80)
//   0x44C  word      bytes per display page
//   0x44E  word      offset of the displayed page in display memory
//   0x450  8 words   cursor position of pages 0-7 (low byte column, high byte row, from 0)
//   0x460  word      cursor shape (low byte the stop line, high byte the start line)
//   0x462  byte      displayed page
//   0x463  word      CRT controller port (0x3D4 colour, 0x3B4 monochrome)
//   0x465  byte      mode-select register value
//   0x466  byte      palette register value
//   0x46C  long      timer ticks since midnight (18.2 a second)
//   0x470  byte      set when the tick count passed midnight

#include "machine/memory_map.h"

#include <cstdint>

namespace dravelin {

namespace bios {
constexpr uint32_t serial_ports = 0x400;
constexpr uint32_t equipment = 0x410;
constexpr uint32_t memory_kb = 0x413;
constexpr uint32_t shift_flags = 0x417;
constexpr uint32_t shift_flags_2 = 0x418;
constexpr uint32_t keyboard_head = 0x41A;
constexpr uint32_t keyboard_tail = 0x41C;
constexpr uint16_t keyboard_buffer_start = 0x1E;  // offsets in segment 0x40
constexpr uint16_t keyboard_buffer_end = 0x3E;    // one past the last slot
constexpr uint32_t video_mode = 0x449;
constexpr uint32_t video_columns = 0x44A;
constexpr uint32_t video_page_bytes = 0x44C;
constexpr uint32_t video_page_offset = 0x44E;
constexpr uint32_t cursor_positions = 0x450;
constexpr uint32_t cursor_shape = 0x460;
constexpr uint32_t video_page = 0x462;
constexpr uint32_t crtc_port = 0x463;
constexpr uint32_t mode_select = 0x465;
constexpr uint32_t palette = 0x466;
constexpr uint32_t tick_count = 0x46C;
constexpr uint32_t midnight_flag = 0x470;

// Ticks in a day: the count returns to 0 when it reaches this.
constexpr uint32_t ticks_per_day = 0x1800B0;
} // namespace bios

// The area at power-on: the equipment and memory words, the serial ports, an empty
// type-ahead buffer, the tick count 0.
void bios_data_area_init(MemoryMap& memory);

// --- Keyboard. A slot is (character, scan code). Head and tail outside the buffer or odd
// (a program wrote them) count as an empty buffer, which the next store resets.
bool bios_keyboard_empty(const MemoryMap& memory);
// Keys in the buffer.
int bios_keyboard_count(const MemoryMap& memory);
// Store a key at the tail. False when the buffer is full (the key is not stored).
bool bios_keyboard_store(MemoryMap& memory, uint8_t character, uint8_t scan);
// The key at the head without taking it. False when empty.
bool bios_keyboard_peek(const MemoryMap& memory, uint8_t& character, uint8_t& scan);
// Take the key at the head. False when empty.
bool bios_keyboard_take(MemoryMap& memory, uint8_t& character, uint8_t& scan);
// Head and tail back at the buffer's start.
void bios_keyboard_flush(MemoryMap& memory);
// The slot index (0-15) of the head, for a driver keeping facts of its own per slot.
int bios_keyboard_head_slot(const MemoryMap& memory);

void bios_set_shift_flags(MemoryMap& memory, uint8_t flags);
uint8_t bios_shift_flags(const MemoryMap& memory);

// --- Display.
struct BiosVideoState {
    uint8_t mode = 3;          // BIOS video mode
    uint8_t columns = 80;
    uint16_t page_bytes = 4096;
    uint8_t page = 0;          // the displayed page
};
// The mode, geometry and page; the CRT port and the mode-select and palette registers
// follow from the mode.
void bios_set_video_state(MemoryMap& memory, const BiosVideoState& state);
// The cursor of `page` (0-7) at row, column counted from 0.
void bios_set_cursor(MemoryMap& memory, uint8_t page, uint8_t row, uint8_t column);
void bios_set_cursor_shape(MemoryMap& memory, uint8_t start_line, uint8_t stop_line);

// --- Clock.
uint32_t bios_tick_count(const MemoryMap& memory);
void bios_set_tick_count(MemoryMap& memory, uint32_t ticks);
// One timer tick: the count advances, passing midnight back to 0 with the flag set.
void bios_tick(MemoryMap& memory);

} // namespace dravelin
