#pragma once
// The single-precision math functions and ^ built step by step on the accumulator: the
// definition of their results. math_functions.h and arithmetic.h give the same functions
// computed on machine words, which fall back to these whenever an operation on the way would
// report an overflow or a division by zero; the tests compare the two bit for bit.
//
// Each leaves the numeric state as its namesake in math_functions.h / arithmetic.h documents.

#include "numeric/float_formats.h"

namespace dravelin::reference {

void single_sqr(NumericState& state);
void single_sin(NumericState& state);
void single_cos(NumericState& state);
void single_tan(NumericState& state);
void single_atn(NumericState& state);
void single_log(NumericState& state);
void single_exp(NumericState& state);
void single_power_by_logarithm(NumericState& state, SingleValue base, SingleValue exponent);
void raise_to_power(NumericState& state, SingleValue base, SingleValue exponent);

} // namespace dravelin::reference
