#pragma once
// DEF FN and the calls of user functions.
//
// A definition is a simple variable whose first name character has bit 7 set, of the
// function's result type; the first two bytes of its value hold the text address just after
// the name in the DEF FN statement (0: not defined).
//
// A ParameterBlock holds the parameters of one call:
//   +0  link: where the previous active block was saved on the processor stack, 0 outermost
//   +2  size: the bytes of entries that follow (at most 99)
//   +4  entries in VariableEntry form (type, name, extension, value), last parameter first
// The active block (the innermost call's) and the block a call is building have fixed homes
// in the data area; each outer call's block is saved on the processor stack. While a call is
// in progress (function_depth > 0), simple-variable lookup searches the active block first.

#include "core/interpreter.h"

#include <cstdint>
#include <functional>

namespace dravelin {

// DEF FNname[(parameter, ...)] = expression. Entry: the text pointer on FN. Raises "Illegal
// direct" in direct mode, "Syntax error" for a malformed parameter list.
void define_user_function(Interpreter& in);

// FNname[(argument, ...)] as an operand. Entry: the text pointer on the FN token; exit: past
// the call's argument list, the result (converted to the function's type) in the
// accumulator. Raises "Undefined user function", "Syntax error" (argument count, a
// definition without "=" or with text after its expression), "Illegal function call"
// (parameters needing 100 bytes or more), "Type mismatch", "Overflow", "Out of memory".
void fn_user_function(Interpreter& in);

// The value address of the parameter named in the name buffer with `type` in the active
// block, or 0. Used by simple-variable lookup while function_depth is not 0.
uint16_t find_parameter(const Interpreter& in, ValueType type);

// Every string descriptor in a parameter block (the active one, the one being built, and
// every saved one): roots for the string collector.
void for_each_parameter_string(Interpreter& in, const std::function<void(uint16_t)>& visit);

// Forget every call in progress (the program-state reset).
void reset_user_functions(Interpreter& in);

} // namespace dravelin
