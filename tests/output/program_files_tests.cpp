#include "core/direct_mode.h"
#include "core/error_codes.h"
#include "core/startup.h"
#include "core/statement_loop.h"
#include "core/program_store.h"
#include "core/scanner.h"
#include "output/program_files.h"
#include "support/interpreter_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace dravelin {
namespace {

using testing::TestInterpreter;
using Bytes = std::vector<uint8_t>;

Bytes program_bytes(const Interpreter& in)
{
    const DataArea& d = in.data;
    return Bytes(d.bytes + d.program_text_start, d.bytes + d.variables_start);
}

Bytes bytes_of(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// Load an ASCII program's text into `in` as LOAD would; returns the error raised, if any.
ErrorCode load_ascii(Interpreter& in, const std::string& text)
{
    Bytes file = bytes_of(text);
    try {
        clear_program(in);
        SpanSource source(file);
        load_ascii_lines(in, source);
    } catch (const BasicError& e) {
        return e.code;
    }
    return ErrorCode::None;
}

ErrorCode install(Interpreter& in, const Bytes& body)
{
    try {
        clear_program(in);
        install_program_image(in, body);
    } catch (const BasicError& e) {
        return e.code;
    }
    return ErrorCode::None;
}

// The program area is whole: every link leads to the byte after its line's terminator,
// the numbers ascend and stay at most 65529, the end marker is followed by
// variables_start, and the tables above are empty or lie after it.
::testing::AssertionResult program_is_consistent(const Interpreter& in)
{
    const DataArea& d = in.data;
    if (d.bytes[d.program_text_start - 1] != 0)
        return ::testing::AssertionFailure() << "no 0 before the program";
    uint32_t p = d.program_text_start;
    int32_t previous = -1;
    while (d.word(static_cast<uint16_t>(p)) != 0) {
        uint16_t number = d.word(static_cast<uint16_t>(p + 2));
        if (number > 65529 || int32_t{number} <= previous)
            return ::testing::AssertionFailure() << "line " << number << " out of order";
        previous = number;
        uint16_t end = find_text_end(d, static_cast<uint16_t>(p + 4));
        if (d.word(static_cast<uint16_t>(p)) != end + 1)
            return ::testing::AssertionFailure() << "bad link in line " << number;
        p = end + 1u;
        if (p >= d.string_free_top)
            return ::testing::AssertionFailure() << "the program runs into string space";
    }
    if (d.variables_start != p + 2 || d.arrays_start < d.variables_start ||
        d.arrays_end < d.arrays_start)
        return ::testing::AssertionFailure() << "the boundaries do not follow the program";
    return ::testing::AssertionSuccess();
}

TEST(ProgramImage, IsTheMarkThenTheProgramAreaWithLineNumbers)
{
    TestInterpreter t;
    Interpreter& in = *t.in;
    t.store_line("10 GOTO 20");
    t.store_line("20 PRINT \"HI\"");
    Bytes area = program_bytes(in);
    // A GOTO that has run holds a line pointer; the file holds the line number again.
    line_numbers_to_pointers(in, false);
    ASSERT_NE(program_bytes(in), area);

    Bytes image = tokenized_program_image(in);
    ASSERT_EQ(image.size(), 1 + area.size());
    EXPECT_EQ(image[0], 0xFF);
    EXPECT_EQ(Bytes(image.begin() + 1, image.end()), area);
    EXPECT_EQ(image[image.size() - 1], 0);
    EXPECT_EQ(image[image.size() - 2], 0);
    // The first line: link, 10, GOTO, a blank, 0x0E and 20, the terminator.
    Bytes first(image.begin() + 3, image.begin() + 11);
    EXPECT_EQ(first, (Bytes{10, 0, 0x89, ' ', 0x0E, 20, 0, 0}));

    TestInterpreter empty;
    EXPECT_EQ(tokenized_program_image(*empty.in), Bytes{0xFF});
}

TEST(ProgramImage, LoadsBackToTheSameProgramWithItsOwnLinks)
{
    TestInterpreter t;
    t.store_line("10 FOR I=1 TO 3: PRINT I;\"A:B\": NEXT");
    t.store_line("20 REM \x0e odd bytes");
    t.store_line("30 DATA 1,\"2\",3");
    Bytes image = tokenized_program_image(*t.in);

    // Another start address: the links of the file are stale and are rebuilt.
    StartupOptions options;
    options.fcb_static_mode = true;
    TestInterpreter other("", options);
    ASSERT_NE(other.in->data.program_text_start, t.in->data.program_text_start);
    ASSERT_EQ(install(*other.in, Bytes(image.begin() + 1, image.end())), ErrorCode::None);
    EXPECT_TRUE(program_is_consistent(*other.in));
    EXPECT_EQ(ascii_program_text(*other.in), ascii_program_text(*t.in));

    // Bytes after the end marker (padding of old disk systems) are ignored.
    Bytes padded(image.begin() + 1, image.end());
    padded.insert(padded.end(), 128, 0x1A);
    TestInterpreter third;
    ASSERT_EQ(install(*third.in, padded), ErrorCode::None);
    EXPECT_EQ(program_bytes(*third.in), program_bytes(*t.in));
}

TEST(ProgramImage, DamagedImagesGiveAnErrorAndAnEmptyProgram)
{
    TestInterpreter source;
    source.store_line("10 PRINT 1");
    source.store_line("20 PRINT 2");
    Bytes good = tokenized_program_image(*source.in);
    good.erase(good.begin());  // the body after 0xFF

    auto with_number = [&](size_t line_offset, uint16_t n) {
        Bytes b = good;
        b[line_offset + 2] = static_cast<uint8_t>(n);
        b[line_offset + 3] = static_cast<uint8_t>(n >> 8);
        return b;
    };
    const size_t second = good[0] + (good[1] << 8) - source.in->data.program_text_start;
    Bytes huge{1, 1, 5, 0};
    huge.insert(huge.end(), 400, 'A');
    huge.insert(huge.end(), {0, 0, 0});
    Bytes pointer{1, 1, 5, 0, 0x89, 0x0D, 0x34, 0x12, 0, 0, 0};
    Bytes text(200, 'x');

    struct Case {
        const char* name;
        Bytes body;
        ErrorCode expected;
    };
    const Case cases[] = {
        {"cut in the last line", Bytes(good.begin(), good.end() - 4), ErrorCode::OutOfMemory},
        {"cut before the end marker", Bytes(good.begin(), good.end() - 2), ErrorCode::OutOfMemory},
        {"cut inside a line number", Bytes(good.begin(), good.begin() + 3), ErrorCode::OutOfMemory},
        {"one byte", Bytes{7}, ErrorCode::OutOfMemory},
        {"no terminator", Bytes{1, 1, 10, 0, 0x91, ' ', 'A'}, ErrorCode::OutOfMemory},
        {"a literal that never closes", Bytes{1, 1, 10, 0, '"', 'A', 'B'}, ErrorCode::OutOfMemory},
        {"a constant past the end", Bytes{1, 1, 10, 0, 0x1F, 1, 2}, ErrorCode::OutOfMemory},
        {"lines out of order", with_number(second, 5), ErrorCode::BadFileMode},
        {"a repeated line number", with_number(second, 10), ErrorCode::BadFileMode},
        {"a line number above 65529", with_number(0, 65535), ErrorCode::BadFileMode},
        {"a line pointer in the file", pointer, ErrorCode::BadFileMode},
        {"a huge line", huge, ErrorCode::LineBufferOverflow},
        {"text that is no program", text, ErrorCode::OutOfMemory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestInterpreter t;
        t.store_line("5 END");
        EXPECT_EQ(install(*t.in, c.body), c.expected);
        EXPECT_EQ(program_bytes(*t.in), (Bytes{0, 0}));
        EXPECT_TRUE(program_is_consistent(*t.in));
    }
}

TEST(ProgramImage, TooLargeForMemoryIsOutOfMemory)
{
    // A well-formed image larger than the room below string space.
    Bytes body;
    uint16_t number = 0;
    while (body.size() < 70000) {
        Bytes line{1, 1, static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8), 0x8F};
        line.insert(line.end(), 200, 'R');
        line.push_back(0);
        body.insert(body.end(), line.begin(), line.end());
        ++number;
    }
    body.insert(body.end(), {0, 0});
    TestInterpreter t;
    EXPECT_EQ(install(*t.in, body), ErrorCode::OutOfMemory);
    EXPECT_EQ(program_bytes(*t.in), (Bytes{0, 0}));
}

// Random damage to real program images: whatever the bytes, loading ends with a program
// that is whole (or an error and an empty one), which lists and saves without trouble.
TEST(ProgramImage, FuzzedImagesLeaveAConsistentProgram)
{
    TestInterpreter source;
    const char* const lines[] = {
        "10 DIM A(10): FOR I=1 TO 10: A(I)=I*I: NEXT I",
        "20 IF A(3)=9 THEN PRINT \"NINE\" ELSE GOTO 50",
        "30 DATA 1,2,\"three\":REM done",
        "40 X#=1.5D+10: Y!=2.5: Z%=&H7FFF: W=&O17",
        "50 ON X GOSUB 10,20,30: PRINT USING \"##.#\";Y",
        "60 WHILE I<3: I=I+1: WEND: ' a remark",
        "65529 END",
    };
    for (const char* line : lines)
        source.store_line(line);
    Bytes good = tokenized_program_image(*source.in);
    good.erase(good.begin());

    std::mt19937 rng(4031);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> kind(0, 5);
    TestInterpreter t;
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        Bytes b = good;
        int edits = 1 + round % 6;
        for (int e = 0; e < edits && !b.empty(); ++e) {
            std::uniform_int_distribution<size_t> at(0, b.size() - 1);
            size_t p = at(rng);
            switch (kind(rng)) {
            case 0: b[p] = static_cast<uint8_t>(byte(rng)); break;
            case 1: b[p] = 0; break;
            case 2: b.erase(b.begin() + static_cast<long>(p)); break;
            case 3: b.insert(b.begin() + static_cast<long>(p), static_cast<uint8_t>(byte(rng))); break;
            case 4: b.resize(p); break;
            default: b[p] ^= 0x80; break;
            }
        }
        ErrorCode result = install(*t.in, b);
        SCOPED_TRACE(round);
        ASSERT_TRUE(program_is_consistent(*t.in));
        if (result == ErrorCode::None) {
            ++accepted;
            // Listing walks every line as LIST does (the sanitizers watch it); saving gives
            // the program area back.
            ascii_program_text(*t.in);
            Bytes again = tokenized_program_image(*t.in);
            Bytes area = program_bytes(*t.in);
            if (area == Bytes{0, 0})
                EXPECT_EQ(again, Bytes{0xFF});
            else
                EXPECT_EQ(Bytes(again.begin() + 1, again.end()), area);
        } else {
            EXPECT_EQ(program_bytes(*t.in), (Bytes{0, 0}));
        }
    }
    // Byte changes inside a line's text keep it a program: many rounds must load.
    EXPECT_GT(accepted, 300);
}

struct LineEndCase {
    const char* name;
    std::string file;
    std::vector<std::string> lines;
};

TEST(FileLineReader, AcceptsEveryLineEndAndAFinalCtrlZ)
{
    const LineEndCase cases[] = {
        {"CR LF", "10 A\r\n20 B\r\n", {"10 A", "20 B"}},
        {"LF", "10 A\n20 B\n", {"10 A", "20 B"}},
        {"CR", "10 A\r20 B\r", {"10 A", "20 B"}},
        {"no line end at the end", "10 A\r\n20 B", {"10 A", "20 B"}},
        {"a final Ctrl-Z", "10 A\r\n20 B\r\n\x1a", {"10 A", "20 B"}},
        {"Ctrl-Z ends the data", "10 A\r\n\x1a" "20 B\r\n", {"10 A"}},
        {"Ctrl-Z ends a line", "10 A\x1a", {"10 A"}},
        {"a line feed inside a line", "10 A\n\r B\r\n", {"10 A\n B"}},
        {"blank lines", "10 A\n\n\r\n20 B\n", {"10 A", "", "20 B"}},
    };
    for (const LineEndCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestInterpreter t;
        Bytes file = bytes_of(c.file);
        SpanSource source(file);
        std::vector<std::string> lines;
        while (read_file_line(*t.in, source))
            lines.emplace_back(
                reinterpret_cast<const char*>(&t.in->data.bytes[line_buffer_address]));
        EXPECT_EQ(lines, c.lines);
    }
}

TEST(FileLineReader, AFileSavedOnAnySystemLoadsToTheSameProgram)
{
    TestInterpreter reference;
    ASSERT_EQ(load_ascii(*reference.in, "10 PRINT \"A\"\r\n20 GOTO 10\r\n"), ErrorCode::None);
    for (const char* text : {"10 PRINT \"A\"\n20 GOTO 10\n", "10 PRINT \"A\"\r20 GOTO 10\r",
                             "10 PRINT \"A\"\r\n20 GOTO 10\r\n\x1a", "20 GOTO 10\n10 PRINT \"A\""}) {
        SCOPED_TRACE(text);
        TestInterpreter t;
        EXPECT_EQ(load_ascii(*t.in, text), ErrorCode::None);
        EXPECT_EQ(program_bytes(*t.in), program_bytes(*reference.in));
    }
}

TEST(FileLineReader, ErrorsWhileLoadingText)
{
    TestInterpreter t;
    EXPECT_EQ(load_ascii(*t.in, "10 END\r\nPRINT 1\r\n20 END\r\n"),
              ErrorCode::DirectStatementInFile);
    // The lines before the unnumbered one stay.
    EXPECT_EQ(ascii_program_text(*t.in), "10 END\r\n");

    EXPECT_EQ(load_ascii(*t.in, "10 " + std::string(300, 'A') + "\r\n"),
              ErrorCode::LineBufferOverflow);

    // A program larger than memory is not kept in part.
    std::string big;
    for (int n = 1; n <= 400; ++n)
        big += std::to_string(n) + " REM " + std::string(200, 'x') + "\r\n";
    EXPECT_EQ(load_ascii(*t.in, big), ErrorCode::OutOfMemory);
    EXPECT_EQ(program_bytes(*t.in), (Bytes{0, 0}));
}

TEST(AsciiProgram, ListsEachLineWithCrLfAndAnEmbeddedLineFeedAsLfCr)
{
    TestInterpreter t;
    t.store_line("10 PRINT \"A\"");
    t.store_line("0 END");
    t.store_line("20 PRINT 1:\nPRINT 2");
    EXPECT_EQ(ascii_program_text(*t.in), "0 END\r\n10 PRINT \"A\"\r\n20 PRINT 1:\n\rPRINT 2\r\n");
    // Loaded back, the embedded line feed is still one line.
    TestInterpreter again;
    ASSERT_EQ(load_ascii(*again.in, ascii_program_text(*t.in)), ErrorCode::None);
    EXPECT_EQ(program_bytes(*again.in), program_bytes(*t.in));
}

// The text with line ends made CR LF and the characters of numbers left out: the lister
// writes constants in their shortest form (`1.00` as `1!`, `.80` as `.8`).
std::string without_numbers(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\n' && (i == 0 || text[i - 1] != '\r'))
            out += '\r';
        if ((c < '0' || c > '9') && c != '.' && c != '!')
            out += c;
    }
    return out;
}

// Every program of the corpus loads from its file, lists back as it was written (but for
// the spelling of numbers, which a second load and listing keep), and
// makes the trip through a tokenized file unchanged.
TEST(ProgramFilesCorpus, EveryProgramLoadsListsAndSavesBack)
{
    std::filesystem::path corpus = DRAVELIN_CORPUS_DIR;
    if (!std::filesystem::is_directory(corpus))
        GTEST_SKIP() << "no corpus at " << corpus;
    int programs = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
        if (entry.path().extension() != ".bas")
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream file(entry.path(), std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        ++programs;

        TestInterpreter first;
        ASSERT_EQ(load_ascii(*first.in, text.str()), ErrorCode::None);
        ASSERT_TRUE(program_is_consistent(*first.in));
        std::string listing = ascii_program_text(*first.in);
        EXPECT_EQ(without_numbers(listing), without_numbers(text.str()));

        TestInterpreter second;
        ASSERT_EQ(load_ascii(*second.in, listing), ErrorCode::None);
        EXPECT_EQ(ascii_program_text(*second.in), listing);

        Bytes image = tokenized_program_image(*first.in);
        TestInterpreter third;
        ASSERT_EQ(install(*third.in, Bytes(image.begin() + 1, image.end())), ErrorCode::None);
        EXPECT_EQ(program_bytes(*third.in), program_bytes(*first.in));
    }
    EXPECT_GT(programs, 40);
}

} // namespace
} // namespace dravelin

namespace dravelin {
namespace {

// Execute `text` as a line typed in direct mode; returns what it printed.
std::string direct(TestInterpreter& t, const std::string& text)
{
    // Errors are reported and execution returns to direct mode, as at the keyboard.
    t.in->stdin_redirected = false;
    t.host.output.clear();
    std::memset(&t.in->data.bytes[line_buffer_address], 0, line_buffer_size);
    std::memcpy(&t.in->data.bytes[line_buffer_address], text.data(), text.size());
    try {
        enter_line_buffer(*t.in);
    } catch (const ReturnToDirectMode&) {
    }
    return t.host.output;
}

// CHAIN to the program `text` (an ASCII file) with `request`, then run it: what it printed,
// or the error CHAIN raised before running.
std::string chain(TestInterpreter& t, const std::string& text, const ChainRequest& request)
{
    t.host.output.clear();
    Bytes file(text.begin(), text.end());
    try {
        chain_program(*t.in, file, request);
    } catch (const BasicError& e) {
        return "error " + std::to_string(static_cast<int>(e.code));
    }
    execute(*t.in);
    return t.host.output;
}

// Tokenize `DELETE range` as CHAIN's DELETE part is stored and put the text pointer after
// the DELETE token.
void point_at_delete_range(TestInterpreter& t, const std::string& range)
{
    t.tokenize("DELETE " + range);
    t.in->on_constant = false;
    t.in->text_pointer = token_buffer_address + 1;
}

const char* const chaining_program[] = {
    "10 COMMON A, B$, C()",
    "20 A=5: B$=\"LITERAL\": D=9: DIM C(3): C(2)=7: DIM E(2): E(1)=1",
    "30 END",
    "40 COMMON F%",
};

// The chaining program has run: A, B$, C(), D, E() and F% exist.
void run_chaining_program(TestInterpreter& t)
{
    for (const char* line : chaining_program)
        t.store_line(line);
    direct(t, "F%=3: RUN");
}

TEST(Chain, CommonPassesTheNamedVariablesOnly)
{
    TestInterpreter t;
    run_chaining_program(t);
    std::string b = "10 PRINT A; B$; C(2); D; E(1); F%\r\n";
    EXPECT_EQ(chain(t, b, {}), " 5 LITERAL 7  0  0  0 \nOk\n");
}

TEST(Chain, AllPassesEveryVariable)
{
    TestInterpreter t;
    run_chaining_program(t);
    ChainRequest all;
    all.all = true;
    std::string b = "10 PRINT A; B$; C(2); D; E(1)\r\n";
    EXPECT_EQ(chain(t, b, all), " 5 LITERAL 7  9  1 \nOk\n");
}

TEST(Chain, StartsAtTheRequestedLine)
{
    std::string b = "10 PRINT \"TEN\"\r\n20 PRINT \"TWENTY\"\r\n";
    TestInterpreter t;
    run_chaining_program(t);
    ChainRequest at20;
    at20.start_line = 20;
    EXPECT_EQ(chain(t, b, at20), "TWENTY\nOk\n");
    TestInterpreter u;
    run_chaining_program(u);
    ChainRequest at15;
    at15.start_line = 15;
    EXPECT_EQ(chain(u, b, at15),
              "error " + std::to_string(static_cast<int>(ErrorCode::UndefinedLineNumber)));
    // The new program is in memory all the same.
    EXPECT_EQ(ascii_program_text(*u.in), "10 PRINT \"TEN\"\r\n20 PRINT \"TWENTY\"\r\n");
}

TEST(Chain, OptionBaseStaysOnlyWithAPassedArray)
{
    std::string b = "10 DIM Z(2): Z(0)=1\r\n";
    TestInterpreter t;
    t.store_line("10 OPTION BASE 1: DIM C(3): COMMON C()");
    direct(t, "RUN");
    // Z(0) is below the kept base 1.
    EXPECT_EQ(chain(t, b, {}), "Subscript out of range in 10\nOk\n");

    TestInterpreter u;
    u.store_line("10 OPTION BASE 1: X=1: COMMON X");
    direct(u, "RUN");
    EXPECT_EQ(chain(u, b, {}), "Ok\n");
}

TEST(Chain, MergeKeepsTheProgramAndItsDefaultTypesAndDeleteRemovesARange)
{
    TestInterpreter t;
    t.store_line("10 DEFINT X: X=7: COMMON X");
    t.store_line("20 PRINT \"OLD 20\"");
    t.store_line("30 PRINT \"OLD 30\"");
    direct(t, "RUN");
    t.host.output.clear();
    ChainRequest request;
    request.merge = true;
    request.start_line = 30;
    point_at_delete_range(t, "20-20");
    read_chain_delete_range(*t.in, request);
    // DEFINT X still holds: XY rounds to an integer.
    EXPECT_EQ(chain(t, "30 XY=7.6: PRINT X; XY\r\n40 PRINT \"NEW 40\"\r\n", request),
              " 7  8 \nNEW 40\nOk\n");
    EXPECT_EQ(ascii_program_text(*t.in),
              "10 DEFINT X: X=7: COMMON X\r\n30 XY=7.6: PRINT X; XY\r\n40 PRINT \"NEW 40\"\r\n");

    TestInterpreter u;
    run_chaining_program(u);
    Bytes tokenized = tokenized_program_image(*u.in);
    ChainRequest merge;
    merge.merge = true;
    EXPECT_EQ(chain(u, std::string(tokenized.begin(), tokenized.end()), merge),
              "error " + std::to_string(static_cast<int>(ErrorCode::BadFileMode)));
}

TEST(Chain, ADeleteRangeMustNameLines)
{
    TestInterpreter t;
    run_chaining_program(t);
    for (const char* range : {"25-26", "31-35"}) {
        SCOPED_TRACE(range);
        point_at_delete_range(t, range);
        ChainRequest request;
        try {
            read_chain_delete_range(*t.in, request);
            ADD_FAILURE() << "accepted";
        } catch (const BasicError& e) {
            EXPECT_EQ(e.code, ErrorCode::IllegalFunctionCall);
        }
        EXPECT_FALSE(request.has_delete);
    }
}

TEST(Chain, ALoadThatFailsLeavesAnEmptyProgramAndNoStrayState)
{
    TestInterpreter t;
    run_chaining_program(t);
    EXPECT_EQ(chain(t, "10 PRINT\r\nPRINT 2\r\n", {}),
              "error " + std::to_string(static_cast<int>(ErrorCode::DirectStatementInFile)));
    const ProgramFileState& pf = t.in->program_files;
    EXPECT_FALSE(pf.chain_keep_strings || pf.chain_merge || pf.files_stay_open);
    EXPECT_TRUE(program_is_consistent(*t.in));
    EXPECT_EQ(t.in->data.string_free_top, t.in->data.string_space_top);
}

} // namespace
} // namespace dravelin

namespace dravelin {
namespace {

TEST(ProgramFileStatements, SaveWritesTheExactBytesOfBothForms)
{
    testing::FakeHost host("10 PRINT 1\nSAVE \"P\"\nSAVE \"A.TXT\",A\nSYSTEM\n");
    auto in = make_interpreter(host);
    start(*in, {});
    const auto& files = host.fake_files.files;
    ASSERT_EQ(files.count("/P.BAS"), 1u);
    uint16_t link = static_cast<uint16_t>(in->data.program_text_start + 8);
    // The mark, the link, line 10, PRINT, a blank, the constant 1, the terminator, and the
    // end marker: 1 + the 10 bytes of the program area.
    EXPECT_EQ(files.at("/P.BAS"), (Bytes{0xFF, static_cast<uint8_t>(link),
                                         static_cast<uint8_t>(link >> 8), 10, 0, 0x91, ' ',
                                         0x12, 0, 0, 0}));
    // The listing, ended by the Ctrl-Z of every sequential text file.
    EXPECT_EQ(files.at("/A.TXT"), bytes_of("10 PRINT 1\r\n\x1a"));
}

} // namespace
} // namespace dravelin

namespace dravelin {
namespace {

TEST(ProgramText, Utf8FilesAreReadInCodePage437AndOtherBytesStayAsTheyAre)
{
    struct Row {
        const char* what;
        std::string file;
        std::string text;
    };
    const Row rows[] = {
        {"box characters and an accent", "10 PRINT \"\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 caf\xC3\xA9\"",
         "10 PRINT \"\xC9\xCD\xBB caf\x82\""},
        {"a byte-order mark is dropped", "\xEF\xBB\xBF" "10 PRINT \"\xE2\x94\x80\"",
         "10 PRINT \"\xC4\""},
        {"a character the code page lacks", "10 REM \xE2\x82\xAC", "10 REM ?"},
        {"code page 437 bytes are no UTF-8", "10 PRINT \"\xC9\xCD\xBB\"", "10 PRINT \"\xC9\xCD\xBB\""},
        {"a Latin-1 accent", "10 REM caf\xE9", "10 REM caf\xE9"},
        {"a cut-off sequence at the end", "10 REM \xE2\x95", "10 REM \xE2\x95"},
        {"an overlong form", "10 REM \xC0\xAF", "10 REM \xC0\xAF"},
    };
    for (const Row& row : rows) {
        Bytes file(row.file.begin(), row.file.end());
        EXPECT_EQ(program_text_bytes(file), bytes_of(row.text)) << row.what;
    }
}

TEST(ProgramText, AProgramWithAByteOrderMarkLoadsAndRuns)
{
    testing::FakeHost host("RUN \"BOM\"\n");
    std::string file = "\xEF\xBB\xBF" "10 PRINT \"\xE2\x95\x90\"\r\n";
    host.fake_files.files["/BOM.BAS"] = Bytes(file.begin(), file.end());
    auto in = make_interpreter(host);
    EXPECT_EQ(start(*in, ""), 0);
    EXPECT_EQ(host.output, "Ok\nRUN \"BOM\"\n\xE2\x95\x90\nOk\n");
}

} // namespace
} // namespace dravelin
