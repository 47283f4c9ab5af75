#include "core/interpreter.h"
#include "machine/bios_data_area.h"
#include "sound/sound.h"
#include "support/interpreter_fixture.h"
#include "support/screen_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace dravelin {
namespace {

using testing::TestInterpreter;

struct Entry {
    int flag;
    int frequency;
    int duration;
    bool operator==(const Entry&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Entry& e)
{
    return os << "{" << e.flag << ", " << e.frequency << ", " << e.duration << "}";
}

// The entries waiting in the queue, oldest first.
std::vector<Entry> queued(const Interpreter& in)
{
    const NoteQueue& q = in.sound.queue;
    std::vector<Entry> out;
    for (int i = 0; i < q.entry_count; ++i) {
        const NoteEntry& e = q.entries[static_cast<size_t>((q.read_position + i) % note_queue_entries)];
        out.push_back({e.flag, e.frequency, e.duration});
    }
    return out;
}

struct Case {
    const char* statement;  // run after "PLAY "MB"" so that nothing is waited on
    std::vector<Entry> entries;
    ErrorCode error = ErrorCode::None;
};

constexpr int silence = 32767;

TEST(MusicQueue, CommandStringsQueueTheirNotesAndGaps)
{
    const Case cases[] = {
        // A quarter note at tempo 120 is 200 units: 7/8 sounding, 1/8 silence.
        {R"(PLAY "T120 L4 C")", {{255, 1047, 175}, {0, silence, 25}}},
        {R"(PLAY "C.")", {{255, 1047, 262}, {0, silence, 37}}},   // 300 units
        {R"(PLAY "C..")", {{255, 1047, 306}, {0, silence, 43}}},  // 350
        {R"(PLAY "O6 B")", {{255, 7902, 175}, {0, silence, 25}}},
        {R"(PLAY "N84")", {{255, 7902, 175}, {0, silence, 25}}},
        {R"(PLAY "N1 N0")", {{255, 65, 175}, {0, silence, 25}, {255, silence, 200}}},
        {R"(PLAY "A C# D- E-")", {{255, 1760, 175}, {0, silence, 25}, {255, 1109, 175}, {0, silence, 25},
                                  {255, 1109, 175}, {0, silence, 25}, {255, 1245, 175}, {0, silence, 25}}},
        {R"(PLAY "ML C MS C MN C")", {{255, 1047, 200}, {255, 1047, 150}, {0, silence, 50},
                                      {255, 1047, 175}, {0, silence, 25}}},
        {R"(PLAY "L8 C C4 C0")", {{255, 1047, 87}, {0, silence, 12}, {255, 1047, 175}, {0, silence, 25},
                                  {255, 1047, 87}, {0, silence, 12}}},
        {R"(PLAY "P4 P0 P8.")", {{255, silence, 200}, {255, silence, 150}}},
        {R"(PLAY "T300 C")", {{255, 1047, 476}, {0, silence, 68}}},  // tempo 300 mod 256 = 44
        {R"(PLAY "L257 O256 C")", {{255, 65, 700}, {0, silence, 100}}},  // L1, O0
        {R"(PLAY "O0 < C O6 > C")", {{255, 65, 175}, {0, silence, 25}, {255, 4186, 175}, {0, silence, 25}}},
        {R"(PLAY "C;D")", {{255, 1047, 175}, {0, silence, 25}, {255, 1175, 175}, {0, silence, 25}}},
        {R"(PLAY "c  d")", {{255, 1047, 175}, {0, silence, 25}, {255, 1175, 175}, {0, silence, 25}}},
        {R"(PLAY "L64 T255 C")", {{255, 1047, 4}}},  // 5 units: the gap rounds down to nothing
        {R"(A = 8: PLAY "L=A;C")", {{255, 1047, 87}, {0, silence, 12}}},
        {R"(A% = 2: PLAY "O=" + VARPTR$(A%) + "C")", {{255, 262, 175}, {0, silence, 25}}},
        {R"(B$ = "E": PLAY "XB$;" + "X" + VARPTR$(B$))", {{255, 1319, 175}, {0, silence, 25},
                                                          {255, 1319, 175}, {0, silence, 25}}},
        // Errors; the notes before the error stay queued.
        {R"(PLAY "C,D")", {{255, 1047, 175}, {0, silence, 25}}, ErrorCode::IllegalFunctionCall},
        {R"(PLAY "N85")", {}, ErrorCode::IllegalFunctionCall},
        {R"(PLAY "T256")", {}, ErrorCode::IllegalFunctionCall},
        {R"(PLAY "T31")", {}, ErrorCode::IllegalFunctionCall},
        {R"(PLAY "O7")", {}, ErrorCode::IllegalFunctionCall},
        {R"(PLAY "L0")", {}, ErrorCode::IllegalFunctionCall},
        {R"(PLAY "L65")", {}, ErrorCode::IllegalFunctionCall},
        {R"(PLAY "P65")", {}, ErrorCode::IllegalFunctionCall},
        {R"(PLAY "C65")", {}, ErrorCode::IllegalFunctionCall},
        {R"(PLAY "C123456")", {}, ErrorCode::IllegalFunctionCall},
        {R"(PLAY "O")", {}, ErrorCode::IllegalFunctionCall},
        {R"(PLAY "LC")", {}, ErrorCode::IllegalFunctionCall},
        {R"(PLAY "B#")", {}, ErrorCode::IllegalFunctionCall},
        {R"(PLAY "C-")", {}, ErrorCode::IllegalFunctionCall},
        {R"(PLAY "E#")", {}, ErrorCode::IllegalFunctionCall},
        {R"(PLAY "F-")", {}, ErrorCode::IllegalFunctionCall},
        {R"(PLAY "MX")", {}, ErrorCode::IllegalFunctionCall},
        {R"(PLAY "M")", {}, ErrorCode::IllegalFunctionCall},
        {R"(PLAY "H")", {}, ErrorCode::IllegalFunctionCall},
        {R"(PLAY ";")", {}, ErrorCode::IllegalFunctionCall},
        {R"(PLAY 5)", {}, ErrorCode::TypeMismatch},
        {R"(PLAY "C" 5)", {}, ErrorCode::SyntaxError},
        {R"(A = 1: PLAY "XA;")", {}, ErrorCode::TypeMismatch},
        {R"(C$ = "XC$;": PLAY "XC$;")", {}, ErrorCode::OutOfMemory},
        // SOUND counts its duration in ticks of 22 units.
        {"SOUND 440, 18.2", {{255, 440, 400}}},
        {"SOUND 0, 18", {{255, silence, 396}}},
        {"SOUND 32767, 1", {{255, silence, 22}}},
        {"SOUND 440, 3000", {{255, 440, 65535}}},
        {"SOUND 440, .01", {}},
        {"SOUND 36, 1", {}, ErrorCode::IllegalFunctionCall},
        {"SOUND -1, 1", {}, ErrorCode::IllegalFunctionCall},
        {"SOUND 32768, 1", {}, ErrorCode::Overflow},
        {"SOUND 440, 65536", {}, ErrorCode::IllegalFunctionCall},
        {"SOUND 440, -1", {}, ErrorCode::IllegalFunctionCall},
        {"SOUND 440", {}, ErrorCode::SyntaxError},
    };
    for (const Case& c : cases) {
        TestInterpreter t;
        Interpreter& in = *t.in;
        ASSERT_EQ(t.run(R"(PLAY "MB")"), ErrorCode::None);
        EXPECT_EQ(t.run(c.statement), c.error) << c.statement;
        EXPECT_EQ(queued(in), c.entries) << c.statement;
        int notes = 0;
        for (const Entry& e : c.entries)
            notes += e.flag != 0;
        EXPECT_EQ(in.sound.queue.play_note_count, notes) << c.statement;
    }
}

TEST(MusicQueue, TheForegroundWaitsUntilTheLastEntryHasNearlyPlayed)
{
    TestInterpreter t;
    Interpreter& in = *t.in;
    // 800 Hz for 100 units; the wait ends in the tick that leaves 22 units or less.
    ASSERT_EQ(t.run("BEEP"), ErrorCode::None);
    const NoteQueue& q = in.sound.queue;
    EXPECT_EQ(q.entry_count, 0);
    EXPECT_EQ(q.play_note_count, 0);  // a beep is no note
    EXPECT_EQ(q.sounding_frequency, 800);
    EXPECT_EQ(q.remaining, 12);  // taken at tick 1, then 22 units a tick: 100 - 4 x 22
    EXPECT_EQ(in.machine_clock.ticks, 4u);
    EXPECT_TRUE(in.sound.speaker->sounding());
    EXPECT_EQ(in.sound.speaker->divisor(), 1190000 / 800);

    // The next tick waits out the last 12 units and switches the speaker off.
    machine_wait(in, ms_until_next_tick(in) + 1);
    EXPECT_EQ(q.mode, QueueMode::Idle);
    EXPECT_EQ(q.sounding_frequency, 0);
    EXPECT_FALSE(in.sound.speaker->sounding());
    EXPECT_FALSE(in.machine_clock.chain_previous);  // 12 of 22 units were waited out
}

TEST(MusicQueue, TheBiosTickCountMissesTicksSpentWaitingOutANote)
{
    TestInterpreter t;
    Interpreter& in = *t.in;
    uint32_t before = bios_tick_count(in.memory);
    // Tick 1 takes the 20-unit entry, waits it out and starts the 30-unit one: 2 units of the
    // budget are left, so that tick is missed. Tick 3 waits out the last 6 units and counts.
    ASSERT_EQ(t.run(R"(PLAY "MB")"), ErrorCode::None);
    ASSERT_EQ(enqueue_note(in, EnqueueMode::Background, 255, 440, 20), EnqueueResult::Ok);
    ASSERT_EQ(enqueue_note(in, EnqueueMode::Background, 255, 440, 30), EnqueueResult::Ok);
    for (int tick = 1; tick <= 5; ++tick)
        machine_wait(in, ms_until_next_tick(in) + 1);
    ASSERT_EQ(in.machine_clock.ticks, 5u);
    EXPECT_EQ(in.sound.queue.mode, QueueMode::Idle);
    EXPECT_EQ(bios_tick_count(in.memory) - before, 4u);
}

TEST(MusicQueue, AFullQueueWaitsForItsFirstEntryToBeTaken)
{
    TestInterpreter t;
    Interpreter& in = *t.in;
    std::string tune = "MB ML";
    for (int i = 0; i < 33; ++i)
        tune += " C";
    ASSERT_EQ(t.run("PLAY \"" + tune + "\""), ErrorCode::None);
    EXPECT_EQ(in.sound.queue.entry_count, 32);
    EXPECT_EQ(in.machine_clock.ticks, 1u);  // the first tick took the first note
    EXPECT_EQ(in.sound.queue.sounding_frequency, 1047);
    EXPECT_EQ(in.sound.queue.play_note_count, 32);
    EXPECT_EQ(t.run("PRINT PLAY(0)"), ErrorCode::None);
    EXPECT_NE(t.host.output.find(" 32 "), std::string::npos);

    // SOUND f,0 and RUN cut the music off.
    ASSERT_EQ(t.run("SOUND 1000, 0"), ErrorCode::None);
    EXPECT_EQ(in.sound.queue.entry_count, 0);
    EXPECT_EQ(in.sound.queue.mode, QueueMode::Idle);
    EXPECT_FALSE(in.sound.speaker->sounding());
    ASSERT_EQ(t.run(R"(PLAY "MB L1 CDEF")"), ErrorCode::None);
    t.store_line("10 END");
    ASSERT_EQ(t.run("RUN"), ErrorCode::None);
    EXPECT_EQ(in.sound.queue.entry_count, 0);
    EXPECT_FALSE(in.sound.music.background);  // the music state is back to its defaults
}

TEST(MusicQueue, CtrlBreakWhileTheForegroundWaitsStopsTheMusic)
{
    TestInterpreter t;
    Interpreter& in = *t.in;
    ASSERT_EQ(t.run(R"(PLAY "MB L1 CDEFGAB")"), ErrorCode::None);
    t.host.slow.set(SlowFlags::Break);
    EXPECT_EQ(enqueue_note(in, EnqueueMode::Foreground, 255, 440, 100), EnqueueResult::Broken);
    EXPECT_EQ(in.sound.queue.entry_count, 0);
    EXPECT_EQ(in.sound.queue.mode, QueueMode::Idle);
    EXPECT_EQ(in.machine_clock.ticks, 0u);  // nothing was waited out
}

// Random command strings: each gives a sound or a BASIC error, never a crash or a hang.
TEST(MusicQueue, RandomCommandStringsPlayOrFailCleanly)
{
    int rounds = 300;
    if (const char* n = std::getenv("DRAVELIN_FUZZ_ROUNDS"))
        rounds = std::atoi(n);
    std::mt19937 random(20261220);
    const std::string pieces[] = {"C", "D#", "E-", "B+", "N", "O", "L", "T", "P", "MB", "MF", "ML", "MN",
                                  "MS", "M", "X", "XA$;", "XB$;", "=", "=N;", "=Z%;", "<", ">", ".", ";",
                                  ",", "#", "+", "-", "99999", "65535", "123456", "0", "7", "64", "255",
                                  "256", "Q", " ", "x", "\x01", "\x03\x00"};
    auto random_string = [&](size_t most) {
        std::string s;
        size_t n = random() % most;
        while (s.size() < n)
            s += pieces[random() % std::size(pieces)];
        return s.substr(0, 250);
    };
    TestInterpreter t;
    // Put `text` into a string variable, a few characters a line (a line holds 255).
    auto assign = [&](const std::string& name, const std::string& text) {
        ASSERT_EQ(t.run(name + " = \"\""), ErrorCode::None);
        for (size_t i = 0; i < text.size(); i += 16) {
            std::string line = name + " = " + name;
            for (size_t j = i; j < text.size() && j < i + 16; ++j)
                line += "+CHR$(" + std::to_string(static_cast<unsigned char>(text[j])) + ")";
            ASSERT_EQ(t.run(line), ErrorCode::None);
        }
    };
    Interpreter& in = *t.in;
    int played = 0;
    for (int round = 0; round < rounds; ++round) {
        // A$ and B$ may run each other, or themselves, to any depth.
        std::string a = random_string(20), b = random_string(20);
        assign("A$", a);
        assign("B$", b);
        ASSERT_EQ(t.run("N = " + std::to_string(static_cast<int>(random() % 200) - 50) +
                        ": Z% = " + std::to_string(static_cast<int>(random() % 65536) - 32768)),
                  ErrorCode::None);
        std::string tune = random_string(round % 10 == 0 ? 250 : 40);
        assign("T$", tune);
        ErrorCode e = t.run("PLAY T$");
        played += e == ErrorCode::None;
        EXPECT_TRUE(e == ErrorCode::None || e == ErrorCode::IllegalFunctionCall ||
                    e == ErrorCode::OutOfMemory || e == ErrorCode::TypeMismatch ||
                    e == ErrorCode::Overflow)
            << "error " << static_cast<int>(e) << " for " << tune;
        const NoteQueue& q = in.sound.queue;
        ASSERT_LE(q.entry_count, note_queue_entries);
        ASSERT_LE(q.play_note_count, q.entry_count);
        // The stack is whole again whatever happened.
        ASSERT_EQ(t.run("PRINT FRE(0) > 0"), ErrorCode::None);
    }
    EXPECT_GT(played, rounds / 20);  // the strings are not all refused at once
}

} // namespace
} // namespace dravelin

namespace dravelin {
namespace {

// A keyboard at which nobody types for a while: the keys come after `waits` key waits.
class SlowTypist final : public FrontEnd {
public:
    bool take_key(KeyStroke& key) override
    {
        if (waits < waits_before_keys || next >= keys.size())
            return false;
        key = keys[next++];
        return true;
    }
    void wait_for_key(int) override { ++waits; }
    void show(const DisplayView&, bool) override {}
    void bell() override {}

    int waits = 0;
    int waits_before_keys = 0;
    std::vector<KeyStroke> keys;
    size_t next = 0;
};

TEST(MusicQueue, BackgroundMusicPlaysOnWhileInputWaitsForKeys)
{
    testing::ScreenFixture s;
    SlowTypist typist;
    typist.waits_before_keys = 150;  // 150 key waits of 16 ms: 2.4 s of virtual time
    typist.keys = {{'7', 0x08, 0}, {13, 0x1C, 0}};
    s.host.front = &typist;
    Interpreter& in = *s.in;
    ASSERT_EQ(s.execute(R"(PLAY "MB T120 L4 CDEF")"), 0);  // 4 notes of half a second
    ASSERT_EQ(in.sound.queue.play_note_count, 4);
    ASSERT_EQ(s.execute("INPUT A"), 0);
    EXPECT_EQ(s.eval_int("A"), 7);
    EXPECT_GE(in.machine_clock.ticks, 43u);  // 2.4 s
    EXPECT_EQ(in.sound.queue.mode, QueueMode::Idle);  // the tune played to its end
    EXPECT_EQ(in.sound.queue.play_note_count, 0);
}

} // namespace
} // namespace dravelin

namespace dravelin {
namespace {

// A real-time clock that counts what the interpreter sleeps (and moves by it).
class SleepCountingClock final : public HostClock {
public:
    LocalDateTime now_local() override { return {}; }
    uint64_t monotonic_ms() override { return now; }
    void sleep_ms(int ms) override
    {
        slept += ms;
        now += static_cast<uint64_t>(ms);
    }
    uint64_t now = 0;
    int slept = 0;
};

class RealTimeHost final : public Host {
public:
    bool stdin_is_terminal() const override { return false; }
    bool stdout_is_terminal() const override { return false; }
    int read_stdin_byte() override { return -1; }
    int peek_stdin_byte() override { return -1; }
    void write_stdout(const uint8_t*, size_t) override {}
    void flush_stdout() override {}
    SlowFlags* slow_flags() override { return &slow; }
    HostClock& clock() override { return counting_clock; }
    SlowFlags slow;  // the interpreter's slow flags; a test sets the break bit as Ctrl-C does
    SleepCountingClock counting_clock;
};

TEST(MusicQueue, FastSoundMovesTheClockInsteadOfWaiting)
{
    for (bool fast : {false, true}) {
        RealTimeHost host;
        StartupOptions options;
        options.fast_sound = fast;
        auto in = make_interpreter(host, options);
        EXPECT_FALSE(in->machine_clock.virtual_time);
        // A second of foreground sound: the call returns in its last tick either way.
        EXPECT_EQ(enqueue_note(*in, EnqueueMode::Foreground, 255, 440, 400), EnqueueResult::Ok);
        EXPECT_EQ(in->machine_clock.ticks, 18u);
        EXPECT_EQ(in->sound.queue.remaining, 4);
        if (fast) {
            EXPECT_EQ(host.counting_clock.slept, 0);
        } else {
            EXPECT_NEAR(host.counting_clock.slept, 989, 20);  // 18 ticks of 54.9 ms
        }
    }
}

TEST(MusicQueue, CtrlBreakBetweenStatementsStopsTheMusic)
{
    TestInterpreter t;
    Interpreter& in = *t.in;
    ASSERT_EQ(t.run(R"(PLAY "MB L1 CDEFGAB")"), ErrorCode::None);
    ASSERT_GT(in.sound.queue.entry_count, 0);
    t.host.slow.set(SlowFlags::Break);
    EXPECT_TRUE(poll_keyboard(in));
    EXPECT_EQ(in.sound.queue.entry_count, 0);
    EXPECT_EQ(in.sound.queue.mode, QueueMode::Idle);
}

} // namespace
} // namespace dravelin
