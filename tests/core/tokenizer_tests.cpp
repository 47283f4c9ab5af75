/*
 * Feeds typed BASIC lines to the tokenizer and compares the resulting bytes with hand-written
 * streams. Expected streams are built from raw byte lists, with helpers that turn plain text into
 * bytes and join the pieces. Further tests fill the line buffer to its last byte and give based
 * constants that must be refused, where the error arrives as a thrown BasicError whose code is
 * checked.
 */
#include "core/error_codes.h"
#include "support/interpreter_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dravelin {
namespace {

using testing::TestInterpreter;
using Bytes = std::vector<uint8_t>;

// Text bytes of a string, for building expected token streams.
Bytes text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// Joins the parts in order and adds nothing between them, so a blank kept from the input has to
// appear in one of the parts.
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct TokenCase {
    std::string input;
    Bytes expected;
};

TEST(Tokenizer, TextToBytes)
{
    // Numbers take the shortest form that holds them. A single digit is one byte, 0x11 plus the
    // digit, so 7 gives 0x18. Values from 10 to 255 are 0x0F and a byte, and 256 is 0x1C and a
    // word, low byte first. After words such as GOTO or THEN the digits become a line number
    // instead: 0x0E and a word, so 10 gives 0E 0A 00. ELSE gets a colon stored before its token,
    // and a keyword run together with other letters or digits, as in GOTO10, stays plain text.
    const TokenCase cases[] = {
        {"print \"a b\":rem Hi", cat({{0x91, ' '}, text("\"a b\""), {':', 0x8F}, text(" Hi")})},
        {"?A", {0x91, 'A'}},
        {"data 1, \"x:y\" ,abc:print", cat({{0x84}, text(" 1, \"x:y\" ,abc"), {':', 0x91}})},
        {"x=5'note", cat({{'X', 0xE7, 0x16, ':', 0x8F, 0xD9}, text("note")})},
        {"GOTO 10", {0x89, ' ', 0x0E, 0x0A, 0x00}},
        {"GOTO10", text("GOTO10")},
        {"GO TO 10", {0x89, ' ', 0x0E, 0x0A, 0x00}},
        {"GO  TO 10", {0x89, ' ', 0x0E, 0x0A, 0x00}},
        {"go sub 10", {0x8D, ' ', 0x0E, 0x0A, 0x00}},
        {"REMARK", text("REMARK")},
        {"A1 = 12", {'A', '1', ' ', 0xE7, ' ', 0x0F, 0x0C}},
        {"A 12", text("A 12")},
        {"LIST 10-20", {0x93, ' ', 0x0E, 0x0A, 0x00, 0xEA, 0x0E, 0x14, 0x00}},
        {"LIST .", {0x93, ' ', '.'}},
        {"&H1F", {0x0C, 0x1F, 0x00}},
        {"&17", {0x0B, 0x0F, 0x00}},
        {"&O17", {0x0B, 0x0F, 0x00}},
        {"&HFFFF", {0x0C, 0xFF, 0xFF}},
        {"7", {0x18}},
        {"0", {0x11}},
        {"10", {0x0F, 0x0A}},
        {"255", {0x0F, 0xFF}},
        {"256", {0x1C, 0x00, 0x01}},
        {"1 2", {0x0F, 0x0C}},  // blanks inside a number are skipped
        {"LEFT$(A$,1)", cat({{0xFF, 0x81}, text("(A$,"), {0x12, ')'}})},
        {"CVI", {0xFD, 0x81}},
        {"EXTERR", {0xFD, 0x8B}},
        {"FILES", {0xFE, 0x81}},
        {"COMMON A", {0xFE, 0x8B, ' ', 'A'}},
        {"A=1 ELSE B=2", {'A', 0xE7, 0x12, ' ', ':', 0xA1, ' ', 'B', 0xE7, 0x13}},
        {"IF A THEN 100 ELSE 200",
         {0x8B, ' ', 'A', ' ', 0xCD, ' ', 0x0E, 0x64, 0x00, ' ', ':', 0xA1, ' ', 0x0E, 0xC8, 0x00}},
        {"WHILE X", {0xB1, 0xE9, ' ', 'X'}},
        {"FORI=1TO9", cat({text("FORI"), {0xE7, 0x12}, text("TO9")})},
        {"FOR I=1 TO 9", {0x82, ' ', 'I', 0xE7, 0x12, ' ', 0xCC, ' ', 0x1A}},
        {"PRINTX", text("PRINTX")},
        {"ATOB", text("ATOB")},
        {"FNA", {0xD1, 'A'}},
        {"USR0", {0xD0, 0x11}},
        {"INPUT#1", {0x85, '#', 0x12}},
        {"PRINT TAB(5)", {0x91, ' ', 0xCE, 0x16, ')'}},
        {"ON X GOSUB 100,200",
         {0x95, ' ', 'X', ' ', 0x8D, ' ', 0x0E, 0x64, 0x00, ',', 0x0E, 0xC8, 0x00}},
        {"ERL=100", {0xD4, 0xE7, 0x0E, 0x64, 0x00}},
        // After ERL and a relation a point is a character and the digits a line number.
        {"X=ERL>=.1", {'X', 0xE7, 0xD4, 0xE6, 0xE7, '.', 0x0E, 0x01, 0x00}},
        {"DEFSTR A", {0xAC, ' ', 'A'}},
        {"DEF FNA", {0x97, ' ', 0xD1, 'A'}},
        {"ERROR 5", {0xA7, ' ', 0x16}},
        {"ERR", {0xD5}},
        {"LOCATE 1", {0xCA, ' ', 0x12}},
        {"LOC(1)", {0xFF, 0xA4, '(', 0x12, ')'}},
        {"COM(1)", {0xFE, 0x90, '(', 0x12, ')'}},
        {"a$=\"\xE9\"", {'A', '$', 0xE7, '"', 0xE9, '"'}},  // kept inside quotes
        {"A\xE9" "B", {'A', 'B'}},                           // dropped outside
        {"A\x01" "B", {'A', ' ', 'B'}},                      // control character: a blank
        {"PRINT \"open", cat({{0x91, ' '}, text("\"open")})},
        {"GOTO 65529", {0x89, ' ', 0x0E, 0xF9, 0xFF}},
        {"GOTO 65530", {0x89, ' ', 0x0E, 0x99, 0x19, 0x0E, 0x00, 0x00}},  // 6553, then a new constant
        {"DATA 132:A=132", cat({{0x84}, text(" 132"), {':', 'A', 0xE7, 0x0F, 0x84}})},
        {"REM \"quote", cat({{0x8F}, text(" \"quote")})},
    };
    for (const TokenCase& c : cases) {
        SCOPED_TRACE(c.input);
        // A new interpreter for each row keeps state left by one line from affecting the next.
        TestInterpreter t;
        EXPECT_EQ(t.tokenize(c.input), c.expected);
    }
}

TEST(Tokenizer, LineBufferLimitIs314Bytes)
{
    // Each "&1" is stored in three bytes.
    std::string fits;
    // 104 constants fill 312 bytes. "AB" then brings the line to exactly 314, while one more
    // three-byte constant would make 315.
    for (int i = 0; i < 104; ++i)
        fits += "&1";
    TestInterpreter t;
    EXPECT_EQ(t.tokenize(fits + "AB").size(), 314u);
    try {
        t.tokenize(fits + "&1");
        FAIL() << "315 bytes were accepted";
    } catch (const BasicError& e) {
        EXPECT_EQ(e.code, ErrorCode::LineBufferOverflow);
    }
}

TEST(Tokenizer, MalformedBasedConstants)
{
    // 8 is not an octal digit, so "&18" is a syntax error. The other two are well formed but
    // exceed 16 bits: &O200000 is 65536, one more than a word can hold.
    const struct {
        const char* input;
        ErrorCode code;
    } cases[] = {{"&18", ErrorCode::SyntaxError},
                 {"&H12345", ErrorCode::Overflow},
                 {"&O200000", ErrorCode::Overflow}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        TestInterpreter t;
        try {
            t.tokenize(c.input);
            // Unlike FAIL, this records the failure without leaving the test, so the remaining
            // rows still run.
            ADD_FAILURE() << "no error";
        } catch (const BasicError& e) {
            EXPECT_EQ(e.code, c.code);
        }
    }
}

} // namespace
} // namespace dravelin
