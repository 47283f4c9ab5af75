#include "platform/audio_sdl.h"

#include <SDL.h>

#include <type_traits>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace dravelin {
namespace {

// SDL is loaded when the first sound is played, not linked: a run without sound does not
// pay for loading it and the libraries it brings.
struct SdlFunctions {
    decltype(&SDL_InitSubSystem) init_subsystem = nullptr;
    decltype(&SDL_QuitSubSystem) quit_subsystem = nullptr;
    decltype(&SDL_OpenAudioDevice) open_audio_device = nullptr;
    decltype(&SDL_CloseAudioDevice) close_audio_device = nullptr;
    decltype(&SDL_PauseAudioDevice) pause_audio_device = nullptr;
    decltype(&SDL_QueueAudio) queue_audio = nullptr;
    decltype(&SDL_GetQueuedAudioSize) get_queued_audio_size = nullptr;
    decltype(&SDL_ClearQueuedAudio) clear_queued_audio = nullptr;
};

// The functions, or null when the library is not there.
const SdlFunctions* sdl()
{
    static const SdlFunctions* loaded = [] () -> const SdlFunctions* {
        void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return nullptr;
        static SdlFunctions f;
        bool found = true;
        auto take = [&](auto& pointer, const char* name) {
            pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(dlsym(library, name));
            found = found && pointer != nullptr;
        };
        take(f.init_subsystem, "SDL_InitSubSystem");
        take(f.quit_subsystem, "SDL_QuitSubSystem");
        take(f.open_audio_device, "SDL_OpenAudioDevice");
        take(f.close_audio_device, "SDL_CloseAudioDevice");
        take(f.pause_audio_device, "SDL_PauseAudioDevice");
        take(f.queue_audio, "SDL_QueueAudio");
        take(f.get_queued_audio_size, "SDL_GetQueuedAudioSize");
        take(f.clear_queued_audio, "SDL_ClearQueuedAudio");
        return found ? &f : nullptr;
    }();
    return loaded;
}

class SdlAudio final : public AudioDevice {
public:
    SdlAudio(const SdlFunctions& f, SDL_AudioDeviceID device) : f_(f), device_(device) {}
    ~SdlAudio() override
    {
        f_.close_audio_device(device_);
        f_.quit_subsystem(SDL_INIT_AUDIO);
    }

    void play(const int16_t* samples, size_t count) override
    {
        f_.queue_audio(device_, samples, static_cast<Uint32>(count * sizeof(int16_t)));
    }
    size_t queued() override { return f_.get_queued_audio_size(device_) / sizeof(int16_t); }
    void clear() override { f_.clear_queued_audio(device_); }

private:
    const SdlFunctions& f_;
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
    const SdlFunctions* f = sdl();
    if (f == nullptr)
        return nullptr;
    QuietStandardError quiet;
    if (f->init_subsystem(SDL_INIT_AUDIO) != 0)
        return nullptr;
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 1024;
    want.callback = nullptr;  // samples are queued
    // SDL converts to whatever the device plays, so the rate asked for is the rate heard.
    SDL_AudioDeviceID device = f->open_audio_device(nullptr, 0, &want, nullptr, 0);
    if (device == 0) {
        f->quit_subsystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    f->pause_audio_device(device, 0);
    return std::make_unique<SdlAudio>(*f, device);
}

} // namespace dravelin
