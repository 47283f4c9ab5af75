#include "core/control_flow.h"
#include "core/program_store.h"
#include "core/scanner.h"
#include "events/event_traps.h"
#include "support/interpreter_fixture.h"
#include "support/screen_fixture.h"

#include <gtest/gtest.h>

namespace dravelin {
namespace {

using testing::TestInterpreter;

TEST(EventTraps, StatesKeepThePendingCountInStep)
{
    TestInterpreter t;
    Interpreter& in = *t.in;
    in.current_line_number = 10;  // latching needs a running program
    latch_event(in, pen_event);    // off: nothing is remembered
    EXPECT_EQ(event_state(in, pen_event), 0);

    event_on(in, pen_event);
    latch_event(in, pen_event);
    latch_event(in, pen_event);  // counted once
    EXPECT_EQ(event_state(in, pen_event), 5);
    EXPECT_EQ(in.pending_trap_count, 1);

    event_stop(in, pen_event);  // remembered, not dispatchable
    EXPECT_EQ(event_state(in, pen_event), 7);
    EXPECT_EQ(in.pending_trap_count, 0);
    event_on(in, pen_event);  // the remembered event is dispatchable again
    EXPECT_EQ(in.pending_trap_count, 1);

    event_off(in, pen_event);  // a remembered event is lost
    EXPECT_EQ(event_state(in, pen_event), 0);
    EXPECT_EQ(in.pending_trap_count, 0);

    in.current_line_number = direct_mode_line;
    event_on(in, timer_event);
    latch_event(in, timer_event);  // events at the prompt are not latched
    EXPECT_EQ(event_state(in, timer_event), 1);
}

TEST(EventTraps, DispatchIsAGosubThatReturnToReleases)
{
    TestInterpreter t;
    Interpreter& in = *t.in;
    t.store_line("10 REM");
    t.store_line("100 RETURN");
    LineSearch line10 = find_line(in, 10);
    LineSearch line100 = find_line(in, 100);
    uint16_t handler = line_entry_point(line100.position);

    // The program is about to enter line 10's successor.
    in.current_line_number = 10;
    uint16_t resume_at = static_cast<uint16_t>(line10.next - 1);
    in.text_pointer = resume_at;
    set_event_handler(in, timer_event, handler);
    event_on(in, timer_event);
    latch_event(in, timer_event);
    // A latched entry without a handler stays latched and is skipped.
    event_on(in, pen_event);
    latch_event(in, pen_event);

    uint16_t stack_before = in.data.stack_pointer;
    dispatch_event(in);
    EXPECT_EQ(in.text_pointer, handler);
    EXPECT_EQ(in.data.stack_pointer, stack_before - gosub_frame_bytes);
    EXPECT_EQ(event_state(in, timer_event), 3);  // stopped while its handler runs
    EXPECT_EQ(event_state(in, pen_event), 5);

    // An occurrence during the handler is remembered and served after RETURN.
    latch_event(in, timer_event);
    EXPECT_EQ(event_state(in, timer_event), 7);
    in.current_line_number = 100;
    in.text_pointer = static_cast<uint16_t>(line100.position + 5);  // just after RETURN
    current_char(in);
    stmt_return(in);
    EXPECT_EQ(in.text_pointer, resume_at);
    EXPECT_EQ(in.current_line_number, 10);
    EXPECT_EQ(in.data.stack_pointer, stack_before);
    EXPECT_EQ(event_state(in, timer_event), 5);
}

TEST(EventTraps, NothingIsDispatchedInDirectModeOrInsideAnErrorHandler)
{
    TestInterpreter t;
    Interpreter& in = *t.in;
    t.store_line("100 RETURN");
    set_event_handler(in, pen_event, line_entry_point(find_line(in, 100).position));
    in.current_line_number = 10;
    event_on(in, pen_event);
    latch_event(in, pen_event);
    in.text_pointer = 1234;
    in.in_error_handler = true;
    dispatch_event(in);
    EXPECT_EQ(in.text_pointer, 1234);
    in.in_error_handler = false;
    in.current_line_number = direct_mode_line;
    dispatch_event(in);
    EXPECT_EQ(in.text_pointer, 1234);
    EXPECT_EQ(event_state(in, pen_event), 5);
}

TEST(EventTraps, TheTimerAndTrappedKeysLatchTheirEntriesWhenPolled)
{
    TestInterpreter t;
    Interpreter& in = *t.in;
    in.current_line_number = 10;
    in.events.timer_interval_seconds = 2;
    event_on(in, timer_event);
    in.events.timer_running = true;
    in.events.timer_countdown = seconds_to_interval_ticks(2);  // 36 ticks
    event_on(in, first_key_event + 2);  // KEY(3)

    // Tick 36 begins at 36 x 65536 / 1193182 s = 1977.3 ms.
    t.host.fake_clock.ticks_ms = 1977;
    advance_machine_clock(in);
    poll_event_sources(in);
    EXPECT_EQ(event_state(in, timer_event), 1);  // not yet
    EXPECT_EQ(in.machine_clock.ticks, 35u);
    t.host.fake_clock.ticks_ms = 1978;
    advance_machine_clock(in);
    EXPECT_TRUE(in.slow_flags->any(SlowFlags::Event));  // the tick asks for a look between statements
    poll_event_sources(in);
    EXPECT_EQ(event_state(in, timer_event), 5);
    EXPECT_EQ(in.events.timer_countdown, 36u);  // the next interval starts at once

    in.keyboard.latched_key_events = (1u << 3) | (1u << 4);  // KEY(3), and KEY(4) is off
    poll_event_sources(in);
    EXPECT_EQ(event_state(in, first_key_event + 2), 5);
    EXPECT_EQ(event_state(in, first_key_event + 3), 0);
    EXPECT_EQ(in.keyboard.latched_key_events, 0u);
    EXPECT_EQ(in.pending_trap_count, 2);
}

TEST(EventTraps, ATimerStatementWithTrailingTextLeavesTheTimerAsItWas)
{
    testing::ScreenFixture s;
    Interpreter& in = *s.in;
    EXPECT_EQ(s.execute("ON TIMER(2) GOSUB 0"), 0);
    EXPECT_EQ(s.execute("TIMER ON 5"), 2);
    EXPECT_FALSE(in.events.timer_running);
    EXPECT_EQ(event_state(in, timer_event), 0);
    EXPECT_EQ(s.execute("TIMER ON"), 0);
    EXPECT_TRUE(in.events.timer_running);
    EXPECT_EQ(s.execute("TIMER OFF 5"), 2);
    EXPECT_TRUE(in.events.timer_running);
    EXPECT_EQ(event_state(in, timer_event), 1);
}

} // namespace
} // namespace dravelin
