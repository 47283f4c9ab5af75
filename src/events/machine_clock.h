#pragma once
// Machine time: the system timer's 18.2 Hz tick and the services that hang off it.
//
// The timer's channel 0 divides 1193182 Hz by 65536, so a tick comes about 18.2065 times a
// second. The machine clock counts ticks from start-up and turns the host's monotonic time
// into the ticks that are due: each look (between statements, in every wait) runs every tick
// that has come since the last look, one after the other, and each tick runs the tick
// services in their fixed order. Ticks are never dropped, so a program that is busy for a
// while catches up on its music and its ON TIMER countdown afterwards; tick k always means
// k x 65536 / 1193182 seconds after start-up, so nothing drifts.
//
// When the host clock is virtual (--clock fixed:, the test hosts) time moves only when the
// interpreter moves it: by the length of each wait, and by one millisecond every
// `statements_per_poll` statements. A run is then the same every time.

#include <array>
#include <cstdint>

namespace dravelin {

struct Interpreter;

constexpr uint32_t timer_input_hz = 1193182;
constexpr uint32_t ticks_divisor = 65536;

// A service run at every tick. It must not wait; to be looked at between statements it sets
// the event hint (the `SlowFlags::Event` bit).
using TickService = void (*)(Interpreter&);

// The order in which the services run within one tick.
enum class TickOrder : uint8_t {
    Music = 0,          // the note queue
    BiosTickCount = 1,  // the tick count of the BIOS data area
    GamePort = 2,       // joystick button latches
    LightPen = 3,
    IntervalTimer = 4,  // ON TIMER's countdown
};
// (The serial lines need no slot: each host line receives on a thread of its own.)

struct MachineClock {
    uint64_t ticks = 0;        // ticks run since start-up
    uint64_t origin_ms = 0;    // host monotonic time of tick 0
    uint64_t skipped_ms = 0;   // time the clock was moved on ahead of the host's
    bool virtual_time = false; // the host clock moves only when told to
    bool in_tick = false;      // a tick is being run (a service never runs ticks itself)
    // Whether the timer interrupt's previous owner runs this tick: the music service turns
    // it off for a tick in which most of the budget went on waiting out a note.
    bool chain_previous = true;

    struct Service {
        TickOrder order = TickOrder::Music;
        TickService run = nullptr;
    };
    std::array<Service, 8> services{};
    int service_count = 0;
};

// Tick 0 is now. Called at start-up, before any service runs.
void machine_clock_start(Interpreter& in);

// Add a service, placed among the others by its order (a second service of one order runs
// after the first).
void add_tick_service(Interpreter& in, TickOrder order, TickService service);

// Run every tick that is due by now.
void advance_machine_clock(Interpreter& in);

// Wait about `ms` milliseconds (real or virtual), then run the ticks due. Every wait of the
// interpreter goes through here or through `machine_clock_waited`.
void machine_wait(Interpreter& in, int ms);

// A wait of about `ms` milliseconds happened elsewhere (a front end's key wait): moves
// virtual time on by as much, then runs the ticks due.
void machine_clock_waited(Interpreter& in, int ms);

// Move the clock on by `ms` without waiting (the waits --fast-sound skips), then run the
// ticks due.
void machine_skip(Interpreter& in, int ms);

// Milliseconds until the next tick is due (0 when one is due already).
int ms_until_next_tick(Interpreter& in);

// Seconds expressed as interval ticks the way the BIOS-era timer counts them: n x 18 + n / 5.
constexpr uint32_t seconds_to_interval_ticks(uint32_t seconds)
{
    return seconds * 18 + seconds / 5;
}

} // namespace dravelin
