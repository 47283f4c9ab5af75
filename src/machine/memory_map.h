#pragma once
// The emulated 1 MB address space of the machine the interpreter presents to programs.
//
// A plain array of 1,048,576 bytes addressed by 20-bit linear addresses (segment * 16 +
// offset). Display memory is part of it: the colour adapter's at 0xB8000 (16 KB), the
// monochrome adapter's at 0xB0000 (4 KB). Every access goes through the helpers below;
// an address is taken modulo 1 MB, as the real-mode processor wraps it, so no access can
// fall outside the array. Words are little-endian.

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

// The linear address of segment:offset.
constexpr uint32_t linear_address(uint16_t segment, uint16_t offset)
{
    return ((uint32_t{segment} << 4) + offset) & (address_space_bytes - 1);
}

struct MemoryMap {
    MemoryMap() : bytes(address_space_bytes, 0) {}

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

    static constexpr uint32_t wrap(uint32_t address) { return address & (address_space_bytes - 1); }

    std::vector<uint8_t> bytes;
};

} // namespace dravelin
