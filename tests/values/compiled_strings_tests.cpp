// Compiled string assignments are invisible: random programs of string assignments built
// from concatenation, CHR$, STR$, SPACE$, LEFT$, RIGHT$, MID$, literals and variables, with
// elements of string arrays (targets and operands, subscripts out of range) and LEN of
// strings made inside the numeric arguments among them, strings that grow past 255 characters, string
// space so small that it is compacted in the middle of statements and runs out, bad codes
// and counts, ON ERROR with RESUME and RESUME NEXT, run with the compiled forms and with
// --no-caches: the output and the whole data area (descriptors, string space, temporaries,
// the result descriptor) must be the same.

#include "core/compiled_check.h"
#include "core/startup.h"
#include "support/fake_host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace dravelin {
namespace {

enum class Mode { Compiled, NoCaches, Checked };

struct StringRun {
    std::string output;
    std::vector<uint8_t> data;       // the data area but the free stack below the stack pointer
    std::vector<uint32_t> state;     // boundaries, temporaries, error and line state
    int exit_status = 0;
};

StringRun run_program(const std::string& program, Mode mode)
{
    testing::FakeHost host(program + "RUN\n");
    StartupOptions options;
    options.no_caches = mode == Mode::NoCaches;
    options.check_compiled = mode == Mode::Checked;
    auto in = make_interpreter(host, options);
    StringRun r;
    r.exit_status = start(*in, "");
    r.output = host.output;
    const DataArea& d = in->data;
    // What the text evaluator pushed and popped on the processor stack is not kept: a
    // compiled form holds those values in registers.
    r.data.assign(d.bytes, d.bytes + d.stack_limit);
    r.data.insert(r.data.end(), d.bytes + d.stack_pointer, d.bytes + data_area_bytes);
    r.state = {d.variables_start, d.arrays_start, d.arrays_end, d.string_free_top,
               d.string_space_top, d.stack_limit, d.stack_pointer, in->values.temp_stack_top,
               in->values.last_chr_code, in->error_code, in->error_line,
               in->current_line_number, in->continue_line,
               static_cast<uint32_t>(in->numeric.value_type),
               static_cast<uint32_t>(in->numeric.accumulator.value >> 32)};
    return r;
}

// The first differing byte of two data areas, for the failure message.
std::string first_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i])
            return "byte " + std::to_string(i) + ": " + std::to_string(a[i]) + " and " +
                   std::to_string(b[i]);
    return a.size() == b.size() ? "" : "the sizes";
}

void expect_alike(const std::string& program, const std::string& what)
{
    StringRun compiled = run_program(program, Mode::Compiled);
    StringRun plain = run_program(program, Mode::NoCaches);
    EXPECT_EQ(compiled.output, plain.output) << what << "\n" << program;
    EXPECT_EQ(compiled.state, plain.state) << what << "\n" << program;
    EXPECT_TRUE(compiled.data == plain.data)
        << what << ": " << first_difference(compiled.data, plain.data) << "\n" << program;
}

class StringProgramMaker {
public:
    explicit StringProgramMaker(uint32_t seed) : rng_(seed) {}

    std::string program()
    {
        std::string p;
        bool trapped = pick(3) != 0;
        if (trapped)
            p += "5 ON ERROR GOTO 900\n";
        // A string space of a few hundred bytes: collections come inside statements, and
        // "Out of string space" with them.
        if (pick(3) == 0)
            p += "8 CLEAR ,65000!-FRE(0)+" + std::to_string(750 + pick(600)) + "\n";
        p += "10 A$=\"ABC\": B$=STRING$(40,66): D$=A$+\"!\": Q%=3: DIM E$(4),F$(1,1)\n";
        p += "20 FOR K=1 TO " + std::to_string(10 + pick(25)) + "\n";
        int line = 30;
        int statements = 3 + pick(6);
        for (int i = 0; i < statements; ++i, line += 10)
            p += std::to_string(line) + " " + statement() + "\n";
        p += std::to_string(line) + " PRINT LEN(A$);LEN(B$);LEN(C$);LEN(D$);FRE(0)" +
             (pick(4) == 0 ? ";FRE(\"\")" : "") + "\n";
        p += std::to_string(line + 10) + " NEXT K\n";
        p += std::to_string(line + 20) + " PRINT A$: PRINT B$: PRINT C$: PRINT D$: PRINT E$(1);F$(1,1)\n";
        // The descriptors and the first character of each string, read back.
        p += std::to_string(line + 30) +
             " FOR I=0 TO 2: PRINT PEEK(VARPTR(A$)+I);PEEK(VARPTR(C$)+I);: NEXT: "
             "PRINT PEEK(PEEK(VARPTR(B$)+1)+256*PEEK(VARPTR(B$)+2));FRE(\"\")\n";
        p += std::to_string(line + 40) + " END\n";
        // "String too long" is tried again once the strings are emptied, a few times at most.
        p += "900 PRINT \"E\";ERR;ERL;LEN(A$);FRE(0): R=R+1\n"
             "910 IF ERR=15 AND R MOD 4 THEN A$=\"\": B$=\"x\": RESUME\n"
             "920 RESUME NEXT\n";
        return p;
    }

private:
    int pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }

    std::string target()
    {
        // Elements of string arrays: E$(5), E$(6) and F$(2,...) are out of range.
        static const char* targets[] = {"A$", "B$", "C$", "D$", "A$", "B$", "E$(K MOD 5)",
                                        "E$(K MOD 7)", "F$(K MOD 3,(K*7) MOD 2)",
                                        "E$(LEN(STR$(K)+D$) MOD 5)"};
        return targets[pick(10)];
    }

    std::string number()
    {
        static const char* numbers[] = {"K", "K*9", "LEN(A$)", "LEN(B$)-3", "0", "1", "255",
                                        "256", "-1", "65+K MOD 26", "1E6", "INT(LEN(A$)/2)+1",
                                        "ASC(B$)", "2.5", "K/3", "Q%", "3", "200",
                                        // E$(5) and up are out of range; ASC of "" is an error.
                                        "LEN(E$(K MOD 7))", "ASC(E$(K MOD 5))+K",
                                        // Strings made and given back inside an argument:
                                        // one over 255 characters, one left as garbage.
                                        "9-LEN(STR$(K))", "LEN(A$+B$+D$)", "LEN(MID$(STR$(K*K),2))",
                                        "LEN(C$+CHR$(K))-LEN(STR$(K/3))"};
        return numbers[pick(24)];
    }

    std::string operand(int depth)
    {
        static const char* leaves[] = {
            "A$", "B$", "C$", "D$", "Z$", "\"\"", "\"X\"", "\"HELLO\"",
            "\"QQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQ\"", "E$(K MOD 5)",
            "E$(Q%+K MOD 3)", "F$(1,K MOD 2)", "F$(K MOD 2,K-LEN(A$))"};
        if (depth <= 0 || pick(3) == 0)
            return leaves[pick(13)];
        switch (pick(9)) {
        case 0: return "CHR$(" + number() + ")";
        case 1: return "STR$(" + number() + ")";
        case 2: return "SPACE$(" + number() + ")";
        case 3: return "LEFT$(" + expression(depth - 1) + "," + number() + ")";
        case 4: return "RIGHT$(" + expression(depth - 1) + "," + number() + ")";
        case 5: return "MID$(" + expression(depth - 1) + "," + number() + ")";
        case 6: return "MID$(" + expression(depth - 1) + "," + number() + "," + number() + ")";
        case 7: return "(" + expression(depth - 1) + ")";
        default: return "+" + operand(depth - 1);
        }
    }

    std::string expression(int depth)
    {
        std::string e = operand(depth);
        int n = pick(4);
        for (int i = 0; i < n; ++i)
            e += (pick(2) == 0 ? "+" : " + ") + operand(depth - 1);
        return e;
    }

    std::string statement()
    {
        switch (pick(8)) {
        case 0: return "LET " + target() + "=" + expression(2);
        case 1: return target() + "=" + expression(2) + ": " + target() + "=" + expression(1);
        // The commonest forms: a string grown and emptied again, and a part of it.
        case 2: return "A$=A$+CHR$(65+(K MOD 26))+STR$(K MOD 100): IF LEN(A$)>=200 THEN A$=\"\"";
        case 3: return "B$=MID$(A$,INT(LEN(A$)/2)+1,5): C$=LEFT$(A$,3)";
        case 4: return "N=N+INSTR(A$,\"Z\")+LEN(B$): " + target() + "=" + target();
        default: return target() + "=" + expression(3);
        }
    }

    std::mt19937 rng_;
};

TEST(CompiledStrings, RandomProgramsLeaveTheSameDataArea)
{
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        expect_alike(StringProgramMaker(seed).program(), "seed " + std::to_string(seed));
        if (HasFailure())
            return;
    }
}

// The same programs under --check-compiled, which runs every compiled statement again from
// its text and compares everything it can see. DRAVELIN_CHECK_SEEDS sets how many (100).
TEST(CompiledStrings, RandomProgramsPassTheCompiledCheck)
{
    const char* count = std::getenv("DRAVELIN_CHECK_SEEDS");
    uint32_t seeds = count != nullptr ? static_cast<uint32_t>(std::strtoul(count, nullptr, 10)) : 100;
    for (uint32_t seed = 1; seed <= seeds; ++seed) {
        std::string program = StringProgramMaker(seed).program();
        StringRun checked = run_program(program, Mode::Checked);
        EXPECT_NE(checked.exit_status, compiled_check_failure_status)
            << "seed " << seed << "\n" << checked.output << "\n" << program;
        EXPECT_EQ(checked.output, run_program(program, Mode::NoCaches).output) << "seed " << seed;
        if (HasFailure())
            return;
    }
}

// LEN of strings made inside a numeric argument, in a string space that the garbage they
// leave fills every few statements: the collections, and "Out of string space" once the
// strings kept no longer fit, come where the text has them.
TEST(CompiledStrings, StringsMeasuredInArgumentsCollectWhereTheTextCollects)
{
    const char* programs[] = {
        "10 CLEAR ,65000!-FRE(0)+1100: ON ERROR GOTO 90: B$=STRING$(100,66)\n"
        "20 FOR I=1 TO 60: C$=SPACE$(LEN(B$+B$+STR$(I))-150)+MID$(B$,LEN(STR$(I)+B$)-99)\n"
        "30 A$=A$+CHR$(65+LEN(STR$(I*I)+C$) MOD 26): NEXT: PRINT A$;LEN(C$);FRE(0)\n"
        "40 END\n90 PRINT ERR;ERL;FRE(\"\"): A$=\"\": RESUME NEXT\n",
        "10 CLEAR ,65000!-FRE(0)+1200: ON ERROR GOTO 90: DIM E$(3): B$=STRING$(60,66)\n"
        "20 FOR I=1 TO 80: E$(LEN(STR$(I)+B$) MOD 4)=LEFT$(B$+E$(I MOD 4),LEN(E$(3)+STR$(I)))\n"
        "30 NEXT: PRINT LEN(E$(0));LEN(E$(1));LEN(E$(2));LEN(E$(3));FRE(0)\n"
        "40 END\n90 PRINT ERR;ERL;: E$(3)=\"\": RESUME NEXT\n",
    };
    for (const char* program : programs) {
        expect_alike(program, "measured strings");
        StringRun checked = run_program(program, Mode::Checked);
        EXPECT_NE(checked.exit_status, compiled_check_failure_status) << checked.output;
        EXPECT_EQ(checked.output, run_program(program, Mode::NoCaches).output);
    }
}

// The output of the program after the echoed RUN line.
std::string output_after_run(const std::string& program)
{
    std::string out = run_program(program, Mode::Compiled).output;
    size_t at = out.find("RUN\n");
    return at == std::string::npos ? out : out.substr(at + 4);
}

TEST(CompiledStrings, ErrorsAndCollectionsComeWhereTheTextHasThem)
{
    struct Case {
        const char* name;
        const char* program;
        const char* expected;  // the output after RUN
    };
    const Case cases[] = {
        {"a string over 255 characters, at the second concatenation",
         "10 ON ERROR GOTO 90\n20 A$=STRING$(200,65): FOR I=1 TO 2: B$=A$+\"x\"+A$: NEXT\n"
         "30 PRINT LEN(B$);FRE(0)-FRE(\"\")\n40 END\n90 PRINT ERR;ERL;LEN(A$): RESUME NEXT\n",
         " 15  20  200 \n 15  20  200 \n 0 -402 \n"},
        {"codes and counts out of range, and one that overflows",
         "10 ON ERROR GOTO 90\n20 A$=\"AB\"\n30 B$=CHR$(256)\n40 B$=A$+MID$(A$,0)\n"
         "50 B$=LEFT$(A$,-1)\n60 B$=CHR$(1E6)+A$\n70 B$=SPACE$(2.5)+RIGHT$(A$,1): PRINT B$;LEN(B$)\n"
         "80 END\n90 PRINT ERR;ERL;: RESUME NEXT\n",
         " 5  30  5  40  5  50  6  60    B 4 \n"},
        {"a string space compacted inside the statements that fill it",
         "10 CLEAR ,65000!-FRE(0)+1100: B$=\"x\"\n"
         "20 FOR I=1 TO 300: A$=A$+CHR$(65+I MOD 26)+STR$(I): IF LEN(A$)>100 THEN A$=B$\n"
         "30 C$=MID$(A$,INT(LEN(A$)/2)+1,7)+LEFT$(A$,2): NEXT: PRINT A$;\"/\";C$\n",
         "xY 284Z 285A 286B 287C 288D 289E 290F 291G 292H 293I 294J 295K 296L 297M 298N 299O "
         "300/292H 29xY\n"},
        {"string space that runs out, retried after the handler makes room",
         "10 CLEAR ,65000!-FRE(0)+900: ON ERROR GOTO 90: B$=SPACE$(100): C$=B$\n"
         "20 A$=B$+\"-\"+C$: PRINT LEN(A$): END\n"
         "90 PRINT ERR;ERL;FRE(\"\"): C$=\"\": RESUME\n",
         " 14  20  145 \n 101 \n"},
        {"a string given a variable's string, a literal and another literal's part",
         "10 A$=\"HELLO\": B$=A$: C$=\"WORLD\": D$=MID$(\"WORLD\",2,3): E$=(C$)\n"
         "20 PRINT B$;D$;E$;FRE(0)-FRE(\"\");PEEK(VARPTR(C$)+1)=PEEK(VARPTR(E$)+1)\n",
         "HELLOORLWORLD 0 -1 \n"},
    };
    for (const Case& c : cases) {
        expect_alike(c.program, c.name);
        EXPECT_EQ(output_after_run(c.program), std::string(c.expected) + "Ok\n") << c.name;
    }
}

} // namespace
} // namespace dravelin
