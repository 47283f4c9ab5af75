#pragma once
// The display adapters' mode-control registers, ports 0x3D8 (colour) and 0x3B8
// (monochrome). Programs write them with OUT to switch blinking off: bit 5 clear makes
// attribute bit 7 a bright background instead of blinking, which the BIOS never does by
// itself (every mode change sets blinking again). The other bits (resolution, graphics,
// video enable) are the BIOS's own business here and are not taken from OUT.

#include "machine/ports.h"

#include <cstdint>
#include <memory>

namespace dravelin {

struct Interpreter;

class AdapterModePorts final : public PortDevice {
public:
    explicit AdapterModePorts(Interpreter& in) : in_(in) {}

    // The registers are write-only on the adapters: a read gives the bus's 0xFF.
    uint8_t read_port(uint16_t port) override;
    void write_port(uint16_t port, uint8_t value) override;

    std::unique_ptr<PortRegistration> colour, mono;

private:
    Interpreter& in_;
};

// Registers ports 0x3D8 and 0x3B8.
void adapter_ports_init(Interpreter& in);

} // namespace dravelin
