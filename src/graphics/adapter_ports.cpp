/*
 * Lets a program turn attribute blinking on or off through bit 5 of the mode register of the
 * adapter in use; writes to the other adapter's register are ignored.
 */
#include "graphics/adapter_ports.h"

#include "core/interpreter.h"

namespace dravelin {

namespace {

constexpr uint16_t colour_mode_port = 0x3D8;
constexpr uint16_t mono_mode_port = 0x3B8;
constexpr uint8_t blink_enable_bit = 0x20;

} // namespace

uint8_t AdapterModePorts::read_port(uint16_t)
{
    return 0xFF;
}

void AdapterModePorts::write_port(uint16_t port, uint8_t value)
{
    Screen& s = in_.screen;
    // Each register belongs to its own adapter: the one not in use is not there.
    if ((port == mono_mode_port) != s.monochrome)
        return;
    bool blink = (value & blink_enable_bit) != 0;
    // The generation moves only on a real change, so repeating the same OUT does not count as a
    // new screen state.
    if (blink != s.blink_enabled) {
        s.blink_enabled = blink;
        ++s.generation;
    }
}

void adapter_ports_init(Interpreter& in)
{
    in.adapter_ports = std::make_unique<AdapterModePorts>(in);
    in.adapter_ports->colour =
        std::make_unique<PortRegistration>(in.ports, colour_mode_port, colour_mode_port, *in.adapter_ports);
    in.adapter_ports->mono =
        std::make_unique<PortRegistration>(in.ports, mono_mode_port, mono_mode_port, *in.adapter_ports);
}

} // namespace dravelin
