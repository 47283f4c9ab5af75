/*
 * Reads and writes the bytes of BIOS segment 0x40 in the memory map, where the type-ahead ring,
 * the display facts and the tick count live. No copy is held elsewhere: the functions load the
 * words they need at each call, so a value written there by a program takes effect at the next
 * one. Init has to come before the others, since it wipes the area before filling it.
 */
#include "machine/bios_data_area.h"

namespace dravelin {
namespace {

// Head and tail hold offsets within segment 0x40, so a slot's linear address is this base plus the
// offset: 0x1E becomes 0x41E.
constexpr uint32_t segment_base = 0x400;

bool valid_slot(uint16_t offset)
{
    return offset >= bios::keyboard_buffer_start && offset < bios::keyboard_buffer_end &&
           (offset & 1) == 0;
}

uint16_t next_slot(uint16_t offset)
{
    offset = static_cast<uint16_t>(offset + 2);
    return offset >= bios::keyboard_buffer_end ? bios::keyboard_buffer_start : offset;
}

// Head and tail, or false when a program left them where no buffer is.
bool pointers(const MemoryMap& memory, uint16_t& head, uint16_t& tail)
{
    head = memory.word(bios::keyboard_head);
    tail = memory.word(bios::keyboard_tail);
    return valid_slot(head) && valid_slot(tail);
}

} // namespace

void bios_data_area_init(MemoryMap& memory)
{
    // Clearing comes first because the writes below fill in parts of the same 256 bytes; it also
    // leaves the tick count and the midnight flag at 0.
    for (uint32_t a = segment_base; a < segment_base + 0x100; ++a)
        memory.set_byte(a, 0);
    memory.set_word(bios::serial_ports, 0x3F8);
    memory.set_word(bios::serial_ports + 2, 0x2F8);
    // Bits 4-5 = 2: an 80 x 25 colour display; bits 9-11: two serial ports.
    memory.set_word(bios::equipment, 0x0420);
    memory.set_word(bios::memory_kb, 640);
    // After the clear both pointers are 0, which valid_slot rejects, so they need a real slot.
    bios_keyboard_flush(memory);
    bios_set_video_state(memory, BiosVideoState{});
    bios_set_cursor_shape(memory, 6, 7);
}

bool bios_keyboard_empty(const MemoryMap& memory)
{
    uint16_t head, tail;
    return !pointers(memory, head, tail) || head == tail;
}

int bios_keyboard_count(const MemoryMap& memory)
{
    uint16_t head, tail;
    if (!pointers(memory, head, tail))
        return 0;
    // Adding the slot count keeps a wrapped difference positive: head 0x3A and tail 0x20 give -13,
    // plus 16 is 3 keys.
    int slots = (bios::keyboard_buffer_end - bios::keyboard_buffer_start) / 2;
    return ((tail - head) / 2 + slots) % slots;
}

bool bios_keyboard_store(MemoryMap& memory, uint8_t character, uint8_t scan)
{
    uint16_t head, tail;
    if (!pointers(memory, head, tail)) {
        bios_keyboard_flush(memory);
        // The locals still hold the rejected offsets, so they must follow the reset before tail is
        // used as an address.
        head = tail = bios::keyboard_buffer_start;
    }
    uint16_t next = next_slot(tail);
    // One slot stays unused: letting tail catch up with head would make a full ring look empty.
    if (next == head)
        return false;
    memory.set_byte(segment_base + tail, character);
    memory.set_byte(segment_base + tail + 1, scan);
    memory.set_word(bios::keyboard_tail, next);
    return true;
}

bool bios_keyboard_peek(const MemoryMap& memory, uint8_t& character, uint8_t& scan)
{
    uint16_t head, tail;
    if (!pointers(memory, head, tail) || head == tail)
        return false;
    character = memory.byte(segment_base + head);
    scan = memory.byte(segment_base + head + 1);
    return true;
}

bool bios_keyboard_take(MemoryMap& memory, uint8_t& character, uint8_t& scan)
{
    if (!bios_keyboard_peek(memory, character, scan))
        return false;
    // The peek has already proved head valid, so it can advance without another check.
    memory.set_word(bios::keyboard_head, next_slot(memory.word(bios::keyboard_head)));
    return true;
}

void bios_keyboard_flush(MemoryMap& memory)
{
    memory.set_word(bios::keyboard_head, bios::keyboard_buffer_start);
    memory.set_word(bios::keyboard_tail, bios::keyboard_buffer_start);
}

int bios_keyboard_head_slot(const MemoryMap& memory)
{
    uint16_t head = memory.word(bios::keyboard_head);
    return valid_slot(head) ? (head - bios::keyboard_buffer_start) / 2 : 0;
}

void bios_set_shift_flags(MemoryMap& memory, uint8_t flags)
{
    memory.set_byte(bios::shift_flags, flags);
}

uint8_t bios_shift_flags(const MemoryMap& memory)
{
    return memory.byte(bios::shift_flags);
}

void bios_set_video_state(MemoryMap& memory, const BiosVideoState& state)
{
    memory.set_byte(bios::video_mode, state.mode);
    memory.set_word(bios::video_columns, state.columns);
    memory.set_word(bios::video_page_bytes, state.page_bytes);
    memory.set_word(bios::video_page_offset, static_cast<uint16_t>(state.page * state.page_bytes));
    memory.set_byte(bios::video_page, state.page);
    // The colour adapter's mode-select register for modes 0-6; the monochrome adapter's
    // control register for mode 7.
    static constexpr uint8_t mode_select[8] = {0x2C, 0x28, 0x2D, 0x29, 0x2A, 0x2E, 0x1E, 0x29};
    memory.set_word(bios::crtc_port, state.mode == 7 ? 0x3B4 : 0x3D4);
    memory.set_byte(bios::mode_select, mode_select[state.mode & 7]);
    memory.set_byte(bios::palette, state.mode == 6 ? 0x3F : 0x30);
}

void bios_set_cursor(MemoryMap& memory, uint8_t page, uint8_t row, uint8_t column)
{
    // Masking the page keeps the write inside the eight cursor words; row 4, column 10 is stored
    // as 0x040A.
    memory.set_word(bios::cursor_positions + 2u * (page & 7u),
                    static_cast<uint16_t>(column | (row << 8)));
}

void bios_set_cursor_shape(MemoryMap& memory, uint8_t start_line, uint8_t stop_line)
{
    memory.set_word(bios::cursor_shape, static_cast<uint16_t>(stop_line | (start_line << 8)));
}

uint32_t bios_tick_count(const MemoryMap& memory)
{
    return memory.long_word(bios::tick_count);
}

void bios_set_tick_count(MemoryMap& memory, uint32_t ticks)
{
    // A full day's count wraps to 0. The midnight flag is not touched, so clock_service clears it
    // itself.
    memory.set_long_word(bios::tick_count, ticks % bios::ticks_per_day);
}

void bios_tick(MemoryMap& memory)
{
    uint32_t ticks = bios_tick_count(memory) + 1;
    // 0x1800AF is the last count of a day and the next tick stores 0.
    if (ticks >= bios::ticks_per_day) {
        ticks = 0;
        memory.set_byte(bios::midnight_flag, 1);
    }
    memory.set_long_word(bios::tick_count, ticks);
}

} // namespace dravelin
