#pragma once
// Random-access records: FIELD maps string variables onto a random file's record buffer,
// LSET and RSET store into such a variable without changing its length, and MKI$, MKS$,
// MKD$, CVI, CVS, CVD convert numbers to and from their stored bytes.

#include "core/interpreter.h"

namespace dravelin {

// FIELD [#]n, width AS v$ [, width AS v$]...: each v$ becomes the next `width` bytes of the
// record buffer. "Bad file mode" unless n is a random file; "FIELD overflow" when the widths
// pass the record length (the variables before keep their fields). Entry: past FIELD; exit:
// at the end of the statement.
void stmt_field(Interpreter& in);

// LSET v$ = x$ / RSET v$ = x$: x$ left- or right-justified in v$'s characters, blank-filled,
// cut to v$'s length. A v$ whose characters are a literal in the program text is first
// given a copy in string space, so the program never changes.
void stmt_lset(Interpreter& in);
void stmt_rset(Interpreter& in);

// The argument is in the accumulator; the result is left there.
void fn_mki(Interpreter& in);
void fn_mks(Interpreter& in);
void fn_mkd(Interpreter& in);
void fn_cvi(Interpreter& in);
void fn_cvs(Interpreter& in);
void fn_cvd(Interpreter& in);

} // namespace dravelin
