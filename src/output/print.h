#pragma once
// PRINT, LPRINT and WRITE: lists of expressions turned into characters on an output
// channel, laid out in 14-column print zones.

#include "core/interpreter.h"

namespace dravelin {

// PRINT [#n,] [items]: items are expressions, ";", ",", TAB(n) and SPC(n). A comma moves to
// the next zone, or ends the line from the start of the last whole zone on. A number is
// printed with its sign place (" " or "-") and one blank after it; an item that would not
// fit the rest of the line starts a new one. The line ends unless the statement ends with a
// separator, TAB( or SPC(. Entry: the text pointer just past PRINT; exit: at the end of the
// statement. PRINT USING is not built: "Syntax error".
void stmt_print(Interpreter& in);

// LPRINT [items]: PRINT to the printer stream.
void stmt_lprint(Interpreter& in);

// WRITE [#n,] [expressions]: items separated by commas, strings in quotation marks, numbers
// without blanks; then the line end.
void stmt_write(Interpreter& in);

} // namespace dravelin
