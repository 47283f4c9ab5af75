// Random lines fed to the tokenizer and to whole interpreter sessions: every outcome must
// be stored text or a BASIC error, never a crash, a hang or a sanitizer report.

#include "core/error_codes.h"
#include "support/interpreter_fixture.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace dravelin {
namespace {

using testing::TestInterpreter;

// Whole keywords, bare prefixes, a lone quote and numbers around the limits of their types reach
// tokenizer branches that purely random bytes would seldom hit.
const char* const fragments[] = {
    "PRINT", "GOTO", "GO TO", "GOSUB", "REM", "DATA", "ELSE", "WHILE", "THEN", "IF", "'",
    "END", "STOP", "CONT", "RUN", "TRON", "TROFF", "NEW", "FN", "USR", "&H", "&O", "&",
    "\"", ":", ",", " ", "  ", "1", "12", "255", "256", "32767", "65529", "65530", "99999",
    "1.5", "1E5", "1D3", "#", "!", "%", "$", "A", "X1", "?", "-", "+", "*", "LIST", "MOTOR",
    "FILES", "CVI", "LEFT$(", "ERL", "RESUME", "AUTO", "RENUM", "DELETE", "EDIT", "CLEAR",
    "LLIST", ".", "\t", "\x01", "\x1f", "\x0e", "\xff",
    "\xe9", "\xfe\x81", "\x0d", "\x10", "\x1e",
};

std::string random_line(std::mt19937& rng)
{
    std::uniform_int_distribution<int> count(0, 40);
    // The distribution includes its upper bound, hence the size minus one.
    std::uniform_int_distribution<size_t> pick(0, std::size(fragments) - 1);
    std::uniform_int_distribution<int> byte(1, 255);
    std::uniform_int_distribution<int> coin(0, 9);
    std::string line;
    int n = count(rng);
    for (int i = 0; i < n; ++i) {
        // About one piece in ten is a raw byte. Zero is left out of the range, so a line holds no
        // early terminator.
        if (coin(rng) == 0)
            line += static_cast<char>(byte(rng));
        else
            line += fragments[pick(rng)];
    }
    // The cut may fall in the middle of a keyword or a number, which is one more case to survive.
    // A count of 0 gives an empty line.
    return line.substr(0, 255);
}

TEST(Fuzz, TokenizerTakesAnyLine)
{
    // A fixed seed repeats the same lines on each run with the same standard library, so a failure
    // can be reproduced.
    std::mt19937 rng(12345);
    // The interpreter is reused for all the lines, so an error in one line must not spoil the
    // tokenizing of those after it.
    TestInterpreter t;
    for (int i = 0; i < 20000; ++i) {
        std::string line = random_line(rng);
        try {
            std::vector<uint8_t> bytes = t.tokenize(line);
            ASSERT_LE(bytes.size(), 314u);
        } catch (const BasicError& e) {
            EXPECT_TRUE(e.code == ErrorCode::LineBufferOverflow ||
                        e.code == ErrorCode::Overflow || e.code == ErrorCode::SyntaxError)
                << static_cast<int>(e.code);
        }
    }
}

TEST(Fuzz, SessionsOfRandomLinesEndCleanly)
{
    std::mt19937 rng(777);
    std::uniform_int_distribution<int> lines(1, 12);
    std::uniform_int_distribution<int> number(0, 70000);
    std::uniform_int_distribution<int> coin(0, 3);
    for (int session = 0; session < 1500; ++session) {
        std::string input;
        int n = lines(rng);
        for (int i = 0; i < n; ++i) {
            // Three lines in four get a number from 0 to 199 and are meant for storing; the rest
            // are direct commands. The small range lets numbers repeat within a session.
            if (coin(rng) != 0)
                input += std::to_string(number(rng) % 200) + " ";
            input += random_line(rng) + (coin(rng) == 0 ? "\r\n" : "\n");
        }
        // Stored lines run only on request, so RUN and CONT at the end execute whatever program is
        // left.
        input += "RUN\nCONT\n";
        std::string output = TestInterpreter::session(input);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The input is printed on failure because it is the whole recipe for the session.
        ASSERT_EQ(output.rfind("Ok\n", 0), 0u) << input;
    }
}

} // namespace
} // namespace dravelin
