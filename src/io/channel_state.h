#pragma once
// Which channel output and input go to, the LPRINT printer stream, the file blocks' list and
// the state of the DOS-name layer.
//
// The file control blocks themselves are bytes of the data area (io/file_control_block.h);
// this holds only what the interpreter keeps beside them.

#include <array>
#include <cstdint>
#include <string>

namespace dravelin {

enum class OutputChannel : uint8_t {
    Console,  // the normal state
    Printer,  // the LPRINT stream (LPT1)
    File,     // the open channel `current_file`
};

// How DOS drive letters and paths meet the host's directories.
struct DosNames {
    uint8_t current_drive = 3;              // 1 = A; the drive a name without one uses
    std::array<std::string, 26> roots;      // host directory of each drive, filled on first use
    std::array<std::string, 26> current;    // each drive's current directory below its root
                                            // (DOS form, upper case, no leading "\"; "" = root)
    std::string sandbox;                    // canonical host directory every path must stay in,
                                            // or empty
    bool ready = false;                     // roots and sandbox taken from the options
};

struct ChannelState {
    uint16_t critical_error_value = 0;  // ERDEV: the last critical device error
    OutputChannel current = OutputChannel::Console;
    uint8_t current_file = 0;     // the file number output goes to while current is File
    bool input_from_file = false; // INPUT#, LINE INPUT#, INPUT$ read `input_file`
    uint8_t input_file = 0;
    uint64_t output_count = 0;    // characters and line ends sent through output_char

    // Dynamic allocation: the mode-byte address of the lowest block (the list head), 0 when
    // there is none.
    uint16_t first_block = 0;
    // The block OPEN is filling in or CLOSE is closing, by file number; a failure leaves it
    // set and end_file_statement releases it. -1 for none.
    int opening_file = -1;
    // Set while a CLOSE statement runs: an output file whose remaining data cannot be
    // written stays open with it (disk_close), instead of being let go.
    bool keep_unwritten_files = false;
    // By file number: the Ctrl-Z that ends a sequential output file is in its buffer.
    std::array<bool, 256> end_mark_written{};
    // By file number: the last write of the sequential buffer failed (its bytes are still
    // in the buffer).
    std::array<bool, 256> write_failed{};

    // The open request of the OPEN statement being executed.
    std::string parsed_spec;      // the file specification, as evaluated
    int8_t parsed_device = 0;     // DeviceCode of parsed_spec
    uint8_t access = 0xFF;        // 0 READ, 1 WRITE, 2 READ WRITE, 0xFF none given
    uint8_t sharing = 0;          // 0 compatibility, 1..4 the DOS sharing numbers
    bool append_with_access = false;

    DosNames names;
};

} // namespace dravelin
