#include "sound/sound_output.h"

#include <algorithm>

namespace dravelin {
namespace {

constexpr double amplitude = 9000;
constexpr double level_step = 1.0 / 48;  // 1 ms from silence to full
// Above this the speaker's tone is inaudible and cannot be sampled; it is written as silence.
constexpr double highest_rendered_hz = 20000;

// The band-limited step correction at phase t of a wave advancing dt a sample.
double band_limited_step(double t, double dt)
{
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1;
    }
    if (t > 1 - dt) {
        t = (t - 1) / dt;
        return t * t + t + t + 1;
    }
    return 0;
}

// Samples queued on the device below which a cushion of silence is added first, and above
// which the queue is dropped and built up again (a program that stopped the clock for long).
constexpr size_t device_low_mark = samples_per_tick;
constexpr size_t device_cushion = 2 * samples_per_tick;
constexpr size_t device_high_mark = 12 * samples_per_tick;

} // namespace

void SoundOutput::begin(uint64_t position)
{
    if (begun_)
        return;
    begun_ = true;
    rendered_ = position;
    last_change_ = position;
}

void SoundOutput::speaker_changed()
{
    if (!begun_)
        begin(position_);
    render_to(position_);
    on_ = speaker_.sounding();
    frequency_ = speaker_.frequency();
    last_change_ = std::max(last_change_, position_);
}

void SoundOutput::render_to(uint64_t position)
{
    if (!begun_ || position <= rendered_)
        return;
    if (!active()) {
        rendered_ = position;
        return;
    }
    uint64_t count = position - rendered_;
    bool audible = on_ && frequency_ <= highest_rendered_hz;
    double dt = frequency_ / sound_sample_rate;
    double target = audible ? 1.0 : 0.0;
    pending_.reserve(pending_.size() + count);
    for (uint64_t i = 0; i < count; ++i) {
        if (level_ < target)
            level_ = std::min(target, level_ + level_step);
        else if (level_ > target)
            level_ = std::max(target, level_ - level_step);
        double value = 0;
        if (level_ > 0 && frequency_ <= highest_rendered_hz) {
            value = phase_ < 0.5 ? 1.0 : -1.0;
            value += band_limited_step(phase_, dt);
            double half = phase_ + 0.5;
            value -= band_limited_step(half >= 1 ? half - 1 : half, dt);
            value *= level_;
        }
        if (frequency_ <= highest_rendered_hz) {
            phase_ += dt;
            if (phase_ >= 1)
                phase_ -= 1;
        }
        pending_.push_back(static_cast<int16_t>(value * amplitude));
    }
    rendered_ = position;
    if (pending_.size() >= 8192)
        flush();
}

void SoundOutput::flush()
{
    if (pending_.empty())
        return;
    wav_.write(pending_.data(), pending_.size());
    if (device_ != nullptr) {
        size_t queued = device_->queued();
        if (queued > device_high_mark) {
            device_->clear();
            queued = 0;
        }
        if (queued < device_low_mark) {
            std::vector<int16_t> silence(device_cushion, 0);
            device_->play(silence.data(), silence.size());
        }
        device_->play(pending_.data(), pending_.size());
    }
    pending_.clear();
}

void SoundOutput::finish()
{
    // The last change's rise or fall is written out whole.
    render_to(std::max(rendered_, last_change_ + 2 * 48));
    flush();
    wav_.close();
}

} // namespace dravelin
