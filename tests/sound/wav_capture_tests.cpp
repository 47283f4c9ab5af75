#include "core/interpreter.h"
#include "core/startup.h"
#include "sound/sound.h"
#include "support/fake_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace dravelin {
namespace {

struct Capture {
    std::string output;
    std::vector<int16_t> samples;
    int rate = 0;
};

// Run a session on `input` with `--wav` and the other host options, and read the capture
// back (checking its header on the way).
Capture run_captured(const std::string& input, std::vector<std::string> arguments = {})
{
    // Tests run in parallel processes: each capture has a name of its own.
    static int serial = 0;
    std::string path = ::testing::TempDir() + "dravelin_capture_" + std::to_string(getpid()) + "_" +
                       std::to_string(++serial) + ".wav";
    arguments.push_back("--wav");
    arguments.push_back(path);
    CommandLine command = read_command_line(arguments);
    EXPECT_EQ(command.error, "");
    testing::FakeHost host(input);
    Capture c;
    {
        auto in = make_interpreter(host, command.options);
        std::string problem;
        EXPECT_TRUE(sound_open_capture(*in, problem)) << problem;
        start(*in, command.switch_text);
    }
    c.output = host.output;
    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    EXPECT_GE(bytes.size(), 44u);
    if (bytes.size() < 44)
        return c;
    auto word = [&](size_t at) { return static_cast<uint32_t>(bytes[at] | (bytes[at + 1] << 8)); };
    auto dword = [&](size_t at) { return word(at) | (word(at + 2) << 16); };
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(word(20), 1u);  // PCM
    EXPECT_EQ(word(22), 1u);  // mono
    EXPECT_EQ(word(34), 16u);
    c.rate = static_cast<int>(dword(24));
    EXPECT_EQ(dword(40), bytes.size() - 44);
    EXPECT_EQ(dword(4), bytes.size() - 8);
    for (size_t at = 44; at + 1 < bytes.size(); at += 2)
        c.samples.push_back(static_cast<int16_t>(word(at)));
    return c;
}

// One stretch of sound in a capture: where it starts and how long it lasts (in units of
// 1/400 s), and its frequency measured from its zero crossings.
struct Tone {
    double start = 0;
    double length = 0;
    double frequency = 0;
};

std::vector<Tone> tones(const Capture& c)
{
    // Half the wave's height: a tone's 1 ms rise and fall cross it half way, so the length
    // measured is the length played.
    constexpr int threshold = 4500;
    constexpr size_t quiet_run = 48;  // 1 ms below the threshold ends a tone
    const double per_unit = c.rate / 400.0;
    std::vector<Tone> out;
    const std::vector<int16_t>& s = c.samples;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && std::abs(s[i]) < threshold)
            ++i;
        if (i == s.size())
            break;
        size_t first = i, last = i;
        for (size_t quiet = 0; i < s.size() && quiet < quiet_run; ++i) {
            if (std::abs(s[i]) >= threshold) {
                last = i;
                quiet = 0;
            } else {
                ++quiet;
            }
        }
        // The frequency from the whole half-periods between the first and last crossings.
        int crossings = 0;
        size_t first_crossing = 0, last_crossing = 0;
        for (size_t k = first + 1; k <= last; ++k) {
            if ((s[k - 1] < 0) != (s[k] < 0)) {
                if (crossings++ == 0)
                    first_crossing = k;
                last_crossing = k;
            }
        }
        Tone t;
        t.start = first / per_unit;
        t.length = (last + 1 - first) / per_unit;
        if (crossings > 1)
            t.frequency = (crossings - 1) / 2.0 / ((last_crossing - first_crossing) / static_cast<double>(c.rate));
        out.push_back(t);
    }
    return out;
}

// What the speaker sounds for a frequency asked for: the timer divides 1193182 Hz by
// 1190000 / f.
double speaker_frequency(int f)
{
    return 1193182.0 / (1190000 / f);
}

const std::vector<std::string> fixed_clock = {"--clock", "fixed:2001-01-01T00:00:00"};

void expect_scale(const std::vector<Tone>& t, double first_start)
{
    const int scale[] = {1047, 1175, 1319, 1397, 1568, 1760, 1976, 2093};
    ASSERT_EQ(t.size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        // Each quarter note at tempo 120 takes 200 units: 175 sounding, then a gap of 25.
        EXPECT_NEAR(t[i].start, first_start + 200.0 * static_cast<double>(i), 0.3);
        EXPECT_NEAR(t[i].length, 175, 0.3);
        EXPECT_NEAR(t[i].frequency, speaker_frequency(scale[i]), speaker_frequency(scale[i]) * 0.005);
        if (i > 0) {
            EXPECT_NEAR(t[i].start - (t[i - 1].start + t[i - 1].length), 25, 0.3);
        }
    }
}

TEST(WavCapture, AScaleHasEveryNoteAtItsPitchAndLengthWithItsArticulationGaps)
{
    Capture c = run_captured("PLAY \"T120 L4 O4 CDEFGAB>C\"\n", fixed_clock);
    EXPECT_EQ(c.rate, 48000);
    expect_scale(tones(c), 0);
    // The last note's gap is captured too: the file ends after the music.
    EXPECT_NEAR(c.samples.size() / 120.0, 1600, 2);
}

TEST(WavCapture, SoundCountsItsDurationInTicks)
{
    Capture c = run_captured("SOUND 440, 18.2\nSOUND 0, 9.1\nSOUND 880, 9.1\n", fixed_clock);
    std::vector<Tone> t = tones(c);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_NEAR(t[0].length, 400, 0.3);  // one second
    EXPECT_NEAR(t[0].frequency, speaker_frequency(440), 1);
    EXPECT_NEAR(t[1].start, 600, 0.3);  // after 200 units of silence
    EXPECT_NEAR(t[1].length, 200, 0.3);
    EXPECT_NEAR(t[1].frequency, speaker_frequency(880), 2);
}

TEST(WavCapture, BackgroundMusicKeepsItsTimeWhileTheProgramPrints)
{
    // The loop takes about 4 s of virtual time: the scale plays out while it prints.
    Capture c = run_captured("10 PLAY \"MB T120 L4 O4 CDEFGAB>C\"\n"
                             "20 FOR I = 1 TO 40: PRINT I;: FOR J = 1 TO 25000: NEXT J, I\n"
                             "30 PRINT \"done\"; PLAY(0)\n"
                             "RUN\n",
                             fixed_clock);
    EXPECT_NE(c.output.find("done 0 "), std::string::npos);
    EXPECT_NE(c.output.find(" 40 "), std::string::npos);
    expect_scale(tones(c), 0);
}

TEST(WavCapture, OnPlayRefillsTheQueueBeforeItRunsDry)
{
    Capture c = run_captured("10 ON PLAY(2) GOSUB 100: PLAY ON\n"
                             "20 PLAY \"MB T120 L8 CDEFG\"\n"
                             "30 IF N < 3 GOTO 30\n"
                             "40 PLAY OFF: END\n"
                             "100 N = N + 1: PLAY \"CDEFG\": RETURN\n"
                             "RUN\n",
                             fixed_clock);
    std::vector<Tone> t = tones(c);
    ASSERT_EQ(t.size(), 20u);
    // Eighth notes: 87 units sounding, 12 of gap, never more.
    for (size_t i = 1; i < t.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(t[i].start - t[i - 1].start, 99, 0.3);
        EXPECT_NEAR(t[i].length, 87, 0.3);
    }
}

TEST(WavCapture, AProgramCanDriveTheSpeakerThroughItsPorts)
{
    // Divisor 1193 on channel 2, then both gate bits of port 0x61 on, for a while, and off.
    Capture c = run_captured("OUT &H43, &HB6: OUT &H42, 1193 AND 255: OUT &H42, 1193 \\ 256\n"
                             "OUT &H61, INP(&H61) OR 3: PRINT INP(&H61) AND 3\n"
                             "FOR I = 1 TO 300000!: NEXT: OUT &H61, INP(&H61) AND 252\n",
                             fixed_clock);
    EXPECT_NE(c.output.find(" 3 "), std::string::npos);
    std::vector<Tone> t = tones(c);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_NEAR(t[0].frequency, 1193182.0 / 1193, 1);
    EXPECT_GT(t[0].length, 200);
}

TEST(WavCapture, TheOptionsAreReadAndABadFileIsRefused)
{
    CommandLine command = read_command_line({"--no-sound", "--fast-sound", "--wav=x.wav"});
    EXPECT_TRUE(command.options.no_sound);
    EXPECT_TRUE(command.options.fast_sound);
    EXPECT_EQ(command.options.wav_file, "x.wav");
    EXPECT_NE(read_command_line({"--wav"}).error, "");

    command = read_command_line({"--wav", ::testing::TempDir() + "no/such/dir/x.wav"});
    testing::FakeHost host;
    auto in = make_interpreter(host, command.options);
    std::string problem;
    EXPECT_FALSE(sound_open_capture(*in, problem));
    EXPECT_NE(problem.find("no/such/dir"), std::string::npos);
}

} // namespace
} // namespace dravelin
