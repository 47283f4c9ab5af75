#pragma once
// SOUND, BEEP and PLAY: the note queue that the timer tick plays, the music language, and
// the ON PLAY event's side of the queue.
//
// Durations are counted in units of 1/400 s; a tick is worth 22 units. The queue holds 32
// entries; the music service (the first tick service) plays them through the speaker's
// ports, 22 units a tick, so music goes on in the background while the program runs and
// while it waits. In the foreground each note waits until it has nearly played.

#include "machine/speaker.h"
#include "sound/sound_output.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace dravelin {

struct Interpreter;

constexpr int note_queue_entries = 32;
constexpr uint16_t silence_frequency = 32767;
constexpr uint16_t units_per_tick_budget = 22;

struct NoteEntry {
    uint8_t flag = 0;         // non-zero: a note or rest of PLAY or SOUND (counted)
    uint16_t frequency = 0;   // Hz; 32767 is silence
    uint16_t duration = 0;    // units
};

enum class QueueMode : uint8_t { Idle = 0, Foreground = 1, Background = 255 };

struct NoteQueue {
    std::array<NoteEntry, note_queue_entries> entries{};
    uint8_t play_note_count = 0;      // entries with a non-zero flag
    uint8_t entry_count = 0;
    uint16_t sounding_frequency = 0;  // 0: the speaker is off
    uint16_t remaining = 0;           // units left of the entry now playing
    uint8_t read_position = 0;
    uint8_t write_position = 0;
    QueueMode mode = QueueMode::Idle;
};

enum class Articulation : uint8_t { Normal, Legato, Staccato };

struct MusicState {
    uint8_t octave = 4;       // 0..6
    uint8_t tempo = 120;      // quarter notes a minute, 32..255
    uint8_t length = 4;       // the default note length, 1..64
    Articulation articulation = Articulation::Normal;
    bool background = false;  // MB (and SOUND) queue without waiting
};

// How enqueue_note is asked to queue.
enum class EnqueueMode : uint8_t { Foreground = 0, Background = 1, Stop = 255 };

enum class EnqueueResult : uint8_t { Ok, Invalid, Broken };

struct SoundState {
    NoteQueue queue;
    MusicState music;
    bool play_pending = false;  // the queue fell below the ON PLAY threshold
    bool live_tried = false;    // the host's device has been asked for
    std::unique_ptr<SpeakerTimer> speaker;
    std::unique_ptr<SoundOutput> output;

    SoundState();
    ~SoundState();
};

// At start-up: the speaker's ports, the music service, the defaults.
void sound_init(Interpreter& in);

// Open the WAV capture asked for on the command line; false (with `problem`) when the file
// cannot be written.
bool sound_open_capture(Interpreter& in, std::string& problem);

// At the end: music still queued is played out into the capture, which is then closed.
void sound_finish(Interpreter& in);

// Queue an entry (see the header comment). Frequency 0 is silence; below 37 or above 32767
// is Invalid; a duration of 0 adds nothing. A full queue is waited on; in the foreground the
// call waits until at most one entry with 22 units or less is left. Ctrl-Break during a wait
// stops all sound and gives Broken.
EnqueueResult enqueue_note(Interpreter& in, EnqueueMode mode, uint8_t flag, int32_t frequency,
                           uint16_t duration);

// Empty the queue and switch the speaker off.
void stop_sound(Interpreter& in);

// The music defaults and stop_sound (start-up, RUN, NEW, CLEAR, LOAD).
void reset_music(Interpreter& in);

// The tick service: plays 22 units of the queue.
void sound_tick(Interpreter& in);

// The bell (BEL, Ctrl-G): a BEEP.
void sound_bell(Interpreter& in);

// Statements and the PLAY(n) operand (entered past its two token bytes).
void stmt_sound(Interpreter& in);
void stmt_beep(Interpreter& in);
void stmt_play(Interpreter& in);
void fn_play(Interpreter& in);


} // namespace dravelin
