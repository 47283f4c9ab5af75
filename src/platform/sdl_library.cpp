/*
 * Opens the SDL2 shared library with dlopen on the first call and fills one static table of
 * function pointers by looking up each name with dlsym; later calls return the same result, and
 * the library is left open so the pointers stay valid.
 */
#include "platform/sdl_library.h"

#include <type_traits>

#include <dlfcn.h>

namespace dravelin {

const SdlLibrary* sdl_library()
{
    // The initializer runs once, so a null result is kept too: a failed load is not tried again in
    // this process.
    static const SdlLibrary* loaded = []() -> const SdlLibrary* {
        // RTLD_NOW makes unresolved functions fail here rather than at a later call.
        void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return nullptr;
        static SdlLibrary f;
        bool found = true;
        // The cast takes its type from the member passed in; one failed lookup leaves `found`
        // false for good.
        auto take = [&](auto& pointer, const char* name) {
            pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(dlsym(library, name));
            found = found && pointer != nullptr;
        };
// InitSubSystem becomes f.InitSubSystem and "SDL_InitSubSystem". A member added to the table needs
// its line below, or it stays null unnoticed by `found`.
#define DRAVELIN_SDL_TAKE(name) take(f.name, "SDL_" #name)
        DRAVELIN_SDL_TAKE(InitSubSystem);
        DRAVELIN_SDL_TAKE(QuitSubSystem);
        DRAVELIN_SDL_TAKE(WasInit);
        DRAVELIN_SDL_TAKE(OpenAudioDevice);
        DRAVELIN_SDL_TAKE(CloseAudioDevice);
        DRAVELIN_SDL_TAKE(PauseAudioDevice);
        DRAVELIN_SDL_TAKE(QueueAudio);
        DRAVELIN_SDL_TAKE(GetQueuedAudioSize);
        DRAVELIN_SDL_TAKE(ClearQueuedAudio);
        DRAVELIN_SDL_TAKE(GetError);
        DRAVELIN_SDL_TAKE(SetHint);
        DRAVELIN_SDL_TAKE(CreateWindow);
        DRAVELIN_SDL_TAKE(DestroyWindow);
        DRAVELIN_SDL_TAKE(SetWindowTitle);
        DRAVELIN_SDL_TAKE(SetWindowFullscreen);
        DRAVELIN_SDL_TAKE(GetWindowFlags);
        DRAVELIN_SDL_TAKE(SetWindowMinimumSize);
        DRAVELIN_SDL_TAKE(GetWindowSize);
        DRAVELIN_SDL_TAKE(FlashWindow);
        DRAVELIN_SDL_TAKE(GetDisplayUsableBounds);
        DRAVELIN_SDL_TAKE(CreateRenderer);
        DRAVELIN_SDL_TAKE(DestroyRenderer);
        DRAVELIN_SDL_TAKE(GetRendererOutputSize);
        DRAVELIN_SDL_TAKE(CreateTexture);
        DRAVELIN_SDL_TAKE(DestroyTexture);
        DRAVELIN_SDL_TAKE(UpdateTexture);
        DRAVELIN_SDL_TAKE(SetRenderDrawColor);
        DRAVELIN_SDL_TAKE(RenderClear);
        DRAVELIN_SDL_TAKE(RenderCopy);
        DRAVELIN_SDL_TAKE(RenderPresent);
        DRAVELIN_SDL_TAKE(RenderReadPixels);
        DRAVELIN_SDL_TAKE(PollEvent);
        DRAVELIN_SDL_TAKE(WaitEventTimeout);
        DRAVELIN_SDL_TAKE(PushEvent);
        DRAVELIN_SDL_TAKE(StartTextInput);
        DRAVELIN_SDL_TAKE(GetModState);
        DRAVELIN_SDL_TAKE(NumJoysticks);
        DRAVELIN_SDL_TAKE(JoystickOpen);
        DRAVELIN_SDL_TAKE(JoystickClose);
        DRAVELIN_SDL_TAKE(JoystickInstanceID);
        DRAVELIN_SDL_TAKE(JoystickFromInstanceID);
#undef DRAVELIN_SDL_TAKE
        // A missing window function therefore denies the table to sound callers as well.
        return found ? &f : nullptr;
    }();
    return loaded;
}

} // namespace dravelin
