#include "core/error_codes.h"
#include "core/program_store.h"
#include "support/interpreter_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace dravelin {
namespace {

using testing::TestInterpreter;
using Bytes = std::vector<uint8_t>;

// The bytes of the program area, from program_text_start to variables_start.
Bytes program_bytes(const Interpreter& in)
{
    const DataArea& d = in.data;
    return Bytes(d.bytes + d.program_text_start, d.bytes + d.variables_start);
}

// A stored line: link, number, text, terminator. `at` is the line's own address, so the
// link is `at` + its length.
Bytes stored(uint16_t at, uint16_t number, Bytes text)
{
    uint16_t link = static_cast<uint16_t>(at + 5 + text.size());
    // Built front to back in one buffer: GCC 12 misreads an insert after a 4-byte
    // initialiser list as an out-of-bounds copy (-Warray-bounds).
    Bytes out(4 + text.size() + 1, 0);
    out[0] = static_cast<uint8_t>(link);
    out[1] = static_cast<uint8_t>(link >> 8);
    out[2] = static_cast<uint8_t>(number);
    out[3] = static_cast<uint8_t>(number >> 8);
    std::copy(text.begin(), text.end(), out.begin() + 4);
    return out;
}

TEST(ProgramStore, EmptyProgramIsTheEndMarkerAlone)
{
    TestInterpreter t;
    const DataArea& d = t.in->data;
    EXPECT_EQ(program_bytes(*t.in), (Bytes{0, 0}));
    EXPECT_EQ(d.byte(static_cast<uint16_t>(d.program_text_start - 1)), 0);
    EXPECT_EQ(d.variables_start, d.program_text_start + 2);
}

TEST(ProgramStore, LinesStayInOrderThroughInsertReplaceAndDelete)
{
    TestInterpreter t;
    Interpreter& in = *t.in;
    uint16_t start = in.data.program_text_start;

    t.store_line("20 END");
    t.store_line("10 STOP");
    t.store_line("30 REM");
    Bytes expected;
    for (Bytes part : {stored(start, 10, {0x90}), stored(start + 6, 20, {0x81}),
                       stored(start + 12, 30, {0x8F}), Bytes{0, 0}})
        expected.insert(expected.end(), part.begin(), part.end());
    EXPECT_EQ(program_bytes(in), expected);

    // Replacing line 20 by a longer text moves line 30 up and relinks it.
    t.store_line("20 TRON:TROFF");
    expected.clear();
    for (Bytes part : {stored(start, 10, {0x90}), stored(start + 6, 20, {0xA2, ':', 0xA3}),
                       stored(start + 14, 30, {0x8F}), Bytes{0, 0}})
        expected.insert(expected.end(), part.begin(), part.end());
    EXPECT_EQ(program_bytes(in), expected);

    // Deleting the first line moves everything down.
    t.store_line("10");
    expected.clear();
    for (Bytes part : {stored(start, 20, {0xA2, ':', 0xA3}), stored(start + 8, 30, {0x8F}),
                       Bytes{0, 0}})
        expected.insert(expected.end(), part.begin(), part.end());
    EXPECT_EQ(program_bytes(in), expected);
    EXPECT_EQ(in.data.variables_start, start + expected.size());
}

TEST(ProgramStore, StoredTextKeepsBlanksAsTyped)
{
    // One blank after the line number is dropped, except after line 0.
    const struct {
        const char* line;
        uint16_t number;
        Bytes text;
    } cases[] = {{"10 PRINT", 10, {0x91}},
                 {"10  PRINT", 10, {' ', 0x91}},
                 {"0 PRINT", 0, {' ', 0x91}},
                 {"10PRINT", 10, {0x91}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        TestInterpreter t;
        t.store_line(c.line);
        EXPECT_EQ(program_bytes(*t.in),
                  [&] {
                      Bytes b = stored(t.in->data.program_text_start, c.number, c.text);
                      b.push_back(0);
                      b.push_back(0);
                      return b;
                  }());
    }
}

TEST(ProgramStore, DeletingAMissingLineIsAnError)
{
    TestInterpreter t;
    t.store_line("10 END");
    try {
        t.store_line("20");
        FAIL() << "no error";
    } catch (const BasicError& e) {
        EXPECT_EQ(e.code, ErrorCode::UndefinedLineNumber);
    }
}

TEST(ProgramStore, FindLineReportsTheFirstLineAtOrAbove)
{
    TestInterpreter t;
    t.store_line("10 END");
    t.store_line("30 END");
    uint16_t start = t.in->data.program_text_start;
    LineSearch s = find_line(*t.in, 20);
    EXPECT_FALSE(s.found);
    EXPECT_EQ(s.position, start + 6);
    s = find_line(*t.in, 30);
    EXPECT_TRUE(s.found);
    EXPECT_EQ(s.next, start + 12);
    s = find_line(*t.in, 40);
    EXPECT_FALSE(s.found);
    EXPECT_EQ(s.position, start + 12);  // the end marker
}

TEST(ProgramStore, LinePointersTurnBackIntoLineNumbers)
{
    TestInterpreter t;
    Interpreter& in = *t.in;
    t.store_line("10 GOTO 20");
    t.store_line("20 END");
    uint16_t start = in.data.program_text_start;
    // As GOTO does at run time: the 0x0E constant becomes a pointer to the byte before
    // line 20.
    uint16_t constant = static_cast<uint16_t>(start + 6);
    ASSERT_EQ(in.data.byte(constant), 0x0E);
    in.data.set_byte(constant, 0x0D);
    in.data.set_word(static_cast<uint16_t>(constant + 1), static_cast<uint16_t>(start + 9));
    in.text_has_line_pointers = true;
    line_pointers_to_numbers(in);
    EXPECT_FALSE(in.text_has_line_pointers);
    EXPECT_EQ(in.data.byte(constant), 0x0E);
    EXPECT_EQ(in.data.word(static_cast<uint16_t>(constant + 1)), 20);
}

TEST(ProgramStore, OutOfMemoryLeavesTheOldLineDeleted)
{
    StartupOptions small;
    small.memory_cap = 4400;  // a few hundred bytes for the program
    TestInterpreter t({}, small);
    std::string line = "10 REM" + std::string(200, 'x');
    t.store_line(line);
    t.store_line("20 REM" + std::string(200, 'y'));
    try {
        t.store_line("30 REM" + std::string(200, 'z'));
        FAIL() << "no error";
    } catch (const BasicError& e) {
        EXPECT_EQ(e.code, ErrorCode::OutOfMemory);
    }
    EXPECT_TRUE(find_line(*t.in, 20).found);
    EXPECT_FALSE(find_line(*t.in, 30).found);
}

} // namespace
} // namespace dravelin
