// --check-compiled runs every compiled form a second time from its text and stops the
// interpreter where the two differ.

#include "core/compiled_check.h"
#include "core/compiled_statements.h"
#include "support/cache_comparison.h"
#include "support/interpreter_fixture.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace dravelin
