// --check-compiled runs every compiled form a second time from its text and stops the
// interpreter where the two differ.

#include "core/compiled_check.h"
#include "core/compiled_statements.h"
#include "core/threaded_code.h"
#include "support/cache_comparison.h"
#include "support/interpreter_fixture.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace dravelin {
namespace {

using testing::run_session;
using testing::TestInterpreter;

StartupOptions checked()
{
    StartupOptions options;
    options.check_compiled = true;
    return options;
}

// The compiled statements of a program that ran, of one kind.
std::vector<CompiledStatement*> compiled_of_kind(Interpreter& in, CompiledKind kind)
{
    std::vector<CompiledStatement*> found;
    for (size_t i = 0; i < compiled_statement_slots; ++i) {
        CompiledStatement& slot = in.compiled_statements[i];
        if (slot.kind == kind && slot.generation == in.caches.generation)
            found.push_back(&slot);
    }
    return found;
}

TEST(CompiledCheck, ProgramsPassAndPrintAsWithout)
{
    const std::string program =
        "10 DIM A(5): S=0: Y%=7\n"
        "20 FOR I=1 TO 40: A(I MOD 6)=A(I MOD 6)+I*1.5: S=S+A(I MOD 6)/3\n"
        "30 IF S>100 THEN S=S-100: GOSUB 90 ELSE Y%=Y%*2 MOD 1000\n"
        "40 NEXT: PRINT S; Y%; A(0); A(5); LEN(STR$(S))\n"
        "50 END\n"
        "90 Y%=Y%+1: IF Y% > 20 THEN 95\n"
        "91 RETURN\n"
        "95 PRINT \"Y\"; Y%: RETURN\n"
        "RUN\n";
    auto checked_run = run_session(program, true, false, true);
    auto plain = run_session(program, false);
    EXPECT_EQ(checked_run.exit_status, 0);
    EXPECT_EQ(checked_run.output, plain.output);
    EXPECT_EQ(checked_run.tables, plain.tables);
}

// A compiled form that does not do what its text does is caught: here an assignment and
// an IF whose compiled forms are made to end in the wrong place, and an assignment that
// stores a wrong value.
TEST(CompiledCheck, ADifferenceStopsTheInterpreter)
{
    struct Case {
        const char* what;
        CompiledKind kind;
        void (*spoil)(CompiledStatement&);
    };
    const Case cases[] = {
        {"an assignment leaving the text pointer elsewhere", CompiledKind::Assignment,
         [](CompiledStatement& s) { s.resume = static_cast<uint16_t>(s.resume - 1); }},
        {"an IF going on from elsewhere", CompiledKind::If,
         [](CompiledStatement& s) { s.resume = static_cast<uint16_t>(s.resume - 1); }},
        {"an assignment storing another value", CompiledKind::Assignment,
         [](CompiledStatement& s) {
             for (Step& step : s.steps.steps)
                 step.value ^= 1ull << 40;
         }},
    };
    for (const Case& c : cases) {
        TestInterpreter t({}, checked());
        t.store_line("10 FOR I=1 TO 3: A=I*5: IF A>7 THEN B=1");
        t.store_line("20 NEXT");
        ASSERT_EQ(t.run("RUN"), ErrorCode::None) << c.what;
        std::vector<CompiledStatement*> slots = compiled_of_kind(*t.in, c.kind);
        ASSERT_FALSE(slots.empty()) << c.what;
        for (CompiledStatement* slot : slots)
            c.spoil(*slot);
        try {
            t.run("GOTO 10");
            ADD_FAILURE() << c.what << ": not caught";
        } catch (const ExitInterpreter& e) {
            EXPECT_EQ(e.exit_code, compiled_check_failure_status) << c.what;
        }
    }
}

// The threaded code that runs on after a compiled statement is compared as a whole with
// its statements' text: a long program of every kind of op (typed assignments and IFs, a
// string assignment, GOSUB and RETURN, FOR with operand bounds and a kept NEXT, an empty
// loop, a false IF without ELSE, a THEN part) runs clean and prints what it prints without
// the check, and its threaded runs were compared.
TEST(CompiledCheck, ThreadedRunsPassAndPrintAsWithout)
{
    const std::string program =
        "10 DEFINT I-N: DIM M(5): A$=\"\": S!=0: K=0\n"
        "20 K=K+1: A=K/2*3+4-5: GOSUB 100: S!=S!+A: IF K<300 THEN 20\n"
        "30 FOR J=1 TO 200: NEXT J: PRINT K; S!; M(3); LEN(A$); A$\n"
        "40 FOR L=1 TO 250: X=L*1.5: IF X>100 THEN Y=Y+1\n"
        "50 IF L=7 THEN B$=A$ ELSE C=C+L\n"
        "60 NEXT L: PRINT X; Y; C; B$: END\n"
        "100 FOR L=1 TO 5: M(L)=A: NEXT L\n"
        "110 IF K MOD 50=0 THEN A$=\"X\"+MID$(STR$(K),2)\n"
        "120 RETURN\n"
        "RUN\n";
    TestInterpreter t({}, checked());
    std::istringstream lines(program);
    std::string line;
    ErrorCode error = ErrorCode::None;
    while (std::getline(lines, line))
        error = line == "RUN" ? t.run(line) : (t.store_line(line), ErrorCode::None);
    EXPECT_EQ(error, ErrorCode::None);
    EXPECT_GT(compared_threaded_runs(*t.in), 0u);
    auto checked_run = run_session(program, true, false, true);
    auto plain = run_session(program, false);
    EXPECT_EQ(checked_run.exit_status, 0);
    EXPECT_EQ(checked_run.output, plain.output);
    EXPECT_EQ(checked_run.tables, plain.tables);
}

// An op of the threaded code that does not do what its statement's text does is caught,
// though every compiled slot is right: here the ops' constant operands are changed after
// they were made (an integer sum, a single operation, an integer IF, a FOR's bounds).
TEST(CompiledCheck, ADifferenceInThreadedCodeStopsTheInterpreter)
{
    const char* const cases[] = {
        "10 FOR I=1 TO 50: K%=K%+3: NEXT",
        "10 FOR I=1 TO 50: A!=I+3: B!=A!*0.5: NEXT",
        "10 FOR I=1 TO 50: K%=I: IF K%<25 THEN N=N+1\n20 NEXT",
        "10 FOR I=1 TO 50: FOR J%=1 TO 3: N=N+J%: NEXT J%: NEXT I",
    };
    for (const char* lines : cases) {
        TestInterpreter t({}, checked());
        std::istringstream text(lines);
        std::string line;
        while (std::getline(text, line))
            t.store_line(line);
        ASSERT_EQ(t.run("RUN"), ErrorCode::None) << lines;
        ASSERT_GT(compared_threaded_runs(*t.in), 0u) << lines;
        spoil_threaded_constants(*t.in);
        try {
            // (Threaded runs are checked at every other run.)
            t.run("GOTO 10");
            t.run("GOTO 10");
            ADD_FAILURE() << lines << ": not caught";
        } catch (const ExitInterpreter& e) {
            EXPECT_EQ(e.exit_code, compiled_check_failure_status) << lines;
        }
    }
}

} // namespace
} // namespace dravelin
