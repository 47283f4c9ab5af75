#pragma once
// Raising, trapping and reporting BASIC errors.

#include "core/interpreter.h"

#include <string_view>

namespace dravelin {

// Abandon the current statement with `code`. Never returns: throws BasicError, which the
// statement loop and the direct-mode loop catch and pass to take_error.
[[noreturn]] void raise_error(Interpreter& in, ErrorCode code);

// The message printed for an error code ("Unprintable error" for codes without one).
std::string_view message_for(uint8_t code);

// Record an error that was raised and decide what happens next. Returns true when an ON
// ERROR handler takes it: the text pointer is then set for the statement loop to continue
// at the handler line. Otherwise the error is reported (message, " in " and the line,
// "Ok") and false is returned; with redirected standard input the report ends the
// interpreter instead (throws ExitInterpreter).
bool take_error(Interpreter& in, uint8_t code);

// Report the error recorded in error_code and error_line as an untrapped error would be:
// the message, " in " and the line for a program line, "Ok" (with redirected input the
// interpreter ends instead).
void report_recorded_error(Interpreter& in);

// The same, then back to the direct-mode loop (ON ERROR GOTO 0 inside a handler).
[[noreturn]] void report_error(Interpreter& in);

// Print the closing "Ok" of every stop and every untrapped error.
void print_ok(Interpreter& in);

// End the interpreter as SYSTEM does, with the process exit status `status`.
[[noreturn]] void leave_interpreter(Interpreter& in, int status = exit_status::success);

// End the interpreter as SYSTEM does when the host asks for it (a termination signal, a
// standard output that is gone); called wherever a Ctrl-C is taken.
void end_session_if_asked(Interpreter& in);

// Set the line for standard error that tells why the session ended: "dravelin: ", the
// program's name and ": " when there is one, then `what`.
void set_exit_report(Interpreter& in, std::string_view what);

} // namespace dravelin
