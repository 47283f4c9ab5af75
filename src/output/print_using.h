#pragma once
// PRINT USING, LPRINT USING and PRINT #n, USING: a list of expressions printed through a
// picture string of numeric fields (# . , + - ** $$ **$ ^^^^), string fields (! \ \ &),
// literal characters and the escape _.

#include "core/interpreter.h"

namespace dravelin {

// Entry: the output channel selected, the text pointer just past USING. Evaluates the
// picture (a string, else "Type mismatch") and the ";" after it ("Syntax error"), then
// each item through its field, reusing the picture from its start while items remain.
// Ends the line unless the statement ends with "," or ";", and ends the file statement.
// Raises "Illegal function call" for an empty picture, a picture without fields while
// items remain (after its literal text is printed) and a field of more than 24 positions;
// "Type mismatch" for an item of the wrong kind.
void print_using(Interpreter& in);

} // namespace dravelin
