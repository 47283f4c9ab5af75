#include "platform/audio_sdl.h"

#include "platform/sdl_library.h"

#include <fcntl.h>
#include <unistd.h>

namespace dravelin {
namespace {

class SdlAudio final : public AudioDevice {
public:
    SdlAudio(const SdlLibrary& f, SDL_AudioDeviceID device) : f_(f), device_(device) {}
    ~SdlAudio() override
    {
        f_.CloseAudioDevice(device_);
        f_.QuitSubSystem(SDL_INIT_AUDIO);
    }

    void play(const int16_t* samples, size_t count) override
    {
        f_.QueueAudio(device_, samples, static_cast<Uint32>(count * sizeof(int16_t)));
    }
    size_t queued() override { return f_.GetQueuedAudioSize(device_) / sizeof(int16_t); }
    void clear() override { f_.ClearQueuedAudio(device_); }

private:
    const SdlLibrary& f_;
    SDL_AudioDeviceID device_;
};

} // namespace

// While SDL looks for a device, the sound libraries below it report every driver they try
// and fail with on standard error; those reports are not the interpreter's to show.
class QuietStandardError {
public:
    QuietStandardError() : saved_(dup(STDERR_FILENO))
    {
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0)
            dup2(null, STDERR_FILENO);
        if (null >= 0)
            close(null);
    }
    ~QuietStandardError()
    {
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
        }
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    int saved_;
};

std::unique_ptr<AudioDevice> open_sdl_audio(int rate)
{
    const SdlLibrary* f = sdl_library();
    if (f == nullptr)
        return nullptr;
    QuietStandardError quiet;
    if (f->InitSubSystem(SDL_INIT_AUDIO) != 0)
        return nullptr;
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 1024;
    want.callback = nullptr;  // samples are queued
    // SDL converts to whatever the device plays, so the rate asked for is the rate heard.
    SDL_AudioDeviceID device = f->OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (device == 0) {
        f->QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    f->PauseAudioDevice(device, 0);
    return std::make_unique<SdlAudio>(*f, device);
}

} // namespace dravelin
