#pragma once
// Threaded code: the compiled statements of hot code run as a chain of ops.
//
// Each compiled statement that runs on from another (core/compiled_statements.h) is made,
// once per cache generation, into an op: what it does (its kind, resolved at translation),
// the line it starts, where the statement loop would stand before it (`statement_start`),
// and links to the ops that follow it, learned the first time control passes each way (the
// next statement in the text, a jump's target, a loop's body, a THEN part). The runner
// goes from op to op with one test between statements of what is due there, exactly as
// the statement loop counts and polls, and writes the statement start and the stack mark
// only where something can read them: a poll, a handler, a statement that gives up. It
// leaves, with everything as the statement loop expects at its top, at a statement that
// has no compiled form and whenever the statement loop must see something itself (an
// event to serve, a traced line, a user function, a new generation).
//
// The ops run the same pieces as the compiled slots and the same perform halves as the
// handlers (core/threaded_parts.h, core/for_frames.h, core/control_flow.h); values stay in
// the data area. Under --check-compiled a run is checked as a whole against its statements'
// text (core/compiled_check.h).

#include <cstdint>

namespace dravelin {

struct Interpreter;
struct CompiledStatement;
struct ThreadedOp;

// The ops of one generation.
struct ThreadedRuns;
struct ThreadedRunsDeleter {
    void operator()(ThreadedRuns* runs) const;
};

// After the statement of `ran` ran compiled at the statement loop, with the text pointer at
// its end: run on through the ops that follow it. Returns with everything as the statement
// loop expects at its top; raises as the statements it runs raise.
void run_threaded(Interpreter& in, CompiledStatement& ran);

// For the checker's own tests: the constant operands kept in the ops made so far are
// changed in their lowest bit, so that those ops compute what their statements do not.
void spoil_threaded_constants(Interpreter& in);

} // namespace dravelin
