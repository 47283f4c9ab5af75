#include "machine/ports.h"
#include "machine/speaker.h"
#include "platform/audio_sdl.h"
#include "sound/sound_output.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace dravelin {
namespace {

// A device that plays nothing and keeps what it was given; `played` samples are taken as
// gone when the test says so.
class RecordingDevice final : public AudioDevice {
public:
    void play(const int16_t* samples, size_t count) override { queue.insert(queue.end(), samples, samples + count); }
    size_t queued() override { return queue.size(); }
    void clear() override
    {
        queue.clear();
        ++clears;
    }
    std::vector<int16_t> queue;
    int clears = 0;
};

void tone_on(PortTable& ports, uint16_t divisor)
{
    ports.write(timer_control_port, 0xB6);
    ports.write(timer_channel2_port, static_cast<uint8_t>(divisor & 0xFF));
    ports.write(timer_channel2_port, static_cast<uint8_t>(divisor >> 8));
    ports.write(system_control_port, 3);
}

TEST(SoundOutput, TheDeviceGetsACushionFirstAndIsResetWhenItFallsFarBehind)
{
    PortTable ports;
    SpeakerTimer speaker(ports);
    SoundOutput out(speaker);
    speaker.set_listener(&out);
    RecordingDevice device;
    out.attach_device(&device);

    tone_on(ports, 2712);  // about 440 Hz, from timeline position 0
    out.render_to(samples_per_tick);
    out.flush();
    // Two ticks of silence ahead of the first tick's sound, so a late tick is not heard as a gap.
    ASSERT_EQ(device.queue.size(), 3u * samples_per_tick);
    for (size_t i = 0; i < 2u * samples_per_tick; ++i)
        ASSERT_EQ(device.queue[i], 0);
    int loud = 0;
    for (size_t i = 2u * samples_per_tick; i < device.queue.size(); ++i)
        loud += std::abs(device.queue[i]) > 4000;
    EXPECT_GT(loud, samples_per_tick / 2);

    // Nothing played for a long time: the queue is dropped and built up again.
    for (int tick = 2; tick <= 14; ++tick) {
        out.render_to(static_cast<uint64_t>(tick) * samples_per_tick);
        out.flush();
    }
    EXPECT_EQ(device.clears, 1);
    EXPECT_LE(device.queue.size(), 12u * samples_per_tick);
}

TEST(SoundOutput, PortsGateTheToneAndTheDivisorSetsItsPitch)
{
    PortTable ports;
    SpeakerTimer speaker(ports);
    tone_on(ports, 1193);
    EXPECT_TRUE(speaker.sounding());
    EXPECT_NEAR(speaker.frequency(), 1000.15, 0.01);
    EXPECT_EQ(ports.read(system_control_port), 3);
    ports.write(system_control_port, 1);  // the gate alone: no sound
    EXPECT_FALSE(speaker.sounding());
    ports.write(timer_control_port, 0x90);  // channel 2, low byte only
    ports.write(timer_channel2_port, 200);
    EXPECT_EQ(speaker.divisor(), 200);
}

TEST(SoundOutput, SdlQueuesSamplesOnItsDummyDevice)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::unique_ptr<AudioDevice> device = open_sdl_audio(live_sample_rate);
    ASSERT_NE(device, nullptr);
    std::vector<int16_t> second(live_sample_rate, 1000);
    device->play(second.data(), second.size());
    EXPECT_GT(device->queued(), second.size() / 2);
    EXPECT_LE(device->queued(), second.size());
    device->clear();
    EXPECT_EQ(device->queued(), 0u);
}

} // namespace
} // namespace dravelin
