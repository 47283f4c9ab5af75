// The lookup caches are invisible: each program runs once with them and once with
// --no-caches, and the output (VARPTR and FRE values among it), the variable and array
// tables byte for byte, and every region boundary must agree. The programs change the tables under references that were
// cached (new variables moving the arrays, DEFtype, ERASE and DIM, CLEAR) at the very text
// positions that were cached (and a POKE that renames a variable), and run IFs, FORs and
// WHILEs whose look-ahead is cached, and their expected output is given too, so a stale entry
// shows as a wrong value even where both runs would agree.

#include "support/cache_comparison.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace dravelin {
namespace {

using testing::run_session;
using testing::SessionResult;

struct Case {
    const char* name;
    const char* program;
    const char* expected;  // the program's output lines after RUN, each ending in "\n"
};

const Case cases[] = {
    {"a new variable moves the arrays under a cached element",
     "10 A(1)=5\n20 FOR I=1 TO 3\n30 A(1)=A(1)+1\n40 IF I=2 THEN Z=1\n50 NEXT\n"
     "60 PRINT A(1);Z;FRE(0)\n",
     " 8  1 "},
    {"DEFINT makes the same text name another variable",
     "10 N=N+1: A=A+N: PRINT A;\n20 IF N=1 THEN DEFINT A: GOTO 10\n30 PRINT A!;A%\n",
     " 1  2  1  2 \n"},
    {"ERASE and DIM put another array where a cached one was",
     "10 DIM A(5): A(5)=1: K=0\n20 A(2)=A(2)+1: PRINT A(2);\n"
     "30 K=K+1: IF K=1 THEN ERASE A: DIM B(2), A(3): B(2)=9: GOTO 20\n40 PRINT B(2);A(3)\n",
     " 1  1  9  0 \n"},
    {"CLEAR empties the tables under cached names",
     "10 IF Q=0 THEN Y12345=7\n20 X=X+1: PRINT X;Y12345;\n"
     "30 IF Q=0 THEN CLEAR: Q=1: GOTO 20\n40 PRINT Q\n",
     " 1  7  1  0  1 \n"},
    {"a subscript that creates an array",
     "10 FOR I=1 TO 2\n20 A(B(I)+I)=A(B(I)+I)+I\n30 NEXT\n40 PRINT A(1);A(2);FRE(0)\n", " 1  2 "},
    {"errors at cached references keep their place",
     "10 ON ERROR GOTO 100\n20 DIM A(3)\n30 FOR I=2 TO 5\n40 A(I)=I\n50 NEXT\n60 END\n"
     "100 PRINT ERR;ERL;I: RESUME NEXT\n",
     " 9  40  4 \n 9  40  5 \n"},
    {"names in FOR and NEXT, a simple variable beside an array of the same name",
     "10 FOR A=1 TO 3: A(A)=A*2: NEXT A\n20 FOR A%=1 TO 2: PRINT A(A%+1);: NEXT A%\n"
     "30 PRINT A;A%\n",
     " 4  6  4  3 \n"},
    {"ELSE searches and loop ends remembered per statement",
     "10 FOR I=1 TO 4: IF I<3 THEN PRINT \"a\"; ELSE IF I=3 THEN PRINT \"b\"; ELSE PRINT \"c\";\n"
     "20 NEXT: PRINT\n30 W=0: WHILE W<3: W=W+1: FOR J=1 TO W: PRINT J;: NEXT J: WEND: PRINT\n"
     "40 IF W=3 THEN 60 ELSE PRINT \"no\"\n50 PRINT \"skipped\"\n"
     "60 FOR I=1 TO 2: IF I=1 THEN IF W=2 THEN PRINT \"x\" ELSE PRINT \"y\" ELSE PRINT \"z\"\n"
     "70 NEXT\n",
     "aabc\n 1  1  2  1  2  3 \ny\nz\n"},
    {"VARPTR of cached variables and elements",
     "10 A=1: B%=2: DIM C(3): C(2)=5\n20 FOR I=1 TO 3: X=X+VARPTR(C(2))-VARPTR(A): NEXT\n"
     "30 PRINT VARPTR(C(2))-VARPTR(C(0));VARPTR(B%)-VARPTR(A);X/3=VARPTR(C(2))-VARPTR(A)\n",
     " 8  8 -1 \n"},
    {"a POKE renames a variable under a cached name",
     "10 A=1: B=2\n20 FOR K=1 TO 2: PRINT A;: IF K=1 THEN POKE VARPTR(A)-3, ASC(\"B\")\n"
     "30 NEXT: PRINT B\n",
     " 1  0  1 \n"},
    {"user-function parameters shadow the variables of the same name",
     "10 DEF FNF(X)=X*2+Y\n20 Y=1: FOR X=1 TO 3: PRINT FNF(X+1);: NEXT: PRINT X\n",
     " 5  7  9  4 \n"},
    {"NEXT lists close loops while a new variable renews the cache",
     "10 FOR I=1 TO 3: FOR J=1 TO 2: IF I=2 THEN Z=1\n20 NEXT J, I: PRINT I;J;Z\n",
     " 4  3  1 \n"},
    {"a NEXT at the top loop's place naming an outer loop's variable",
     "10 ON ERROR GOTO 90\n20 FOR K=1 TO 2: FOR J=1 TO 2: NEXT K: NEXT J\n30 PRINT \"x\"\n"
     "90 PRINT ERR;ERL;K;J: END\n",
     " 1  20  1  1 \n"},
};

TEST(LookupCaches, ProgramsRunAlikeWithAndWithoutCaches)
{
    for (const Case& c : cases) {
        std::string input = std::string(c.program) + "RUN\n";
        SessionResult cached = run_session(input, true);
        SessionResult uncached = run_session(input, false);
        EXPECT_EQ(cached.output, uncached.output) << c.name;
        EXPECT_EQ(cached.tables, uncached.tables) << c.name;
        EXPECT_EQ(cached.boundaries, uncached.boundaries) << c.name;
        // The output after the echoed RUN line.
        size_t run_at = cached.output.find("RUN\n");
        ASSERT_NE(run_at, std::string::npos) << c.name;
        std::string after_run = cached.output.substr(run_at + 4);
        EXPECT_EQ(after_run.substr(0, std::string(c.expected).size()), c.expected)
            << c.name << "\n" << after_run;
    }
}

// Random programs of string statements: slices, searches, concatenation, comparisons, string
// arrays, SWAP, MID$ assignment and a string user function whose parameter shadows a
// variable, while new variables appear mid-loop (moving the tables under cached names) and
// a DEFSTR gives a name without suffix another meaning, or a POKE renames a variable. Each runs alike with and without
// the caches, and reaches its last line.
TEST(LookupCaches, RandomStringProgramsRunAlikeWithAndWithoutCaches)
{
    const char* const statements[] = {
        "A$=A$+CHR$(65+(I MOD 26))+STR$(I MOD 7)",
        "B$=MID$(A$,INT(LEN(A$)/2)+1,5)",
        "C$=LEFT$(A$,3)+RIGHT$(B$,2)",
        "T=T+INSTR(A$,\"C\")+LEN(B$)+ASC(C$+\"x\")",
        "IF A$<B$ THEN C$=B$ ELSE C$=A$+\"<\"",
        "D$(I MOD 3)=D$(I MOD 3)+LEFT$(B$,1): IF LEN(D$(I MOD 3))>20 THEN D$(I MOD 3)=\"\"",
        "SWAP A$,C$",
        "IF LEN(A$)>1 THEN MID$(A$,2)=\"z\"",
        "C$=FNF$(B$)+FNF$(LEFT$(A$,20))",
        "T=T+INSTR(2,A$+B$,MID$(C$,2,2))",
        "IF I=7 THEN X7$=\"new\": N7=I",
        "IF I=11 THEN DEFSTR S ELSE IF I>11 THEN S=B$+\"s\": T=T+LEN(S)",
        "PRINT LEN(A$);T;B$;C$;FRE(0)",
        "PRINT S;: IF I=11 THEN DEFSTR S: S=B$+\"q\"",
        "PRINT X$;: IF I=11 AND LEN(X$)>0 THEN POKE VARPTR(X$)-3,ASC(\"Y\")",
    };
    std::mt19937 rng(20240611);
    for (int program = 0; program < 40; ++program) {
        std::string text = "10 DEF FNF$(A$)=A$+\"!\"+B$\n20 DIM D$(3): A$=\"\": B$=A$: C$=A$: S=1: X$=\"x\"\n"
                           "30 FOR I=1 TO 25\n";
        int line = 40;
        int count = std::uniform_int_distribution<int>(4, 9)(rng);
        for (int k = 0; k < count; ++k) {
            const char* statement =
                statements[std::uniform_int_distribution<size_t>(0, std::size(statements) - 1)(rng)];
            text += std::to_string(line) + " " + statement + "\n";
            line += 10;
        }
        text += std::to_string(line) + " IF LEN(A$)>=60 THEN A$=\"\" ELSE IF LEN(C$)>=60 THEN C$=\"\"\n";
        text += std::to_string(line + 10) + " NEXT I\n";
        text += std::to_string(line + 20) + " PRINT: PRINT \"end\";T;A$;B$;C$;D$(0);D$(1);D$(2);S$;X$;Y$\n";
        std::string input = text + "RUN\n";
        SessionResult cached = run_session(input, true);
        SessionResult uncached = run_session(input, false);
        SCOPED_TRACE(text);
        EXPECT_EQ(cached.output, uncached.output);
        EXPECT_EQ(cached.tables, uncached.tables);
        EXPECT_EQ(cached.boundaries, uncached.boundaries);
        EXPECT_NE(cached.output.find("\nend", cached.output.find("RUN\n")), std::string::npos)
            << cached.output;
    }
}

} // namespace
} // namespace dravelin
