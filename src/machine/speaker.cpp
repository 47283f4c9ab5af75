/*
 * Port writes build up the gate bits and the divisor, with the control word choosing how divisor
 * bytes are put together; the listener is called only when sounding starts or stops, or when the
 * divisor changes during a tone.
 */
#include "machine/speaker.h"

#include "events/machine_clock.h"

namespace dravelin {

SpeakerTimer::SpeakerTimer(PortTable& ports)
    : timer_ports_(ports, timer_channel2_port, timer_control_port, *this),
      control_port_(ports, system_control_port, system_control_port, *this)
{
}

double SpeakerTimer::frequency() const
{
    return static_cast<double>(timer_input_hz) / (divisor_ == 0 ? 65536.0 : divisor_);
}

void SpeakerTimer::changed()
{
    if (listener_ != nullptr)
        listener_->speaker_changed();
}

uint8_t SpeakerTimer::read_port(uint16_t port)
{
    if (port == system_control_port)
        return control_;
    if (port == timer_channel2_port)
        return static_cast<uint8_t>(divisor_ & 0xFF);
    return 0xFF;  // the control word cannot be read back
}

void SpeakerTimer::write_port(uint16_t port, uint8_t value)
{
    if (port == system_control_port) {
        bool was = sounding();
        control_ = value;
        if (was != sounding())
            changed();
        return;
    }
    if (port == timer_control_port) {
        // Only channel 2's words concern the speaker; a latch command (access 0) changes
        // nothing here.
        if ((value >> 6) == 2 && ((value >> 4) & 3) != 0) {
            // 0xB6 selects channel 2 with access 3; a pair left half written is dropped, so the
            // next byte counts as the low one.
            access_ = static_cast<uint8_t>((value >> 4) & 3);
            high_next_ = false;
        }
        return;
    }
    if (port != timer_channel2_port)
        return;
    uint16_t before = divisor_;
    if (access_ == 1) {
        divisor_ = value;
    } else if (access_ == 2) {
        divisor_ = static_cast<uint16_t>(value << 8);
    } else if (!high_next_) {
        // The old divisor stays in force until the high byte comes, so no half-written tone is
        // heard.
        low_byte_ = value;
        high_next_ = true;
        return;
    } else {
        // 0xA9 then 0x04 gives 0x04A9 = 1193, about 1000 Hz.
        divisor_ = static_cast<uint16_t>(low_byte_ | (value << 8));
        high_next_ = false;
    }
    if (divisor_ != before && sounding())
        changed();
}

} // namespace dravelin
