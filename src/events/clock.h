#pragma once
// DATE$, TIME$ and TIMER: the date and time of day as the interpreter shows them.
//
// The interpreter's clock is the host's local time plus its own offset (ClockState). DATE$ =
// and TIME$ = change only the offset, so the host clock is never touched and TIMER, DATE$
// and TIME$ all follow the time that was set.

#include "core/interpreter.h"

namespace dravelin {

// The interpreter's current date and time.
LocalDateTime clock_now(Interpreter& in);

// Make the interpreter's clock show `moment` now (its hundredths included).
void clock_set(Interpreter& in, const LocalDateTime& moment);

// Parse the text of DATE$ = / TIME$ = onto `moment` (the other half is kept). False for a
// malformed or out-of-range text (the statements raise "Illegal function call").
bool parse_date_text(std::string_view text, LocalDateTime& moment);
bool parse_time_text(std::string_view text, LocalDateTime& moment);

// Functions; entry: the text pointer past the keyword (they take no argument).
void fn_date(Interpreter& in);   // "MM-DD-YYYY"
void fn_time(Interpreter& in);   // "HH:MM:SS", rounded to the nearest second
void fn_timer(Interpreter& in);  // seconds since midnight, a single with hundredths

// DATE$ = string, TIME$ = string. Entry: the text pointer past the keyword.
void stmt_date(Interpreter& in);
void stmt_time(Interpreter& in);

} // namespace dravelin
