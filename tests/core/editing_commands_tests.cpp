/*
 * Stores small programs in a test interpreter, runs the renumber, memory division and printer
 * listing routines on them, and compares the resulting text and memory pointers. The renumbering
 * tests read the program back through program_text, which detokenizes it line by line, so they
 * check both the line numbers and the references inside statements. Refused calls must throw a
 * BasicError and leave everything as it was. Messages and listings are read from the fake host,
 * where screen and printer output are kept apart.
 */
#include "core/editing_commands.h"
#include "core/error_codes.h"
#include "core/listing.h"
#include "core/program_store.h"
#include "support/interpreter_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace dravelin {
namespace {

using testing::TestInterpreter;

// The whole program as LIST shows it, one line per program line.
std::string program_text(Interpreter& in)
{
    std::string out;
    const DataArea& d = in.data;
    // Each stored line starts with a word holding the address of the next line, then its number at
    // +2 and its text at +4. A zero link word ends the program, so an empty program gives an empty
    // string.
    for (uint16_t p = d.program_text_start; d.word(p) != 0; p = d.word(p)) {
        uint16_t number = d.word(static_cast<uint16_t>(p + 2));
        // The rendered text lands in the one line buffer, so it must be copied out before the next
        // pass overwrites it.
        DetokenizedLine line = detokenize_line(in, static_cast<uint16_t>(p + 4));
        out += std::to_string(number) + " " +
               std::string(reinterpret_cast<const char*>(&d.bytes[line_buffer_address]),
                           static_cast<size_t>(line.length)) +
               "\n";
    }
    return out;
}

// A program of `lines` lines, numbered 3, 6, 9, ..., whose lines refer to each other in
// every statement that takes a line number, and to a few lines that do not exist.
void store_referring_program(TestInterpreter& t, int lines)
{
    // The modulo keeps both targets inside the program whatever `lines` is. With 2000 lines, i = 2
    // gives ahead = 3 * (14 + 1) = 45 and back = 3 * (31 + 1) = 96, stored as "9 ON X GOTO 45,96".
    for (int i = 0; i < lines; ++i) {
        int number = 3 * (i + 1);
        int ahead = 3 * ((i * 7) % lines + 1);
        int back = 3 * ((i * 13 + 5) % lines + 1);
        std::string text;
        switch (i % 6) {
        case 0: text = "GOTO " + std::to_string(ahead); break;
        case 1: text = "GOSUB " + std::to_string(back) + ":RETURN"; break;
        case 2: text = "ON X GOTO " + std::to_string(ahead) + "," + std::to_string(back); break;
        case 3: text = "RESTORE " + std::to_string(back) + ":RESUME " + std::to_string(ahead); break;
        case 4:
            text = "IF X THEN " + std::to_string(ahead) + " ELSE " + std::to_string(back);
            break;
        // Line numbers here are multiples of 3, so THEN 1 has no target. The 0 after ON ERROR GOTO
        // is no line reference and must survive renumbering.
        default: text = "ON ERROR GOTO 0:IF ERL=" + std::to_string(back) + " THEN 1"; break;
        }
        t.store_line(std::to_string(number) + " " + text);
    }
}

TEST(Renum, TwiceGivesTheSameTextAsOnce)
{
    TestInterpreter once;
    TestInterpreter twice;
    store_referring_program(once, 2000);
    store_referring_program(twice, 2000);
    renumber_program(*once.in, 10, 0, 10);
    // The detour spreads the 2000 lines over 1000 to 10995 before the second call brings them to
    // 10 to 20000. A reference lost or misdirected in the first pass would show up as a difference
    // in the final text.
    renumber_program(*twice.in, 1000, 0, 5);
    renumber_program(*twice.in, 10, 0, 10);
    std::string text = program_text(*once.in);
    EXPECT_EQ(program_text(*twice.in), text);
    // References must be plain line numbers again once renumbering returns, not pointers into the
    // text.
    EXPECT_FALSE(once.in->text_has_line_pointers);

    // Spot checks: line 3 (GOTO 3) is now 10; its target 3 is itself; line 6 refers back
    // to old line 3*(18 % 2000 + 1) = 57, the 19th line, now 190. The only undefined
    // reference, line 1 in THEN 1, keeps its number.
    EXPECT_EQ(text.substr(0, text.find('\n')), "10 GOTO 10");
    EXPECT_NE(text.find("\n20 GOSUB 190:RETURN\n"), std::string::npos);
    EXPECT_NE(text.find(" THEN 1\n"), std::string::npos);
    // The 2000th line gets 10 + 1999 * 10 = 20000.
    EXPECT_NE(text.find("\n20000 "), std::string::npos);
}

TEST(Renum, ReferencesToMissingLinesAreReportedWithTheOldNumbers)
{
    TestInterpreter t;
    t.store_line("5 GOTO 7:GOSUB 8");
    t.store_line("7 ON ERROR GOTO 0:RESUME 0");
    t.store_line("9 GOTO 5");
    renumber_program(*t.in, 10, 0, 10);
    EXPECT_EQ(t.host.output, "Undefined line 8 in 5\nUndefined line 0 in 7\n");
    EXPECT_EQ(program_text(*t.in),
              "10 GOTO 20:GOSUB 8\n20 ON ERROR GOTO 0:RESUME 0\n30 GOTO 10\n");
}

TEST(Renum, RefusesBeforeChangingAnything)
{
    const struct {
        uint16_t new_start, old_start, increment;
    } refused[] = {
        {5, 50, 10},       // line 10 keeps its number and would stand after 5
        {65000, 0, 1000},  // 65000, 66000: past 65529
        {65529, 0, 1},     // 65529, 65530
        {10, 0, 0},        // no increment
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(std::to_string(c.new_start) + "," + std::to_string(c.old_start) + "," +
                     std::to_string(c.increment));
        // A new interpreter for each case keeps the output and program of one refusal out of the
        // next.
        TestInterpreter t;
        t.store_line("10 GOTO 60");
        t.store_line("60 GOTO 10");
        t.store_line("70 END");
        std::string before = program_text(*t.in);
        try {
            renumber_program(*t.in, c.new_start, c.old_start, c.increment);
            // This failure is not fatal, so the checks for an unchanged program and empty output
            // still run.
            ADD_FAILURE() << "no error";
        } catch (const BasicError& e) {
            EXPECT_EQ(e.code, ErrorCode::IllegalFunctionCall);
        }
        EXPECT_EQ(program_text(*t.in), before);
        EXPECT_EQ(t.host.output, "");
    }

    // Renumbering from the middle keeps the lines before it.
    TestInterpreter t;
    t.store_line("10 GOTO 60");
    t.store_line("60 GOTO 10");
    renumber_program(*t.in, 100, 50, 10);
    EXPECT_EQ(program_text(*t.in), "10 GOTO 100\n100 GOTO 10\n");
}

TEST(Clear, DividesMemoryOrRefusesUnchanged)
{
    TestInterpreter t;
    DataArea& d = t.in->data;
    uint16_t ceiling = d.memory_ceiling;

    // The arguments are the top of the stack and its size. The stack takes the 512 bytes below the
    // ceiling, the file block area starts at its lower limit, and string space ends two bytes
    // below that, with a zero byte between.
    divide_memory(*t.in, ceiling, 512);
    EXPECT_EQ(d.stack_top, ceiling);
    EXPECT_EQ(d.stack_limit, ceiling - 512);
    EXPECT_EQ(d.file_block_area, d.stack_limit);
    EXPECT_EQ(d.string_space_top, d.stack_limit - 2);
    EXPECT_EQ(d.byte(static_cast<uint16_t>(d.stack_limit - 1)), 0);

    // The fields are 32 bits wide so that the sums fit the braces without narrowing; the call
    // casts them back to 16 bits.
    const struct {
        uint32_t top, stack;
        ErrorCode error;
    } refused[] = {
        {0, 512, ErrorCode::IllegalFunctionCall},
        {uint32_t{ceiling} + 1, 512, ErrorCode::OutOfMemory},
        {ceiling, 0, ErrorCode::IllegalFunctionCall},
        {ceiling, 240, ErrorCode::OutOfMemory},
        {1000, 2000, ErrorCode::OutOfMemory},               // a stack larger than the top
        {uint32_t{d.variables_start} + 261, 240 + 1, ErrorCode::OutOfMemory},  // 20 bytes left
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(std::to_string(c.top) + "," + std::to_string(c.stack));
        // One interpreter serves all the cases, so a refusal must leave the division made above in
        // place. Any change that leaked through would also alter the starting point of the next
        // case.
        struct {
            uint16_t stack_limit, stack_top, string_space_top;
        } before{d.stack_limit, d.stack_top, d.string_space_top};
        try {
            divide_memory(*t.in, static_cast<uint16_t>(c.top), static_cast<uint16_t>(c.stack));
            ADD_FAILURE() << "no error";
        } catch (const BasicError& e) {
            EXPECT_EQ(e.code, c.error);
        }
        EXPECT_EQ(d.stack_limit, before.stack_limit);
        EXPECT_EQ(d.stack_top, before.stack_top);
        EXPECT_EQ(d.string_space_top, before.string_space_top);
    }
    // 21 bytes above the program are enough.
    divide_memory(*t.in, static_cast<uint16_t>(d.variables_start + 262), 241);
    // 262 - 241 leaves the stack limit 21 bytes above the start of the variables, one more than
    // the refused case with 261. It also shows that a stack of 241 bytes is accepted where 240 was
    // refused.
    EXPECT_EQ(d.stack_limit, d.variables_start + 21);
}

TEST(Llist, WritesTheListingToThePrinter)
{
    TestInterpreter t;
    t.store_line("10 ?\"A\":GOTO 10");
    t.store_line("20 END");
    t.tokenize("LLIST 10");
    // The statement is called directly rather than through the statement loop, so the test sets
    // the scan position itself, at the argument 10.
    t.in->text_pointer = token_buffer_address + 1;  // after the LLIST token
    t.in->on_constant = false;
    // Listing may end by throwing ReturnToDirectMode instead of returning; that is a normal end
    // here, not an error.
    try {
        stmt_llist(*t.in);
    } catch (const ReturnToDirectMode&) {
    }
    EXPECT_EQ(t.host.printers[0].output, "10 PRINT\"A\":GOTO 10\r\n");
    EXPECT_EQ(t.host.output, "Ok\n");
}

} // namespace
} // namespace dravelin
