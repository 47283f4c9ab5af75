#pragma once
// The emulated 1 MB memory map of the machine the interpreter presents to programs.
//
// One array of 1,048,576 bytes addressed by 20-bit linear addresses (segment * 16 +
// offset). Everything a program can address lives in it as real bytes:
//
//   0x00000  256 interrupt vectors (4 bytes each: offset, segment)
//   0x00400  the BIOS data area, segment 0x40 (bios_data_area.h: keyboard buffer, video
//            state, tick count), kept current by the keyboard, screen and clock drivers
//   0x00510  a word: the paragraph of the interpreter's data segment
//   0x10000  the interpreter's 64 KB data segment (`DataArea::bytes` points here)
//   0xB0000  the monochrome adapter's display memory (4 KB)
//   0xB8000  the colour adapter's display memory (16 KB)
//   0xF0000  the machine's own code: the stubs machine-code routines return and call into
//
// Every access goes through the helpers below or through the data segment's pointer; an
// address is taken modulo 1 MB, as the real-mode processor wraps it, so no access can fall
// outside the array. Words are little-endian.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace dravelin {

constexpr uint32_t address_space_bytes = 1u << 20;
constexpr uint32_t color_display_address = 0xB8000;
constexpr uint32_t color_display_bytes = 0x4000;
constexpr uint32_t mono_display_address = 0xB0000;
constexpr uint32_t mono_display_bytes = 0x1000;

// Does a write at `address` land in display memory? One compare over B000:0000 to the end of
// the colour adapter's 16 KB: the unused gap between the two adapters' memory counts in, which
// costs a front end at most a needless redraw.
constexpr bool in_display_memory(uint32_t address)
{
    return address - mono_display_address < color_display_address + color_display_bytes - mono_display_address;
}

// The paragraph at which the interpreter's 64 KB data area appears. Fixed, so that DEF SEG
// values a program computed once stay right; it is recorded as a word at 0000:0510, where
// programs look for it.
constexpr uint16_t data_segment_paragraph = 0x1000;
constexpr uint32_t data_segment_address = uint32_t{data_segment_paragraph} << 4;
constexpr uint32_t data_segment_bytes = 0x10000;
constexpr uint32_t data_segment_record_address = 0x0510;

// The linear address of segment:offset.
constexpr uint32_t linear_address(uint16_t segment, uint16_t offset)
{
    return ((uint32_t{segment} << 4) + offset) & (address_space_bytes - 1);
}

struct MemoryMap {
    MemoryMap() : bytes(address_space_bytes, 0) {}
    MemoryMap(const MemoryMap&) = delete;
    MemoryMap& operator=(const MemoryMap&) = delete;

    uint8_t byte(uint32_t address) const { return bytes[wrap(address)]; }
    void set_byte(uint32_t address, uint8_t value) { bytes[wrap(address)] = value; }

    uint16_t word(uint32_t address) const
    {
        return static_cast<uint16_t>(byte(address) | (byte(address + 1) << 8));
    }
    void set_word(uint32_t address, uint16_t value)
    {
        set_byte(address, static_cast<uint8_t>(value & 0xFF));
        set_byte(address + 1, static_cast<uint8_t>(value >> 8));
    }
    uint32_t long_word(uint32_t address) const
    {
        return word(address) | (uint32_t{word(address + 2)} << 16);
    }
    void set_long_word(uint32_t address, uint32_t value)
    {
        set_word(address, static_cast<uint16_t>(value));
        set_word(address + 2, static_cast<uint16_t>(value >> 16));
    }

    // Copy `length` bytes within the space; the ranges may overlap.
    void move(uint32_t destination, uint32_t source, uint32_t length)
    {
        if (destination == source || length == 0)
            return;
        if (destination + length <= address_space_bytes && source + length <= address_space_bytes) {
            std::memmove(&bytes[destination], &bytes[source], length);
            return;
        }
        if (destination < source) {
            for (uint32_t i = 0; i < length; ++i)
                set_byte(destination + i, byte(source + i));
        } else {
            for (uint32_t i = length; i-- > 0;)
                set_byte(destination + i, byte(source + i));
        }
    }

    // The first byte of the data segment, for `DataArea`: 64 KB of the map from there on
    // are the interpreter's data area.
    uint8_t* data_segment() { return &bytes[data_segment_address]; }

    static constexpr uint32_t wrap(uint32_t address) { return address & (address_space_bytes - 1); }

    // The map's bytes. Never resized, so pointers into it (the data area's) stay valid.
    std::vector<uint8_t> bytes;
};

} // namespace dravelin
