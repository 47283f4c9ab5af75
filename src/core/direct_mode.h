#pragma once
// The direct-mode loop: read a line, store it when it is numbered, execute it otherwise.

#include "core/interpreter.h"

namespace dravelin {

// Handle one line from the console: a numbered line is stored, any other line executed.
// Errors while tokenizing or storing propagate as BasicError.
void process_direct_line(Interpreter& in);

// The line in line_buffer, as the direct-mode loop handles it after reading: blank lines
// are passed over, a numbered line is stored, any other line is executed. While a program
// file is being loaded (program_files.loading) an unnumbered line raises "Direct statement
// in file" instead, and a line number above 65529 is not refused.
void enter_line_buffer(Interpreter& in);

// The interpreter's outer loop. Returns only by ExitInterpreter (SYSTEM, the end of
// redirected input, an error with redirected input).
[[noreturn]] void direct_mode_loop(Interpreter& in);

} // namespace dravelin
