#pragma once
// The PC speaker as programs reach it: channel 2 of the programmable interval timer (its
// control word at port 0x43, its divisor at port 0x42) and the gate bits of port 0x61.
//
// The speaker sounds a square wave of 1193182 / divisor Hz while bit 0 of port 0x61 (the
// timer's gate) and bit 1 (the speaker's data line) are both set; otherwise it is silent.
// The music queue drives it through these ports exactly as an OUT program can, so INP(&H61)
// shows what the music last did. A listener hears every change that alters the sound.

#include "machine/ports.h"

#include <cstdint>
#include <memory>

namespace dravelin {

constexpr uint16_t timer_channel2_port = 0x42;
constexpr uint16_t timer_control_port = 0x43;
constexpr uint16_t system_control_port = 0x61;

class SpeakerListener {
public:
    // The speaker's sound has just changed (the listener keeps what it was before).
    virtual void speaker_changed() = 0;

protected:
    ~SpeakerListener() = default;
};

class SpeakerTimer final : public PortDevice {
public:
    explicit SpeakerTimer(PortTable& ports);

    uint8_t read_port(uint16_t port) override;
    void write_port(uint16_t port, uint8_t value) override;

    void set_listener(SpeakerListener* listener) { listener_ = listener; }

    bool sounding() const { return (control_ & 3) == 3; }
    // The tone's frequency in Hz (a divisor of 0 counts as 65536).
    double frequency() const;
    uint16_t divisor() const { return divisor_; }

private:
    void changed();

    uint16_t divisor_ = 0;
    uint8_t control_ = 0;       // port 0x61 as last written
    uint8_t access_ = 3;        // 1 low byte only, 2 high byte only, 3 low then high
    bool high_next_ = false;    // the next byte of a low-then-high pair is the high byte
    uint8_t low_byte_ = 0;
    SpeakerListener* listener_ = nullptr;
    PortRegistration timer_ports_;
    PortRegistration control_port_;
};

} // namespace dravelin
