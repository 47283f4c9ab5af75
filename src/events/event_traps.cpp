/*
 * Runs event trapping from a table in the data area, where each entry holds a state byte and the
 * word address of its handler. The ON, OFF and STOP statements change the state bits, and
 * poll_event_sources turns what the devices and the timer have reported into latches on the
 * entries. dispatch_event then picks the first entry that is on, latched and not stopped, and
 * enters its handler. State changes go through set_state, which keeps a count of ready entries and
 * a slow flag in step with the table; reset_events alone clears all of these directly.
 */
#include "events/event_traps.h"

#include "console/keyboard.h"
#include "core/control_flow.h"
#include "core/errors.h"
#include "core/scanner.h"
#include "core/tokens.h"
#include "events/game_port.h"
#include "io/serial_device.h"
#include "numeric/arithmetic.h"
#include "values/expression.h"

namespace dravelin {
namespace {

// The bits combine, and readiness is an exact match: 5 (on and latched) can be dispatched, while 7
// is latched but held back by the stop bit.
constexpr uint8_t state_on = 1;
constexpr uint8_t state_stopped = 2;
constexpr uint8_t state_latched = 4;
constexpr uint8_t dispatchable = state_on | state_latched;

uint16_t entry_address(int entry)
{
    return static_cast<uint16_t>(event_table_address + 3 * entry);
}

// Change an entry's state, keeping `pending_trap_count` and the trap bit of the slow flags
// in step.
void set_state(Interpreter& in, int entry, uint8_t state)
{
    uint8_t& byte = in.data.bytes[entry_address(entry)];
    // The old state is taken off the count before the new one is added, so writing 5 over 5 leaves
    // the count as it was. Entries without a handler are counted too; dispatch_event passes over
    // them.
    if (byte == dispatchable && in.pending_trap_count > 0)
        --in.pending_trap_count;
    byte = state;
    if (state == dispatchable)
        ++in.pending_trap_count;
    in.slow_flags->set_to(SlowFlags::Trap, in.pending_trap_count != 0);
}

// "(n)" after an event keyword: n as an integer.
int16_t parenthesized_integer(Interpreter& in)
{
    if (current_char(in) != '(')
        raise_error(in, ErrorCode::SyntaxError);
    next_char(in);
    IntegerResult n = eval_integer(in);
    if (current_char(in) != ')')
        raise_error(in, ErrorCode::SyntaxError);
    next_char(in);
    return n.value;
}

int strig_entry(Interpreter& in, int16_t n)
{
    // Only even numbers are buttons here: 0, 2, 4 and 6 map to four neighbouring entries, so 4
    // gives first_strig_event + 2.
    if (n != 0 && n != 2 && n != 4 && n != 6)
        raise_error(in, ErrorCode::IllegalFunctionCall);
    return first_strig_event + n / 2;
}

} // namespace

// Returns nullopt before after_token has run when no event keyword is found, so the caller can try
// another reading. A keyword with a bad argument raises an error instead.
std::optional<EventSpecifier> parse_event_specifier(Interpreter& in)
{
    uint8_t c = current_char(in);
    uint8_t second = in.data.byte(static_cast<uint16_t>(in.text_pointer + 1));
    auto after_token = [&](int length) {
        in.on_constant = false;
        // Stops on the last byte of the token, so that next_char moves to what follows it.
        in.text_pointer = static_cast<uint16_t>(in.text_pointer + length - 1);
        next_char(in);
    };
    if (c == function_prefix && second == Function::Pen) {
        after_token(2);
        return EventSpecifier{pen_event};
    }
    if (c == Token::Key) {
        after_token(1);
        int16_t n = parenthesized_integer(in);
        if (n < 1 || n > 20)
            raise_error(in, ErrorCode::IllegalFunctionCall);
        return EventSpecifier{first_key_event + n - 1};
    }
    if (c == function_prefix && second == Function::Strig) {
        after_token(2);
        return EventSpecifier{strig_entry(in, parenthesized_integer(in))};
    }
    if (c != extended_statement_prefix)
        return std::nullopt;
    if (second == ExtStatement::Com) {
        after_token(2);
        int16_t n = parenthesized_integer(in);
        if (n < 1 || n > 2)
            raise_error(in, ErrorCode::IllegalFunctionCall);
        return EventSpecifier{first_com_event + n - 1};
    }
    // The argument is not read with parenthesized_integer, because a timer interval of up to 86400
    // does not fit its 16-bit result.
    if (second == ExtStatement::Timer || second == ExtStatement::Play) {
        after_token(2);
        if (current_char(in) != '(')
            raise_error(in, ErrorCode::SyntaxError);
        next_char(in);
        eval_expression(in);
        if (current_char(in) != ')')
            raise_error(in, ErrorCode::SyntaxError);
        next_char(in);
        if (second == ExtStatement::Timer) {
            // Whole seconds from 1 to 86400; a fraction is dropped.
            to_single(in.numeric);
            SingleValue v = single_in_accumulator(in.numeric);
            double seconds = single_to_host(v);
            if (seconds < 1.0 || seconds >= 86401.0)
                raise_error(in, ErrorCode::IllegalFunctionCall);
            // Only the interval is stored. A countdown already under way keeps its old length
            // until it runs out or TIMER ON reloads it.
            in.events.timer_interval_seconds = static_cast<uint32_t>(seconds);
            return EventSpecifier{timer_event};
        }
        to_integer(in.numeric);
        int16_t threshold = integer_in_accumulator(in.numeric).value;
        if (threshold < 1 || threshold > 32)
            raise_error(in, ErrorCode::IllegalFunctionCall);
        in.events.play_threshold = static_cast<uint8_t>(threshold);
        return EventSpecifier{play_event};
    }
    return std::nullopt;
}

void set_event_handler(Interpreter& in, int entry, uint16_t handler)
{
    // The handler word follows the state byte. A handler of 0 means none, and dispatch_event skips
    // such an entry.
    in.data.set_word(static_cast<uint16_t>(entry_address(entry) + 1), handler);
}

uint8_t event_state(const Interpreter& in, int entry)
{
    return in.data.byte(entry_address(entry));
}

uint16_t event_handler(const Interpreter& in, int entry)
{
    return in.data.word(static_cast<uint16_t>(entry_address(entry) + 1));
}

int event_entry_at(uint16_t reference)
{
    if (reference < event_table_address)
        return -1;
    int offset = reference - event_table_address;
    // Accepts only the exact start of an entry: offset 6 gives entry 2, offset 7 gives -1.
    if (offset % 3 != 0 || offset / 3 >= event_entry_count)
        return -1;
    return offset / 3;
}

void event_on(Interpreter& in, int entry)
{
    // Keeps the latch but drops the stop bit, so an event held during STOP (7) becomes 5 and is
    // ready at once.
    set_state(in, entry, static_cast<uint8_t>((event_state(in, entry) & state_latched) | state_on));
}

void event_off(Interpreter& in, int entry)
{
    // Clears the latch as well, so a waiting event is forgotten; the handler address stays.
    set_state(in, entry, 0);
}

void event_stop(Interpreter& in, int entry)
{
    set_state(in, entry, static_cast<uint8_t>(event_state(in, entry) | state_stopped));
}

void latch_event(Interpreter& in, int entry)
{
    uint8_t state = event_state(in, entry);
    // An entry that is on but stopped (3) still latches, becoming 7. Repeated events do not add
    // up, since the latch is a single bit.
    if (in.current_line_number == direct_mode_line || (state & state_on) == 0)
        return;
    set_state(in, entry, static_cast<uint8_t>(state | state_latched));
}

void clear_latch(Interpreter& in, int entry)
{
    set_state(in, entry, static_cast<uint8_t>(event_state(in, entry) & 3));
}

bool take_latch(Interpreter& in, int entry)
{
    // Must be read before clear_latch wipes it.
    bool latched = (event_state(in, entry) & state_latched) != 0;
    clear_latch(in, entry);
    return latched;
}

void release_stop(Interpreter& in, int entry)
{
    // Drops only the stop bit: 3 becomes 1, and 7 becomes 5, which set_state counts as ready
    // again.
    set_state(in, entry, static_cast<uint8_t>(event_state(in, entry) & 5));
}

void reset_events(Interpreter& in)
{
    for (int entry = 0; entry < event_entry_count; ++entry) {
        in.data.set_byte(entry_address(entry), 0);
        set_event_handler(in, entry, 0);
    }
    // The loop writes the table without set_state, so the count and the flag have to be reset
    // here.
    in.pending_trap_count = 0;
    in.slow_flags->clear(SlowFlags::Trap);
    in.events.timer_running = false;
    in.events.timer_elapsed = false;
}

void dispatch_event(Interpreter& in)
{
    // Latches are left in place, so the events wait until a later call finds a running program
    // outside its error handler.
    if (in.in_error_handler || in.current_line_number == direct_mode_line)
        return;
    // The lowest ready entry wins, and one call enters at most one handler; the others stay
    // latched.
    for (int entry = 0; entry < event_entry_count; ++entry) {
        if (event_state(in, entry) != dispatchable || event_handler(in, entry) == 0)
            continue;
        // Clears the latch and stops the entry before the handler is entered, so that the handler
        // is not interrupted by its own event. A new event meanwhile makes the state 7 and waits
        // for the stop bit to go.
        set_state(in, entry, state_on | state_stopped);
        gosub_to_handler(in, event_handler(in, entry), entry_address(entry));
        return;
    }
}

void poll_event_sources(Interpreter& in)
{
    uint32_t keys = in.keyboard.latched_key_events;
    if (keys != 0) {
        // Bit n stands for key n. All bits are cleared at once, so a press whose entry is off is
        // dropped, not saved for later.
        in.keyboard.latched_key_events = 0;
        for (int n = 1; n <= 20; ++n)
            if ((keys & (1u << n)) != 0)
                latch_event(in, first_key_event + n - 1);
    }
    poll_serial_events(in);
    poll_game_port_events(in);
    EventSources& e = in.events;
    if (e.timer_elapsed) {
        e.timer_elapsed = false;
        latch_event(in, timer_event);
    }
    if (in.sound.play_pending) {
        in.sound.play_pending = false;
        latch_event(in, play_event);
    }
}

namespace {

// Each tick while the timer is on counts its interval down; at zero the interval has
// elapsed and starts again.
void interval_timer_tick(Interpreter& in)
{
    EventSources& e = in.events;
    // A countdown of 0 is left alone, so it is never decremented past zero.
    if (!e.timer_running || e.timer_countdown == 0)
        return;
    if (--e.timer_countdown == 0) {
        // The tick only records that the interval ran out; poll_event_sources does the latching.
        e.timer_elapsed = true;
        e.timer_countdown = seconds_to_interval_ticks(e.timer_interval_seconds);
        in.slow_flags->set(SlowFlags::Event);
    }
}

} // namespace

void event_sources_init(Interpreter& in)
{
    // Until this is registered, no tick reaches interval_timer_tick and the countdown stands
    // still.
    add_tick_service(in, TickOrder::IntervalTimer, interval_timer_tick);
}

void act_on_event(Interpreter& in, int first_entry, int count)
{
    uint8_t c = current_char(in);
    void (*action)(Interpreter&, int) = nullptr;
    if (c == Token::On)
        action = event_on;
    else if (c == Token::Off)
        action = event_off;
    else if (c == Token::Stop)
        action = event_stop;
    else
        raise_error(in, ErrorCode::SyntaxError);
    next_char(in);
    // Checked before the loop, so a statement with trailing text changes no entry.
    require_end_of_statement(in);
    for (int entry = first_entry; entry < first_entry + count; ++entry)
        action(in, entry);
}

void stmt_pen(Interpreter& in)
{
    // Kept now because act_on_event moves past the ON, OFF or STOP token.
    uint8_t c = current_char(in);
    act_on_event(in, pen_event, 1);
    if (c == Token::On)
        pen_on(in);
    else if (c == Token::Off)
        pen_off(in);
}

void stmt_strig(Interpreter& in)
{
    uint8_t c = current_char(in);
    if (c == Token::On || c == Token::Off) {
        // STRIG ON and STRIG OFF without a button are accepted and do nothing.
        next_char(in);
        require_end_of_statement(in);
        return;
    }
    int entry = strig_entry(in, parenthesized_integer(in));
    // A press made before the trap is switched on is not reported.
    bool clear = current_char(in) == Token::On && (event_state(in, entry) & state_stopped) == 0;
    // event_on removes the stop bit, so clear had to be worked out first. A press held during STOP
    // is thereby kept when the trap is switched on again.
    act_on_event(in, entry, 1);
    if (clear)
        clear_button_latch(in, entry - first_strig_event);
}

void stmt_com(Interpreter& in)
{
    int16_t n = parenthesized_integer(in);
    if (n < 0 || n > 2)
        raise_error(in, ErrorCode::IllegalFunctionCall);
    // COM(0) addresses both ports: the two entries from first_com_event on.
    if (n == 0)
        act_on_event(in, first_com_event, 2);
    else
        act_on_event(in, first_com_event + n - 1, 1);
}

void stmt_timer(Interpreter& in)
{
    uint8_t c = current_char(in);
    // The statement is checked first: a syntax error leaves the timer as it was.
    act_on_event(in, timer_event, 1);
    if (c == Token::On) {
        // The interval counts from TIMER ON, in ticks.
        in.events.timer_running = true;
        // Running TIMER ON again starts the interval afresh.
        in.events.timer_countdown = seconds_to_interval_ticks(in.events.timer_interval_seconds);
    } else if (c == Token::Off) {
        // OFF also drops an interval that ran out but was not yet polled. STOP comes to neither
        // branch, so the timer keeps counting and can latch its entry while stopped.
        in.events.timer_running = false;
        in.events.timer_elapsed = false;
    }
}

} // namespace dravelin
