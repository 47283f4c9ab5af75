#pragma once
// CALL, CALLS, USR and DEF USR: calls of machine-code routines at DEF SEG:offset, run on
// the machine's processor (machine/processor.h).
//
// CALL routine [(a, b, ...)] pushes the data-area offset of each argument's value, in
// order; CALLS pushes a far address for each (the data segment, then the offset). Each
// argument is a variable or array element, created if it does not exist. The routine is
// entered with a far call, DS = SS = ES = the data segment and SP on the interpreter's
// stack, and returns far, removing its arguments.
//
// USR[n](x) enters routine n with the argument's ValueType in AL, BX pointing at the
// argument in an accumulator image in the data area (usr_accumulator_address + 4: the
// integer or single there, for a double the high four bytes with the low four below it,
// for a string the descriptor's address) and BP pointing at the service table: two far
// pointers, entry 0 converting the accumulator to an integer in BX as CINT does, entry 1
// storing BX into the accumulator as an integer. The accumulator image and its type byte
// as the routine leaves them are the result.
//
// A routine that does not come back (it runs past the instruction budget, halts, executes
// an instruction the processor lacks, faults, or jumps where there is no memory) ends the
// statement with "Illegal function call"; Ctrl-Break while it runs is "Break" in the
// calling statement. Lookup caches are dropped after every call, since a routine may change
// any byte.

#include "core/interpreter.h"

namespace dravelin {

void stmt_call(Interpreter& in);
void stmt_calls(Interpreter& in);

// USR as an operand. Entry: on the USR token. Exit: past the closing parenthesis.
void fn_usr(Interpreter& in);

// DEF USR[n] = offset. Entry: on the USR token after DEF.
void def_usr(Interpreter& in);

} // namespace dravelin
