#pragma once
// The printers LPT1:, LPT2: and LPT3:, as channels and as the LPRINT stream.
//
// Each printer keeps a width (255 unlimited, 80 at start-up), a column shared by LPRINT and
// every channel open on it, and whether the last byte sent was a carriage return. They are
// four bytes each in the fixed tables of the data area, so they persist across NEW and RUN.
// Bytes go to the host's printer, which holds them until the line or the page is complete.
// A printer that is not attached times out ("Device Timeout"); one whose file or command
// fails reports "Out of Paper" (the device is full) or "Device Fault".

#include "core/interpreter.h"
#include "io/device_table.h"

#include <cstdint>
#include <string_view>

namespace dravelin {

constexpr uint16_t printer_records_address = fixed_tables_address + screen_row_records_size;
constexpr int printer_count = 3;

extern const DeviceDriver printer_driver;

// Width and column of printer `index` (0 for LPT1).
uint8_t printer_width(const Interpreter& in, int index);
uint8_t printer_column(const Interpreter& in, int index);

// Start-up: every printer 80 wide, at column 0.
void printer_init(Interpreter& in);

// The LPRINT stream: one character with the wrapping and line-end rules of printer 1, and
// the end of a line (exactly one carriage return and one line feed).
void lprint_write_char(Interpreter& in, uint8_t c);
void lprint_end_line(Interpreter& in);

// Send `bytes` to printer 1 as they are (the print-screen service of LCOPY); the column
// starts again at 0.
void printer_send_raw(Interpreter& in, std::string_view bytes);

// When a program ends or stops on an error: an LPRINT line left unfinished is ended.
// Never raises (it runs on the error path).
void end_lprint_line(Interpreter& in);

// Before each prompt: everything printed is handed to the printers' files and commands.
void flush_printers(Interpreter& in);

} // namespace dravelin
