// Memory access, the port layer and user functions: the data segment and display memory
// windows, the state-backed offsets, WAIT broken by Ctrl-C, parameter strings surviving a
// string-space collection, and randomized pokes and deep FN nesting that must never crash.

#include "core/startup.h"
#include "graphics/screen_modes.h"
#include "machine/ports.h"
#include "support/interpreter_fixture.h"
#include "values/access_state.h"
#include "values/memory_access.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace dravelin {
namespace {

using testing::FakeHost;
using testing::TestInterpreter;

class CountingPort final : public PortDevice {
public:
    uint8_t read_port(uint16_t port) override
    {
        ++reads;
        return static_cast<uint8_t>(port & 0xFF);
    }
    void write_port(uint16_t port, uint8_t value) override { last_write = port * 256 + value; }
    int reads = 0;
    int last_write = -1;
};

TEST(Ports, OwnersAnswerTheirRangeUntilTheyGo)
{
    PortTable ports;
    CountingPort device;
    EXPECT_EQ(ports.read(0x201), 0xFF);
    {
        PortRegistration owned(ports, 0x200, 0x20F, device);
        ASSERT_TRUE(owned.active());
        CountingPort other;
        PortRegistration overlapping(ports, 0x20F, 0x210, other);
        EXPECT_FALSE(overlapping.active());
        EXPECT_EQ(ports.read(0x201), 0x01);
        EXPECT_EQ(ports.read(0x210), 0xFF);
        ports.write(0x20F, 7);
        EXPECT_EQ(device.last_write, 0x20F * 256 + 7);
        ports.write(0x1FF, 9);
        EXPECT_EQ(device.last_write, 0x20F * 256 + 7);
    }
    EXPECT_EQ(ports.read(0x201), 0xFF);
}

TEST(MemoryAccess, WindowsOfTheAddressSpace)
{
    TestInterpreter t;
    Interpreter& in = *t.in;
    // The data segment is the data area itself, from any segment that reaches it.
    poke_memory(in, 0x1001, 0x10, 0x5A);
    EXPECT_EQ(in.data.bytes[0x20], 0x5A);
    in.data.bytes[0xFFFF] = 0x77;
    EXPECT_EQ(peek_memory(in, 0x1FFF, 0xF), 0x77);
    // Display memory is the screen's.
    poke_memory(in, 0xB800, 0, 65);
    EXPECT_EQ(in.memory.byte(0xB8000), 65);
    // The record of the data segment, and plain RAM elsewhere (wrapping at 1 MB).
    EXPECT_EQ(peek_memory(in, 0, 0x510) + 256 * peek_memory(in, 0, 0x511), data_segment_paragraph);
    poke_memory(in, 0xFFFF, 0x20, 9);
    EXPECT_EQ(in.memory.byte(0x10), 9);
    EXPECT_EQ(peek_memory(in, 0x40, 0x49), in.screen.adapter_mode);
}

// A front end that sees the generation it last drew skips the frame, so every write that
// lands in display memory moves the generation, and writes anywhere else leave it. Each line
// starts with CLS, so its "Ok" lands where the baseline's does and moves the generation as
// much: a write shows as a move beyond the baseline's.
TEST(MemoryAccess, DisplayMemoryWritesMoveTheScreensGeneration)
{
    TestInterpreter t;
    ASSERT_EQ(t.run("DEF SEG = &HB800: BSAVE \"PIC\", 0, 16: DEF SEG"), ErrorCode::None);
    auto moves = [&](const std::string& line) {
        uint32_t before = screen_view(*t.in).generation;
        EXPECT_EQ(t.run(line), ErrorCode::None) << line;
        return screen_view(*t.in).generation - before;
    };
    struct Case {
        const char* line;
        bool moves;
    };
    const Case cases[] = {
        {"DEF SEG = &HB800: POKE 0, 65", true},
        {"DEF SEG = &HB800: POKE &H3FFF, 1", true},
        {"DEF SEG = &HB000: POKE 10, 65", true},     // the monochrome adapter's memory
        {"DEF SEG = &HBB00: POKE &H0FFF, 1", true},  // BBFFF, the last byte
        {"DEF SEG = &HBC00: POKE 0, 1", false},      // just past it
        {"DEF SEG = &HAFFF: POKE 15, 1", false},     // just before B000:0000
        {"DEF SEG = &H9000: POKE 0, 1", false},
        {"DEF SEG: POKE 4000, 1", false},            // the data segment
        {"DEF SEG = &HB800: BLOAD \"PIC\", 160", true},
        {"DEF SEG = &H9000: BLOAD \"PIC\", 0", false},
        {"DEF SEG = &HB800: X = PEEK(0)", false},
    };
    const uint32_t baseline = moves("CLS");
    for (const Case& c : cases)
        EXPECT_EQ(moves(std::string("CLS: ") + c.line) > baseline, c.moves) << c.line;
    // Drawing writes the picture directly, past the text driver.
    ASSERT_EQ(t.run("SCREEN 1"), ErrorCode::None);
    const uint32_t graphics_baseline = moves("CLS");
    EXPECT_GT(moves("CLS: PSET (10, 10), 3"), graphics_baseline);
    EXPECT_GT(moves("CLS: LINE (0, 0)-(100, 100), 2"), graphics_baseline);
}

TEST(MemoryAccess, StateBackedOffsetsOfTheDataSegment)
{
    TestInterpreter t;
    Interpreter& in = *t.in;
    const uint16_t ds = data_segment_paragraph;
    in.current_line_number = 0x1234;
    EXPECT_EQ(peek_memory(in, ds, 0x2E), 0x34);
    EXPECT_EQ(peek_memory(in, ds, 0x2F), 0x12);
    poke_memory(in, ds, 0x348, 0x02);
    EXPECT_EQ(in.error_line >> 8, 0x02);
    EXPECT_EQ(peek_memory(in, ds, 0x30), in.data.program_text_start & 0xFF);
    // The text window takes only rows the screen has; the width only 40 or 80.
    poke_memory(in, ds, 0x5C, 25);
    EXPECT_EQ(in.screen.window_bottom, 25);
    poke_memory(in, ds, 0x5C, 200);
    EXPECT_EQ(in.screen.window_bottom, 25);
    poke_memory(in, ds, 0x29, 13);
    EXPECT_EQ(in.screen.columns, 80);
    poke_memory(in, ds, 0x4E, 0x1F);
    EXPECT_EQ(peek_memory(in, ds, 0x4E), 0x1F);
    // The same offsets in another segment are plain memory.
    poke_memory(in, 0x2000, 0x2E, 0x99);
    EXPECT_EQ(in.current_line_number, 0x1234);
    EXPECT_EQ(peek_memory(in, 0x2000, 0x2E), 0x99);
    EXPECT_EQ(peek_memory(in, ds, 0x6A), 0);
}

TEST(MemoryAccess, WaitEndsWhenTheBitsMatchAndCtrlCBreaksIt)
{
    // A port whose bit 0 comes up after 1000 reads: WAIT returns then.
    struct SlowPort final : PortDevice {
        uint8_t read_port(uint16_t) override { return ++reads >= 1000 ? 1 : 0; }
        void write_port(uint16_t, uint8_t) override {}
        int reads = 0;
    };
    {
        FakeHost host("WAIT &H300, 1: PRINT \"up\"\n");
        auto in = make_interpreter(host);
        SlowPort port;
        PortRegistration owned(in->ports, 0x300, 0x300, port);
        start(*in, "");
        EXPECT_EQ(host.output, "Ok\nWAIT &H300, 1: PRINT \"up\"\nup\nOk\n");
        EXPECT_EQ(port.reads, 1000);
    }
    // A port that never matches; Ctrl-C arrives after 5000 reads and stops the program.
    struct BreakingPort final : PortDevice {
        explicit BreakingPort(FakeHost& h) : host(h) {}
        uint8_t read_port(uint16_t) override
        {
            if (++reads == 5000)
                host.slow.set(SlowFlags::Break);
            return 0;
        }
        void write_port(uint16_t, uint8_t) override {}
        FakeHost& host;
        int reads = 0;
    };
    FakeHost host("10 WAIT 0, 1\nRUN\n");
    auto in = make_interpreter(host);
    BreakingPort port(host);
    PortRegistration owned(in->ports, 0, 0, port);
    start(*in, "");
    EXPECT_EQ(host.output, "Ok\n10 WAIT 0, 1\nRUN\nBreak\n");
    EXPECT_GE(port.reads, 5000);
    EXPECT_LT(port.reads, 5300);
}

TEST(UserFunctions, ParameterStringsSurviveACollection)
{
    // FRE("") collects string space while FNC$'s parameters hold strings of string space
    // (S$ and T$ took over their arguments' temporaries); the concatenations after it must
    // still read them whole. Garbage above the arguments makes the collection move them.
    std::string script =
        "10 DEF FNG$(X$, N) = X$\n"
        "20 DEF FNC$(S$, T$) = FNG$(T$, FRE(\"\")) + S$ + T$ + T$ + T$ + S$\n"
        "30 C$ = \"0123456789012345678901234567890123456789\"\n"
        "40 G$ = C$ + C$: G$ = \"\": A$ = FNC$(C$ + \"+\", \"<\" + \">\")\n"
        "50 PRINT A$\n"
        "RUN\n";
    std::string c = "0123456789012345678901234567890123456789";
    std::string out = TestInterpreter::session(script);
    EXPECT_NE(out.find("\n<>" + c + "+<><><>" + c + "+\n"), std::string::npos) << out;
}

TEST(UserFunctions, VarptrStringNamesTypeAndAddress)
{
    std::string out = TestInterpreter::session(
        "A% = 1: V$ = VARPTR$(A%): P = VARPTR(V$)\n"
        "PRINT PEEK(P); PEEK(PEEK(P + 1) + 256 * PEEK(P + 2)) = 2\n"
        "Q = PEEK(P + 1) + 256 * PEEK(P + 2)\n"
        "PRINT PEEK(Q + 1) + 256 * PEEK(Q + 2) = VARPTR(A%)\n");
    EXPECT_NE(out.find("\n 3 -1 \n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n-1 \n"), std::string::npos) << out;
}

// Randomized: pokes and peeks over every kind of segment and offset, then programs that poke
// at random and call user functions nested to the stack limit. Any BASIC error is fine;
// a crash, a hang or a sanitizer report is not.
TEST(MemoryAccessFuzz, RandomPokesAndDeepCallsNeverCrash)
{
    std::mt19937 rng(77);
    const uint16_t segments[] = {0x0000, 0x0040, data_segment_paragraph, 0x1001, 0x0FFF,
                                 0xB800, 0xB000, 0xA000, 0xFFFF, 0x8000};
    const uint16_t offsets[] = {0x0000, 0x0001, 0x0029, 0x002E, 0x002F, 0x0030, 0x0031,
                                0x004E, 0x005B, 0x005C, 0x006A, 0x0347, 0x0348, 0x0358,
                                0x0359, 0x041A, 0x041C, 0x0449, 0x0462, 0x0510, 0xFFFF};
    for (int round = 0; round < 40; ++round) {
        TestInterpreter t;
        Interpreter& in = *t.in;
        std::uniform_int_distribution<int> any16(0, 0xFFFF);
        std::uniform_int_distribution<int> any8(0, 0xFF);
        std::uniform_int_distribution<int> pick(0, 3);
        for (int i = 0; i < 2000; ++i) {
            uint16_t seg = pick(rng) == 0 ? static_cast<uint16_t>(any16(rng))
                                          : segments[static_cast<size_t>(any16(rng)) % std::size(segments)];
            uint16_t off = pick(rng) == 0 ? static_cast<uint16_t>(any16(rng))
                                          : offsets[static_cast<size_t>(any16(rng)) % std::size(offsets)];
            // Keep the interpreter's own stack and program intact in this part: those are
            // exercised by the programs below.
            if (seg == data_segment_paragraph && off >= in.data.program_text_start - 1)
                continue;
            auto value = static_cast<uint8_t>(any8(rng));
            poke_memory(in, seg, off, value);
            (void)peek_memory(in, seg, off);
        }
        std::string out = TestInterpreter::session("PRINT 1 + 1\n");
        ASSERT_NE(out.find(" 2 "), std::string::npos);
    }
    for (int seed = 1; seed <= 12; ++seed) {
        std::string script =
            "10 ON ERROR GOTO 100\n"
            "20 RANDOMIZE " + std::to_string(seed) + "\n"
            "30 FOR I = 1 TO 3000\n"
            "40 S = INT(RND * 65536): O = INT(RND * 65536): V = INT(RND * 256)\n"
            "50 DEF SEG = S: POKE O, V: X = PEEK(O) + PEEK(O XOR 1): NEXT\n"
            "60 END\n"
            "100 RESUME NEXT\n"
            "RUN\n";
        TestInterpreter::session(script);
    }
    // FN calls nested until the processor stack runs out, with string parameters and
    // arguments that are themselves calls.
    std::string deep =
        "10 DEF FNR(K, S$) = K + FNR(K + 1, S$ + \"x\")\n"
        "20 DEF FNT$(A$, B$) = FNT$(B$ + A$, A$)\n"
        "30 ON ERROR GOTO 90\n"
        "40 PRINT FNR(1, \"a\")\n"
        "50 PRINT FNT$(\"p\", \"q\")\n"
        "60 PRINT \"end\": END\n"
        "90 PRINT ERR; ERL: RESUME NEXT\n"
        "RUN\n";
    std::string out = TestInterpreter::session(deep);
    EXPECT_NE(out.find(" 7  40 \n"), std::string::npos) << out;
    EXPECT_NE(out.find(" 7  50 \n"), std::string::npos) << out;
    EXPECT_NE(out.find("end"), std::string::npos) << out;
}

} // namespace
} // namespace dravelin
