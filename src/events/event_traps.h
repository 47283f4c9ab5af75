#pragma once
// Event trapping: the event-trap table, the ON/OFF/STOP states, and serving a latched event
// as an implicit GOSUB between statements.
//
// The table lives in the data area: 29 entries of 3 bytes, a state byte and the handler's
// line entry point (0 for none). Entry order is the dispatch priority:
//   0 light pen, 1..20 KEY(1)..KEY(20), 21..22 COM(1)..COM(2),
//   23..26 STRIG(0), STRIG(2), STRIG(4), STRIG(6), 27 interval timer, 28 music queue.
// State bits: 1 on, 2 stopped, 4 latched. Only state 5 (on and latched) is dispatchable;
// `pending_trap_count` counts the entries in that state.

#include "core/interpreter.h"

#include <cstdint>
#include <optional>

namespace dravelin {

constexpr int event_entry_count = 29;
constexpr int pen_event = 0;
constexpr int first_key_event = 1;
constexpr int first_com_event = 21;
constexpr int first_strig_event = 23;
constexpr int timer_event = 27;
constexpr int play_event = 28;

constexpr uint16_t event_table_address = fixed_tables_address + screen_row_records_size +
                                         printer_records_size + serial_records_size;

// What an ON statement names when it names an event: the first entry and how many entries
// a handler list may set (always one).
struct EventSpecifier {
    int entry = 0;
    int count = 1;
};

// At the text pointer: PEN, KEY(n), COM(n), STRIG(n), TIMER(n) or PLAY(n). Returns the
// entry, or nothing when another token stands there (the text pointer is then unchanged).
// Raises "Illegal function call" for a number out of range. TIMER's interval and PLAY's
// threshold are recorded for their sources.
std::optional<EventSpecifier> parse_event_specifier(Interpreter& in);

// Store the handler of `entry`: a line entry point, or 0 for none.
void set_event_handler(Interpreter& in, int entry, uint16_t handler);

void event_on(Interpreter& in, int entry);
void event_off(Interpreter& in, int entry);
void event_stop(Interpreter& in, int entry);
void latch_event(Interpreter& in, int entry);
void clear_latch(Interpreter& in, int entry);
bool take_latch(Interpreter& in, int entry);
void release_stop(Interpreter& in, int entry);
void reset_events(Interpreter& in);

uint8_t event_state(const Interpreter& in, int entry);
uint16_t event_handler(const Interpreter& in, int entry);

// The entry whose table address is `reference` (as recorded in a GOSUB frame), or -1.
int event_entry_at(uint16_t reference);

// Serve the first dispatchable event with a handler: stop it and GOSUB to its handler,
// returning to the statement that was about to run. Nothing in direct mode or while an
// ON ERROR handler runs.
void dispatch_event(Interpreter& in);

// Look at the sources between statements: trapped keys the keyboard has seen latch KEY(n);
// the interval timer latches TIMER when its interval has passed.
void poll_event_sources(Interpreter& in);

// The event sources at start-up: the interval timer's countdown joins the tick services.
void event_sources_init(Interpreter& in);

// Statements: PEN ON/OFF/STOP, STRIG(n) ON/OFF/STOP (and STRIG ON/OFF alone), COM(n)
// ON/OFF/STOP, TIMER ON/OFF/STOP. `act_on_event` is the shared ON/OFF/STOP tail for an
// entry range, used by KEY(n) as well.
void act_on_event(Interpreter& in, int first_entry, int count);
void stmt_pen(Interpreter& in);
void stmt_strig(Interpreter& in);
void stmt_com(Interpreter& in);
void stmt_timer(Interpreter& in);

} // namespace dravelin
