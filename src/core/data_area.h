#pragma once
// The interpreter's 64 KB data area and the boundaries of its regions.
//
// From low to high addresses: the interpreter's own state and buffers, the fixed tables,
// a 0 byte, the program text, simple variables, arrays, free memory, string space (growing
// down), a 0 byte, dynamic file blocks (growing down) and the processor stack (growing down).
// Every region is real bytes of `bytes`, so PEEK, VARPTR and FRE see exactly what a program
// would; the boundary variables below say where each region lies.
//
// The bytes are the data segment of the machine's memory map (machine/memory_map.h): a
// machine-code routine, BLOAD and PEEK with any DEF SEG reach the same 64 KB. `bytes` is a
// plain pointer so that a variable access costs what an array access would; any 16-bit
// index is inside the segment. A DataArea cannot be copied (the copy would share the bytes);
// a snapshot copies the 64 KB itself.

#include <bit>
#include <cstdint>
#include <cstring>

namespace dravelin {

static_assert(std::endian::native == std::endian::little,
              "the data area's words are read with host loads");

// Fixed addresses in the interpreter's own region.
constexpr uint16_t line_buffer_scratch_address = 0x0400;  // the byte before line_buffer
constexpr uint16_t line_buffer_address = 0x0401;
constexpr uint16_t line_buffer_size = 256;                // 255 characters and a 0
constexpr uint16_t token_buffer_colon_address = 0x0501;   // a colon before token_buffer
constexpr uint16_t token_buffer_address = 0x0502;
constexpr uint16_t token_buffer_size = 320;               // 314 text bytes, three 0s, slack
constexpr uint16_t conversion_buffer_address = 0x0642;    // number/text conversions
constexpr uint16_t conversion_buffer_size = 48;
// String descriptors (3 bytes: length, address low, address high): the stack of ten
// temporaries, the descriptor a string operation prepares its result in, and the fixed
// descriptor of the empty string.
constexpr uint16_t temp_descriptors_address = 0x0680;
constexpr uint16_t temp_descriptor_count = 10;
constexpr uint16_t temp_descriptors_end = temp_descriptors_address + 3 * temp_descriptor_count;
constexpr uint16_t result_descriptor_address = 0x06A0;
constexpr uint16_t empty_string_descriptor = 0x06A4;
// USR calls of machine code: the service table (two far pointers: to integer, from
// integer), the argument's ValueType, and an 8-byte accumulator image whose integer or
// single part (a double's upper half) begins 4 bytes in, where BX points.
constexpr uint16_t usr_service_table_address = 0x06B0;
constexpr uint16_t usr_value_type_address = 0x06B8;
constexpr uint16_t usr_accumulator_address = 0x06C0;
// The random-number generator's 24-bit state: a 16-bit low part, then the 8-bit high part.
constexpr uint16_t random_state_address = 0x0B00;
// User-function parameter blocks (link, size, entries): the active one and the one a call
// is building. Each has room for the 4-byte header and 99 bytes of entries.
constexpr uint16_t parameter_block_bytes = 104;
constexpr uint16_t active_parameter_block = 0x0B10;
constexpr uint16_t construction_parameter_block = 0x0B80;

// The fixed tables follow the interpreter's own region.
constexpr uint16_t fixed_tables_address = 0x0E00;
constexpr uint16_t screen_row_records_size = 26 * 2;
constexpr uint16_t printer_records_size = 3 * 4;
constexpr uint16_t serial_records_size = 2 * 24;
constexpr uint16_t event_table_size = 29 * 3;
constexpr uint16_t fixed_tables_size =
    screen_row_records_size + printer_records_size + serial_records_size + event_table_size;

// Every push onto the processor stack keeps this many bytes above `stack_limit`.
constexpr uint16_t stack_headroom_bytes = 220;
// The default stack: one eighth of the memory above the program start, at most this much.
constexpr uint16_t default_stack_max_bytes = 512;

constexpr uint32_t data_area_bytes = 65536;

struct DataArea {
    explicit DataArea(uint8_t* segment) : bytes(segment) {}
    DataArea(const DataArea&) = delete;
    DataArea& operator=(const DataArea&) = delete;

    uint8_t* const bytes;  // data_area_bytes bytes

    // Region boundaries (addresses in `bytes`).
    uint16_t program_text_start = 0;  // first byte of the first line; the byte before is 0
    uint16_t variables_start = 0;     // just after the program's end marker
    uint16_t arrays_start = 0;
    uint16_t arrays_end = 0;
    uint16_t string_free_top = 0;     // highest free byte below string space
    uint16_t string_space_top = 0;    // highest byte of string space
    uint16_t file_block_area = 0;     // lowest byte of the dynamic file blocks
    uint16_t stack_limit = 0;         // lowest byte the processor stack may use
    uint16_t stack_top = 0;           // the stack starts here and grows down
    uint16_t memory_ceiling = 0;      // the top of the data area actually obtained
    uint16_t stack_pointer = 0;       // current top of the processor stack

    uint8_t byte(uint16_t address) const { return bytes[address]; }
    void set_byte(uint16_t address, uint8_t value) { bytes[address] = value; }

    // Little-endian 16-bit words; an address of 0xFFFF wraps to 0 for the high byte.
    uint16_t word(uint16_t address) const
    {
        return static_cast<uint16_t>(bytes[address] |
                                     (bytes[static_cast<uint16_t>(address + 1)] << 8));
    }
    // Little-endian 32-bit values (single-precision variables, FOR frame fields).
    uint32_t long_word(uint16_t address) const
    {
        if (address <= 0xFFFC) {
            uint32_t value;
            std::memcpy(&value, &bytes[address], 4);
            return value;  // the host is little-endian, as the data area is
        }
        return word(address) | (static_cast<uint32_t>(word(static_cast<uint16_t>(address + 2))) << 16);
    }
    void set_long_word(uint16_t address, uint32_t value)
    {
        if (address <= 0xFFFC) {
            std::memcpy(&bytes[address], &value, 4);
            return;
        }
        set_word(address, static_cast<uint16_t>(value));
        set_word(static_cast<uint16_t>(address + 2), static_cast<uint16_t>(value >> 16));
    }
    void set_word(uint16_t address, uint16_t value)
    {
        bytes[address] = static_cast<uint8_t>(value & 0xFF);
        bytes[static_cast<uint16_t>(address + 1)] = static_cast<uint8_t>(value >> 8);
    }
};

} // namespace dravelin
