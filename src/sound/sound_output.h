#pragma once
// What the speaker plays, as samples: a square wave synthesised on the machine's tick
// timeline and handed to a WAV file and the host's sound device.
//
// The timeline counts samples at 48000 a second from the first sound on, 120 samples to a
// duration unit (1/400 s) and 2640 to a tick (22 units), so a WAV file holds every note and
// every silence at exactly its length in units. The host device is opened at 48065 samples
// a second, the rate at which 2640 samples last one real tick (65536 / 1193182 s), so the
// sound heard keeps pace with the machine clock without drifting.
//
// The wave has band-limited edges (no aliasing whistle) and a 1 ms rise and fall where the
// speaker starts or stops, so notes begin and end without clicks; its phase runs on from
// one note to the next.

#include "machine/speaker.h"
#include "platform/host.h"
#include "sound/wav_writer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dravelin {

constexpr int sound_sample_rate = 48000;
constexpr int samples_per_unit = 120;
constexpr int units_per_tick = 22;
constexpr int samples_per_tick = samples_per_unit * units_per_tick;
constexpr int live_sample_rate = 48065;

class SoundOutput final : public SpeakerListener {
public:
    explicit SoundOutput(const SpeakerTimer& speaker) : speaker_(speaker) {}

    bool open_wav(const std::string& path) { return wav_.open(path, sound_sample_rate); }
    void attach_device(AudioDevice* device) { device_ = device; }
    bool has_device() const { return device_ != nullptr; }
    bool capturing() const { return wav_.is_open(); }

    // Where on the timeline (in samples) the speaker changes that follow take effect.
    void set_position(uint64_t position) { position_ = position; }
    uint64_t position() const { return position_; }

    // The first sound: the timeline's output begins here (nothing before it is written).
    void begin(uint64_t position);

    void speaker_changed() override;

    // Synthesise up to `position` with the speaker as it is now.
    void render_to(uint64_t position);
    // Hand what has been synthesised to the file and the device.
    void flush();
    // The last sound rendered out (its fall included), everything flushed, the file closed.
    void finish();

    uint64_t rendered() const { return rendered_; }

private:
    bool active() const { return wav_.is_open() || device_ != nullptr; }

    const SpeakerTimer& speaker_;
    WavWriter wav_;
    AudioDevice* device_ = nullptr;
    bool begun_ = false;
    uint64_t position_ = 0;
    uint64_t rendered_ = 0;
    uint64_t last_change_ = 0;
    bool on_ = false;
    double frequency_ = 0;
    double phase_ = 0;   // 0..1 through the wave's period
    double level_ = 0;   // the rise and fall, 0..1
    std::vector<int16_t> pending_;
};

} // namespace dravelin
