#pragma once
// The game port (joystick positions and buttons, port 0x201) and the light pen: STICK,
// STRIG and PEN, the button and pen sampling of every timer tick, and what ON STRIG and
// ON PEN latch.
//
// The front end reports the joysticks and the pen (a mouse in the window); without one, or
// with a front end that has none, the port is idle: no axis ever times out (STICK gives 0),
// no button is down (STRIG gives 0) and INP(&H201) reads &HFF; the pen is never triggered.

#include "machine/ports.h"

#include <array>
#include <cstdint>
#include <memory>

namespace dravelin {

struct Interpreter;

struct LightPen {
    bool on = false;               // PEN ON
    bool pressed = false;          // pressed since PEN(0) last asked
    bool triggered = false;        // triggered at the latest sample
    // Pixel x, pixel y (raster line), row and column at the first press, then the same
    // four for the latest position while triggered. Rows and columns count from 1.
    std::array<int16_t, 4> first{};
    std::array<int16_t, 4> latest{};
};

// Port 0x201 and the state STICK, STRIG and PEN keep between calls.
class GamePort final : public PortDevice {
public:
    explicit GamePort(Interpreter& in) : in_(in) {}

    uint8_t read_port(uint16_t port) override;
    void write_port(uint16_t port, uint8_t value) override;

    // Buttons seen down by a tick since the last look: bits 0..3 for STRIG(0), STRIG(2),
    // STRIG(4), STRIG(6) (button 1 of A, of B, button 2 of A, of B).
    uint8_t button_latches = 0;
    std::array<uint8_t, 4> stick_values{};  // A x, A y, B x, B y at the last STICK(0)
    LightPen pen;
    std::unique_ptr<PortRegistration> registration;

private:
    Interpreter& in_;
    // Reads of the port since the last write: an axis bit stays set for as many reads as
    // its position value (a joystick that is not there never times out).
    uint32_t reads_since_trigger_ = 0;
    bool triggered_ = false;
};

// Registers port 0x201 and the tick services of the buttons and the pen.
void game_port_init(Interpreter& in);

// A joystick axis as the front end reports it (-32768..32767) as the value STICK gives.
uint8_t stick_value_from_axis(int16_t axis);

// The poll between statements: latch STRIG(n) for a button pressed while its trap is on,
// PEN for a press while the pen's trap is on.
void poll_game_port_events(Interpreter& in);

// STRIG(n) ON: a press made before the trap is switched on is not reported.
void clear_button_latch(Interpreter& in, int button);
void pen_on(Interpreter& in);
void pen_off(Interpreter& in);

void fn_stick(Interpreter& in);
void fn_strig(Interpreter& in);
void fn_pen(Interpreter& in);

} // namespace dravelin
