#pragma once
// SDL, loaded when it is first needed rather than linked: a terminal session that plays no
// sound never pays for loading SDL and the libraries it brings (start-up stays quick), and a
// machine without the library still runs the terminal front end.
//
// One table of SDL's entry points serves the sound output and the window. Threading: load
// it from the interpreter's thread.

#include <SDL.h>

namespace dravelin {

struct SdlLibrary {
    // Sound.
    decltype(&SDL_InitSubSystem) InitSubSystem = nullptr;
    decltype(&SDL_QuitSubSystem) QuitSubSystem = nullptr;
    decltype(&SDL_WasInit) WasInit = nullptr;
    decltype(&SDL_OpenAudioDevice) OpenAudioDevice = nullptr;
    decltype(&SDL_CloseAudioDevice) CloseAudioDevice = nullptr;
    decltype(&SDL_PauseAudioDevice) PauseAudioDevice = nullptr;
    decltype(&SDL_QueueAudio) QueueAudio = nullptr;
    decltype(&SDL_GetQueuedAudioSize) GetQueuedAudioSize = nullptr;
    decltype(&SDL_ClearQueuedAudio) ClearQueuedAudio = nullptr;
    // The window.
    decltype(&SDL_GetError) GetError = nullptr;
    decltype(&SDL_SetHint) SetHint = nullptr;
    decltype(&SDL_CreateWindow) CreateWindow = nullptr;
    decltype(&SDL_DestroyWindow) DestroyWindow = nullptr;
    decltype(&SDL_SetWindowTitle) SetWindowTitle = nullptr;
    decltype(&SDL_SetWindowFullscreen) SetWindowFullscreen = nullptr;
    decltype(&SDL_GetWindowFlags) GetWindowFlags = nullptr;
    decltype(&SDL_SetWindowMinimumSize) SetWindowMinimumSize = nullptr;
    decltype(&SDL_GetWindowSize) GetWindowSize = nullptr;
    decltype(&SDL_FlashWindow) FlashWindow = nullptr;
    decltype(&SDL_GetDisplayUsableBounds) GetDisplayUsableBounds = nullptr;
    decltype(&SDL_CreateRenderer) CreateRenderer = nullptr;
    decltype(&SDL_DestroyRenderer) DestroyRenderer = nullptr;
    decltype(&SDL_GetRendererOutputSize) GetRendererOutputSize = nullptr;
    decltype(&SDL_CreateTexture) CreateTexture = nullptr;
    decltype(&SDL_DestroyTexture) DestroyTexture = nullptr;
    decltype(&SDL_UpdateTexture) UpdateTexture = nullptr;
    decltype(&SDL_SetRenderDrawColor) SetRenderDrawColor = nullptr;
    decltype(&SDL_RenderClear) RenderClear = nullptr;
    decltype(&SDL_RenderCopy) RenderCopy = nullptr;
    decltype(&SDL_RenderPresent) RenderPresent = nullptr;
    decltype(&SDL_RenderReadPixels) RenderReadPixels = nullptr;
    decltype(&SDL_PollEvent) PollEvent = nullptr;
    decltype(&SDL_WaitEventTimeout) WaitEventTimeout = nullptr;
    decltype(&SDL_PushEvent) PushEvent = nullptr;
    decltype(&SDL_StartTextInput) StartTextInput = nullptr;
    decltype(&SDL_GetModState) GetModState = nullptr;
    decltype(&SDL_NumJoysticks) NumJoysticks = nullptr;
    decltype(&SDL_JoystickOpen) JoystickOpen = nullptr;
    decltype(&SDL_JoystickClose) JoystickClose = nullptr;
    decltype(&SDL_JoystickInstanceID) JoystickInstanceID = nullptr;
    decltype(&SDL_JoystickFromInstanceID) JoystickFromInstanceID = nullptr;
};

// The entry points, or null when libSDL2 cannot be loaded or lacks one of them.
const SdlLibrary* sdl_library();

} // namespace dravelin
