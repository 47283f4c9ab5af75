// Compiled code cannot be told from the text path: random programs full of errors and their
// handlers, Breaks and CONT, event traps, TRON, POKEs into variables and into the program's
// own text, DIM, ERASE and CLEAR, GOSUBs in loops, jumps into and out of loop bodies and
// string statements in a string space small enough for collections, run with the compiled
// forms, with --no-caches and with --check-compiled. Everything a program can observe is
// looked at many times while each runs (support/observed_runs.h) and must be the same at
// every look and at the end.
//
// DRAVELIN_RANDOM_PROGRAMS sets how many programs (default 120); DRAVELIN_RANDOM_SEED the
// first seed (default 1).

#include "core/compiled_check.h"
#include "core/startup.h"
#include "support/fake_host.h"
#include "support/observed_runs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace dravelin {
namespace {

using testing::ObservationPlan;
using testing::ObservedRun;
using testing::RunOptions;

// The line a program's text constant is POKEd in, and that constant (in the token for 10..255).
constexpr int marker_line = 22;
constexpr int marker_constant = 17;

// The data area address of the constant `marker_constant` of line `marker_line` when
// `program` is stored (0 when it is not there).
uint16_t marker_address(const std::string& program)
{
    testing::FakeHost host(program);
    auto in = make_interpreter(host);
    start(*in, "");
    const DataArea& d = in->data;
    for (uint16_t at = d.program_text_start; at + 4u < d.variables_start;) {
        uint16_t link = d.word(at);
        if (link == 0)
            break;
        if (d.word(static_cast<uint16_t>(at + 2)) == marker_line) {
            for (uint16_t p = static_cast<uint16_t>(at + 4); d.bytes[p] != 0; ++p)
                if (d.bytes[p] == 0x0F && d.bytes[p + 1] == marker_constant)
                    return static_cast<uint16_t>(p + 1);
            return 0;
        }
        at = link;
    }
    return 0;
}

struct MadeProgram {
    std::string program;  // numbered lines
    std::string script;   // what is typed after them: RUN, CONTs, a look from direct mode
    ObservationPlan plan;
};

class BusyProgramMaker {
public:
    explicit BusyProgramMaker(uint32_t seed) : rng_(seed) { plan_.seed = seed; }

    MadeProgram make()
    {
        std::string p;
        if (pick(8) != 0)
            p += "5 ON ERROR GOTO 900\n";
        if (pick(3) == 0)
            p += "6 ON TIMER(1) GOSUB 700: TIMER ON\n";
        if (pick(3) == 0) {
            p += "7 ON KEY(1) GOSUB 720: KEY(1) ON\n";
            plan_.key_one_in = 3 + pick(10);
        }
        if (pick(8) == 0)
            p += "8 ON PLAY(2) GOSUB 740: PLAY ON: PLAY \"MB T255 L64 CDEFGAB\"\n";
        if (pick(6) == 0)
            p += "9 DEFINT I-J\n";
        p += "10 DIM A(10),B%(4,4),D#(6),S$(6),C%(8): X=1.5: Y%=3: Z#=2.25#: S$=\"AB\": T$=\"XYZ\"\n";
        p += "11 DEF FNA(U)=U*2+X\n";
        if (pick(5) == 0)
            p += "4 OPTION BASE 1\n";
        string_heavy_ = pick(4) == 0;
        filled_ = pick(3) != 0;
        if (filled_)
            p += "12 DIM FILL%(INT(FRE(0)/2)-" + std::to_string(500 + pick(1200)) + ")\n";
        loop_end_ = 5 + pick(8);
        p += "20 FOR K=1 TO " + std::to_string(loop_end_) + "\n";
        p += std::to_string(marker_line) + " Q=Q+" + std::to_string(marker_constant) + ": W%=W%+K\n";
        marker_ = marker_address(p);

        int blocks = 4 + pick(8);
        int line = 30;
        next_k_line_ = 30 + 10 * blocks + 10;
        for (int i = 0; i < blocks; ++i, line += 10)
            p += block(line);
        p += std::to_string(next_k_line_ - 10) + " PRINT K;X;Y%;Z#;Q;W%;LEN(S$);A(K MOD 11);E\n";
        p += std::to_string(next_k_line_) + " NEXT K\n";
        p += std::to_string(next_k_line_ + 10) +
             " PRINT \"END\";X;Y%;Z#;Q;S$;T$;FRE(0): END\n";
        // A timer event's handler may return to a line of the loop it interrupted.
        if (pick(3) == 0)
            p += "700 T=T+1: PRINT \"T\";: IF T MOD 4=0 THEN RETURN " + number(next_k_line_) +
                 " ELSE RETURN\n";
        else
            p += "700 T=T+1: PRINT \"T\";: RETURN\n";
        p += "720 F=F+1: PRINT \"F\";: RETURN\n";
        p += "740 P=P+1: IF P<4 THEN PLAY \"MB L64 EDC\": RETURN ELSE RETURN\n";
        p += "800 G=G+1: FOR J=1 TO 3: IF G MOD 3=0 THEN RETURN\n";
        p += "810 Y%=Y%+J: NEXT J: RETURN\n";
        p += "850 H=H+1: IF H MOD 4 THEN GOSUB 850: RETURN ELSE RETURN\n";
        p += "860 Z#=Z#+I%/7: IF I% MOD 50=0 THEN PRINT Z#;\n";
        p += "870 RETURN\n";
        p += "900 E=E+1: PRINT \"E\";ERR;ERL;: IF E>40 THEN PRINT \"EE\": END\n";
        p += "910 " + resume() + "\n";

        plan_.max_gap = std::vector<int>{1, 3, 12, 40}[static_cast<size_t>(pick(4))];
        for (int n = pick(3); n > 0; --n)
            plan_.breaks.push_back(1 + pick(30));
        plan_.look_budget = 1000;
        MadeProgram made;
        made.program = p;
        made.script = "RUN\n";
        for (size_t n = 0; n < plan_.breaks.size() + 3; ++n)
            made.script += "CONT\n";
        made.script += "PRINT X;Y%;Z#;Q;S$;T$;FRE(\"\");K;J\n";
        made.plan = plan_;
        return made;
    }

private:
    int pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
    std::string number(int n) { return std::to_string(n); }

    // `pattern` with its "@" (if any) replaced by `value`.
    static std::string fill(std::string pattern, const std::string& value)
    {
        if (size_t at = pattern.find('@'); at != std::string::npos)
            pattern.replace(at, 1, value);
        return pattern;
    }

    std::string resume()
    {
        switch (pick(5)) {
        case 4: return "IF ERR=13 OR E>30 THEN ON ERROR GOTO 0 ELSE RESUME NEXT";
        case 0: return "RESUME NEXT";
        case 1: return "IF E MOD 3=0 THEN RESUME ELSE RESUME NEXT";
        case 2: return "IF E MOD 2 THEN RESUME " + number(next_k_line_) + " ELSE RESUME NEXT";
        default: return "IF E MOD 5=0 THEN RESUME " + number(marker_line) + " ELSE RESUME NEXT";
        }
    }

    std::string target()
    {
        static const char* targets[] = {"X", "Y%", "Z#", "W!", "A(K)", "A(Y% AND 7)", "B%(1,2)",
                                        "B%(K MOD 5,Y% MOD 4)", "D#(3)", "C%(K-1)", "V"};
        return targets[pick(11)];
    }

    std::string operand(int depth)
    {
        static const char* leaves[] = {"X", "Y%", "Z#", "K", "A(1)", "A(K)", "B%(2,3)", "D#(K MOD 7)",
                                       "C%(K)", "LEN(S$)", "Q", "W%", "1", "7", "32767", "-32768",
                                       "1.5", ".1", "1E38", "0", "ERR", "ERL", "FNA(K)", "V",
                                       "ASC(T$)", "INSTR(S$,\"Z\")", "1.701412E+38", "5.877472E-39",
                                       "-2.5E-20", "16777215", "8388607.5", "1D38", "-32767",
                                       "LEN(S$(K MOD 9))", "ASC(S$(K MOD 7))", "(S$=T$)",
                                       "(S$<\"AB\")", "(\"XYZ\"<>T$)", "(U$>=S$)"};
        constexpr int leaf_count = sizeof leaves / sizeof leaves[0];
        if (depth <= 0 || pick(3) == 0)
            return leaves[pick(leaf_count)];
        switch (pick(5)) {
        case 0: return "-" + operand(depth - 1);
        case 1: return "(" + expression(depth - 1) + ")";
        default: {
            static const char* functions[] = {"SIN", "LOG", "EXP", "SQR", "INT", "ABS", "CINT", "FIX"};
            return std::string(functions[pick(8)]) + "(" + expression(depth - 1) + ")";
        }
        }
    }

    std::string expression(int depth)
    {
        static const char* ops[] = {"+", "-", "*", "/", "^", " MOD ", "\\", " AND ", " OR ",
                                    "=", "<", ">", "<>"};
        std::string e = operand(depth);
        for (int n = pick(3); n > 0; --n)
            e += std::string(ops[pick(13)]) + operand(depth - 1);
        return e;
    }

    // One block of lines from `line` on; the next block starts at line + 10.
    std::string block(int line)
    {
        std::string at = number(line);
        std::string next = number(line + 10);
        std::string r = number(1 + pick(loop_end_));
        if (string_heavy_ && pick(3) != 0)
            return at + " " + string_statement() + "\n";
        switch (pick(19)) {
        case 16:
        case 17:
        case 18: return hot_loop(line);
        case 0: return at + " " + target() + "=" + expression(3) + ": " + target() + "=" + expression(1) + "\n";
        case 1:
            return at + " IF " + expression(2) + " THEN " + next + " ELSE " + target() + "=" +
                   expression(1) + "\n";
        case 2: {
            // The errors a program meets.
            static const char* errors[] = {
                "IF K=@ THEN RETURN", "IF K=@ THEN NEXT J", "IF K MOD @=0 THEN S$=X",
                "X=X/(K MOD @)", "Y%=Y%*300", "IF K=@ THEN ERROR 200", "A(K+@)=K",
                "Y%=Y%+30000: Y%=Y%-30000", "Z#=Z#*1D200*1D200", "C%(K)=C%(K-1)/(K-@)"};
            std::string e = errors[pick(10)];
            return at + " " + fill(e, r) + "\n";
        }
        case 3: {
            static const char* calls[] = {"FOR J=1 TO @: GOSUB 800: NEXT J", "GOSUB 850",
                                          "ON K MOD 3 GOSUB 800,850", "GOSUB 800: X=X+J"};
            std::string c = calls[pick(4)];
            return at + " " + fill(c, number(1 + pick(3))) + "\n";
        }
        case 4:
            // A loop left by a jump, its frame still on the stack.
            return at + " FOR J=1 TO " + number(3 + pick(4)) + ": Z#=Z#+J/3\n" + number(line + 1) +
                   " IF J=(K MOD 4)+1 THEN " + next + "\n" + number(line + 2) + " NEXT J\n";
        case 5:
            // A jump into a loop's body, with or without its frame.
            return at + " IF K MOD 3=0 THEN " + number(line + 2) + "\n" + number(line + 1) +
                   " FOR J=1 TO 2\n" + number(line + 2) + " W%=W%+J: NEXT J\n";
        case 6: return at + " IF K MOD " + number(2 + pick(3)) + "=1 THEN TRON ELSE TROFF\n";
        case 7: {
            static const char* pokes[] = {
                "POKE VARPTR(X)+@,K*37 AND 255", "POKE VARPTR(Y%)+1,K AND 3",
                "POKE VARPTR(A(K MOD 11))+3,&H70+K", "POKE VARPTR(Z#)+7,&H81",
                "POKE VARPTR(S$),LEN(S$)\\2", "POKE VARPTR(C%(K MOD 9)),K*9"};
            std::string poke = pokes[pick(6)];
            return at + " " + fill(poke, number(pick(4))) + "\n";
        }
        case 8:
            // The constant of a statement that has already run compiled.
            if (marker_ != 0)
                return at + " IF K=" + r + " THEN POKE " + number(marker_) + ",K+" +
                       number(pick(200)) + "\n";
            return at + " Q=Q-1\n";
        case 9: {
            std::vector<std::string> memory = {"IF K=@ THEN ERASE D#: DIM D#(K+2)", "DIM G(K)",
                                               "IF K=@ THEN ERASE A", "IF K=@ THEN ERASE B%: B%(1,1)=K"};
            if (filled_)
                memory.push_back("IF K=@ THEN ERASE FILL%");
            if (pick(6) == 0)
                memory.push_back("IF K=@ THEN CLEAR");
            std::string m = memory[static_cast<size_t>(pick(static_cast<int>(memory.size())))];
            return at + " " + fill(m, r) + "\n";
        }
        case 10:
        case 11:
        case 12: {
            static const char* strings[] = {
                "S$=S$+CHR$(65+K MOD 26)+T$", "T$=MID$(S$,K MOD 5+1,3)+LEFT$(S$,K MOD 4)",
                "MID$(S$,@,2)=\"Z\"+CHR$(48+K)", "U$=RIGHT$(S$+T$,K*3)",
                "V=INSTR(S$,T$)+LEN(U$)*ASC(S$+\" \")", "V=V+ASC(U$)",
                "W$=STR$(X)+STR$(Y%)+STR$(Z#)", "IF LEN(S$)>150 THEN S$=MID$(S$,K*5)",
                "S$=S$+S$", "S$(K MOD 7)=S$+U$", "PRINT FRE(0);", "PRINT FRE(\"\");",
                "T$=STRING$(K*9,65+K)", "U$=CHR$(K*23)", "PRINT LEFT$(S$,10);INSTR(2,S$+T$,\"Z\")",
                "S$(K MOD 7)=LEFT$(S$(K MOD 6)+T$,40): T$=S$(1)+RIGHT$(W$,3)",
                "S$(LEN(STR$(K))+1)=LEFT$(S$(K MOD 7),10)+MID$(STR$(K),2)+SPACE$(9-LEN(STR$(K)))"};
            std::string s = strings[pick(17)];
            return at + " " + fill(s, number(1 + pick(4))) + "\n";
        }
        case 13: return at + " J=0: WHILE J<K: J=J+1: X=X+J: WEND\n";
        case 14:
            if (pick(3) == 0)
                return at + " IF K=" + r + " THEN STOP\n";
            return at + " ON K MOD 3 GOTO " + next + "," + next + ": X=X-1\n";
        default: return at + " PRINT X;Y%;Z#;TAB(K);S$: X=FNA(K)\n";
        }
    }

    // A string expression of the functions compiled string statements use, with arguments
    // that are sometimes out of range and results that are sometimes too long.
    std::string string_expression(int depth)
    {
        static const char* leaves[] = {"S$", "T$", "U$", "W$", "S$(K MOD 7)", "\"AB\"", "\"\"",
                                       "\"HELLO\"", "CHR$(65+K)"};
        if (depth <= 0 || pick(3) == 0)
            return leaves[pick(9)];
        std::string a = string_expression(depth - 1);
        std::string n = pick(2) == 0 ? number(pick(6)) : "K MOD " + number(2 + pick(6));
        switch (pick(8)) {
        case 0: return "LEFT$(" + a + "," + n + ")";
        case 1: return "RIGHT$(" + a + "," + n + ")";
        case 2: return "MID$(" + a + "," + (pick(3) == 0 ? "0" : "1+" + n) + ")";
        case 3: return "MID$(" + a + ",1+" + n + "," + n + ")";
        case 4: return "STR$(" + operand(1) + ")";
        case 5: return "CHR$(" + (pick(4) == 0 ? "K*30" : "48+" + n) + ")";
        default: return a + "+" + string_expression(depth - 1);
        }
    }

    std::string string_statement()
    {
        static const char* targets[] = {"S$", "T$", "U$", "W$", "S$(K MOD 7)", "S$(Y% AND 7)"};
        switch (pick(7)) {
        case 0: return "V=LEN(" + string_expression(2) + ")+ASC(" + string_expression(1) + ")";
        case 1: return "V=INSTR(" + string_expression(1) + "," + string_expression(1) + ")";
        case 2: return "V=INSTR(1+K MOD 4," + string_expression(2) + ",\"L\")";
        case 3: return "IF " + string_expression(1) + "<" + string_expression(1) + " THEN T$=S$ ELSE T$=U$";
        case 4: return "MID$(" + std::string(targets[pick(6)]) + ",1+K MOD 3)=" + string_expression(1);
        default: return std::string(targets[pick(6)]) + "=" + string_expression(3);
        }
    }

    // A loop of many iterations, of the kind compiled code is made for: its body runs
    // compiled again and again, and may fail or be left part way.
    std::string hot_loop(int line)
    {
        std::string at = number(line);
        std::string b1 = number(line + 1);
        std::string b2 = number(line + 2);
        std::string n = number(20 + pick(180));
        switch (pick(10)) {
        case 0: return at + " FOR I%=1 TO " + n + "\n" + b1 + " S=S+I%*X: IF S>1E4 THEN S=S/7\n" + b2 + " NEXT I%\n";
        case 1:
            return at + " FOR I%=2 TO " + n + ": IF C%(I% MOD 9) THEN C%(I% MOD 9)=C%(I% MOD 9)-1 ELSE C%(I% MOD 9)=I%\n" +
                   b1 + " NEXT\n";
        case 2: return at + " A1=0: B1=1: FOR I%=1 TO " + number(100 + pick(120)) + ": C1=A1+B1: A1=B1: B1=C1: NEXT: PRINT B1;\n";
        case 3:
            return at + " FOR I%=1 TO " + n + ": U$=U$+CHR$(65+I% MOD 26): IF LEN(U$)>60 THEN U$=MID$(U$,20)\n" +
                   b1 + " NEXT I%\n";
        case 4: return at + " FOR I%=1 TO " + number(200 + pick(100)) + ": W%=W%+I%: NEXT\n";
        case 5: return at + " FOR I%=1 TO 9: FOR J%=1 TO 9: B%(I% MOD 5,J% MOD 5)=I%*J%+B%(J% MOD 5,I% MOD 5): NEXT J%,I%\n";
        case 6: return at + " I%=0\n" + b1 + " I%=I%+1: X=X+1/I%: IF I%<" + n + " THEN " + b1 + "\n";
        case 7: return at + " FOR I%=1 TO " + n + ": GOSUB 860: NEXT I%\n";
        case 8: return at + " FOR I=1 TO " + n + " STEP 1.5: A(I/20)=A(I/20)+I: D#(I MOD 7)=D#(I MOD 7)/3+I: NEXT\n";
        default:
            return at + " FOR I%=1 TO " + n + ": IF I% MOD 7=K THEN " + number(line + 10) + "\n" + b1 +
                   " Y%=Y% XOR I%: NEXT I%\n";
        }
    }

    std::mt19937 rng_;
    ObservationPlan plan_;
    bool string_heavy_ = false;
    bool filled_ = false;
    int loop_end_ = 8;
    int next_k_line_ = 100;
    uint16_t marker_ = 0;
};

uint32_t from_environment(const char* name, uint32_t otherwise)
{
    const char* value = std::getenv(name);
    return value != nullptr ? static_cast<uint32_t>(std::strtoul(value, nullptr, 10)) : otherwise;
}

TEST(CompiledExactness, RandomProgramsLookTheSameAtEveryStepWithAndWithoutCompiledCode)
{
    uint32_t first = from_environment("DRAVELIN_RANDOM_SEED", 1);
    uint32_t count = from_environment("DRAVELIN_RANDOM_PROGRAMS", 120);
    for (uint32_t seed = first; seed < first + count; ++seed) {
        MadeProgram made = BusyProgramMaker(seed).make();
        std::string input = made.program + made.script;
        RunOptions plain_options;
        plain_options.caches = false;
        plain_options.double_math = seed % 7 == 0;  // -D: double-precision functions
        RunOptions compiled_options = plain_options;
        compiled_options.caches = true;
        RunOptions checked_options = compiled_options;
        checked_options.check_compiled = true;
        ObservedRun plain = testing::observe_session(input, made.plan, plain_options);
        ObservedRun compiled = testing::observe_session(input, made.plan, compiled_options);
        ObservedRun checked = testing::observe_session(input, made.plan, checked_options);
        // The RUN line and the first statements are looked at whatever the program does.
        EXPECT_GE(plain.looks.size(), 2u) << "seed " << seed << "\n" << input;
        EXPECT_EQ(testing::first_difference(input, made.plan, compiled_options, compiled,
                                            plain_options, plain),
                  "")
            << "seed " << seed << ", compiled and --no-caches\n" << input;
        EXPECT_NE(checked.exit_status, compiled_check_failure_status)
            << "seed " << seed << "\n" << input;
        EXPECT_EQ(testing::first_difference(input, made.plan, checked_options, checked,
                                            plain_options, plain),
                  "")
            << "seed " << seed << ", --check-compiled and --no-caches\n" << input;
        if (HasFailure())
            return;
    }
}

// Loops whose statements lie on several lines, looked at after every statement (or every
// few) and broken into at chosen statements: a Break names the line and CONT goes on from
// the statement the text path would, and an event's GOSUB returns to the line it left.
TEST(CompiledExactness, LoopsAcrossLinesLookTheSameAtEveryStatement)
{
    const char* programs[] = {
        "10 DIM T(9,9): FOR R=1 TO 9\n20 FOR C=1 TO 9\n30 IF (R-4)*(R-6)=0 THEN 60\n"
        "40 IF (C-4)*(C-6)=0 THEN 60\n50 T(R,C)=-5: GOTO 80\n60 IF (R-1)*(C-1)*(R-9)*(C-9)=0 THEN 50\n"
        "70 T(R,C)=5\n80 NEXT C\n90 NEXT R\n100 PRINT T(5,5);R;C\n",
        "10 ON TIMER(1) GOSUB 100: TIMER ON\n20 FOR I%=1 TO 300\n30 X=X+I%\n40 Y=Y+X/I%\n"
        "50 NEXT I%\n60 PRINT X;Y;N: END\n100 N=N+1: RETURN\n",
        "10 I=0\n20 I=I+1: S$=S$+CHR$(65+I MOD 26)\n30 IF LEN(S$)>40 THEN S$=MID$(S$,3)\n"
        "40 IF I<400 THEN 20\n50 PRINT S$;FRE(0)\n",
        "10 FOR I=1 TO 200\n20 GOSUB 100\n30 NEXT\n40 PRINT Z: END\n100 Z=Z+I\n110 RETURN\n",
        "10 WHILE K<300\n20 K=K+1\n30 IF K MOD 3 THEN 50\n40 M=M+K\n50 WEND\n60 PRINT K;M\n",
        // A Break in the handler of a Syntax error shows that line for editing, which turns
        // the jumps' line pointers back into line numbers; after CONT each jump turns its
        // own into a pointer again when it next runs.
        "10 ON ERROR GOTO 100: J=0: K=0\n20 FOR I=1 TO 100: GOSUB 200: IF I=50 THEN ERROR 2\n"
        "30 NEXT: PRINT K: END\n100 FOR J=1 TO 300: K=K+1: NEXT: RESUME NEXT\n200 RETURN\n",
    };
    for (const char* program : programs) {
        for (int gap : {1, 4}) {
            ObservationPlan plan;
            plan.max_gap = gap;
            plan.breaks = {7, 40, 41, 333};
            std::string input = std::string(program) + "RUN\nCONT\nCONT\nCONT\nCONT\nPRINT I;K;R\n";
            RunOptions plain_options;
            plain_options.caches = false;
            RunOptions compiled_options;
            ObservedRun plain = testing::observe_session(input, plan, plain_options);
            ObservedRun compiled = testing::observe_session(input, plan, compiled_options);
            EXPECT_NE(plain.output.find("Break in "), std::string::npos) << program;
            EXPECT_EQ(testing::first_difference(input, plan, compiled_options, compiled,
                                                plain_options, plain),
                      "")
                << "every " << gap << " statements\n" << program;
        }
    }
}

// String statements in a loop with a string space of a few hundred bytes, so that the
// collector runs every few statements: the allocation order, the collections, the
// temporaries and the errors are the same at every statement.
TEST(CompiledExactness, StringLoopsInASmallStringSpaceLookTheSameAtEveryStatement)
{
    const std::string fill = "10 DIM F%(INT(FRE(0)/2)-200): A$=\"AB\": B$=\"C\"\n";
    const std::string programs[] = {
        fill + "20 FOR I=1 TO 300: A$=A$+CHR$(65+I MOD 26): IF LEN(A$)>30 THEN A$=MID$(A$,I MOD 7+2)\n"
               "30 B$=LEFT$(A$,3)+RIGHT$(A$,2)+STR$(I): C$=MID$(B$,2,4)\n"
               "40 N=N+LEN(C$)+ASC(B$)+INSTR(A$,\"Q\"): NEXT: PRINT A$;B$;C$;N;FRE(0)\n",
        fill + "20 DIM S$(5): FOR I=1 TO 200: S$(I MOD 6)=S$((I+1) MOD 6)+CHR$(48+I MOD 10)\n"
               "30 IF LEN(S$(I MOD 6))>20 THEN S$(I MOD 6)=\"\"\n"
               "40 MID$(A$,1,1)=CHR$(97+I MOD 26): NEXT: PRINT S$(1);S$(2);A$;FRE(\"\")\n",
        "5 ON ERROR GOTO 90\n" + fill +
            "20 FOR I=1 TO 120: A$=A$+A$: B$=B$+STRING$(I,66)\n30 NEXT: PRINT LEN(A$);LEN(B$): END\n"
            "90 PRINT ERR;ERL;I;: A$=\"X\": B$=\"\": RESUME NEXT\n",
    };
    for (const std::string& program : programs) {
        for (int gap : {1, 5}) {
            ObservationPlan plan;
            plan.max_gap = gap;
            plan.breaks = {50, 51, 260};
            std::string input = program + "RUN\nCONT\nCONT\nCONT\nPRINT A$;B$;FRE(0)\n";
            RunOptions plain_options;
            plain_options.caches = false;
            RunOptions compiled_options;
            ObservedRun plain = testing::observe_session(input, plan, plain_options);
            ObservedRun compiled = testing::observe_session(input, plan, compiled_options);
            EXPECT_EQ(testing::first_difference(input, plan, compiled_options, compiled,
                                                plain_options, plain),
                      "")
                << "every " << gap << " statements\n" << program;
        }
    }
}

} // namespace
} // namespace dravelin

namespace dravelin {
namespace {

// Every game of the corpus, played with the same answers to its questions (numbers, words,
// pairs; a wrong kind is asked again) until they run out, loaded and run again every 20
// answers (a game that has ended takes the answers in direct mode meanwhile), and stopped by
// Ctrl-C when it runs too long, looks the same at every step with the compiled forms, with
// --no-caches and with --check-compiled.
TEST(CompiledExactness, CorpusGamesLookTheSameAtEveryStepWithAndWithoutCompiledCode)
{
    std::filesystem::path corpus = DRAVELIN_CORPUS_DIR;
    if (!std::filesystem::is_directory(corpus))
        GTEST_SKIP() << "no corpus at " << corpus;
    static const char* answers[] = {"5", "YES", "3,4", "1", "NO", "2", "10", "Y", "N", "7",
                                    "0", "A", "100", "4", "-1", "HELLO", "3", "9,9", "6", "RUN \"GAME\""};
    std::string script = "RUN \"GAME\"\n";
    for (int i = 0; i < 100; ++i)
        script += std::string(answers[i % 20]) + "\n";
    int games = 0;
    size_t looks = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus / "games")) {
        if (entry.path().extension() != ".bas")
            continue;
        ++games;
        std::ifstream file(entry.path(), std::ios::binary);
        std::vector<uint8_t> text{std::istreambuf_iterator<char>(file), {}};
        ObservationPlan plan;
        plan.seed = static_cast<uint32_t>(games);
        plan.max_gap = 64;
        plan.look_budget = 500;
        RunOptions plain_options;
        plain_options.caches = false;
        plain_options.files = {{"/GAME.BAS", text}};
        RunOptions compiled_options = plain_options;
        compiled_options.caches = true;
        RunOptions checked_options = compiled_options;
        checked_options.check_compiled = true;
        ObservedRun plain = testing::observe_session(script, plan, plain_options);
        ObservedRun compiled = testing::observe_session(script, plan, compiled_options);
        ObservedRun checked = testing::observe_session(script, plan, checked_options);
        std::string game = entry.path().filename().string();
        looks += plain.looks.size();
        EXPECT_EQ(testing::first_difference(script, plan, compiled_options, compiled,
                                            plain_options, plain),
                  "")
            << game << ", compiled and --no-caches";
        EXPECT_NE(checked.exit_status, compiled_check_failure_status) << game;
        EXPECT_EQ(testing::first_difference(script, plan, checked_options, checked,
                                            plain_options, plain),
                  "")
            << game << ", --check-compiled and --no-caches";
    }
    EXPECT_GT(games, 40);
    // A game that asks again within 256 statements is never polled between its questions
    // (reading a line starts the count again), so some games are looked at only a few times.
    EXPECT_GT(looks, static_cast<size_t>(games) * 20);
}

} // namespace
} // namespace dravelin
