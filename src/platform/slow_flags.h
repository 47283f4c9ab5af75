#pragma once
// The slow flags: one word with a bit for each condition that the interpreter must look at
// between statements, so that passing from one statement to the next tests this one word
// (besides counting down to the next look at the front end).
//
// The break bit is set by the host's signal handler and by the front ends (Ctrl-C, the
// Ctrl-Break of the platform); the interpreter sets and clears the others itself. Every
// change is one lock-free atomic read-modify-write, so a signal handler (or a watchdog
// thread) may set a bit at any moment without losing one that the interpreter is setting or
// clearing at the same time; the changes order nothing else, so they are relaxed. Reading
// the word is a plain volatile load of the aligned word: it is looked at once per
// statement, and an atomic load would keep the compiler from carrying the interpreter's
// other state in registers across it.

#include <cstdint>

namespace dravelin {

class SlowFlags {
public:
    enum Bit : uint32_t {
        Break = 1,     // Ctrl-C or Ctrl-Break, or a request of the host to end the session
        Event = 2,     // the event hint: a key or a tick service asks for a poll
        Trace = 4,     // TRON: each new line is traced
        Trap = 8,      // an event trap is ready to be served
        Function = 16, // a user function is being evaluated
    };
    // The bits that make the poll between statements due at once.
    static constexpr uint32_t poll_now = Break | Event;
    // The bits of what the statement loop must see itself: compiled code that runs
    // statements on leaves it when one of them is set.
    static constexpr uint32_t loop_must_see = Trace | Trap | Function;

    uint32_t bits() const { return word_; }
    bool any(uint32_t bits) const { return (word_ & bits) != 0; }
    void set(uint32_t bits) { __atomic_fetch_or(&word_, bits, __ATOMIC_RELAXED); }
    void clear(uint32_t bits) { __atomic_fetch_and(&word_, ~bits, __ATOMIC_RELAXED); }
    void set_to(uint32_t bits, bool on) { on ? set(bits) : clear(bits); }

private:
    static_assert(__atomic_always_lock_free(sizeof(uint32_t), 0),
                  "a signal handler may only change lock-free atomic words");
    volatile uint32_t word_ = 0;
};

} // namespace dravelin
