/*
 * Converts the host's monotonic time into timer ticks and runs the registered services once for
 * each tick due. The waiting and skipping functions move or wait out time and then call
 * `advance_machine_clock`, which catches up from the count of ticks already run.
 */
#include "events/machine_clock.h"

#include "core/interpreter.h"

namespace dravelin {
namespace {

uint64_t clock_ms(Interpreter& in)
{
    return in.host.clock().monotonic_ms() + in.machine_clock.skipped_ms;
}

// The number of ticks that have begun by `elapsed_ms` after tick 0 (exact, no rounding
// drift: tick k begins at k x 65536 / 1193182 s).
uint64_t ticks_by(uint64_t elapsed_ms)
{
    unsigned __int128 scaled = static_cast<unsigned __int128>(elapsed_ms) * timer_input_hz;
    return static_cast<uint64_t>(scaled / (uint64_t{ticks_divisor} * 1000));
}

// The first millisecond at which tick `k` has begun.
uint64_t ms_of_tick(uint64_t k)
{
    // Rounds up where `ticks_by` rounds down, so the two agree: tick 1 begins at 54.93 ms, this
    // gives 55, and `ticks_by` gives 0 at 54 and 1 at 55.
    unsigned __int128 scaled = static_cast<unsigned __int128>(k) * ticks_divisor * 1000;
    return static_cast<uint64_t>((scaled + timer_input_hz - 1) / timer_input_hz);
}

} // namespace

void machine_clock_start(Interpreter& in)
{
    MachineClock& c = in.machine_clock;
    c.virtual_time = in.host.clock().is_virtual();
    c.origin_ms = clock_ms(in);
    c.ticks = 0;
}

void add_tick_service(Interpreter& in, TickOrder order, TickService service)
{
    MachineClock& c = in.machine_clock;
    if (c.service_count == static_cast<int>(c.services.size()))
        return;
    int at = c.service_count;
    // The strict comparison stops behind services of equal order, which keeps them in the order
    // they were added.
    while (at > 0 && c.services[static_cast<size_t>(at - 1)].order > order) {
        c.services[static_cast<size_t>(at)] = c.services[static_cast<size_t>(at - 1)];
        --at;
    }
    c.services[static_cast<size_t>(at)] = {order, service};
    ++c.service_count;
}

void advance_machine_clock(Interpreter& in)
{
    MachineClock& c = in.machine_clock;
    // A service that reaches this function again returns here instead of running ticks inside a
    // tick.
    if (c.in_tick)
        return;
    uint64_t now = clock_ms(in);
    uint64_t due = now > c.origin_ms ? ticks_by(now - c.origin_ms) : 0;
    if (due <= c.ticks)
        return;
    c.in_tick = true;
    while (c.ticks < due) {
        ++c.ticks;
        // Set afresh for each tick, so a service that turns it off affects that tick alone.
        c.chain_previous = true;
        for (int i = 0; i < c.service_count; ++i)
            c.services[static_cast<size_t>(i)].run(in);
    }
    c.in_tick = false;
}

void machine_wait(Interpreter& in, int ms)
{
    in.host.clock().sleep_ms(ms);
    advance_machine_clock(in);
}

void machine_clock_waited(Interpreter& in, int ms)
{
    // A real clock has already moved during the wait; only a virtual one must be pushed on.
    if (in.machine_clock.virtual_time)
        in.host.clock().sleep_ms(ms);
    advance_machine_clock(in);
}

void machine_skip(Interpreter& in, int ms)
{
    if (ms > 0)
        in.machine_clock.skipped_ms += static_cast<uint64_t>(ms);
    advance_machine_clock(in);
}

int ms_until_next_tick(Interpreter& in)
{
    MachineClock& c = in.machine_clock;
    // Counts from the last tick run, so a tick that is due but not yet run gives 0.
    uint64_t next = c.origin_ms + ms_of_tick(c.ticks + 1);
    uint64_t now = clock_ms(in);
    return next > now ? static_cast<int>(next - now) : 0;
}

} // namespace dravelin
