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

// The runner of `compiled` (classified and prepared) when its steps have one of the shapes
// above, or null. It may keep a constant operand decoded in `math_constant`.
StepsRunner math_runner(CompiledSteps& compiled);

} // namespace dravelin
