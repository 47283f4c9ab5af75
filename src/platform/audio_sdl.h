#pragma once
// The sound output of the real program, through SDL's audio.

#include "platform/host.h"

#include <memory>

namespace dravelin {

// An output device at `rate` samples per second, or null when SDL finds none (no sound
// server, no card): the interpreter then runs on silently.
std::unique_ptr<AudioDevice> open_sdl_audio(int rate);

} // namespace dravelin
