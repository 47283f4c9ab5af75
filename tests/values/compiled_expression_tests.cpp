// The prepared form of compiled expressions (typed steps, elements by variable subscripts,
// the memoised functions called directly) must do what the text evaluator does: programs
// run compiled, with --no-caches and under --check-compiled must print the same, leave the
// same tables and stop at the same place. Each statement runs several times, so its
// compiled form runs both on its first run and once prepared.

#include "core/compiled_check.h"
#include "support/cache_comparison.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>

namespace dravelin {
namespace {

using testing::run_session;
using testing::SessionResult;

// Runs `program` compiled, plain and under the check; the plain output is returned.
std::string expect_alike(const std::string& program, const std::string& what,
                         bool double_math = false)
{
    // The program is entered as text followed by a typed RUN, so it must end with a newline or RUN
    // would be joined to its last line. Each of the three sessions gets the same input, and the
    // plain one, run without the caches, is the reference for the other two.
    std::string input = program + "RUN\n";
    SessionResult compiled = run_session(input, true, double_math);
    SessionResult plain = run_session(input, false, double_math);
    SessionResult checked = run_session(input, true, double_math, true);
    EXPECT_EQ(compiled.output, plain.output) << what << "\n" << program;
    EXPECT_EQ(compiled.tables, plain.tables) << what << "\n" << program;
    EXPECT_EQ(compiled.boundaries, plain.boundaries) << what << "\n" << program;
    // The checked session is held to its exit status and its output only; tables and boundaries
    // are compared between the compiled and plain sessions. Any status other than the one for a
    // failed check is accepted here.
    EXPECT_NE(checked.exit_status, compiled_check_failure_status) << what << "\n" << program;
    EXPECT_EQ(checked.output, plain.output) << what << "\n" << program;
    // The session echoes what is typed, so the program's own output begins after the first RUN and
    // its newline, four characters on. Without an echoed RUN the whole output is returned, so that
    // a failing comparison still shows what was printed.
    size_t at = plain.output.find("RUN\n");
    return at == std::string::npos ? plain.output : plain.output.substr(at + 4);
}

// Errors are printed with their line and the program goes on.
const std::string trap = "5 ON ERROR GOTO 900\n";
const std::string handler = "890 END\n900 PRINT \"E\";ERR;ERL: RESUME NEXT\n";

TEST(CompiledExpressions, TypedChainsLeaveTheirTypeWhereTheTextDoes)
{
    struct Case {
        const char* name;
        const char* lines;     // numbered lines between the trap and the handler
        const char* expected;  // the output after RUN
    };
    const Case cases[] = {
        {"an integer chain that leaves the range in the middle goes on in single",
         "10 A%=32760: FOR I%=1 TO 3: B=A%+I%*4-20: C=(A%+I%*4)/2: D%=A%+I%*4-20: "
         "PRINT B;C;D%: E%=A%+I%*4: NEXT\n",
         " 32744  16382  32744 \n 32748  16384  32748 \nE 6  10 \n 32752  16386  32752 \nE 6  10 \n"},
        {"integer products, quotients and negations at the edges of the range",
         "10 E%=-32768: FOR I=1 TO 2: P=E%*1: Q=E%\\-1: N=-E%: R=-(E%+1): M%=E% MOD -1: "
         "PRINT P;Q;N;R;M%: NEXT\n",
         "-32768  32768  32768  32767  0 \n-32768  32768  32768  32767  0 \n"},
        {"subtracting -32768 from an integer",
         "10 E%=-32768: FOR I%=-2 TO 0: F=I%-E%: PRINT F: G%=I%-E%: NEXT\n",
         " 32766 \n 32767 \nE 6  10 \n 32767 \nE 6  10 \n"},
        {"overflow and division by zero in the middle of a chain of singles, trapped",
         "10 X=1E+38: FOR I=1 TO 2: Y=X*10/100+1: Z=X/0*2: PRINT Y;Z: NEXT\n",
         "E 6  10 \nE 11  10 \n 0  0 \nE 6  10 \nE 11  10 \n 0  0 \n"},
        {"overflow and division by zero in the middle of a chain of singles, shown",
         "6 ON ERROR GOTO 0\n10 X=1E+38: FOR I=1 TO 2: Y=X*10/100+1: Z=X/0*2: PRINT Y;Z: NEXT\n",
         "Overflow\nDivision by zero\nOverflow\n 1.701412E+36  1.701412E+38 \nOverflow\n"},
        {"integer MOD and \\ by zero are reported",
         "10 FOR I%=0 TO 1: A%=7 MOD I%: B%=7\\I%: PRINT A%;B%: NEXT\n",
         "E 11  10 \nE 11  10 \n 0  0 \n 0  7 \n"},
        {"integers mixed with singles, held and as operands",
         "10 J%=3: X=2.5: FOR I%=1 TO 3: A=I%*2.5: B=2.5*I%: C=I%/J%: D=X+I%: E=(X+1)*(I%+2): "
         "F=(I%+1)/(J%+1): G=(I%<X)+(X<I%)*2+((I%+1)<(X*2))*4: PRINT A;B;C;D;E;F;G: NEXT\n",
         " 2.5  2.5  .3333333  3.5  10.5  .5 -5 \n 5  5  .6666667  4.5  14  .75 -5 \n"
         " 7.5  7.5  1  5.5  17.5  1 -6 \n"},
        {"doubles beside singles and integers",
         "10 D#=1.1#: FOR I=1 TO 3: D#=D#*2+I/3: S=D#: E#=I%+0.1: PRINT D#;S;E#: NEXT\n",
         " 2.533333343267441  2.533333  .1000000014901161 \n"},
        {"whole singles and singles to round made integers for MOD, AND and \\",
         "10 FOR X=-2 TO 2 STEP .5: A%=X MOD 3: B%=X AND 5: C%=(X*16384)\\3: PRINT A%;B%;C%: "
         "NEXT\n",
         "-2  4 -10922 \n-2  4 -8192 \n-1  5 -5461 \n-1  5 -2730 \n 0  0  0 \n 1  1  2730 \n"
         " 1  1  5461 \n 2  0  8192 \nE 6  10 \n"},
        {"logical operators and NOT of every type",
         "10 X=-1.5: FOR I%=-1 TO 1: A%=I% AND 6 OR 1 XOR X: B%=NOT I% EQV X IMP 3: PRINT A%;B%: "
         "NEXT\n",
         "-7 -1 \n-1  3 \n-1  3 \n"},
    };
    for (const Case& c : cases) {
        std::string out = expect_alike(trap + c.lines + handler, c.name);
        // Only as much output as the expected text holds is compared, so a case may list just its
        // first passes. Whatever follows is still covered, because expect_alike has compared the
        // complete outputs with each other. Output that is too short fails, since substr then
        // returns less.
        EXPECT_EQ(out.substr(0, std::string(c.expected).size()), c.expected) << c.name << "\n"
                                                                             << out;
    }
}

TEST(CompiledExpressions, ElementsByVariableSubscriptsAreCheckedAtEveryAccess)
{
    struct Case {
        const char* name;
        const char* lines;
        const char* expected;
    };
    // The error number tells which test a subscript failed: 9 is past the bound or below the base,
    // 5 is negative, and 6 does not fit an integer, such as 40000. In the first case the loops
    // leave I=4 and J%=3, so B(4,3) becomes B(3,2)*2, or 64, and C%(3) sums 12, 21 and 30 to 63.
    // After that B(4,4) gives error 9 and B(3,-3) error 5.
    const Case cases[] = {
        {"two dimensions, loaded and assigned, subscripts simple and small expressions",
         "10 DIM B(4,3), C%(5): FOR I=0 TO 3: FOR J%=0 TO 2: B(I,J%)=I*10+J%: "
         "C%(I+J%)=C%(I+J%)+B(I,J%): NEXT J%, I: B(I,J%)=B(I-1,J%-1)*2\n"
         "20 PRINT B(3,2);B(2,1);C%(3);C%(5);B(4,3): B(I,J%+1)=1: PRINT B(I-1,-J%)\n",
         " 32  21  63  32  64 \nE 9  20 \nE 5  20 \n"},
        {"subscripts out of range, negative, not whole and past the integer range",
         "10 DIM A(10), B(2,2): FOR I=9 TO 12: A(I)=I: X=A(I-1)+B(I-9,1): NEXT\n"
         "20 FOR K=-1 TO 0: A(K)=1: Y=B(1,K): NEXT\n"
         "30 FOR X=1.4 TO 2 STEP .1: A(X)=X: NEXT: PRINT A(1);A(2)\n"
         "40 Z=40000: A(Z)=1: PRINT A(Z)\n",
         "E 9  10 \nE 9  10 \nE 9  10 \nE 5  20 \nE 5  20 \n 1.4  2 \nE 6  40 \nE 6  40 \n"},
        {"OPTION BASE 1: the subscript 0 is out of range, the others count from 1",
         "7 OPTION BASE 1\n10 DIM A(3), B%(2,2): FOR I%=0 TO 3: A(I%)=I%*2: B%(2,I% MOD 3)=I%: "
         "NEXT: PRINT A(1);A(3);B%(2,1);B%(2,2)\n",
         "E 9  10 \nE 9  10 \nE 9  10 \n 2  6  1  2 \n"},
        {"elements given and compared with simple operands of another type",
         "10 DIM A%(3), S(3), D#(3): X=2.5: FOR I%=0 TO 3: A%(I%)=X: S(I%)=I%: D#(I%)=I%: X=X+1\n"
         "20 IF A%(I%)>X-1 THEN PRINT \"A\";\n25 IF A%(I%)<X THEN PRINT \"B\";\n"
         "30 IF S(I%)<X THEN PRINT \"S\";\n40 IF D#(I%)<I% THEN PRINT \"D\";\n"
         "50 PRINT A%(I%);S(I%);D#(I%): NEXT\n",
         "ABS 3  0  0 \nABS 4  1  1 \nABS 5  2  2 \nABS 6  3  3 \n"},
        {"a single element with stray mantissa bits under a zero exponent equals zero",
         "10 DIM S(2): S(2)=-1: P=VARPTR(S(1)): POKE P,5: POKE P+2,1: FOR I=0 TO 2: "
         "IF S(I)=0 THEN PRINT \"Z\";\n20 IF S(I)<>0 THEN PRINT \"N\";\n30 NEXT: PRINT\n",
         "ZZN\n"},
        {"an array that does not exist yet is made by the text on first use",
         "10 FOR I=1 TO 3: E(I)=I: F=F+E(I)*E(I-1): NEXT: PRINT E(3);F\n",
         " 3  8 \n"},
        {"elements of every type compared and stored with conversions",
         "10 DIM A%(3), S(3), D#(3): FOR I=0 TO 3: A%(I)=I*1.5: S(I)=A%(I)/3: D#(I)=S(I): "
         "IF A%(I)>=S(I)*2 THEN PRINT I;A%(I);S(I);D#(I)\n20 NEXT\n",
         " 0  0  0  0 \n 1  2  .6666667  .6666666865348816 \n 2  3  1  1 \n"
         " 3  5  1.666667  1.666666626930237 \n"},
    };
    for (const Case& c : cases) {
        std::string out = expect_alike(trap + c.lines + handler, c.name);
        EXPECT_EQ(out.substr(0, std::string(c.expected).size()), c.expected) << c.name << "\n"
                                                                             << out;
    }

    // Single subscripts that round (.5 to 1, 2.5 to 3, 3.5 to 4, -.5 to -1), the largest
    // whole one, one past the integer range; constant subscripts and constant operands of
    // the other type, stored and compared; under both bases.
    const std::string edges =
        "10 DIM S(4), A%(4): FOR I=0 TO 4: S(I)=1: A%(I)=-2: NEXT\n"
        "20 FOR K=1 TO 2: X=.5: S(X)=2: X=2.5: S(X)=3: X=3.5: A%(X)=7: S(3)=K: A%(1)=32767: NEXT\n"
        "30 FOR I=0 TO 4: IF S(I)=2 THEN PRINT \"T\";\n35 IF A%(I)<2.5 THEN PRINT \"L\";\n"
        "40 PRINT S(I);A%(I): NEXT\n"
        "50 FOR K=1 TO 2: X=32767: S(X)=1: X=-1: A%(X)=1: X=1E10: S(X)=1: X=-.5: S(X)=4: I%=-1: "
        "IF A%(I%)=0 THEN 50\n60 NEXT: PRINT S(0)\n";
    const std::string errors = "E 9  50 \nE 5  50 \nE 6  50 \nE 5  50 \nE 5  50 \n";
    // The rows for I=1 to 4, the same under both bases. X=.5 stored 2 in S(1), X=3.5 stored 7 in
    // A%(4), and S(3) was set to 3 and then to K, which ends at 2. T marks a single equal to 2 and
    // L an integer below 2.5, so row 3 prints both.
    const std::string elements = "T 2  32767 \nL 1 -2 \nTL 2 -2 \n 1  7 \n";
    // Element 0 separates the two bases. Under base 0 it has a row of its own and ends as 1; under
    // base 1 each of its uses fails, twice while filling, three times in the printing loop and
    // once in the last PRINT.
    const std::pair<std::string, std::string> bases[] = {
        {"", "L 1 -2 \n" + elements + errors + errors + " 1 \n"},
        {"7 OPTION BASE 1\n", "E 9  10 \nE 9  10 \nE 9  30 \nE 9  35 \nE 9  40 \n" + elements +
                                  errors + errors + "E 9  60 \n"},
    };
    for (const auto& [base, expected] : bases) {
        std::string out = expect_alike(trap + base + edges + handler, "subscript edges " + base);
        EXPECT_EQ(out.substr(0, expected.size()), expected) << base << "\n" << out;
    }
}

TEST(CompiledExpressions, ElementsGivenOrComparedWithSimpleOperandsOfEveryKindActAsInTheText)
{
    // Integer and single subscripts (whole, to round, out of range, negative) into integer
    // and single elements, given and compared with constants and integer and single variables.
    const std::string program =
        "10 DIM A%(5), S(5): J%=-7: Y=1.25: L%=3\n"
        "20 FOR K=1 TO 6: READ X: I%=K-1\n"
        "30 A%(I%)=J%: T=T+A%(I%): A%(X)=J%: T=T+A%(X)*3\n"
        "40 A%(I%)=K: T=T+A%(I%)*5: A%(X)=-3: T=T+A%(X)*7\n"
        "50 S(I%)=Y: T=T+S(I%)*11: S(X)=Y: T=T+S(X)*13: S(I%)=J%: T=T+S(I%)*17\n"
        "60 S(X)=J%: T=T+S(X)*19: S(I%)=2.5: T=T+S(I%)*23: S(X)=4: T=T+S(X)*29\n"
        "61 IF S(X)>L% THEN T=T+500\n"
        "62 IF S(I%)<L% THEN T=T+1000\n"
        "63 IF A%(I%)>=I% THEN T=T+2000\n"
        "64 IF S(I%)=Y THEN T=T+4000\n"
        "65 IF A%(X)<>2.5 THEN T=T+8000\n"
        "66 IF S(I%)>J% THEN T=T+16000\n"
        "70 J%=J%*3: Y=-Y/4: PRINT K;T: NEXT: END\n"
        "80 DATA 1, 1.5, 2.5, 5, 6, -1\n";
    // T weighs every loaded element by a different factor, so a wrong value or a wrong element
    // shows in the sum. In pass 1 (I%=0, X=1) the stores bring T to -92.5; the tests then add 500,
    // 1000, 2000, 8000 and 16000, but not 4000, since S(0) is 2.5 and Y is 1.25, which gives
    // 27407.5. In pass 5 X=6 exceeds the bound of 5, hence error 9.
    const std::pair<std::string, std::string> bases[] = {
        {"", " 1  27407.5 \n 2  54222.5 \n 3  79371.88 \n 4  99483.91 \nE 9  30 \n"},
        {"7 OPTION BASE 1\n", "E 9  30 \nE 9  30 \nE 9  40 \n"},
    };
    for (const auto& [base, expected] : bases) {
        std::string out = expect_alike(trap + base + program + handler, "element stores " + base);
        EXPECT_NE(out.find(expected), std::string::npos) << base << "\n" << out;
        EXPECT_NE(out.find("E 5  30 "), std::string::npos) << base << "\n" << out;
    }
}

// Chains of single operations on constants take the host's sum and quotient only inside
// the exponents where they are the engine's: operands swept from the smallest singles past
// the largest (where they overflow) against constants at the edges of those ranges, with
// zero results, integer first operands and variable operands among them. Under the check
// every run of each chain is compared with the text, accumulator state included.
TEST(CompiledExpressions, SingleChainsWithConstantsAgreeWithTheEngineAcrossTheRange)
{
    // X grows by 4.7 a pass from 3E-39 and overflows after about 114 of the 120 passes, while Y
    // changes sign at each pass. The second loop halves Z from 1.5*2^20 down to about 2^-39, so
    // that adding or subtracting 1 meets operands far above it, near it and far below it.
    const std::string program =
        "10 X=3E-39: Y=-1.5E-38: I%=3\n"
        "20 FOR N=1 TO 120\n"
        "30 A=X+2E-31-2E-31: B=X-1.9E-31+4.2E+37: C=X/1.2E-38*3: D=Y*1.7E+38/2.5\n"
        "40 E=X*1E-30*1E+30-X: F=Y/8.5E+37+1: G=X/3-X/3: H=3-X-1: L=I%*2.5+X/7\n"
        "50 M=X+X*2-Y/5: P=X*X/X: Q=Y+1E-38-1E-38: R=X-Y+X-N: S=Y/X/N*X: T=N-X+Y/X\n"
        "60 PRINT A;B;C;D;E;F;G;H;L;M;P;Q;R;S;T\n"
        "70 X=X*4.7: Y=Y*-1.93: I%=-I%: NEXT\n"
        "80 O=1: Z=-1572864: FOR N=1 TO 60: V=-Z: A=Z*1+1: B=V*1-1: C=Z*1-4+4: D=V*1+2-2\n"
        "90 E=Z*1E-30*1E+30: F=V*1.7E+38*1: G=O+Z-O: H=O-V+O: PRINT A;B;C;D;E;F;G;H\n"
        "100 Z=Z/2: NEXT: END\n";
    for (const std::string& mode : {trap, std::string()}) {
        std::string out = expect_alike(mode + program + handler, "single chains " + mode);
        // Agreement alone would also hold if no chain ever overflowed, so this confirms that the
        // sweep reached the end of the range.
        EXPECT_NE(out.find(mode.empty() ? "Overflow" : "E 6  30 "), std::string::npos) << out;
    }
}

TEST(CompiledExpressions, PureFunctionsGiveTheirResultsAndErrorsAsTheTextDoes)
{
    const std::string program =
        trap +
        "10 FOR I%=-1 TO 2: A=SIN(I%)+COS(I%*2)*TAN(I%/3)-ATN(I%): B=LOG(I%)+EXP(I%*50): "
        "C=SQR(I%)*2: D%=INT(A)+FIX(-A)+ABS(I%)+SGN(A)+CINT(A*3): E=CSNG(CDBL(A)/3): "
        "PRINT A;B;C;D%;E: NEXT\n" +
        handler;
    // For I%=-1 both LOG and SQR fail with nothing printed between them, which is why the two
    // error lines must be adjacent.
    std::string out = expect_alike(program, "functions");
    EXPECT_NE(out.find("E 5  10 \nE 5  10 \n"), std::string::npos) << out;  // LOG(-1), SQR(-1)
    EXPECT_NE(out.find("E 6  10 "), std::string::npos) << out;              // EXP(100)
    // The returned output is dropped: with double math only the agreement of the three sessions is
    // asserted, not particular digits.
    expect_alike(program, "functions with double math", true);
}

// A single variable given one function of a simple operand, or a power of two simple
// operands, runs without the steps (a memo hit, a whole exponent) and must leave what the
// steps and the text leave: the value, the accumulator's side state, the errors.
TEST(CompiledExpressions, OneFunctionOrOnePowerIsGivenAsTheTextGivesIt)
{
    struct Case {
        const char* name;
        const char* lines;
        const char* expected;
    };
    // The loop over R repeats each statement with the same operands, so the second pass can be
    // served by what the first one remembered. In the second case EXP(100) overflows at I%=1 and C
    // keeps the 1 of EXP(0), while the failing LOG and SQR of the next round leave A at 0 and B at
    // 1, hence " 0  1  0".
    const Case cases[] = {
        {"functions of integer and single variables and constants, missed and then hit",
         "10 I%=2: X=.5: FOR R=1 TO 2: A=SIN(X): B=COS(I%): C=LOG(2): D=EXP(X): E=SQR(I%): "
         "F=ATN(1): G=TAN(X): PRINT A;B;C;D;E;F;G: NEXT\n",
         " .4794255 -.4161469  .6931471  1.648721  1.414214  .7853982  .5463025 \n"
         " .4794255 -.4161469  .6931471  1.648721  1.414214  .7853982  .5463025 \n"},
        {"LOG of 0 and of a negative number, SQR of a negative number, EXP that overflows",
         "10 FOR R=1 TO 2: FOR I%=-1 TO 1: A=LOG(I%): B=SQR(I%): X=I%*100: C=EXP(X): "
         "PRINT A;B;C: NEXT I%, R\n",
         "E 5  10 \nE 5  10 \n 0  0  0 \nE 5  10 \n 0  0  1 \nE 6  10 \n 0  1  1 \n"
         "E 5  10 \nE 5  10 \n 0  1  0 \nE 5  10 \n 0  0  1 \nE 6  10 \n 0  1  1 \n"},
        {"whole exponents of every sign, integer and single bases and exponents",
         "10 X=1.5: N=-2: I%=3: M%=-2: FOR R=1 TO 2: A=X^2: B=I%^3: C=X^M%: D=2^I%: E=X^0: "
         "F=0^0: G=N^I%: H=N^2: K=I%^M%: L=N^3!: PRINT A;B;C;D;E;F;G;H;K;L: NEXT\n",
         " 2.25  27  .4444444  8  1  1 -8  4  .1111111 -8 \n"},
        {"0 to a negative power, overflow and underflow, exponents left to the logarithm",
         "10 Z=0: Y=1E+20: W=1E-20: J%=-32768: M%=-1: X=1.5: N=-2: FOR R=1 TO 2: A=Z^M%: "
         "B=Y^2: C=W^2: D=X^J%: E=X^2.5: F=N^.5: G=N^32768!: H=Z^3: PRINT A;B;C;D;E;F;G;H: "
         "NEXT\n",
         "E 11  10 \nE 6  10 \nE 6  10 \nE 5  10 \nE 6  10 \n 0  0  0  0  2.755676  0  0  0 \n"},
        {"overflow and division by zero shown without a trap, the program going on",
         "6 ON ERROR GOTO 0\n10 Z=0: M%=-1: Y=1E+20: FOR R=1 TO 2: A=Z^M%: B=Y^2: C=EXP(Y): "
         "PRINT A;B;C: NEXT\n",
         "Division by zero\nOverflow\nOverflow\n 1.701412E+38  1.701412E+38  1.701412E+38 \n"},
    };
    for (const Case& c : cases) {
        std::string out = expect_alike(trap + c.lines + handler, c.name);
        EXPECT_EQ(out.substr(0, std::string(c.expected).size()), c.expected) << c.name << "\n"
                                                                             << out;
        expect_alike(trap + c.lines + handler, std::string(c.name) + ", double math", true);
    }

    // Bases of random bit patterns (exponents from about 2^-18 to 2^21, either sign) to
    // whole and half exponents, and every function of them twice (the second a hit),
    // each statement checked against the text at each run.
    const std::string random_bits =
        trap +
        "10 FOR I%=1 TO 300: B=CVS(CHR$(RND*255)+CHR$(RND*255)+CHR$(RND*255)+CHR$(110+RND*40))\n"
        "20 E%=RND*40-20: F=E%/2: A=B^2: A=B^3: A=B^E%: A=B^F: S=A: A=B^7!\n"
        "30 A=SIN(B): A=SIN(B): A=COS(B): A=COS(B): A=TAN(B): A=TAN(B): A=ATN(B): A=ATN(B)\n"
        "40 A=LOG(B): A=LOG(B): A=EXP(B): A=EXP(B): A=SQR(B): A=SQR(B): T=T+A: NEXT\n"
        "50 PRINT N;S;T: END\n"
        "900 N=N+1: RESUME NEXT\n";
    expect_alike(random_bits, "random bases");
}

// Random statements over typed variables, constants at the edges of their types and
// elements of one and two dimensions whose subscripts are small expressions.
class ExpressionMaker {
public:
    // Within one build the seed alone determines the program, so the seed named in a failure
    // message is enough to make it again.
    explicit ExpressionMaker(uint32_t seed) : rng_(seed) {}

    std::string program()
    {
        std::string p = trap;
        if (pick(3) == 0)
            p += "7 OPTION BASE 1\n";
        p += "10 DIM A(6), B%(4,4), D#(5), S!(3,5): X=1.5: Y%=3: Z#=2.25#: W!=-7\n";
        p += "20 FOR K=1 TO 6: FOR L%=1 TO 2\n";
        int line = 30;
        for (int i = 0; i < 4; ++i, line += 10)
            p += std::to_string(line) + " " + statement() + "\n";
        p += std::to_string(line) + " NEXT L%, K\n";
        // These subscripts are valid under either base: K is 7 after its loop, so K MOD 4 is 3,
        // within the second bound of S!.
        p += std::to_string(line + 10) +
             " PRINT X;Y%;Z#;W!;A(2);B%(1,2);D#(3);S!(2,K MOD 4): END\n";
        p += handler;
        return p;
    }

private:
    // Needs n above zero and gives 0 to n-1. Callers pass the length of their table as a literal,
    // so adding or removing an entry means changing that number as well.
    int pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }

    // The choices fall on both sides of the bounds: K*L%-2 runs from -1 to 10, and K/2 gives
    // halves that must be rounded. X and Y% are also assigned by the random statements, so their
    // values may end up far outside any array.
    std::string subscript()
    {
        static const char* subscripts[] = {"K", "L%", "Y%", "X", "K-1", "L%+1", "K*L%-2", "Y%-K",
                                           "K/2", "(K+L%) MOD 5", "0", "1", "4"};
        return subscripts[pick(13)];
    }

    // The number of subscripts must match the DIM in program(): one for A and D#, two for B% and
    // S!.
    std::string element()
    {
        switch (pick(4)) {
        case 0: return "A(" + subscript() + ")";
        case 1: return "D#(" + subscript() + ")";
        case 2: return "B%(" + subscript() + "," + subscript() + ")";
        default: return "S!(" + subscript() + "," + subscript() + ")";
        }
    }

    // Only a depth above zero allows brackets or a function, and both recurse with a smaller
    // depth, so the text is finite. The test is for above zero, not for nonzero, because
    // expression(0) asks for operands of depth -1.
    std::string operand(int depth)
    {
        static const char* leaves[] = {"X", "Y%", "Z#", "W!", "K", "L%", "1", "2", "3", "-1",
                                       "32767", "-32768", "16384", "2.5", ".1", "1E+38",
                                       "1.5D+300", "0"};
        if (depth > 0 && pick(3) == 0)
            return "(" + expression(depth - 1) + ")";
        if (depth > 0 && pick(4) == 0) {
            static const char* functions[] = {"SIN", "LOG", "SQR", "INT", "ABS", "SGN", "-"};
            return std::string(functions[pick(7)]) + "(" + expression(depth - 1) + ")";
        }
        if (pick(3) == 0)
            return element();
        return leaves[pick(18)];
    }

    std::string expression(int depth)
    {
        static const char* ops[] = {"+", "-", "*", "/", "\\", " MOD ", " AND ", "<", ">=", "="};
        std::string e = operand(depth);
        int n = 1 + pick(4);
        // Half of the draws use only the first four operators, so each of + - * / has a chance of
        // 1/8 + 1/20, or 17.5 percent, against 5 percent for each of the others. Operands after
        // the first get one level less, which keeps long chains from nesting as deeply.
        for (int i = 0; i < n; ++i)
            e += std::string(ops[pick(pick(2) == 0 ? 4 : 10)]) + operand(depth - 1);
        return e;
    }

    std::string statement()
    {
        // The loop variables K and L% are left out as targets; a statement that assigned them
        // could keep the loops in program() from ending.
        static const char* targets[] = {"X", "Y%", "Z#", "W!"};
        switch (pick(4)) {
        case 0: return element() + "=" + expression(2);
        case 1: return "IF " + expression(1) + " THEN " + element() + "=" + expression(1);
        default: return std::string(targets[pick(4)]) + "=" + expression(2);
        }
    }

    // Every pick advances this state, so a second call of program() on the same object would give
    // a different program.
    std::mt19937 rng_;
};

TEST(CompiledExpressions, RandomTypedExpressionsRunAlike)
{
    for (uint32_t seed = 1; seed <= 150; ++seed) {
        // Each seed gets a fresh maker. Multiples of 7, 21 of the 150 seeds, run with double math
        // and the others without.
        expect_alike(ExpressionMaker(seed).program(), "seed " + std::to_string(seed),
                     seed % 7 == 0);
        // EXPECT failures do not end a test by themselves; stopping at the first failing seed
        // keeps the report to one program.
        if (HasFailure())
            return;
    }
}

} // namespace
} // namespace dravelin
