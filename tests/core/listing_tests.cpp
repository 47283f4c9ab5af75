#include "core/error_codes.h"
#include "core/listing.h"
#include "core/program_store.h"
#include "core/scanner.h"
#include "core/statement_loop.h"
#include "core/tokens.h"
#include "numeric/number_text.h"
#include "support/interpreter_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace dravelin {
namespace {

using testing::TestInterpreter;
using Bytes = std::vector<uint8_t>;

std::string line_buffer_text(const Interpreter& in, int length)
{
    const char* first = reinterpret_cast<const char*>(&in.data.bytes[line_buffer_address]);
    return std::string(first, static_cast<size_t>(length));
}

// Tokenize `typed` and render it back: the text LIST shows after the line number.
std::string listed(TestInterpreter& t, const std::string& typed)
{
    t.tokenize(typed);
    DetokenizedLine line = detokenize_line(*t.in, token_buffer_address);
    return line_buffer_text(*t.in, line.length);
}

// Render raw text bytes (as POKE or a loaded file could leave them).
std::string listed_bytes(TestInterpreter& t, Bytes text)
{
    text.push_back(0);
    std::memcpy(&t.in->data.bytes[token_buffer_address], text.data(), text.size());
    DetokenizedLine line = detokenize_line(*t.in, token_buffer_address);
    return line_buffer_text(*t.in, line.length);
}

TEST(Listing, TypedTextListsAs)
{
    const struct {
        const char* typed;
        const char* listed;
    } cases[] = {
        {"?FRE(0)", "PRINT FRE(0)"},
        {"?A", "PRINT A"},
        {"?TAB(5);SPC(2)", "PRINT TAB(5);SPC(2)"},
        {"??", "PRINT PRINT"},
        {"IF X THEN 20 ELSE 30", "IF X THEN 20 ELSE 30"},
        {"IF X THEN 20ELSE 30", "IF X THEN 20 ELSE 30"},
        {"IF X THEN ?ELSE ?", "IF X THEN PRINT ELSE PRINT"},
        {"IF X THEN A$ELSE B", "IF X THEN A$ELSE B"},
        {"A=1:ELSE", "A=1:ELSE"},
        {"IF X=1THEN 20", "IF X=1 THEN 20"},
        {"X=5'note", "X=5'note"},
        {"'only a remark", "'only a remark"},
        {"PRINT 'x", "PRINT 'x"},
        {"REM it's ?", "REM it's ?"},
        {"WHILE X", "WHILE X"},
        {"&17", "&O17"},
        {"&h1f", "&H1F"},
        {"&O0+&", "&O0+&O0"},
        {"&HFFFF", "&HFFFF"},
        {"A=100000", "A=100000!"},
        {"A=0+9+10+255+256+32767", "A=0+9+10+255+256+32767"},
        {"PRINT FN A(1)+FNB(2)", "PRINT FN A(1)+FNB(2)"},
        {"X=USR0(1)", "X=USR0(1)"},
        {"PRINT-1", "PRINT-1"},
        {"go to 10:GO  TO 20:go sub 30", "GOTO 10:GOTO 20:GOSUB 30"},
        {"LIST 10-20", "LIST 10-20"},
        {"GOTO 010", "GOTO 10"},
        {"ON ERROR GOTO 0", "ON ERROR GOTO 0"},
        {"data 1, \"x:y\" ,abc:print", "DATA 1, \"x:y\" ,abc:PRINT"},
        {"print \"?a:else\";a$", "PRINT \"?a:else\";A$"},
        {"print \"unterminated", "PRINT \"unterminated"},
        {"A$=LEFT$(B$,1)+CHR$(65):FILES", "A$=LEFT$(B$,1)+CHR$(65):FILES"},
        {"X=CVI(A$)+EXTERR(1)", "X=CVI(A$)+EXTERR(1)"},
        {"IF A AND B OR NOT C THEN X=A MOD 2", "IF A AND B OR NOT C THEN X=A MOD 2"},
        {"X=A\\2^3<>4>=5", "X=A\\2^3<>4>=5"},
        {"INPUT#1,A", "INPUT#1,A"},
        {"A=1.5+1.5#+1D3+1E10+12%+.5", "A=1.5+1.5#+1000#+1E+10+12+.5"},
        {"A=12%5:B=1.5!2:C=3 4", "A=12%5:B=1.5!2:C=34"},
        // A single whose seven digits would read back as its neighbour shows all of them.
        {"X=38.8581954687!", "X=38.85819625854492!"},
    };
    TestInterpreter t;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(listed(t, c.typed), c.listed);
    }
}

TEST(Listing, LiteralBytesStayCharacters)
{
    TestInterpreter t;
    // A byte that would start a constant, inside a string literal, DATA or a remark, is a
    // character: rendering it as a number would swallow the bytes after it, the line's
    // terminator among them.
    EXPECT_EQ(listed(t, "PRINT \"\x0e\""), "PRINT \"\x0e\"");
    EXPECT_EQ(listed(t, "DATA \x1c,\x1f"), "DATA \x1c,\x1f");
    EXPECT_EQ(listed(t, "REM \x0d\x0f"), "REM \x0d\x0f");
    // Bytes of 0x80 and above are characters there too; outside them tokens.
    EXPECT_EQ(listed(t, "PRINT \"\x91\x84\":REM \xd9\x8f"), "PRINT \"\x91\x84\":REM \xd9\x8f");
    // A typed apostrophe token after :REM lists as the apostrophe.
    EXPECT_EQ(listed_bytes(t, {'X', ':', 0x8F, 0xD9, 'a'}), "X'a");
}

TEST(Listing, DamagedTextNeverRunsPastTheLine)
{
    TestInterpreter t;
    // A prefix before the terminator, a code without a keyword, the reserved scanner codes.
    EXPECT_EQ(listed_bytes(t, {'A', 0xFF}), "A\xff");
    EXPECT_EQ(listed_bytes(t, {0x9A, 'B'}), "\x9a" "B");
    EXPECT_EQ(listed_bytes(t, {0x10, 0x1E, 'C'}), "C");
    EXPECT_EQ(listed_bytes(t, {0xB1}), "WHILE");  // WHILE without its stored +
}

TEST(Listing, FloatingConstantsShowTheirType)
{
    // Singles and doubles as the tokenizer stores them (4 or 8 bytes after the code).
    TestInterpreter t;
    auto single = [](uint32_t bits) {
        return Bytes{ConstantCode::Single, static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                     static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
    };
    auto dbl = [](uint64_t bits) {
        Bytes b{ConstantCode::Double};
        for (int i = 0; i < 8; ++i)
            b.push_back(static_cast<uint8_t>(bits >> (8 * i)));
        return b;
    };
    EXPECT_EQ(listed_bytes(t, single(0x81400000)), "1.5");
    EXPECT_EQ(listed_bytes(t, single(0x91435000)), "100000!");
    EXPECT_EQ(listed_bytes(t, single(0xA21502F9)), "1E+10");
    EXPECT_EQ(listed_bytes(t, dbl(0x8140000000000000)), "1.5#");
    EXPECT_EQ(listed_bytes(t, dbl(0x8A7A000000000000)), "1000#");
    // After a keyword a number gets its separating blank.
    Bytes print_single{Token::Print};
    for (uint8_t b : single(0x81400000))
        print_single.push_back(b);
    EXPECT_EQ(listed_bytes(t, print_single), "PRINT 1.5");
}

// A single or double constant lists as text that the number reader turns back into the
// same value of the same type: up to 16 digits with or without a point, an exponent of up
// to 9 either way, and any suffix. (Larger exponents bring doubles whose 16 digits the
// number reader, which scales through a table of powers of ten, does not always turn back
// into the same last bit.)
TEST(Listing, FloatingConstantsReadBackUnchanged)
{
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> digit(0, 9);
    std::uniform_int_distribution<int> coin(0, 5);
    std::uniform_int_distribution<int> length(1, 16);
    TestInterpreter t;
    int floating = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string typed;
        int n = length(rng);
        int point = coin(rng) < 3 ? std::uniform_int_distribution<int>(0, n)(rng) : -1;
        for (int k = 0; k < n; ++k) {
            if (k == point)
                typed += '.';
            typed += static_cast<char>('0' + digit(rng));
        }
        if (coin(rng) < 2)
            typed += std::string(coin(rng) < 3 ? "E" : "D") + (coin(rng) < 2 ? "-" : "") +
                     std::to_string(digit(rng));
        // A single typed with more digits than it holds is left out: "!" after eight or
        // more digits gives a single that no text of its free format reads back as.
        const char* suffixes[] = {"", "", "", "!", "#"};
        const char* suffix = suffixes[std::uniform_int_distribution<int>(0, 4)(rng)];
        if (n <= 7 || suffix[0] != '!')
            typed += suffix;

        NumericState value;
        auto text = reinterpret_cast<const uint8_t*>(typed.data());
        read_number(value, {text, typed.size()}, ReadMode::Typed);
        if (value.value_type == ValueType::Integer)
            continue;
        ++floating;
        bool single = value.value_type == ValueType::Single;
        Bytes stored{single ? ConstantCode::Single : ConstantCode::Double};
        uint64_t bits = single ? single_in_accumulator(value).bits : double_in_accumulator(value).bits;
        for (int k = 0; k < (single ? 4 : 8); ++k)
            stored.push_back(static_cast<uint8_t>(bits >> (8 * k)));
        std::string shown = listed_bytes(t, stored);

        NumericState again;
        auto shown_text = reinterpret_cast<const uint8_t*>(shown.data());
        ReadResult read = read_number(again, {shown_text, shown.size()}, ReadMode::Typed);
        SCOPED_TRACE(typed + " lists as " + shown);
        EXPECT_EQ(read.consumed, shown.size());
        ASSERT_EQ(again.value_type, value.value_type);
        uint64_t bits_again =
            single ? single_in_accumulator(again).bits : double_in_accumulator(again).bits;
        ASSERT_EQ(bits_again, bits);
    }
    EXPECT_GT(floating, 10000);
}

TEST(Listing, LongLinesAreCutAfter255Characters)
{
    TestInterpreter t;
    std::string typed(200, '?');  // 200 PRINT tokens list as 1199 characters
    t.tokenize(typed);
    DetokenizedLine line = detokenize_line(*t.in, token_buffer_address);
    EXPECT_EQ(line.length, 255);
    EXPECT_EQ(t.in->data.bytes[line_buffer_address + 255], 0);
    EXPECT_EQ(line_buffer_text(*t.in, 12), "PRINT PRINT ");
}

TEST(Listing, CursorTargetGivesTheOutputPosition)
{
    TestInterpreter t;
    t.tokenize("?A:X=5'note");
    // Text bytes: PRINT A : X = 5 : REM ' n o t e
    const struct {
        int text_offset;
        int position;
    } cases[] = {{0, 0}, {1, 6}, {2, 7}, {6, 11}, {9, 12}, {10, 13}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text_offset);
        DetokenizedLine line = detokenize_line(
            *t.in, token_buffer_address, static_cast<uint16_t>(token_buffer_address + c.text_offset));
        EXPECT_EQ(line.cursor_position, c.position);
    }
    EXPECT_EQ(detokenize_line(*t.in, token_buffer_address).cursor_position, -1);
}

TEST(Listing, LinePointersListAsTheirLineNumbers)
{
    TestInterpreter t;
    t.store_line("10 GOTO 20:GOSUB 30");
    t.store_line("20 RESTORE 10");
    t.store_line("30 END");
    uint16_t first = t.in->data.program_text_start;
    uint16_t text = static_cast<uint16_t>(first + 4);
    std::string before = line_buffer_text(*t.in, detokenize_line(*t.in, text).length);
    line_numbers_to_pointers(*t.in, false);
    ASSERT_TRUE(t.in->text_has_line_pointers);
    ASSERT_EQ(t.in->data.bytes[text + 2], ConstantCode::LinePointer);
    EXPECT_EQ(line_buffer_text(*t.in, detokenize_line(*t.in, text).length), before);
    EXPECT_EQ(before, "GOTO 20:GOSUB 30");
}

TEST(Listing, SyntaxErrorInAProgramLineShowsTheLineAfterOk)
{
    // With a terminal on standard input the session goes on after an error; the "Ok" is
    // followed by the failing line, ready for editing.
    TestInterpreter t;
    t.in->stdin_redirected = false;
    t.store_line("10 A=1 B");
    t.in->text_pointer = line_entry_point(t.in->data.program_text_start);
    t.in->on_constant = false;
    execute(*t.in);
    EXPECT_EQ(t.host.output, "Syntax error in 10\nOk\n10 A=1 B\n");
    EXPECT_EQ(t.in->error_code, 0);
    EXPECT_EQ(t.in->error_scan_position, 0);

    // Another error does not show the line.
    t.host.output.clear();
    t.store_line("10 GOTO 99");
    t.in->text_pointer = line_entry_point(t.in->data.program_text_start);
    execute(*t.in);
    EXPECT_EQ(t.host.output, "Undefined line number in 10\nOk\n");
}

// --- The round trip: a line typed, listed and typed again tokenizes to the same bytes,
// except for blanks the lister puts between a keyword and a name or number stored without
// one. After one listing nothing changes at all.

// `again` is `first` with zero or more blanks inserted.
bool same_but_for_added_blanks(const Bytes& first, const Bytes& again)
{
    size_t i = 0;
    for (uint8_t b : again) {
        if (i < first.size() && first[i] == b)
            ++i;
        else if (b != ' ')
            return false;
    }
    return i == first.size();
}

struct RoundTrip {
    bool typed = false;     // the original text tokenized
    bool floating = false;  // it holds a single or double constant
    bool based_then_number = false;
    std::string failure;    // empty when the round trip holds
};

void note_floating(DataArea& d, uint16_t address, void* context)
{
    uint8_t code = d.bytes[address];
    if (code == ConstantCode::Single || code == ConstantCode::Double)
        *static_cast<bool*>(context) = true;
}

// An &O or &H constant followed by a number (blanks between allowed): typed as `&O12.`, it
// stores octal 12 and the single 0, which list as `&O12` and `0!`, and no text reads back
// as those two (the octal reader takes every digit after it, blanks skipped). The lister
// does not rewrite such a number.
void note_based_then_number(DataArea& d, uint16_t address, void* context)
{
    uint8_t code = d.bytes[address];
    if (code != ConstantCode::Octal && code != ConstantCode::Hex)
        return;
    uint16_t after = static_cast<uint16_t>(address + constant_length(code));
    while (d.bytes[after] == ' ' || d.bytes[after] == '\t' || d.bytes[after] == '\n')
        ++after;
    if (is_constant_code(d.bytes[after]))
        *static_cast<bool*>(context) = true;
}

// The tokenizer reads every form of number (fractions, exponents, type suffixes). Until it
// does, lines with single or double constants cannot make the round trip: `100000` becomes
// a single that lists as `100000!`, whose `!` a whole-number reader leaves as a character.
bool tokenizer_reads_all_numbers()
{
    TestInterpreter probe;
    try {
        return probe.tokenize("1.5!") == Bytes{ConstantCode::Single, 0, 0, 0x40, 0x81};
    } catch (const BasicError&) {
        return false;
    }
}

RoundTrip round_trip(TestInterpreter& t, const std::string& typed)
{
    RoundTrip result;
    Bytes first;
    try {
        first = t.tokenize(typed);
    } catch (const BasicError&) {
        return result;
    }
    result.typed = true;
    for_each_constant(t.in->data, token_buffer_address, note_floating, &result.floating);
    for_each_constant(t.in->data, token_buffer_address, note_based_then_number,
                      &result.based_then_number);
    if (result.based_then_number)
        return result;
    std::string listing = line_buffer_text(*t.in, detokenize_line(*t.in, token_buffer_address).length);
    Bytes again, third;
    std::string relisted;
    try {
        again = t.tokenize(listing);
        relisted = line_buffer_text(*t.in, detokenize_line(*t.in, token_buffer_address).length);
        third = t.tokenize(relisted);
    } catch (const BasicError& e) {
        result.failure = "error " + std::to_string(static_cast<int>(e.code)) +
                         " typing the listing again: " + listing;
        return result;
    }
    auto hex = [](const Bytes& bytes) {
        std::string out;
        char digits[4];
        for (uint8_t b : bytes) {
            std::snprintf(digits, sizeof digits, " %02X", b);
            out += digits;
        }
        return out;
    };
    if (!same_but_for_added_blanks(first, again))
        result.failure = "typed again differs: " + listing + "\n  first:" + hex(first) +
                         "\n  again:" + hex(again);
    else if (relisted != listing || third != again)
        result.failure = "a second listing differs: " + listing + " / " + relisted;
    return result;
}

TEST(ListingRoundTrip, EveryLineOfTheCorpus)
{
    std::filesystem::path corpus = DRAVELIN_CORPUS_DIR;
    if (!std::filesystem::is_directory(corpus))
        GTEST_SKIP() << "no corpus at " << corpus;

    // Until the tokenizer reads every form of number, lines that need it (they do not
    // tokenize, or hold a single or double constant) are counted and named; every other
    // line must make the round trip.
    bool reads_numbers = tokenizer_reads_all_numbers();

    TestInterpreter t;
    int lines = 0;
    int pending = 0;
    std::string first_pending;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
        if (entry.path().extension() != ".bas")
            continue;
        std::ifstream file(entry.path(), std::ios::binary);
        std::string line;
        while (std::getline(file, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // The text after the line number, as the direct-mode loop passes it on.
            size_t p = 0;
            while (p < line.size() && line[p] >= '0' && line[p] <= '9')
                ++p;
            if (p == 0)
                continue;
            if (p < line.size() && line[p] == ' ' && line.find_first_not_of('0') < p)
                ++p;
            std::string text = line.substr(p);
            ++lines;
            RoundTrip r = round_trip(t, text);
            SCOPED_TRACE(entry.path().filename().string() + ": " + line);
            if (!reads_numbers && (!r.typed || r.floating)) {
                if (pending++ == 0)
                    first_pending = line;
                continue;
            }
            EXPECT_TRUE(r.typed) << "the line does not tokenize";
            EXPECT_EQ(r.failure, "");
        }
    }
    EXPECT_GT(lines, 1000);
    if (pending > 0)
        GTEST_SKIP() << pending << " of " << lines
                     << " corpus lines wait for the tokenizer's full number reader, e.g. "
                     << first_pending;
}

// Lines of keywords, names, numbers, literals and punctuation in random order. Control
// characters and bytes of 0x80 and above stay inside the quotes. Outside them the
// tokenizer stores a control character as a blank and drops a high byte, but the number
// readers stop at either, so `1<Ctrl-N>2` stores 1, a blank and 2, and `&H<0x91>E` stores
// &H0 and a name E: texts no typing reproduces, since `1 2` reads as 12 and `&H0E` as 14.
TEST(ListingRoundTrip, RandomLines)
{
    const char* const fragments[] = {
        "PRINT", "?", "GOTO ", "GO TO", "GOSUB", "REM", "DATA", "ELSE", "WHILE", "THEN", "IF",
        "'", "FN", "USR", "TAB(", "SPC(", "&H", "&O", "&", "\"", ":", ",", ";", " ", "  ", "1",
        "12", "255", "256", "32767", "65529", "100000", "A", "X1", "B$", "C%", "D#", "E!",
        "(", ")", "-", "+", "*", "/", "\\", "^", "<", ">", "=", "AND", "OR", "NOT", "MOD", "LIST",
        "LEFT$(", "CVI", "FILES", "ERL", "RESUME", "AUTO", "RENUM", "ON", "ERROR", "TO",
        "STEP", "\t", "\"\x0e\x1d\xd9\x91\"", "#", "a", "z9", ".", "_", "@",
    };
    std::mt19937 rng(2024);
    std::uniform_int_distribution<int> count(0, 30);
    std::uniform_int_distribution<size_t> pick(0, std::size(fragments) - 1);
    bool reads_numbers = tokenizer_reads_all_numbers();
    TestInterpreter t;
    int checked = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string line;
        int n = count(rng);
        for (int k = 0; k < n; ++k)
            line += fragments[pick(rng)];
        line = line.substr(0, 200);
        // A number of more than 16 digits is a double that its 16-digit free format cannot
        // always show exactly; such numbers are left out.
        int run = 0;
        int longest = 0;
        for (char c : line) {
            if (c >= '0' && c <= '9')
                longest = std::max(longest, ++run);
            else if (c != ' ' && c != '\t' && c != '.')
                run = 0;
        }
        if (longest > 16)
            continue;
        RoundTrip r = round_trip(t, line);
        if (!r.typed || r.based_then_number || (r.floating && !reads_numbers))
            continue;
        ++checked;
        ASSERT_EQ(r.failure, "") << "typed: " << line;
    }
    EXPECT_GT(checked, 5000);
}

} // namespace
} // namespace dravelin
