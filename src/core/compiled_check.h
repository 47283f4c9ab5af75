#pragma once
// --check-compiled: every compiled statement and expression is run twice, compiled and then
// again from its text on a copy of the state it started from, and everything a program can
// observe afterwards is compared (the data area with the program, variables, string space
// and stack; the numeric state; the scanner, line, error and event state; the output). A
// difference is reported on standard error and ends the interpreter with exit status 70.
// A compiled form that gives up must leave everything as it found it; that is checked too.
// Each compiled form is checked at every run for its first 1024 runs, then at one run in 64.
// The threaded code that runs on after a compiled statement is checked at every other run,
// from poll to poll: the statements it ran since it started or since the last poll between
// statements are replayed from their text on the state it had there, up to the next poll
// or its end. Once a statement's handler has run in it (a handler may have written to a
// file or the screen, which cannot be taken back), or it started a new generation of the
// compiled forms, or the poll was asked for by the slow flags, the rest of the run is not
// compared.
//
// The text run is the one that stays, so a program runs exactly as with `--no-caches`
// except that its compiled forms are made and tried.

#include <cstdint>

namespace dravelin {

struct Interpreter;
struct CompiledStatement;

// Exit status after a difference.
constexpr int compiled_check_failure_status = 70;

// run_compiled_slot under the check: true when the compiled form ran (and its text did the
// same), with the state the text left.
bool check_compiled_slot(Interpreter& in, CompiledStatement& slot);

// run_unchecked_compiled_expression under the check; `evaluate_text` is the text evaluator.
bool check_compiled_expression(Interpreter& in, void (*evaluate_text)(Interpreter&));

// After `ran` ran compiled at the statement loop: run_threaded under the check (or, at the
// runs between, run_following_statements, whose statements are checked one by one).
void check_threaded_run(Interpreter& in, CompiledStatement& ran);

// Told by the statement loop of each statement handler run and each poll between
// statements, so that a threaded run in which one ran is not compared.
void note_statement_handler(Interpreter& in);
void note_poll(Interpreter& in);
void note_poll_done(Interpreter& in);

// How many threaded runs were compared with their text so far.
uint64_t compared_threaded_runs(const Interpreter& in);

// The checker's copies, made at the first check.
struct CompiledCheck;
struct CompiledCheckDeleter {
    void operator()(CompiledCheck* check) const;
};

} // namespace dravelin
