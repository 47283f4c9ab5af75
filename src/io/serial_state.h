#pragma once
// What the interpreter keeps for the serial ports beside their records in the data area:
// the receive ring of each open port and the host line it is wired to.

#include "platform/serial_line.h"

#include <array>
#include <cstdint>
#include <memory>

namespace dravelin {

struct CommRing;

struct SerialState {
    SerialState();
    ~SerialState();  // lets go of every line still open
    SerialState(const SerialState&) = delete;
    SerialState& operator=(const SerialState&) = delete;

    std::array<std::unique_ptr<CommRing>, 2> rings;  // while the port is open
    std::array<SerialLine*, 2> lines{};              // the host's line of each open port
    uint8_t open_ports = 0;                          // bit n: COM(n+1) is open
};

} // namespace dravelin
