#include "sound/sound.h"

#include "console/keyboard.h"
#include "core/errors.h"
#include "core/interpreter.h"
#include "core/scanner.h"
#include "core/tokens.h"
#include "events/event_traps.h"
#include "graphics/screen_driver.h"
#include "numeric/arithmetic.h"
#include "values/command_string.h"
#include "values/expression.h"

#include <cmath>

namespace dravelin {

SoundState::SoundState() = default;
SoundState::~SoundState() = default;

namespace {

// The divisor the speaker is programmed with for a frequency.
constexpr uint32_t divisor_clock = 1190000;

// Octave 6, C to B.
constexpr uint16_t octave6_frequencies[12] = {4186, 4435, 4699, 4978, 5274, 5588,
                                              5920, 6272, 6645, 7040, 7459, 7902};

bool live_output_allowed(const Interpreter& in)
{
    return !in.options.no_sound && !in.options.fast_sound && !in.machine_clock.virtual_time;
}

// The host's device is asked for at the first sound, so a run without sound never opens it.
void attach_live_output(Interpreter& in)
{
    SoundState& s = in.sound;
    if (s.live_tried)
        return;
    s.live_tried = true;
    if (live_output_allowed(in))
        s.output->attach_device(in.host.open_audio(live_sample_rate));
}

void speaker_sound(Interpreter& in, uint16_t frequency)
{
    NoteQueue& q = in.sound.queue;
    PortTable& ports = in.ports;
    if (frequency == silence_frequency) {
        ports.write(system_control_port, static_cast<uint8_t>(ports.read(system_control_port) & ~2));
        q.sounding_frequency = silence_frequency;
        return;
    }
    if (q.sounding_frequency == 0 || q.sounding_frequency == silence_frequency ||
        q.sounding_frequency != frequency) {
        if (q.sounding_frequency == 0)
            ports.write(timer_control_port, 0xB6);  // channel 2, low then high byte, square wave
        if (q.sounding_frequency != frequency) {
            uint16_t divisor = static_cast<uint16_t>(divisor_clock / frequency);
            ports.write(timer_channel2_port, static_cast<uint8_t>(divisor & 0xFF));
            ports.write(timer_channel2_port, static_cast<uint8_t>(divisor >> 8));
        }
    }
    ports.write(system_control_port, static_cast<uint8_t>(ports.read(system_control_port) | 3));
    q.sounding_frequency = frequency;
}

void speaker_off(Interpreter& in)
{
    PortTable& ports = in.ports;
    ports.write(system_control_port, static_cast<uint8_t>(ports.read(system_control_port) & ~3));
    in.sound.queue.sounding_frequency = 0;
}

// Wait for the next tick (the queue's waits); --fast-sound moves the clock on instead.
void wait_for_tick(Interpreter& in)
{
    if (in.host.front_end() != nullptr) {
        keyboard_fetch(in);
        screen_present(in);
    }
    int ms = ms_until_next_tick(in) + 1;
    if (in.options.fast_sound && !in.machine_clock.virtual_time)
        machine_skip(in, ms);
    else
        machine_wait(in, ms);
}

bool break_requested(Interpreter& in)
{
    if (!in.slow_flags->any(SlowFlags::Break))
        return false;
    stop_sound(in);
    return true;
}

} // namespace

void sound_init(Interpreter& in)
{
    SoundState& s = in.sound;
    s.speaker = std::make_unique<SpeakerTimer>(in.ports);
    s.output = std::make_unique<SoundOutput>(*s.speaker);
    s.speaker->set_listener(s.output.get());
    add_tick_service(in, TickOrder::Music, sound_tick);
    reset_music(in);
}

bool sound_open_capture(Interpreter& in, std::string& problem)
{
    if (in.options.wav_file.empty())
        return true;
    if (in.sound.output->open_wav(in.options.wav_file))
        return true;
    problem = "cannot write '" + in.options.wav_file + "'";
    return false;
}

void sound_finish(Interpreter& in)
{
    SoundState& s = in.sound;
    // What is queued plays out into a capture in no time (the clock is moved on), so the
    // capture ends with the music's end. A queue holds at most 32 x 65535 units: about
    // 95500 ticks.
    for (int guard = 0; s.output->capturing() && s.queue.mode != QueueMode::Idle && guard < 100000; ++guard)
        machine_skip(in, ms_until_next_tick(in) + 1);
    s.output->finish();
}

void stop_sound(Interpreter& in)
{
    NoteQueue& q = in.sound.queue;
    q.play_note_count = 0;
    q.entry_count = 0;
    q.read_position = q.write_position = 0;
    q.remaining = 0;
    q.mode = QueueMode::Idle;
    in.sound.play_pending = false;
    SoundOutput& out = *in.sound.output;
    out.set_position(in.machine_clock.ticks * samples_per_tick);
    speaker_off(in);
}

void reset_music(Interpreter& in)
{
    in.sound.music = MusicState{};
    stop_sound(in);
}

EnqueueResult enqueue_note(Interpreter& in, EnqueueMode mode, uint8_t flag, int32_t frequency,
                           uint16_t duration)
{
    if (mode == EnqueueMode::Stop) {
        stop_sound(in);
        return EnqueueResult::Ok;
    }
    if (frequency == 0)
        frequency = silence_frequency;
    if (frequency < 37 || frequency > silence_frequency)
        return EnqueueResult::Invalid;
    if (duration == 0)
        return EnqueueResult::Ok;
    NoteQueue& q = in.sound.queue;
    while (q.entry_count == note_queue_entries) {
        if (break_requested(in))
            return EnqueueResult::Broken;
        wait_for_tick(in);
    }
    q.entries[q.write_position] = NoteEntry{flag, static_cast<uint16_t>(frequency), duration};
    q.write_position = static_cast<uint8_t>((q.write_position + 1) % note_queue_entries);
    ++q.entry_count;
    if (flag != 0)
        ++q.play_note_count;
    q.mode = mode == EnqueueMode::Background ? QueueMode::Background : QueueMode::Foreground;
    if (mode == EnqueueMode::Background)
        return EnqueueResult::Ok;
    while (!(q.entry_count == 0 && q.remaining <= units_per_tick_budget)) {
        if (break_requested(in))
            return EnqueueResult::Broken;
        wait_for_tick(in);
    }
    return EnqueueResult::Ok;
}

void sound_tick(Interpreter& in)
{
    SoundState& s = in.sound;
    NoteQueue& q = s.queue;
    SoundOutput& out = *s.output;
    uint64_t base = in.machine_clock.ticks * samples_per_tick;
    out.render_to(base);
    int budget = units_per_tick_budget;
    if (q.mode != QueueMode::Idle) {
        for (;;) {
            // An entry that lasts past this tick just counts the tick off; only waiting out
            // the end of an entry spends the budget.
            if (q.remaining >= budget) {
                q.remaining = static_cast<uint16_t>(q.remaining - budget);
                break;
            }
            // The rest of the entry is waited out within this tick, then the next begins.
            budget -= q.remaining;
            q.remaining = 0;
            out.set_position(base + static_cast<uint64_t>(units_per_tick_budget - budget) * samples_per_unit);
            if (q.entry_count == 0) {
                // The music ends here: a capture holds it to its last unit.
                out.render_to(out.position());
                speaker_off(in);
                q.mode = QueueMode::Idle;
                break;
            }
            NoteEntry e = q.entries[q.read_position];
            q.read_position = static_cast<uint8_t>((q.read_position + 1) % note_queue_entries);
            --q.entry_count;
            if (e.flag != 0 && q.play_note_count > 0)
                --q.play_note_count;
            out.begin(out.position());
            attach_live_output(in);
            speaker_sound(in, e.frequency);
            q.remaining = e.duration;
            if (q.mode == QueueMode::Background && (event_state(in, play_event) & 1) != 0 &&
                q.play_note_count < in.events.play_threshold) {
                s.play_pending = true;
                in.slow_flags->set(SlowFlags::Event);
            }
        }
    }
    // Most of the tick went on waiting out a note: the timer's previous owner misses it.
    in.machine_clock.chain_previous = budget >= 15;
    out.set_position(base);
    out.flush();
}

void sound_bell(Interpreter& in)
{
    enqueue_note(in, EnqueueMode::Foreground, 0, 800, 100);
}

namespace {

EnqueueMode current_mode(const Interpreter& in)
{
    return in.sound.music.background ? EnqueueMode::Background : EnqueueMode::Foreground;
}

} // namespace

void stmt_sound(Interpreter& in)
{
    IntegerResult frequency = eval_integer(in);
    current_char(in);
    expect_char(in, ',');
    eval_expression(in);
    to_single(in.numeric);
    double duration = single_to_host(single_in_accumulator(in.numeric));
    require_end_of_statement(in);
    if (duration == 0) {
        stop_sound(in);
        return;
    }
    // A negative duration is refused: it would only stand for a long 16-bit count.
    if (duration < 0 || duration >= 65536)
        raise_error(in, ErrorCode::IllegalFunctionCall);
    double units = std::nearbyint(static_cast<float>(duration) * 22.0f);
    if (units > 65535)
        units = 65535;
    EnqueueResult r = enqueue_note(in, current_mode(in), 255, frequency.value,
                                   static_cast<uint16_t>(units));
    if (r == EnqueueResult::Invalid)
        raise_error(in, ErrorCode::IllegalFunctionCall);
}

void stmt_beep(Interpreter& in)
{
    require_end_of_statement(in);
    sound_bell(in);
}

namespace {

// The music language of PLAY, run on a command string.
class MusicPlayer {
public:
    explicit MusicPlayer(Interpreter& in) : in_(in), music_(in.sound.music), commands_(in) {}

    // Runs the string's commands until it ends; false when Ctrl-Break stopped the music.
    bool run();

private:
    [[noreturn]] void illegal() { raise_error(in_, ErrorCode::IllegalFunctionCall); }

    // A command's required number, its low 8 bits.
    uint8_t required_number()
    {
        std::optional<int16_t> n = commands_.number();
        if (!n)
            illegal();
        return static_cast<uint8_t>(*n & 0xFF);
    }

    // Units of a note or rest of `length`, with the dots that follow it.
    uint16_t duration(uint8_t length)
    {
        uint32_t units = 96000u / (static_cast<uint32_t>(music_.tempo) * length);
        uint32_t addition = units;
        while (commands_.peek() == '.') {
            commands_.take();
            addition /= 2;
            units += addition;
            if (units > 0xFFFF)
                illegal();
        }
        if (commands_.peek() == ';')
            commands_.take();
        return static_cast<uint16_t>(units);
    }

    bool queue(uint8_t flag, uint32_t frequency, uint16_t units)
    {
        EnqueueResult r = enqueue_note(in_, current_mode(in_), flag, static_cast<int32_t>(frequency), units);
        if (r == EnqueueResult::Invalid)
            illegal();
        return r == EnqueueResult::Ok;
    }

    bool rest(uint16_t units) { return units == 0 || queue(255, silence_frequency, units); }

    // A note of semitone 1..12 (C..B) in `octave`, articulated.
    bool note(int semitone, int octave, uint16_t units)
    {
        if (units == 0)
            return true;
        uint32_t f = octave6_frequencies[semitone - 1];
        int shift = 6 - octave;
        if (shift > 0)
            f = (f >> shift) + ((f >> (shift - 1)) & 1);
        uint32_t sounding = units;
        uint32_t gap = 0;
        if (music_.articulation == Articulation::Normal) {
            sounding = units * 7u / 8;
            gap = units / 8u;
        } else if (music_.articulation == Articulation::Staccato) {
            sounding = units * 3u / 4;
            gap = units / 4u;
        }
        if (sounding == 0)
            sounding = 1;
        if (!queue(255, f, static_cast<uint16_t>(sounding)))
            return false;
        return gap == 0 || queue(0, silence_frequency, static_cast<uint16_t>(gap));
    }

    bool letter_note(int letter);

    Interpreter& in_;
    MusicState& music_;
    CommandString commands_;
};

bool MusicPlayer::letter_note(int letter)
{
    // Semitones of C D E F G A B; A and B come first in the alphabet.
    static constexpr int semitones[7] = {10, 12, 1, 3, 5, 6, 8};
    int semitone = semitones[letter - 'A'];
    int c = commands_.peek();
    if (c == '#' || c == '+' || c == '-') {
        commands_.take();
        bool sharp = c != '-';
        // No note crosses into the next octave this way.
        if ((sharp && (letter == 'B' || letter == 'E')) || (!sharp && (letter == 'C' || letter == 'F')))
            illegal();
        semitone += sharp ? 1 : -1;
    }
    uint8_t length = music_.length;
    int digit_count = 0;
    uint16_t n = commands_.digits(digit_count);
    if (digit_count > 0 && (n & 0xFF) != 0) {
        uint8_t low = static_cast<uint8_t>(n & 0xFF);
        if (low > 64)
            illegal();
        length = low;
    }
    return note(semitone, music_.octave, duration(length));
}

bool MusicPlayer::run()
{
    for (int c = commands_.next_command(); c >= 0; c = commands_.next_command()) {
        if (in_.slow_flags->any(SlowFlags::Break)) {
            stop_sound(in_);
            return false;
        }
        bool going = true;
        switch (c) {
        case 'A': case 'B': case 'C': case 'D': case 'E': case 'F': case 'G':
            going = letter_note(c);
            break;
        case 'N': {
            uint8_t n = required_number();
            if (n > 84)
                illegal();
            uint16_t units = duration(music_.length);
            going = n == 0 ? rest(units) : note((n - 1) % 12 + 1, (n - 1) / 12, units);
            break;
        }
        case 'O': {
            uint8_t n = required_number();
            if (n > 6)
                illegal();
            music_.octave = n;
            break;
        }
        case '<':
            if (music_.octave > 0)
                --music_.octave;
            break;
        case '>':
            if (music_.octave < 6)
                ++music_.octave;
            break;
        case 'L': {
            uint8_t n = required_number();
            if (n < 1 || n > 64)
                illegal();
            music_.length = n;
            break;
        }
        case 'T': {
            uint8_t n = required_number();
            if (n < 32)
                illegal();
            music_.tempo = n;
            break;
        }
        case 'P': {
            uint8_t n = required_number();
            if (n > 64)
                illegal();
            if (n != 0)
                going = rest(duration(n));
            break;
        }
        case 'M': {
            int m = commands_.peek();
            commands_.take();
            switch (m) {
            case 'F': music_.background = false; break;
            case 'B': music_.background = true; break;
            case 'N': music_.articulation = Articulation::Normal; break;
            case 'L': music_.articulation = Articulation::Legato; break;
            case 'S': music_.articulation = Articulation::Staccato; break;
            default: illegal();
            }
            break;
        }
        default:
            illegal();
        }
        if (!going)
            return false;
    }
    return true;
}

} // namespace

void stmt_play(Interpreter& in)
{
    uint8_t c = current_char(in);
    if (c == Token::On || c == Token::Off || c == Token::Stop) {
        act_on_event(in, play_event, 1);
        return;
    }
    MusicPlayer player(in);
    // The statement must end after the string before anything plays.
    if (!is_end_of_statement(current_char(in)))
        raise_error(in, ErrorCode::SyntaxError);
    player.run();
}

void fn_play(Interpreter& in)
{
    eval_parenthesized(in);
    if (in.numeric.value_type == ValueType::String)
        raise_error(in, ErrorCode::TypeMismatch);
    load_integer(in.numeric, IntegerValue{in.sound.queue.play_note_count});
}

} // namespace dravelin
