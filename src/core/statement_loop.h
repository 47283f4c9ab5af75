#pragma once
// The statement loop: executes tokenized text statement by statement, and the statements
// that start and stop execution (RUN, END, STOP, CONT, TRON, TROFF).

#include "core/interpreter.h"

namespace dravelin {

// Execute statements from the text pointer, which stands on the byte before the first
// statement (a colon, or the 0 before a line). Never returns normally: execution ends by
// a stop (ReturnToDirectMode, after "Ok" has been printed) or a BasicError.
[[noreturn]] void run_statements(Interpreter& in);

// Run `count` statements from the text pointer as the statement loop runs them (the top of
// the loop, then the statement's handler), with nothing compiled; `after_poll`: first the
// statement whose top stopped at the poll between statements. --check-compiled replays a
// threaded run's statements through it.
void run_counted_statements(Interpreter& in, uint32_t count, bool after_poll);

// Execute the statement whose first item `c` the text pointer is on (IF runs its THEN and
// ELSE parts through this, so `statement_start` still names the IF).
void dispatch_statement(Interpreter& in, uint8_t c);

// Run from the text pointer until execution stops, serving ON ERROR handlers: a trapped
// error continues at the handler line, an untrapped one is reported. Returns when the
// interpreter is back in direct mode.
void execute(Interpreter& in);

// Which stop is being made: END prints "Ok"; STOP and Break print "Break" first.
enum class StopKind : uint8_t { End, Stop, Break };

// The stop path shared by END, STOP, Break and the end of the program. Never returns.
[[noreturn]] void stop_execution(Interpreter& in, StopKind kind);

// Whether anything is due between two statements: a Ctrl-C or an event hint (a key, a tick
// service) in the slow flags, or the periodic look at the front end and the clock. Every
// place that passes from one statement to the next (the statement loop, the compiled
// statements running on, WAIT's loop) asks this once and, when it says yes, runs
// poll_between_statements. It counts the statements down while neither bit is set, so ask
// it exactly once per statement.
inline bool due_between_statements(Interpreter& in)
{
    return in.slow_flags->any(SlowFlags::poll_now) || --in.keyboard.poll_countdown == 0;
}

// What is done between statements when it is due: the clock's ticks, the front end's keys
// and screen (every `statements_per_poll` statements), the keyboard's events and Ctrl-Break
// (a pending Ctrl-C stops with "Break"), and the event sources.
void poll_between_statements(Interpreter& in);

// Continue execution at line n: "Undefined line number" when it does not exist.
void goto_line(Interpreter& in, uint16_t n);

void stmt_end(Interpreter& in);
void stmt_stop(Interpreter& in);
void stmt_cont(Interpreter& in);
void stmt_run(Interpreter& in);
void stmt_tron(Interpreter& in);
void stmt_troff(Interpreter& in);
void stmt_rem(Interpreter& in);
void stmt_data(Interpreter& in);
void stmt_else(Interpreter& in);
void stmt_new(Interpreter& in);
void stmt_system(Interpreter& in);

} // namespace dravelin
