#include "core/interpreter.h"
#include "events/machine_clock.h"
#include "support/interpreter_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace dravelin {
namespace {

using testing::TestInterpreter;

std::string service_log;
void first_service(Interpreter&) { service_log += 'a'; }
void second_service(Interpreter&) { service_log += 'b'; }
void third_service(Interpreter&) { service_log += 'c'; }

TEST(MachineClock, RunsEveryDueTickWithItsServicesInOrder)
{
    TestInterpreter t;
    Interpreter& in = *t.in;
    in.machine_clock.service_count = 0;
    add_tick_service(in, TickOrder::IntervalTimer, third_service);
    add_tick_service(in, TickOrder::Music, first_service);
    add_tick_service(in, TickOrder::GamePort, second_service);
    service_log.clear();

    t.host.fake_clock.ticks_ms = 54;  // tick 1 begins at 54.9 ms
    advance_machine_clock(in);
    EXPECT_EQ(service_log, "");
    t.host.fake_clock.ticks_ms = 165;  // ticks 1, 2 and 3 (164.8 ms) all run, none dropped
    advance_machine_clock(in);
    EXPECT_EQ(service_log, "abcabcabc");
    EXPECT_EQ(in.machine_clock.ticks, 3u);
}

TEST(MachineClock, TicksKeepTheirMeaningOverLongRuns)
{
    // Tick k begins at k x 65536 / 1193182 seconds: no rounding error piles up.
    struct Case {
        uint64_t ms;
        uint64_t ticks;
    };
    const Case cases[] = {
        {1000, 18},                  // 18.2065 ticks a second
        {3600'000, 65543},           // an hour
        {86'400'000, 1'573'042},     // a day
    };
    for (const Case& c : cases) {
        TestInterpreter t;
        Interpreter& in = *t.in;
        in.machine_clock.service_count = 0;
        t.host.fake_clock.ticks_ms = c.ms;
        advance_machine_clock(in);
        EXPECT_EQ(in.machine_clock.ticks, c.ticks) << c.ms;
    }
}

TEST(MachineClock, WaitsMoveVirtualTimeAndSkipsMoveTheClockAlone)
{
    TestInterpreter t;
    Interpreter& in = *t.in;
    ASSERT_TRUE(in.machine_clock.virtual_time);
    machine_wait(in, 100);
    EXPECT_EQ(t.host.fake_clock.ticks_ms, 100u);
    EXPECT_EQ(in.machine_clock.ticks, 1u);
    EXPECT_EQ(ms_until_next_tick(in), 10);  // tick 2 at 109.85 ms
    machine_clock_waited(in, 10);
    EXPECT_EQ(in.machine_clock.ticks, 2u);

    machine_skip(in, 1000);  // the host's clock stays, the machine's moves on
    EXPECT_EQ(t.host.fake_clock.ticks_ms, 110u);
    EXPECT_EQ(in.machine_clock.ticks, 20u);  // 1110 ms
}

} // namespace
} // namespace dravelin
