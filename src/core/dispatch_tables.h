#pragma once
// The four tables through which statement and function tokens reach their handlers.

#include "core/interpreter.h"
#include "core/tokens.h"

namespace dravelin {

// A statement handler is entered with the text pointer on the first item after its token
// and leaves it on the first item it did not consume. A function handler is entered the
// same way and leaves its result in the numeric accumulator.
using StatementHandler = void (*)(Interpreter&);
using FunctionHandler = void (*)(Interpreter&);

extern const StatementHandler statement_table[statement_count];            // 0x81..0xCA
extern const FunctionHandler function_table[function_count];               // FF 81..FF A5
extern const StatementHandler extended_statement_table[extended_statement_count];  // FE 81..
extern const FunctionHandler extended_function_table[extended_function_count];    // FD 81..

// The entry of every statement and function that is not built: "Syntax error".
void stmt_not_built(Interpreter& in);
void fn_not_built(Interpreter& in);

// Codes without a keyword.
void stmt_no_keyword(Interpreter& in);       // "Syntax error"
void stmt_device_unavailable(Interpreter& in);  // MOTOR and FE A4: "Device Unavailable"
void stmt_advanced_feature(Interpreter& in);    // FE A6: "Advanced Feature"

// Statements reached through a function token or without a keyword.
void stmt_implicit_let(Interpreter& in);     // an assignment without LET
void stmt_mid_assignment(Interpreter& in);   // MID$(...) = ... (values/string_functions)

} // namespace dravelin
