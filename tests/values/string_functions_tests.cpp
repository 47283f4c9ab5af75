// String functions against plain models of what they compute (INSTR's search), and on
// descriptors that POKE has pointed past the top of the data area.

#include "support/interpreter_fixture.h"
#include "values/string_space.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace dravelin {
namespace {

using testing::TestInterpreter;

// Every start from p on, in turn, while y still fits: the first full match, or 0.
int plain_instr(unsigned p, const std::string& x, const std::string& y)
{
    if (p - 1 >= x.size())
        return 0;
    if (y.empty())
        return static_cast<int>(p);
    for (size_t q = p; q + y.size() - 1 <= x.size(); ++q)
        if (x.compare(q - 1, y.size(), y) == 0)
            return static_cast<int>(q);
    return 0;
}

// Strings over two letters, so that partial matches, overlapping matches and matches at
// both ends are common.
std::string random_text(std::mt19937& random, unsigned max_length)
{
    std::string s(random() % (max_length + 1), 'a');
    for (char& c : s)
        c = random() % 3 == 0 ? 'b' : 'a';
    return s;
}

TEST(StringFunctions, InstrAgreesWithAPlainSearch)
{
    TestInterpreter t;
    std::mt19937 random(77);
    for (int round = 0; round < 3000; ++round) {
        std::string x = random_text(random, round % 10 == 0 ? 255 : 30);
        std::string y = random_text(random, round % 3 == 0 ? 2 : 6);
        unsigned p = 1 + static_cast<unsigned>(random() % (x.size() + 3));
        SCOPED_TRACE("INSTR(" + std::to_string(p) + ", \"" + x + "\", \"" + y + "\")");
        // A direct line holds at most 255 characters: X$ is built in pieces.
        ASSERT_EQ(t.run("X$ = \"\": Y$ = \"" + y + "\""), ErrorCode::None);
        for (size_t at = 0; at < x.size(); at += 100)
            ASSERT_EQ(t.run("X$ = X$ + \"" + x.substr(at, 100) + "\""), ErrorCode::None);
        ASSERT_EQ(t.run("R% = INSTR(" + std::to_string(p) + ", X$, Y$): S% = INSTR(X$, Y$)"),
                  ErrorCode::None);
        EXPECT_EQ(static_cast<int16_t>(t.in->data.word(t.address_of("R%"))), plain_instr(p, x, y));
        EXPECT_EQ(static_cast<int16_t>(t.in->data.word(t.address_of("S%"))), plain_instr(1, x, y));
    }
}

// A descriptor's characters that run past 0xFFFF continue at address 0, as offsets wrap in
// the data segment: LEFT$, INSTR and the MID$ statement read and write only data-area bytes,
// and the interpreter's own state beside the data area is untouched.
TEST(StringFunctions, CharactersPastTheTopOfTheDataAreaWrapToItsBottom)
{
    TestInterpreter t;
    Interpreter& in = *t.in;
    ASSERT_EQ(t.run("A$ = \"\": B$ = \"\": I% = 0"), ErrorCode::None);
    DataArea& d = in.data;
    const std::string text = "ABCDEFGHIJKLMNOPQRST";
    for (unsigned i = 0; i < text.size(); ++i)
        d.bytes[static_cast<uint16_t>(0xFFF6 + i)] = static_cast<uint8_t>(text[i]);
    set_descriptor(in, t.address_of("A$"), 20, 0xFFF6);
    auto boundaries = [](const DataArea& a) {
        return std::vector<uint16_t>{a.program_text_start, a.variables_start, a.arrays_start,
                                     a.arrays_end, a.string_free_top, a.string_space_top,
                                     a.file_block_area, a.stack_limit, a.stack_top,
                                     a.memory_ceiling, a.stack_pointer};
    };

    ASSERT_EQ(t.run("B$ = LEFT$(A$, 20): I% = INSTR(A$, \"JK\")"), ErrorCode::None);
    uint16_t b = t.address_of("B$");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&d.bytes[descriptor_address(in, b)]),
                          descriptor_length(in, b)),
              text);
    EXPECT_EQ(d.word(t.address_of("I%")), 10);

    const std::vector<uint16_t> before = boundaries(d);
    ASSERT_EQ(t.run("MID$(A$, 5) = \"0123456789abcdefXYZ\""), ErrorCode::None);
    const std::string replaced = "0123456789abcdef";
    for (unsigned i = 0; i < replaced.size(); ++i)
        EXPECT_EQ(d.bytes[static_cast<uint16_t>(0xFFFA + i)], replaced[i]) << "position " << i;
    EXPECT_EQ(boundaries(d), before);
    EXPECT_EQ(descriptor_address(in, t.address_of("A$")), 0xFFF6);
}

} // namespace
} // namespace dravelin
