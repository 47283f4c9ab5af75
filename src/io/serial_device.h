#pragma once
// The serial ports COM1: and COM2:.
//
// OPEN "COMn:speed,parity,data,stop,options" sets the line up (the CommPortState of each
// port is 24 bytes in the fixed tables of the data area, so PEEK sees the settings in use)
// and opens the host's line. Received bytes go into a ring of the -C: size per port from
// the line's receive thread, which plays the adapter's receive interrupt: it records line
// errors, the end of an ASCII stream (Ctrl-Z) and overflow, and is the only writer of the
// ring's put position. The interpreter is the only reader. Handshake waits (CS, DS, CD)
// count milliseconds on the host clock.

#include "core/interpreter.h"
#include "io/device_table.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace dravelin {

constexpr uint16_t serial_records_address =
    fixed_tables_address + screen_row_records_size + printer_records_size;

extern const DeviceDriver serial_driver;

// The settings of an option string, before they are checked against what the adapter can do.
struct CommOptions {
    uint32_t speed = 300;
    uint8_t parity = 2;         // 0 N, 1 O, 2 E, 3 M, 4 S
    uint8_t data_bits = 7;
    uint8_t stop_bits = 0;      // 0 one, 1 one and a half, 2 two
    uint16_t cd_timeout = 0;    // milliseconds; 0 ignores the line
    uint16_t cs_timeout = 1000;
    uint16_t ds_timeout = 1000;
    uint8_t flags = 1;          // CommFlag bits
};

struct CommFlag {
    enum : uint8_t { Binary = 1, NoRts = 2, ParityErrors = 4, BinAscGiven = 16, CsGiven = 32,
                     LineFeed = 64 };
};

// The option text after "COMn:" (blanks ignored, letters in either case); nothing when it is
// malformed ("Bad file name" at OPEN). Speed, data bits and parity are checked later.
std::optional<CommOptions> parse_comm_options(std::string_view text);

// Start-up: both ports closed, 255 wide.
void serial_init(Interpreter& in);

// Between statements: latch COM(n) for each open port that has received characters since
// the channel last looked.
void poll_serial_events(Interpreter& in);

} // namespace dravelin
