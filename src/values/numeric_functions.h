#pragma once
// The handlers of SQR, SIN, COS, TAN, ATN, LOG, EXP and RND, the statement RANDOMIZE, and
// the ^ operator's choice between single and double precision.
//
// The evaluator has converted the argument to single (or left a double when double math
// functions are on) and set overflow_report_mode to 1; each handler leaves its result in
// the accumulator.

#include "core/interpreter.h"

#include <cstdint>

namespace dravelin {

// The generator's state at start-up (RUN, NEW and CLEAR leave it alone).
void random_init(Interpreter& in);
uint32_t random_state(const Interpreter& in);
void set_random_state(Interpreter& in, uint32_t state);

// left ^ accumulator: the double power when double math functions are on and either is
// double, else raise_to_power on both made single. Entry: the right operand evaluated.
void apply_power(Interpreter& in, uint64_t left_value, ValueType left_type);

void fn_sqr(Interpreter& in);
void fn_sin(Interpreter& in);
void fn_cos(Interpreter& in);
void fn_tan(Interpreter& in);
void fn_atn(Interpreter& in);
void fn_log(Interpreter& in);
void fn_exp(Interpreter& in);
void fn_rnd(Interpreter& in);

// RANDOMIZE [expression]: without one the seed is asked for on the console.
void stmt_randomize(Interpreter& in);

} // namespace dravelin
