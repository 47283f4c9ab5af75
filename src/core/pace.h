#pragma once
// The pace of a program: giving the processor away while a program polls the keyboard for
// a key that has not come, and --speed, which holds execution to a number of statements a
// second.
//
// Neither changes what a program sees, only when: an empty poll that follows another within
// a few milliseconds waits up to one millisecond for a key (so a loop such as
// `10 IF INKEY$="" THEN 10` sleeps instead of spinning), and a paced program runs its
// statements in small bursts with waits between them. Both wait through the machine clock,
// so ticks, music and ON TIMER go on as in any other wait.

#include <cstdint>

namespace dravelin {

struct Interpreter;

// Statements a second of the named paces --speed accepts besides a number.
constexpr uint32_t pc_statements_per_second = 1500;  // a 4.77 MHz machine of the period

struct PaceState {
    uint64_t last_empty_poll_ms = 0;  // host monotonic time of the last empty keyboard poll
    bool polled = false;              // an empty poll has been seen
    uint64_t origin_ms = 0;           // --speed: when the statements being counted began
    uint64_t statements = 0;          // statements run since then
    bool started = false;
    uint16_t burst = 256;             // statements between the last two looks (the
                                      // statement loop's first count is its usual one)
};

// A keyboard poll (INKEY$, PEEK of the keyboard flag) found no key.
void idle_after_empty_poll(Interpreter& in);

// Statements between two looks at the pace; the periodic poll of the statement loop comes
// this often while --speed is set.
uint16_t paced_statements_per_poll(const Interpreter& in);

// `statements` more statements have run: wait until they are due at the --speed pace.
void pace_statements(Interpreter& in, uint32_t statements);

// The --speed value: a number of statements a second (1..1000000), "pc" or "full" (0).
// False when the text is none of these.
bool parse_speed(const char* text, uint32_t& statements_per_second);

} // namespace dravelin
