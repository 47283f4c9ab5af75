// String space seen from memory: the collector against a literal model of its rounds,
// descriptors before and after a compaction, moving string space, the CHR$ TAB on the
// screen, and random string statements under compaction at every allocation.

#include "core/errors.h"
#include "core/statement_loop.h"
#include "support/interpreter_fixture.h"
#include "support/screen_fixture.h"
#include "values/arrays.h"
#include "values/string_space.h"
#include "values/variables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace dravelin {
namespace {

using testing::TestInterpreter;


std::string string_of(const Interpreter& in, uint16_t descriptor)
{
    const uint8_t* p = &in.data.bytes[descriptor_address(in, descriptor)];
    return std::string(reinterpret_cast<const char*>(p), descriptor_length(in, descriptor));
}

// Twenty simple string variables V0$..V19$ and the array A$(39): the descriptors in the
// order the collector scans them (simple variables, then the elements).
std::vector<uint16_t> make_descriptors(TestInterpreter& t)
{
    std::string line = "DIM A$(39)";
    for (int i = 0; i < 20; ++i)
        line += ": V" + std::to_string(i) + "$ = \"\"";
    EXPECT_EQ(t.run(line), ErrorCode::None);
    std::vector<uint16_t> descriptors;
    for (int i = 0; i < 20; ++i) {
        std::string name = "V";
        name += std::to_string(i);
        name += '$';
        descriptors.push_back(t.address_of(name));
    }
    const DataArea& d = t.in->data;
    uint16_t entry = d.arrays_start;  // A$: 'A', no second character, no extension
    uint16_t first = static_cast<uint16_t>(entry + 4 + 2 + 1 + 2);
    for (int i = 0; i < 40; ++i)
        descriptors.push_back(static_cast<uint16_t>(first + 3 * i));
    EXPECT_EQ(uint32_t{first} + 3 * 40, d.arrays_end);
    return descriptors;
}

// The collector's rounds done literally: each round scans every descriptor for the largest
// address in (arrays_end, string_free_top], the first of equal addresses winning.
void reference_collect(DataArea& d, const std::vector<uint16_t>& descriptors)
{
    d.string_free_top = d.string_space_top;
    for (;;) {
        uint32_t best = 0;
        uint16_t chosen = 0;
        for (uint16_t s : descriptors) {
            if (d.bytes[s] == 0)
                continue;
            uint32_t a = d.word(static_cast<uint16_t>(s + 1));
            if (a > d.arrays_end && a <= d.string_free_top && a > best) {
                best = a;
                chosen = s;
            }
        }
        if (best == 0)
            return;
        uint32_t length = d.bytes[chosen];
        uint32_t target = uint32_t{d.string_free_top} + 1 - length;
        std::memmove(&d.bytes[target], &d.bytes[best], length);
        d.set_word(static_cast<uint16_t>(chosen + 1), static_cast<uint16_t>(target));
        d.string_free_top = static_cast<uint16_t>(target - 1);
    }
}

TEST(Collector, MatchesTheRoundByRoundSelectionOnRandomLayouts)
{
    std::mt19937 random(1234);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE("layout " + std::to_string(round));
        TestInterpreter t;
        std::vector<uint16_t> descriptors = make_descriptors(t);
        DataArea& d = t.in->data;
        uint16_t top = d.string_space_top;
        uint16_t bottom = static_cast<uint16_t>(top - 2000);
        d.string_free_top = static_cast<uint16_t>(bottom - 1);
        for (uint32_t a = bottom; a <= top; ++a)
            d.bytes[a] = static_cast<uint8_t>(random());
        // Mostly disjoint strings with garbage between them; some empty, some in the
        // program text, some sharing an address or overlapping another string.
        uint16_t next = bottom;
        for (uint16_t s : descriptors) {
            int kind = static_cast<int>(random() % 10);
            uint8_t length = static_cast<uint8_t>(1 + random() % 40);
            uint16_t address = 0;
            if (kind == 0) {
                length = 0;
            } else if (kind == 1) {
                address = static_cast<uint16_t>(d.program_text_start + 1);
            } else if (kind == 2 && next > bottom + 40) {
                address = static_cast<uint16_t>(next - 1 - random() % 30);  // overlaps
            } else {
                next = static_cast<uint16_t>(next + random() % 20);  // garbage gap
                if (next + length > top)
                    next = bottom;
                address = next;
                next = static_cast<uint16_t>(next + length);
            }
            set_descriptor(*t.in, s, length, address);
        }
        std::vector<uint8_t> expected_bytes(d.bytes, d.bytes + data_area_bytes);
        DataArea expected{expected_bytes.data()};
        expected.arrays_end = d.arrays_end;
        expected.string_space_top = d.string_space_top;
        reference_collect(expected, descriptors);
        collect_garbage(*t.in);
        EXPECT_EQ(d.string_free_top, expected.string_free_top);
        EXPECT_TRUE(std::equal(d.bytes, d.bytes + data_area_bytes, expected_bytes.begin()));
    }
}

TEST(Collector, PacksLiveStringsAtTheTopAndKeepsTheirCharacters)
{
    TestInterpreter t;
    Interpreter& in = *t.in;
    ASSERT_EQ(t.run("A$ = \"first\": G$ = \"garbage\": B$ = \"second\": DIM C$(2): "
                     "C$(1) = \"element\": G$ = \"\": P$ = \"x\""),
              ErrorCode::None);
    const uint16_t a = t.address_of("A$"), b = t.address_of("B$"), p = t.address_of("P$");
    const uint16_t c1 = static_cast<uint16_t>(in.data.arrays_end - 6);
    const uint16_t descriptors[] = {a, b, c1, p};
    std::vector<std::string> before;
    std::vector<uint16_t> addresses;
    for (uint16_t s : descriptors) {
        before.push_back(string_of(in, s));
        addresses.push_back(descriptor_address(in, s));
    }
    EXPECT_EQ(before[2], "element");
    collect_garbage(in);
    // The strings keep their order by address; each ends where the one above begins.
    uint32_t limit = uint32_t{in.data.string_space_top} + 1;
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(before[i]);
        EXPECT_EQ(string_of(in, descriptors[i]), before[i]);
        EXPECT_EQ(descriptor_address(in, descriptors[i]) + before[i].size(), limit);
        EXPECT_GE(descriptor_address(in, descriptors[i]), addresses[i]);
        limit = descriptor_address(in, descriptors[i]);
    }
    EXPECT_EQ(in.data.string_free_top + 1u, limit);
    EXPECT_EQ(in.data.string_space_top - in.data.string_free_top, 5u + 6 + 7 + 1);
}

TEST(StringSpace, MoveStringSpaceCarriesDescriptorsAndEmptiesRemovedFields)
{
    TestInterpreter t;
    Interpreter& in = *t.in;
    ASSERT_EQ(t.run("A$ = \"alpha\": B$ = \"beta\": F$ = \"\""), ErrorCode::None);
    DataArea& d = in.data;
    const uint16_t a = t.address_of("A$"), b = t.address_of("B$"), f = t.address_of("F$");
    uint16_t a_before = descriptor_address(in, a);
    uint16_t free_before = d.string_free_top, top_before = d.string_space_top;

    move_string_space(in, -100, 1, 0);  // a block inserted: down by 100, nothing removed
    EXPECT_EQ(d.string_free_top, free_before - 100);
    EXPECT_EQ(d.string_space_top, top_before - 100);
    EXPECT_EQ(descriptor_address(in, a), a_before - 100);
    EXPECT_EQ(string_of(in, a), "alpha");
    EXPECT_EQ(string_of(in, b), "beta");

    // The block takes the 100 bytes below the old top of the area; F$ stands for a FIELD
    // variable in its record buffer.
    uint16_t block = static_cast<uint16_t>(top_before + 2 - 100);
    uint16_t field = static_cast<uint16_t>(block + 40);
    std::memcpy(&d.bytes[field], "rec", 3);
    set_descriptor(in, f, 3, field);
    EXPECT_EQ(string_of(in, f), "rec");

    move_string_space(in, 100, block, static_cast<uint16_t>(block + 100));  // removed again
    EXPECT_EQ(d.string_space_top, top_before);
    EXPECT_EQ(descriptor_address(in, a), a_before);
    EXPECT_EQ(string_of(in, a), "alpha");
    EXPECT_EQ(string_of(in, b), "beta");
    EXPECT_EQ(descriptor_length(in, f), 0);
}

// A move whose range disagrees with the boundaries (a block that lies outside the file-block
// area, as one left over from an earlier layout would) is refused before any byte moves.
TEST(StringSpace, MoveStringSpaceRefusesRangesOutsideItsRegion)
{
    TestInterpreter t;
    Interpreter& in = *t.in;
    ASSERT_EQ(t.run("A$ = \"alpha\" + \"beta\""), ErrorCode::None);
    DataArea& d = in.data;
    const uint16_t a = t.address_of("A$");
    const std::vector<uint8_t> bytes_before(d.bytes, d.bytes + data_area_bytes);
    const uint16_t free_before = d.string_free_top, top_before = d.string_space_top;
    struct Case {
        const char* what;
        int32_t distance;
        uint32_t removed_start, removed_end;
    } cases[] = {
        {"a block above the stack limit", 194, d.stack_limit + 100u, d.stack_limit + 294u},
        {"a block beyond the data area", 20000, 60000, 80000},
        {"a removal whose size is not the distance", 100, d.stack_limit - 300u, d.stack_limit - 100u},
        {"a removal below string space", 10, d.arrays_end, d.arrays_end + 10u},
        {"an insertion into the tables", -int32_t{d.string_free_top - d.arrays_end} - 1, 0, 0},
    };
    for (const Case& c : cases) {
        try {
            move_string_space(in, c.distance, static_cast<uint16_t>(c.removed_start),
                              static_cast<uint16_t>(c.removed_end));
            ADD_FAILURE() << c.what << ": no error";
        } catch (const BasicError& e) {
            EXPECT_EQ(e.code, ErrorCode::InternalError) << c.what;
        }
        EXPECT_EQ(d.string_free_top, free_before) << c.what;
        EXPECT_EQ(d.string_space_top, top_before) << c.what;
        EXPECT_TRUE(std::equal(bytes_before.begin(), bytes_before.end(), d.bytes)) << c.what;
        EXPECT_EQ(string_of(in, a), "alphabeta") << c.what;
    }
}

TEST(StringSpace, FullStringSpaceFailsWithNothingChanged)
{
    TestInterpreter t;
    Interpreter& in = *t.in;
    ASSERT_EQ(t.run("DIM A$(400): I% = 0: A$ = \"\""), ErrorCode::None);
    ErrorCode e = t.run("FOR I% = 0 TO 400: A$(I%) = STRING$(250, 65 + I% MOD 26): NEXT");
    ASSERT_EQ(e, ErrorCode::OutOfStringSpace);
    // Every string is live, so after the failed collection the free bytes are what is left
    // below them, too few for one more.
    const DataArea& d = in.data;
    int count = static_cast<int16_t>(d.word(t.address_of("I%")));
    uint32_t free_bytes = d.string_free_top - d.arrays_end;
    EXPECT_LT(free_bytes, 250u);
    EXPECT_EQ(d.string_space_top - d.string_free_top, 250u * static_cast<uint32_t>(count));
    // The tables and string space: nothing in them changes when an allocation fails.
    auto tables = [&] {
        return std::vector<uint8_t>(d.bytes + d.variables_start,
                                    d.bytes + d.string_space_top + 1);
    };
    std::vector<uint8_t> snapshot = tables();
    uint16_t free_top = d.string_free_top;
    EXPECT_EQ(t.run("A$(0) = STRING$(250, \"z\")"), ErrorCode::OutOfStringSpace);
    EXPECT_EQ(t.run("A$ = A$(1)"), ErrorCode::OutOfStringSpace);
    EXPECT_TRUE(tables() == snapshot);
    EXPECT_EQ(d.string_free_top, free_top);
    for (int i = 0; i < count; ++i) {
        uint16_t element = static_cast<uint16_t>(d.arrays_end - 3 * (401 - i));
        ASSERT_EQ(string_of(in, element), std::string(250, static_cast<char>(65 + i % 26)));
    }
    // FRE reports exactly those bytes, as a single.
    ASSERT_EQ(t.run("F = FRE(\"\")"), ErrorCode::None);
    EXPECT_EQ(t.run("IF F <> " + std::to_string(d.string_free_top - d.arrays_end) +
                         " THEN ERROR 5"),
              ErrorCode::None);
}

TEST(StringFunctions, ChrTabIsWrittenAsBlanksOnTheScreen)
{
    testing::ScreenFixture s;
    // Ten cursor-left codes go back over "ABCDEFGHIJ"; the TAB that CHR$ made then writes
    // blanks up to column 9 instead of moving the cursor over the letters.
    s.run_session("PRINT \"ABCDEFGHIJ\"; STRING$(10, 29); CHR$(9); \"x\"{Enter}");
    bool found = false;
    for (int r = 1; r <= 24; ++r)
        if (s.row(r) == "        xJ")
            found = true;
    EXPECT_TRUE(found);
}

// Random string statements: the same seeded lines run with and without compaction at every
// allocation must print the same and leave the same values; under the sanitizers a stale
// descriptor read after an allocation fails at once.
std::string random_string_expression(std::mt19937& random, int depth)
{
    static const char* const variables[] = {"A$", "B$", "C$", "S$(1)", "S$(K%)"};
    static const char* const literals[] = {"\"\"", "\"x\"", "\"hello\"", "\"AB,C\""};
    int choice = static_cast<int>(random() % (depth > 3 ? 2 : 12));
    auto sub = [&] { return random_string_expression(random, depth + 1); };
    auto number = [&] { return std::to_string(random() % 300); };
    switch (choice) {
    case 0: return variables[random() % 5];
    case 1: return literals[random() % 4];
    case 2: return sub() + " + " + sub();
    case 3: return "LEFT$(" + sub() + ", " + number() + ")";
    case 4: return "RIGHT$(" + sub() + ", " + number() + ")";
    case 5: return "MID$(" + sub() + ", " + number() + ", " + number() + ")";
    case 6: return "STRING$(" + number() + ", " + sub() + ")";
    case 7: return "SPACE$(" + number() + ")";
    case 8: return "STR$(LEN(" + sub() + ") * INSTR(" + sub() + ", " + sub() + "))";
    case 9: return "CHR$(ASC(" + sub() + "))";
    case 10: return "HEX$(VAL(" + sub() + ") + " + number() + ")";
    default: return "(" + sub() + ")";
    }
}

std::string random_statement(std::mt19937& random)
{
    static const char* const targets[] = {"A$", "B$", "C$", "S$(1)", "S$(K%)", "S$(7)"};
    switch (random() % 6) {
    case 0: return "K% = " + std::to_string(random() % 12);
    case 1: return "MID$(" + std::string(targets[random() % 6]) + ", " +
                   std::to_string(1 + random() % 5) + ") = " + random_string_expression(random, 1);
    case 2: return "PRINT " + random_string_expression(random, 0) + "; FRE(\"\") > 0";
    case 3: return "SWAP A$, " + std::string(targets[random() % 6]);
    default:
        return std::string(targets[random() % 6]) + " = " + random_string_expression(random, 0);
    }
}

TEST(StringFunctions, RandomStatementsAgreeWithCompactionAtEveryAllocation)
{
    StartupOptions compacting;
    compacting.debug_compact_strings = true;
    for (int seed = 0; seed < 20; ++seed) {
        TestInterpreter plain;
        TestInterpreter checked({}, compacting);
        ASSERT_TRUE(checked.in->values.compact_every_allocation);
        // A small string space, so that errors and collections come often.
        for (TestInterpreter* t : {&plain, &checked}) {
            t->in->data.string_space_top = static_cast<uint16_t>(t->in->data.arrays_end + 3000);
            clear_string_space(*t->in);
            ASSERT_EQ(t->run("DIM S$(11): K% = 1: A$ = \"seed\": B$ = \"\": C$ = \"\""),
                      ErrorCode::None);
        }
        std::mt19937 random(static_cast<unsigned>(seed));
        for (int i = 0; i < 150; ++i) {
            std::string line = random_statement(random);
            SCOPED_TRACE("seed " + std::to_string(seed) + ": " + line);
            ErrorCode a = plain.run(line);
            ErrorCode b = checked.run(line);
            ASSERT_EQ(a, b);
            ASSERT_EQ(plain.host.output, checked.host.output);
            for (const char* name : {"A$", "B$", "C$"})
                ASSERT_EQ(string_of(*plain.in, plain.address_of(name)),
                          string_of(*checked.in, checked.address_of(name)));
            const DataArea& d = checked.in->data;
            ASSERT_EQ(checked.in->values.temp_stack_top, temp_descriptors_address);
            ASSERT_GE(d.string_free_top, d.arrays_end);
            ASSERT_LE(d.string_free_top, d.string_space_top);
        }
    }
}

} // namespace
} // namespace dravelin
