#pragma once
// The math functions and powers of compiled steps: which function calls go to the memo of
// single results, and the two assignment shapes that run without the step loop,
//   V = F(operand)         F one of SQR, SIN, COS, TAN, ATN, LOG, EXP, answered by the memo
//   V = operand ^ operand  a whole exponent below 32768 in magnitude
// with V a single variable and each operand an integer or single variable or constant.
// Either does exactly what the prepared steps do (the same engine operations on the same
// values, the same side state left in the accumulator) and gives up, with nothing changed,
// wherever those would do anything else: a memo miss, a base of 0, an exponent that is not
// such a whole number, an overflow or a division by zero to report.

#include "core/interpreter.h"
#include "values/compiled_expression.h"

#include <cstdint>

namespace dravelin {

// The MathFunction of a function token whose single form is memoised, or 0.
uint8_t memoised_function(uint8_t token);

// Gives `compiled` (its steps complete) one of the shapes above when it has one: true then.
bool classify_math_steps(CompiledSteps& compiled);

// Run steps of the shapes above (the function's, the power's): true when done as the
// prepared steps would have done them, false with nothing changed where those must run.
bool run_function_shape(Interpreter& in, const CompiledSteps& compiled);
bool run_power_shape(Interpreter& in, const CompiledSteps& compiled);

} // namespace dravelin
