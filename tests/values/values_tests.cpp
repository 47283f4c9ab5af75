// The value subsystem seen from memory: where variables and elements put their bytes, what
// an error leaves behind, deep nesting, printer output, and random expressions under the
// sanitizers.

#include "core/errors.h"
#include "core/statement_loop.h"
#include "core/tokens.h"
#include "support/interpreter_fixture.h"
#include "values/arrays.h"
#include "values/expression.h"
#include "values/string_space.h"
#include "values/variables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace dravelin {
namespace {

using testing::TestInterpreter;


TEST(Variables, EntriesLieBackToBackInCreationOrder)
{
    TestInterpreter t;
    DataArea& d = t.in->data;
    ASSERT_EQ(t.run("A% = 258: LONGER# = 0: S$ = \"HI\""), ErrorCode::None);
    uint16_t start = d.variables_start;
    // A%: type 2, 'A', 0, no extension, then 258 low byte first.
    const uint8_t a[] = {2, 'A', 0, 0, 0x02, 0x01};
    EXPECT_EQ(std::memcmp(&d.bytes[start], a, sizeof a), 0);
    EXPECT_EQ(t.address_of("A%"), start + 4);
    // LONGER#: type 8, 'L', 'O', 4 extension bytes with bit 7 set, 8 value bytes.
    uint16_t second = start + 6;
    const uint8_t longer[] = {8, 'L', 'O', 4, 'N' | 0x80, 'G' | 0x80, 'E' | 0x80, 'R' | 0x80};
    EXPECT_EQ(std::memcmp(&d.bytes[second], longer, sizeof longer), 0);
    EXPECT_EQ(t.address_of("LONGER#"), second + 8);
    // S$: a descriptor whose characters were copied into string space (direct mode).
    uint16_t third = second + 16;
    uint16_t descriptor = third + 4;
    EXPECT_EQ(d.bytes[third], 3);
    EXPECT_EQ(d.bytes[descriptor], 2);
    uint16_t chars = d.word(descriptor + 1);
    EXPECT_GT(chars, d.arrays_end);
    EXPECT_EQ(chars, d.string_free_top + 1);
    EXPECT_EQ(std::memcmp(&d.bytes[chars], "HI", 2), 0);
    EXPECT_EQ(d.arrays_start, descriptor + 3);
}

TEST(Arrays, ElementsFollowTheHeaderWithTheFirstSubscriptFastest)
{
    TestInterpreter t;
    DataArea& d = t.in->data;
    ASSERT_EQ(t.run("DIM B%(2,3): B%(1,0) = 7: B%(0,1) = 9: B%(2,3) = 5"), ErrorCode::None);
    uint16_t entry = d.arrays_start;
    // Header: type, name, extension length, body length = 1 + 2*2 + 12*2, 2 dimensions,
    // the sizes last dimension first (4, then 3).
    const uint8_t header[] = {2, 'B', 0, 0, 29, 0, 2, 4, 0, 3, 0};
    ASSERT_EQ(std::memcmp(&d.bytes[entry], header, sizeof header), 0);
    uint16_t elements = entry + sizeof header;
    EXPECT_EQ(d.word(elements + 2 * 1), 7);   // B%(1,0): offset 1
    EXPECT_EQ(d.word(elements + 2 * 3), 9);   // B%(0,1): offset 3
    EXPECT_EQ(d.word(elements + 2 * 11), 5);  // B%(2,3): the last element
    EXPECT_EQ(d.arrays_end, elements + 24);
}

TEST(Arrays, AFailedDimCreatesNothing)
{
    TestInterpreter t;
    DataArea& d = t.in->data;
    ASSERT_EQ(t.run("DIM A%(20000)"), ErrorCode::None);
    uint16_t end = d.arrays_end;
    EXPECT_EQ(t.run("DIM B%(20000)"), ErrorCode::OutOfMemory);
    EXPECT_EQ(d.arrays_end, end);
    EXPECT_EQ(t.run("ERASE B%"), ErrorCode::IllegalFunctionCall);
    EXPECT_EQ(t.run("ERASE A%: DIM B%(20000)"), ErrorCode::None);
}

TEST(StringSpace, ExhaustionKeepsEveryValueAndCollectionsReclaimGarbage)
{
    TestInterpreter t;
    DataArea& d = t.in->data;
    ASSERT_EQ(t.run("A$ = \"" + std::string(50, 'x') + "\": A$ = A$ + A$ + A$ + A$ + A$"),
              ErrorCode::None);
    // Garbage: 250 bytes per assignment; far more than string space holds in all.
    for (int i = 0; i < 400; ++i)
        ASSERT_EQ(t.run("B$ = A$ + \"y\""), ErrorCode::None) << i;
    // Fill string space with live strings until it is full.
    ASSERT_EQ(t.run("DIM S$(9, 39)"), ErrorCode::None);
    ErrorCode e = ErrorCode::None;
    int made = 0;
    for (; made < 400 && e == ErrorCode::None; ++made)
        e = t.run("S$(" + std::to_string(made % 10) + "," + std::to_string(made / 10) +
                       ") = A$ + \"" + std::to_string(made) + "\"");
    EXPECT_EQ(e, ErrorCode::OutOfStringSpace);
    EXPECT_GE(d.string_free_top, d.arrays_end);
    // Every string made before the failure is intact.
    for (int i = 0; i + 1 < made; ++i) {
        t.host.output.clear();
        ASSERT_EQ(t.run("PRINT S$(" + std::to_string(i % 10) + "," + std::to_string(i / 10) +
                             ")"),
                  ErrorCode::None);
        EXPECT_EQ(t.host.output, std::string(250, 'x') + std::to_string(i) + "\nOk\n") << i;
    }
}

// Text of `n` copies of `prefix`, then "1", then `n` copies of `suffix`, tokenized by hand
// into free memory (far from the stack and from string space), then evaluated.
ErrorCode evaluate_nested(TestInterpreter& t, uint8_t prefix, uint8_t suffix, int n)
{
    Interpreter& in = *t.in;
    uint16_t text = static_cast<uint16_t>(in.data.arrays_end + 16);
    uint16_t p = text;
    for (int i = 0; i < n; ++i)
        in.data.bytes[p++] = prefix;
    in.data.bytes[p++] = ConstantCode::SmallZero + 1;
    for (int i = 0; suffix != 0 && i < n; ++i)
        in.data.bytes[p++] = suffix;
    in.data.bytes[p] = 0;
    in.on_constant = false;
    in.text_pointer = text;
    uint16_t stack = in.data.stack_pointer;
    try {
        eval_expression(in);
    } catch (const BasicError& e) {
        EXPECT_EQ(in.data.stack_pointer, stack);
        EXPECT_EQ(in.values.eval_depth, 0);
        return e.code;
    }
    EXPECT_EQ(in.data.stack_pointer, stack);
    return ErrorCode::None;
}

TEST(Expression, DeepNestingIsOutOfMemoryNotAHostStackOverflow)
{
    TestInterpreter t;
    EXPECT_EQ(evaluate_nested(t, '(', ')', 20), ErrorCode::None);
    EXPECT_EQ(evaluate_nested(t, '(', ')', 1000), ErrorCode::OutOfMemory);
    EXPECT_EQ(evaluate_nested(t, Token::Minus, 0, 1000), ErrorCode::OutOfMemory);
    EXPECT_EQ(evaluate_nested(t, Token::Not, 0, 1000), ErrorCode::OutOfMemory);
    EXPECT_EQ(evaluate_nested(t, Token::Plus, 0, 5000), ErrorCode::None);
    // A very large processor stack: the bound on host recursion still gives Out of memory.
    t.in->data.stack_limit = static_cast<uint16_t>(t.in->data.arrays_end + 8000);
    EXPECT_EQ(evaluate_nested(t, '(', ')', 8000), ErrorCode::OutOfMemory);
}

// Each level checks for 2 + 220 bytes of stack room on entry and takes 4 bytes; a pending
// left operand holds 10 more. So an expression nested m times fits exactly when the room
// covers the bytes of m nestings and the last check: one nesting more is "Out of memory".
TEST(Expression, OutOfMemoryComesAtTheDepthTheStackRoomAllows)
{
    struct Case {
        const char* open;
        const char* inner;
        const char* close;
        int bytes_per_nesting;
    };
    const Case cases[] = {
        {"(", "1", ")", 4},           // eval_parenthesized, one level
        {"-", "1", "", 4},            // unary minus, a level at 125
        {"ABS(", "1", ")", 4},        // a function's argument
        {"1+(", "1", ")", 18},        // held left operand, right level, parenthesis level
        {"A$+(", "A$", ")", 14},      // a concatenation holds the left string
        {"LEFT$(", "A$", ",1)", 4},   // LEFT$'s string argument
    };
    const int nestings = 12;
    for (const Case& c : cases) {
        for (int extra = 0; extra <= 1; ++extra) {
            TestInterpreter t;
            Interpreter& in = *t.in;
            std::string source;
            for (int i = 0; i < nestings + extra; ++i)
                source += c.open;
            source += c.inner;
            for (int i = 0; i < nestings + extra; ++i)
                source += c.close;
            std::vector<uint8_t> text = t.tokenize(source);
            uint16_t at = static_cast<uint16_t>(in.data.arrays_end + 16);
            std::memcpy(&in.data.bytes[at], text.data(), text.size());
            in.data.bytes[at + text.size()] = 0;
            uint16_t stack = in.data.stack_pointer;
            in.data.stack_limit =
                static_cast<uint16_t>(stack - (222 + c.bytes_per_nesting * nestings));
            in.on_constant = false;
            in.text_pointer = at;
            ErrorCode e = ErrorCode::None;
            try {
                eval_expression(in);
            } catch (const BasicError& error) {
                e = error.code;
            }
            SCOPED_TRACE(source);
            EXPECT_EQ(e, extra == 0 ? ErrorCode::None : ErrorCode::OutOfMemory);
            EXPECT_EQ(in.data.stack_pointer, stack);
            EXPECT_EQ(in.values.eval_depth, 0);
        }
    }
}

TEST(Expression, ErrAndErlReadTheRecordedError)
{
    TestInterpreter t;
    t.in->error_code = 13;
    t.in->error_line = 65000;
    ASSERT_EQ(t.run("PRINT ERR; ERL"), ErrorCode::None);
    EXPECT_EQ(t.host.output.substr(0, 11), " 13  65000 ");
}

TEST(Print, LprintGoesToThePrinterWhateverPrintUsed)
{
    TestInterpreter t;
    ASSERT_EQ(t.run("LPRINT 1;\"A\",\"B\": PRINT \"S\": LPRINT TAB(3);\"C\";"), ErrorCode::None);
    EXPECT_EQ(t.host.printers[0].output, std::string(" 1 A") + std::string(10, ' ') + "B\r\n  C");
    EXPECT_EQ(t.host.output.substr(0, 2), "S\n");
    // An item that would not fit starts a new line; the printer itself breaks an item
    // longer than the line.
    t.host.printers[0].output.clear();
    ASSERT_EQ(t.run("LPRINT: LPRINT SPC(79);\"X\";\"YZ\": A$ = \"" + std::string(50, 'x') +
                         "\": LPRINT A$ + A$"),
              ErrorCode::None);
    EXPECT_EQ(t.host.printers[0].output, "\r\n" + std::string(79, ' ') + "X\r\nYZ\r\n" +
                                         std::string(80, 'x') + "\r\n" + std::string(20, 'x') +
                                         "\r\n");
}

// Random expressions over every operator, type and function built, with nesting and huge
// and tiny constants: each must give a value or a BASIC error, and leave the stack, the
// temporaries and the tables as they were.
TEST(Fuzz, RandomExpressionsGiveAValueOrAnError)
{
    const char* const atoms[] = {
        "0", "1", "7", "255", "32767", "-32768", "65535", "100000", "1E38", "1E-38",
        "1D300", "1.5", ".5", "(2^126)", "(2^-126)", "(-2^127)", "(1/3)", "CDBL(2)/3", "&HFFFF", "&O7", "A", "A%", "A#", "A$", "B$", "Z!", "X(3)",
        "S$(2)", "\"\"", "\"ABC\"", "\"x y\"", "ERR", "ERL", "FRE(0)", "FRE(\"\")",
    };
    const char* const operators[] = {"+", "-", "*", "/", "^", "\\", " MOD ", " AND ",
                                     " OR ", " XOR ", " EQV ", " IMP ", "=", "<", ">",
                                     "<>", "<=", ">=", " "};
    const char* const functions[] = {"SGN(", "INT(", "ABS(", "FIX(", "CINT(", "CSNG(",
                                     "CDBL(", "-", "NOT ", "+", "("};
    std::mt19937 rng(4242);
    auto pick = [&](auto& list) {
        return list[std::uniform_int_distribution<size_t>(0, std::size(list) - 1)(rng)];
    };
    std::function<std::string(int)> expression = [&](int depth) -> std::string {
        std::string e;
        int terms = std::uniform_int_distribution<int>(1, 4)(rng);
        for (int i = 0; i < terms; ++i) {
            if (i > 0)
                e += pick(operators);
            if (depth > 0 && std::uniform_int_distribution<int>(0, 2)(rng) == 0) {
                std::string f = pick(functions);
                bool closes = f.back() == '(';
                e += f + expression(depth - 1) + (closes ? ")" : "");
            } else {
                e += pick(atoms);
            }
        }
        return e;
    };
    TestInterpreter t;
    Interpreter& in = *t.in;
    ASSERT_EQ(t.run("A = 3: A% = -2: A# = 1: A$ = \"AB\": B$ = \"\": X(3) = 9: S$(2) = \"Q\""),
              ErrorCode::None);
    // Only first use of an array (a name followed by a parenthesis) may grow the tables.
    uint16_t arrays_start = in.data.arrays_start;
    for (int i = 0; i < 20000; ++i) {
        std::string line = "PRINT " + expression(4);
        if (line.size() > 250)
            continue;
        uint16_t stack = in.data.stack_pointer;
        ErrorCode e = t.run(line);
        SCOPED_TRACE(line);
        ASSERT_EQ(in.data.stack_pointer, stack);
        ASSERT_EQ(in.values.eval_depth, 0);
        ASSERT_EQ(in.data.arrays_start, arrays_start);
        ASSERT_GE(in.data.string_free_top, in.data.arrays_end);
        if (e == ErrorCode::None)
            ASSERT_EQ(in.values.temp_stack_top, temp_descriptors_address);
        else
            ASSERT_TRUE(e == ErrorCode::TypeMismatch || e == ErrorCode::Overflow ||
                        e == ErrorCode::SyntaxError || e == ErrorCode::IllegalFunctionCall ||
                        e == ErrorCode::StringTooLong || e == ErrorCode::OutOfMemory ||
                        e == ErrorCode::StringFormulaTooComplex ||
                        e == ErrorCode::MissingOperand || e == ErrorCode::LineBufferOverflow)
                << static_cast<int>(e);
        t.host.output.clear();
    }
}

} // namespace
} // namespace dravelin
