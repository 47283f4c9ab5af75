#pragma once
// Which channel output goes to, and the state of the LPRINT printer stream.

#include <cstdint>

namespace dravelin {

enum class OutputChannel : uint8_t {
    Console,  // the normal state
    Printer,  // the LPRINT stream (LPT1)
};

struct ChannelState {
    OutputChannel current = OutputChannel::Console;
    uint8_t printer_column = 0;   // 0-based column of the LPRINT stream
    uint8_t printer_width = 80;   // 255 = unlimited
};

} // namespace dravelin
