// Compiled statements and expressions are invisible: random programs of numeric
// assignments, IFs, loops, jumps and numeric arguments of string functions and PRINT
// over every numeric type, arrays (elements by one simple subscript among them, under
// either OPTION BASE) and the pure functions (single variables given one function or one
// power of simple operands among them), full of overflows, divisions by zero, bad
// subscripts and function errors, run once with the compiled forms and once
// with --no-caches, and must print the same, leave the same tables and boundaries, and
// stop at the same place.

#include "console/keyboard.h"
#include "core/compiled_check.h"
#include "core/startup.h"
#include "events/machine_clock.h"
#include "platform/pc_keys.h"
#include "support/cache_comparison.h"
#include "support/fake_host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace dravelin {
namespace {

using testing::run_session;
using testing::SessionResult;

void expect_alike(const std::string& program, const std::string& what, bool double_math = false)
{
    std::string input = program + "RUN\n";
    SessionResult compiled = run_session(input, true, double_math);
    SessionResult plain = run_session(input, false, double_math);
    EXPECT_EQ(compiled.output, plain.output) << what << "\n" << program;
    EXPECT_EQ(compiled.tables, plain.tables) << what << "\n" << program;
    EXPECT_EQ(compiled.boundaries, plain.boundaries) << what << "\n" << program;
}

// The output of the program after the echoed RUN line.
std::string run_output(const std::string& program)
{
    std::string out = run_session(program + "RUN\n", true).output;
    size_t at = out.find("RUN\n");
    return at == std::string::npos ? out : out.substr(at + 4);
}

class ProgramMaker {
public:
    explicit ProgramMaker(uint32_t seed) : rng_(seed) {}

    std::string program()
    {
        std::string p;
        if (pick(2) == 0)
            p += "5 ON ERROR GOTO 900\n";
        if (pick(4) == 0)
            p += "7 OPTION BASE 1\n";
        p += "10 DIM A(5), B%(3,3), D#(4), C%(7): X=1.5: Y%=3: Z#=2.25#\n";
        p += "20 FOR K=1 TO 12\n";
        int line = 30;
        int statements = 3 + pick(6);
        for (int i = 0; i < statements; ++i, line += 10)
            p += std::to_string(line) + " " + statement(line + 10) + "\n";
        p += std::to_string(line) + " PRINT X;Y%;Z#;A(1);A(K MOD 6);B%(1,2);D#(3)\n";
        p += std::to_string(line + 10) + " NEXT K\n";
        p += std::to_string(line + 20) + " FOR J%=1 TO 3: FOR S=1 TO 2 STEP .3: X=X+S: NEXT S, J%\n";
        p += std::to_string(line + 30) + " PRINT X;J%;S: END\n";
        p += "800 Y%=Y% XOR 1: IF Y% THEN RETURN ELSE X=-X: RETURN\n";
        p += "850 W=W+1: IF W MOD 4 THEN 850 ELSE RETURN\n";
        p += "900 PRINT \"E\";ERR;ERL: RESUME NEXT\n";
        return p;
    }

private:
    int pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }

    std::string target()
    {
        static const char* targets[] = {"X", "Y%", "Z#", "W!", "A(K MOD 6)", "A(Y% AND 7)",
                                        "B%(1,2)", "B%(K MOD 5,Y% MOD 4)", "D#(3)", "D#(-Y%)", "B%(Y%,Q)"};
        return targets[pick(11)];
    }

    // An element of a one-dimensional array by one simple subscript: a variable of each
    // type (whole or not, in range or not) or a constant; E is dimensioned on first use.
    std::string element()
    {
        static const char* elements[] = {"A(K)", "A(Y%)", "A(X)", "C%(K)", "C%(Y%)", "D#(K)",
                                         "C%(Z#)", "E(K)", "A(0)", "C%(7)", "A(Q)"};
        return elements[pick(11)];
    }

    std::string operand(int depth)
    {
        static const char* leaves[] = {"X", "Y%", "Z#", "K", "A(1)", "A(K MOD 7)", "B%(2,3)",
                                       "D#(K MOD 5)", "B%(K MOD 5,1)", "LEN(S$)", "ASC(S$)", "B%(Y%,K)", "INSTR(S$,\"1\")", "INSTR(\" 12\",S$)", "Q", "1", "7", "32767", "-32768", "1.5",
                                       ".1", "1E38", "2.5D300", "0", "ERR", "ERL", "255", "&HFF",
                                       "(S$<\" 2\")", "(S$=T$)"};
        if (depth <= 0 || pick(3) == 0)
            return leaves[pick(30)];
        switch (pick(6)) {
        case 0: return "-" + operand(depth - 1);
        case 1: return "NOT " + operand(depth - 1);
        case 2: return "(" + expression(depth - 1) + ")";
        default: {
            static const char* functions[] = {"SIN", "COS", "TAN", "ATN", "LOG", "EXP", "SQR",
                                              "INT", "ABS", "SGN", "FIX", "CINT", "CSNG", "CDBL"};
            return std::string(functions[pick(14)]) + "(" + expression(depth - 1) + ")";
        }
        }
    }

    std::string expression(int depth)
    {
        static const char* ops[] = {"+", "-", "*", "/", "^", " MOD ", "\\", " AND ", " OR ",
                                    " XOR ", "=", "<", ">", "<>", "<=", ">="};
        std::string e = operand(depth);
        int n = pick(4);
        for (int i = 0; i < n; ++i)
            e += std::string(ops[pick(16)]) + operand(depth - 1);
        return e;
    }

    std::string statement(int next_line)
    {
        std::string next = std::to_string(next_line);
        switch (pick(18)) {
        case 17: {
            // A single variable given one function or one power of simple operands.
            static const char* functions[] = {"SIN", "COS", "TAN", "ATN", "LOG", "EXP", "SQR"};
            static const char* singles[] = {"X", "W!", "A(1)"};
            std::string v = singles[pick(2)];
            if (pick(2) == 0)
                return v + "=" + functions[pick(7)] + "(" + operand(0) + "): " + v + "=" +
                       operand(0) + "^" + operand(0);
            return v + "=" + operand(0) + "^" + operand(0) + ": " + singles[pick(3)] + "=" +
                   functions[pick(7)] + "(" + operand(0) + ")";
        }
        case 13: return "GOSUB 850: IF W>" + operand(0) + " THEN " + target() + "=W ELSE " + next;
        case 14: return "POKE VARPTR(Y%),K AND 3: " + target() + "=" + expression(1);
        case 15: return "TRON: " + target() + "=" + expression(1) + ": TROFF";
        case 16:
            return "FOR Q%=1 TO 3: " + target() + "=" + expression(1) + ": IF Q%>" + operand(0) +
                   " THEN NEXT ELSE NEXT";
        case 11: return element() + "=" + operand(0) + ": " + element() + "=" + operand(0);
        case 12: {
            static const char* relations[] = {"=", "<", ">", "<>", "<=", ">="};
            return "IF " + element() + relations[pick(6)] + operand(0) + " THEN " + next +
                   " ELSE " + element() + "=" + operand(0);
        }
        case 9: return "S$=STR$(" + expression(2) + "): PRINT S$;MID$(\"ABCDEF\"," + expression(1) + ",2)";
        case 10: return "PRINT TAB(" + expression(1) + ");CHR$(65+ABS(" + expression(1) + ") MOD 26);SPC(K)";
        case 7:
            return "FOR Q%=" + operand(0) + " MOD 4 TO K MOD 3: " + target() + "=" +
                   expression(1) + ": NEXT Q%";
        case 8:
            // The step is never 0, so the loop always ends.
            return "FOR V=-1 TO (Y% AND 3) STEP (.5-(" + operand(0) + "<0))*(2*(K>6)+1): " +
                   target() + "=" + expression(1) + ": NEXT";
        case 4: return "IF " + expression(2) + " THEN " + next + " ELSE " + target() + "=" + expression(1);
        case 5: return "IF " + expression(1) + " GOTO " + next + " ELSE " + target() + "=" + expression(1);
        case 6: return "GOSUB 800: " + target() + "=" + expression(2);
        case 0:
            return "IF " + expression(2) + " THEN " + target() + "=" + expression(2) + " ELSE " +
                   target() + "=" + expression(1);
        case 1: return "LET " + target() + "=" + expression(3);
        default: return target() + "=" + expression(3) + ": " + target() + "=" + expression(1);
        }
    }

    std::mt19937 rng_;
};

TEST(CompiledStatements, RandomProgramsRunAlikeWithAndWithoutThem)
{
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        std::string program = ProgramMaker(seed).program();
        expect_alike(program, "seed " + std::to_string(seed), seed % 5 == 0);
        if (HasFailure())
            return;
    }
}

// The same programs under --check-compiled: every compiled statement and expression is
// run again from its text and must leave the same state behind. DRAVELIN_CHECK_SEEDS sets
// how many programs (100).
TEST(CompiledStatements, RandomProgramsPassTheCompiledCheck)
{
    const char* count = std::getenv("DRAVELIN_CHECK_SEEDS");
    uint32_t seeds = count != nullptr ? static_cast<uint32_t>(std::strtoul(count, nullptr, 10)) : 100;
    for (uint32_t seed = 1; seed <= seeds; ++seed) {
        std::string input = ProgramMaker(seed).program() + "RUN\n";
        SessionResult checked = run_session(input, true, seed % 5 == 0, true);
        EXPECT_NE(checked.exit_status, compiled_check_failure_status) << "seed " << seed << "\n"
                                                                    << input;
        EXPECT_EQ(checked.output, run_session(input, false, seed % 5 == 0).output)
            << "seed " << seed;
        if (HasFailure())
            return;
    }
}

TEST(CompiledStatements, EdgesOfTheMachineAreReachedAtTheSamePlace)
{
    struct Case {
        const char* name;
        const char* program;
        const char* expected;  // the start of the output after RUN
    };
    const Case cases[] = {
        {"an untrapped overflow is shown and the program goes on",
         "10 FOR I=1 TO 3: X=1E38*I: PRINT X;: NEXT: PRINT\n",
         " 1E+38 Overflow\n 1.701412E+38 Overflow\n 1.701412E+38 \n"},
        {"an integer sum that leaves the range is a single, and Overflow when stored",
         "10 ON ERROR GOTO 90\n20 A%=32767: B%=1: C=A%+B%: PRINT C: C%=A%+B%\n30 END\n"
         "90 PRINT ERR;ERL: RESUME NEXT\n",
         " 32768 \n 6  20 \n"},
        {"bad subscripts and function arguments in compiled statements",
         "10 ON ERROR GOTO 90\n20 DIM A(3): FOR I=2 TO 5: A(I)=LOG(I-3): NEXT\n"
         "30 X=A(-1)\n40 OPTION BASE 1\n50 END\n90 PRINT ERR;ERL;I: RESUME NEXT\n",
         " 5  20  2 \n 5  20  3 \n 9  20  4 \n 9  20  5 \n 5  30  6 \n 10  40  6 \n"},
        {"a loop step that needs rounding and an integer loop at its limit",
         "10 ON ERROR GOTO 90\n20 FOR S=0 TO 1 STEP .1: N=N+1: NEXT S: PRINT N;S\n"
         "30 FOR I%=32765 TO 32767: M=M+1: NEXT I%\n40 END\n90 PRINT ERR;ERL;M: END\n",
         " 10  1 \n 6  30  3 \n"},
        {"deep recursion runs out of stack at the same depth",
         "10 GOSUB 20\n20 N=N+1: X=((((N+1)*2+3)*4+5)*6): IF N<100000 THEN GOSUB 20\n",
         "Out of memory"},
        {"a FOR run again while its own loop is open replaces that loop",
         "10 FOR J=1 TO 5: K=K+1: IF K<3 THEN 10\n20 NEXT J: PRINT J;K\n"
         "30 FOR I%=1 TO 2: FOR J=1 TO 9: IF J=2 THEN 40\n35 NEXT J\n40 NEXT I%: PRINT I%;J\n",
         " 6  7 \n 3  2 \n"},
        {"steps down, by zero and past the integer range",
         "10 ON ERROR GOTO 90\n20 FOR R=1 TO 2: FOR I=5 TO 1 STEP -2: PRINT I;: NEXT: NEXT: PRINT\n"
         "30 FOR I%=1 TO 0: PRINT \"no\": NEXT: PRINT I%\n"
         "40 FOR I=1 TO 2 STEP 0: N=N+1: IF N<4 THEN NEXT\n"
         "50 FOR I%=32767 TO 32767 STEP 32767: PRINT I%: NEXT\n60 END\n90 PRINT ERR;ERL;N: END\n",
         " 5  3  1  5  3  1 \n 1 \n 32767 \n 6  50  4 \n"},
        {"counting by 1 across the largest whole numbers a single holds exactly",
         "10 FOR R=1 TO 2: FOR I=8388605! TO 8388611!: PRINT I;: NEXT: PRINT: NEXT\n"
         "20 FOR R=1 TO 2: FOR I=-3 TO 1.5: PRINT I;: NEXT: FOR I=.5 TO 3: PRINT I;: NEXT: PRINT: NEXT\n",
         " 8388605  8388606  8388607  8388608  8388609  8388610  8388611 \n"},
        {"INSTR of literals leaves the descriptors a literal leaves",
         "10 A$=\"XYZ\": FOR R=1 TO 2: K=INSTR(A$,\"Z\")+INSTR(\"AZ\",\"Z\")+INSTR(B$,A$)\n"
         "20 FOR I=&H680 TO &H6A6: S=S+PEEK(I)*(I-&H67F): NEXT: PRINT K;S: NEXT\n",
         " 5 "},
        {"a FOR without its NEXT, and one with the stack nearly full",
         "10 ON ERROR GOTO 90\n20 FOR I=1 TO 2\n30 PRINT \"x\"\n90 PRINT ERR;ERL: END\n",
         " 26  20 \n"},
        {"a variable created inside a loop renews the compiled forms",
         "10 FOR I=1 TO 4: A=A+I: IF I=2 THEN B=A*10\n20 C=A+B: NEXT: PRINT A;B;C\n",
         " 10  30  40 \n"},
    };
    for (const Case& c : cases) {
        expect_alike(c.program, c.name);
        std::string out = run_output(c.program);
        EXPECT_EQ(out.substr(0, std::string(c.expected).size()), c.expected) << c.name << "\n"
                                                                             << out;
    }
}

// Everything an empty loop's run can leave behind: the output, the variables and arrays, the
// stack in use, the boundaries, the line, the CONT position and the numeric accumulator.
struct LoopRun {
    std::string output;
    std::vector<uint8_t> tables;
    std::vector<uint8_t> stack;
    std::vector<uint32_t> state;
    uint64_t accumulator = 0;
    uint16_t continue_line = 0;

    bool operator==(const LoopRun&) const = default;
};

// A tick service that sets the Ctrl-C flag at its `break_at_tick`-th tick and presses F1 at
// its `key_at_tick`-th (0: never).
int break_at_tick = 0;
int key_at_tick = 0;
int ticks_seen = 0;
void break_at_a_tick(Interpreter& in)
{
    ++ticks_seen;
    if (ticks_seen == key_at_tick)
        keyboard_hook(in, KeyStroke{0, Scan::F1, 0});
    if (ticks_seen == break_at_tick)
        in.slow_flags->set(SlowFlags::Break);
}

LoopRun run_loop_program(const std::string& program, bool caches, int break_tick = 0,
                         int key_tick = 0)
{
    testing::FakeHost host(program + "RUN\n");
    StartupOptions options;
    options.no_caches = !caches;
    auto in = make_interpreter(host, options);
    break_at_tick = break_tick;
    key_at_tick = key_tick;
    ticks_seen = 0;
    add_tick_service(*in, TickOrder::IntervalTimer, break_at_a_tick);
    int status = start(*in, "");
    const DataArea& d = in->data;
    LoopRun r;
    r.output = host.output;
    r.tables.assign(d.bytes + d.variables_start, d.bytes + d.arrays_end);
    r.stack.assign(d.bytes + d.stack_pointer, d.bytes + d.stack_top);
    r.state = {static_cast<uint32_t>(status), d.variables_start, d.arrays_end, d.string_free_top,
               d.stack_pointer, in->current_line_number, in->continue_line,
               in->continue_position, in->statement_start, in->text_pointer,
               in->numeric.accumulator.result_sign,
               static_cast<uint32_t>(in->numeric.value_type)};
    r.accumulator = in->numeric.accumulator.value;
    r.continue_line = in->continue_line;
    return r;
}

// Loops whose bodies run as threaded code: jumps into and out of them, GOSUB and RETURN
// inside them, errors handled mid-loop, TRON, a POKE into a variable, a DIM and a new
// variable mid-loop, STOP and CONT; all must leave exactly what the statement loop leaves.
TEST(CompiledStatements, ThreadedLoopsLeaveWhatTheStatementLoopLeaves)
{
    const char* programs[] = {
        // in and out of a loop's body by GOTO and IF ... THEN line, a GOTO loop inside
        "10 FOR I=1 TO 300: IF I MOD 7=0 THEN 30\n20 X=X+I: GOTO 40\n30 X=X-1\n"
        "40 NEXT I: K=0\n50 K=K+1: IF K<40 THEN 50\n60 PRINT X;K\n",
        // GOSUB and RETURN from inside loops, a loop inside the subroutine, NEXT without a
        // variable, RETURN into the middle of a line
        "10 FOR I=1 TO 200: GOSUB 100: Y=Y+1: NEXT: PRINT X;Y: END\n"
        "100 FOR J=1 TO 3: X=X+J: NEXT J: RETURN\n",
        "10 FOR I%=1 TO 50: FOR J=1 TO 20: S=S+1: NEXT: NEXT: PRINT S;I%;J\n",
        // an error mid-run, handled, and the run going on after RESUME NEXT
        "10 ON ERROR GOTO 90\n20 FOR I%=1 TO 300: A%=A%+I%*100: B=B+1: NEXT\n"
        "30 PRINT A%;B: END\n90 PRINT ERR;ERL;I%: A%=0: RESUME NEXT\n",
        // TRON switched on inside a loop and off again, THEN parts with ELSE
        "10 FOR I=1 TO 6: X=X+I: IF I=3 THEN TRON ELSE IF I=5 THEN TROFF\n20 Y=Y+X: NEXT: PRINT X;Y\n",
        "10 FOR I=1 TO 99: IF I AND 1 THEN X=X+I ELSE Y=Y+I\n20 NEXT: PRINT X;Y\n",
        // a POKE into a variable, a DIM and a new variable in the middle of a loop
        "10 FOR I=1 TO 100: X=X+1: POKE VARPTR(Y%),I: Z=Z+Y%: NEXT: PRINT X;Y%;Z\n",
        "10 FOR I=1 TO 50: X=X+I: IF I=20 THEN DIM A(5): A(1)=X\n20 IF I=30 THEN W=1\n"
        "30 Y=Y+X+W: NEXT: PRINT X;Y;A(1);W\n",
        // a new generation started by a statement the statement loop ran compiled
        "10 FOR I=1 TO 5: PRINT I;: IF I=3 THEN DIM A(2)\n20 X=X+1: NEXT: PRINT X\n",
        // STOP inside a loop, CONT, and the loop running on
        "10 FOR I=1 TO 100: X=X+I: IF I=50 THEN STOP\n20 NEXT: PRINT X\nRUN\nPRINT I\nCONT\n",
        // integer sums at the edges of the range, the last leaving its accumulator behind
        "10 A%=-1: B%=-32768: FOR I=1 TO 3: C%=A%+B%: D%=A%-1: NEXT: C%=A%-B%\n",
        // single loops counted by 1 whose bodies move the variable off and onto whole
        // numbers and powers of two, from 0, below 0 and up to a limit of 0
        "10 FOR I=0 TO 70: IF I=9 THEN I=I+.5 ELSE IF I=20 THEN I=I-3 ELSE IF I=40 THEN I=63\n"
        "20 S=S+I: NEXT: FOR J=-9 TO 0: T=T+J: NEXT: FOR K=255 TO 1030: U=U+K: NEXT\n"
        "30 PRINT S;I;T;J;U;K\n",
        // loops by STEP variables of either type: up, down, 0, and loops that run no times
        "10 FOR R=1 TO 3: S=2-R*1.5: S%=2-R: FOR I=1 TO 5 STEP S: N=N+1: IF N>50 THEN 30\n"
        "20 NEXT I\n30 N=0: FOR J%=4 TO 1 STEP S%: M=M+J%: IF M>60 THEN 50\n40 NEXT J%\n"
        "50 M=0: PRINT R;I;J%: NEXT R\n",
        // singles given and compared with integer constants, the last sum out of range
        "10 X=1E+37: FOR I=1 TO 30: Y=Y+1: Z=7-Y: W=Y*-3: IF 12<Y THEN V=V/2\n"
        "20 IF Y>=20 THEN X=X*10\n30 NEXT: PRINT X;Y;Z;W;V\n",
        // a NEXT reached with a GOSUB frame on top of its loop's; a FOR whose look-ahead
        // found a NEXT of another loop
        "5 ON ERROR GOTO 90\n10 FOR I=1 TO 3: IF I=2 THEN GOSUB 20\n20 X=X+I\n30 NEXT I\n"
        "40 FOR J=1 TO 4: FOR K=1 TO 3: Y=Y+1: NEXT J\n50 IF Y<5 THEN 40 ELSE PRINT X;I;Y;J;K: END\n"
        "60 NEXT J\n90 PRINT ERR;ERL: RESUME NEXT\n",
        // a RETURN that takes two FOR frames with it, then GOSUBs down to where the inner
        // one was and its NEXT
        "5 ON ERROR GOTO 900\n10 N=N+1: GOSUB 100: GOSUB 200\n100 FOR A=1 TO 2: FOR B=1 TO 2: RETURN\n"
        "200 GOSUB 210\n210 GOSUB 220\n220 GOSUB 230\n230 GOSUB 240\n240 GOSUB 250\n250 GOTO 300\n"
        "300 NEXT B\n310 PRINT A;B: END\n400 NEXT A\n900 PRINT ERR;ERL;N: IF N<4 THEN RESUME 10\n",
        // the end of the program reached from threaded code, an empty statement
        "10 FOR I=1 TO 20: X=X+I:: NEXT\n20 X=X*2\n",
    };
    for (const char* program : programs) {
        LoopRun compiled = run_loop_program(program, true);
        LoopRun plain = run_loop_program(program, false);
        EXPECT_EQ(compiled.output, plain.output) << program;
        EXPECT_TRUE(compiled == plain) << program;
    }
}

// A Ctrl-C at the second tick meets a loop of several statements at another statement for
// each count of statements run before it; an event that fires mid-loop is served after the
// same statement.
TEST(CompiledStatements, ThreadedLoopsMeetBreaksAndEventsAtTheSameStatement)
{
    for (int before : {0, 1, 2, 3, 4, 5, 7, 100, 255, 256}) {
        std::string program = "10 FOR W=1 TO " + std::to_string(before) +
                              ": X=X+1: NEXT W\n20 FOR I=1 TO 30000: A=A+1: IF A>2 THEN A=0\n"
                              "30 GOSUB 50: NEXT\n40 PRINT I: END\n50 B=B+A: RETURN\n";
        LoopRun compiled = run_loop_program(program, true, 2);
        LoopRun plain = run_loop_program(program, false, 2);
        EXPECT_EQ(compiled.output.substr(compiled.output.size() - 6), "Break\n") << compiled.output;
        EXPECT_EQ(compiled.output, plain.output) << program;
        EXPECT_TRUE(compiled == plain) << program;
    }
    const std::string music =
        "10 ON PLAY(3) GOSUB 100: PLAY ON: PLAY \"MB T255 L64 CDEFGAB\"\n"
        "20 FOR I=1 TO 30000: X=X+1: IF X>5 THEN X=0\n30 NEXT I\n40 PRINT N\n50 END\n"
        "100 N=N+1: PRINT \"P\";I;X: RETURN\n";
    LoopRun compiled = run_loop_program(music, true);
    LoopRun plain = run_loop_program(music, false);
    EXPECT_NE(compiled.output.find("P"), std::string::npos) << compiled.output;
    EXPECT_EQ(compiled.output, plain.output);
    EXPECT_TRUE(compiled == plain);
}

// Break, a trapped key and a trap armed mid-loop all reach threaded code through the one
// slow-flag word: a Ctrl-C at the same tick as a trapped key (the Break wins, the key's trap
// waits), a key latched while its trap is stopped and served the moment a statement in the
// loop turns the trap on, a trap served inside a user function's loop, and TRON from inside
// a loop's THEN part. Each must stop or go on where the statement loop does.
TEST(CompiledStatements, ThreadedLoopsSeeEveryBitOfTheSlowFlags)
{
    const std::string keyed = "10 ON KEY(1) GOSUB 100: KEY(1) ON\n"
                              "20 FOR I=1 TO 30000: X=X+1: IF X>4 THEN X=0\n30 NEXT: PRINT N: END\n"
                              "100 N=N+1: PRINT \"K\";I;X: RETURN\n";
    const std::string armed = "10 ON KEY(1) GOSUB 100: KEY(1) ON: KEY(1) STOP\n"
                              "20 FOR I=1 TO 30000: X=X+1: IF I=9000 THEN KEY(1) ON\n"
                              "30 NEXT: PRINT N: END\n100 N=N+1: PRINT \"K\";I;X: RETURN\n";
    const std::string function = "10 DEF FNA(U)=U*2+X: ON KEY(1) GOSUB 100: KEY(1) ON\n"
                                 "20 FOR I=1 TO 30000: X=FNA(I) MOD 7: Y=Y+X\n30 NEXT: PRINT N;Y: END\n"
                                 "100 N=N+1: PRINT \"K\";I;X: RETURN\n";
    const std::string traced = "10 FOR I=1 TO 20000: X=X+1: IF I=19998 THEN TRON\n20 NEXT: TROFF: PRINT X\n";
    struct Case {
        const std::string& program;
        int break_tick;
        int key_tick;
        const char* shows;  // what the output must show
    };
    const Case cases[] = {
        {keyed, 2, 2, "Break"}, {keyed, 0, 1, "K"}, {armed, 0, 1, "K 9000"},
        {function, 0, 1, "K"}, {traced, 0, 0, "[20]"},
    };
    for (const Case& c : cases) {
        LoopRun compiled = run_loop_program(c.program, true, c.break_tick, c.key_tick);
        LoopRun plain = run_loop_program(c.program, false, c.break_tick, c.key_tick);
        EXPECT_NE(compiled.output.find(c.shows), std::string::npos) << compiled.output;
        EXPECT_EQ(compiled.output, plain.output) << c.program;
        EXPECT_TRUE(compiled == plain) << c.program;
    }
}

// Loops with an empty body run their iterations without the statement loop; they must end,
// stop, trace, fail and poll exactly where the statement loop would.
TEST(CompiledStatements, EmptyLoopsEndStopAndFailAsTheStatementLoopDoes)
{
    const char* programs[] = {
        // single loops counted up by 1 over whole numbers, across many polls
        "10 FOR I=1 TO 3000\n20 NEXT I\n30 PRINT I: FOR J=-5 TO 700: NEXT: PRINT J\n",
        // the same line, no variable, nested in a loop with a body, read back by PEEK
        "10 FOR R=1 TO 3: FOR I=R TO 600: NEXT: S=S+I: NEXT R\n"
        "20 PRINT S;I;PEEK(VARPTR(I)+3)\n",
        // steps that need rounding, steps down, a start that is no whole number
        "10 FOR I=0 TO 30 STEP .1: NEXT: PRINT I\n20 FOR I=400 TO -3 STEP -1.5: NEXT: PRINT I\n"
        "30 FOR I=.5 TO 900: NEXT: PRINT I\n40 FOR I=8388000! TO 8388620!: NEXT: PRINT I\n",
        // integer loops, one that overflows at the top of the range under ON ERROR
        "10 ON ERROR GOTO 90\n20 FOR I%=1 TO 2000: NEXT: PRINT I%\n"
        "30 FOR I%=32000 TO 32767 STEP 7: NEXT I%: PRINT I%\n40 END\n90 PRINT ERR;ERL;I%: RESUME NEXT\n",
        // traced lines, and a loop the trace is switched on in
        "10 TRON\n20 FOR I=1 TO 3\n30 NEXT\n40 TROFF: FOR I=1 TO 300: NEXT: PRINT I\n",
        // a loop that never ends is stopped by its limit only when a STEP 0 leaves it
        "10 FOR I=1 TO 2 STEP 0: N=N+1: IF N<500 THEN NEXT\n20 PRINT N;I\n",
        // an empty loop entered by GOTO and by RETURN, and one that GOSUB leaves open
        "10 FOR I=1 TO 400: GOSUB 50\n20 NEXT: PRINT I: END\n50 RETURN\n",
        "10 FOR I=1 TO 10: GOTO 20\n20 NEXT: PRINT I: FOR J=1 TO 2: FOR I=1 TO 500\n30 NEXT I: NEXT J\n"
        "40 PRINT I;J\n",
    };
    for (const char* program : programs) {
        LoopRun compiled = run_loop_program(program, true);
        LoopRun plain = run_loop_program(program, false);
        EXPECT_EQ(compiled.output, plain.output) << program;
        EXPECT_TRUE(compiled == plain) << program;
    }
}

// A Ctrl-C at the second tick (some 14,000 statements in, in virtual time) lands in the empty
// loop at another iteration for each count of statements run before it; an event that fires
// mid-loop (the background music running low) is served at the same iteration too.
TEST(CompiledStatements, EmptyLoopsMeetBreaksAndEventsAtTheSameStatement)
{
    for (int before : {0, 1, 2, 3, 5, 8, 13, 100, 255, 256, 257}) {
        std::string program = "10 FOR W=1 TO " + std::to_string(before) +
                              ": X=X+1: NEXT W\n20 FOR I=1 TO 30000\n30 NEXT\n40 PRINT I\n";
        LoopRun compiled = run_loop_program(program, true, 2);
        LoopRun plain = run_loop_program(program, false, 2);
        EXPECT_EQ(compiled.output.substr(compiled.output.size() - 6), "Break\n") << compiled.output;
        // Between the end of the FOR statement and the NEXT: CONT goes on from line 20.
        EXPECT_EQ(compiled.continue_line, 20);
        EXPECT_EQ(compiled.output, plain.output) << program;
        EXPECT_TRUE(compiled == plain) << program;
    }
    const std::string music =
        "10 ON PLAY(3) GOSUB 100: PLAY ON: PLAY \"MB T255 L64 CDEFGAB\"\n"
        "20 FOR I=1 TO 60000: NEXT I\n30 PRINT N\n40 END\n100 N=N+1: PRINT \"P\";I: RETURN\n";
    LoopRun compiled = run_loop_program(music, true);
    LoopRun plain = run_loop_program(music, false);
    EXPECT_NE(compiled.output.find("P"), std::string::npos) << compiled.output;
    EXPECT_EQ(compiled.output, plain.output);
    EXPECT_TRUE(compiled == plain);
}

} // namespace
} // namespace dravelin
