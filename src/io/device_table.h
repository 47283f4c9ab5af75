#pragma once
// The device table: one DeviceDriver of fourteen operations per device kind, the device
// names, and the console devices KYBD:, SCRN: and CONS:.
//
// A channel's DeviceCode chooses its driver: 0 and the drives 1..26 the disk, -1 KYBD, -2
// SCRN, -3 CONS, -4..-6 the printers, -7..-8 the serial ports. An operation a device does
// not support raises "Bad file mode". The printers' driver is in io/printer_device.h, the
// serial ports' in io/serial_device.h.

#include "core/interpreter.h"
#include "io/file_control_block.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace dravelin {

// The operations, in table order. `Fcb` is the channel's block; operations that have none
// (WIDTH "dev:", n and the device width) take the device code.
struct DeviceDriver {
    bool (*device_eof)(Interpreter&, Fcb);                      // true at the end of the data
    uint16_t (*device_loc)(Interpreter&, Fcb);
    uint32_t (*device_lof)(Interpreter&, Fcb);
    void (*device_close)(Interpreter&, Fcb);                    // flush and let go of the device
    void (*device_set_width)(Interpreter&, int8_t device, uint8_t width);
    // GET (code bit 0 clear) or PUT (bit 0 set) of `record`; bit 1: a number was given.
    void (*device_record_io)(Interpreter&, Fcb, uint8_t code, uint32_t record);
    // Open file `number` in `mode` (FileMode) with `record_length`; ends in allocate_fcb.
    void (*device_open)(Interpreter&, uint8_t number, uint8_t mode, uint16_t record_length);
    int (*device_read_char)(Interpreter&, Fcb);                 // a byte, or -1 at the end
    void (*device_write_char)(Interpreter&, Fcb, uint8_t c);
    uint8_t (*device_column)(Interpreter&, Fcb);
    uint8_t (*device_width)(Interpreter&, int8_t device);
    // Read `data.size()` bytes; false when fewer arrived.
    bool (*device_read_block)(Interpreter&, Fcb, std::span<uint8_t> data);
    void (*device_write_block)(Interpreter&, Fcb, std::span<const uint8_t> data);
    void (*device_end_line)(Interpreter&, Fcb);
};

// The driver of a device code.
const DeviceDriver& driver_for(int8_t device);

// Parse the device part of `spec`: the DeviceCode, or "Bad file name" (no name before the
// colon, an unknown device, a one-character part that is not a letter or "@").
int8_t device_of_spec(Interpreter& in, std::string_view spec);

// Operations shared by drivers: "Bad file mode" for what a device cannot do, and the
// character loops the block operations default to.
[[noreturn]] void unsupported_operation(Interpreter& in);
bool read_block_by_chars(Interpreter& in, Fcb f, std::span<uint8_t> data);
void write_block_by_chars(Interpreter& in, Fcb f, std::span<const uint8_t> data);
void end_line_cr_lf(Interpreter& in, Fcb f);

// One byte of the next key, waiting for it, in the internal form of KYBD: (see
// kybd_read_char of the console); -1 for Ctrl-Z, the end of the file. KYBD: files read
// this.
int console_read_byte(Interpreter& in);

// The printer and serial helpers: with width w (255 unlimited) and column c, a printable
// character at or past the width first gets a carriage return and line feed; the column
// follows printable characters, carriage return and backspace.
bool needs_wrap(uint8_t c, uint8_t width, uint8_t column);
uint8_t track_column(uint8_t c, uint8_t column);

} // namespace dravelin
