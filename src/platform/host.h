#pragma once
// The host services the interpreter reaches the outside world through.
//
// The interpreter never calls the operating system directly: standard streams, the break
// signal, the display and the keyboard (as they are added, files and clock too) all come
// through a Host. One Linux implementation serves the real program; tests use an in-memory
// fake.
//
// Threading: every call comes from the interpreter's one thread. The only exception is the
// interrupt flag, which a signal handler may set at any time.

#include "platform/display_view.h"

#include <csignal>
#include <cstddef>
#include <cstdint>

namespace dravelin {

// One key as the keyboard reports it: the character (0 for an extended key), the scan
// code, and the shift state (bits: 1 right shift, 2 left shift, 4 Ctrl, 8 Alt, 16 Scroll
// Lock, 32 Num Lock, 64 Caps Lock, 128 Insert).
struct KeyStroke {
    uint8_t character = 0;
    uint8_t scan = 0;
    uint8_t shift = 0;
};

// A screen and keyboard the user sits at (a terminal, a window, or a scripted stand-in in
// tests). While a front end is present the console draws into display memory and reads
// keys from here instead of using standard input and output.
class FrontEnd {
public:
    virtual ~FrontEnd() = default;

    // The next key typed, without waiting. False when none is waiting. A front end that
    // sees the break key (Ctrl-C) sets the host's interrupt flag instead of returning it.
    virtual bool take_key(KeyStroke& key) = 0;

    // Read whatever input the front end has without waiting, so that a Ctrl-C typed
    // behind a full type-ahead buffer still sets the interrupt flag.
    virtual void pump() {}

    // Wait until a key may be waiting or `timeout_ms` have passed (it may return early).
    virtual void wait_for_key(int timeout_ms) = 0;

    // Bring the visible screen up to date with `view`. Called often (after output, between
    // statements, in every key wait); a front end draws at most at its own frame rate and
    // only what changed. `now` draws at once, whatever the rate.
    virtual void show(const DisplayView& view, bool now) = 0;

    // Sound the bell.
    virtual void bell() = 0;

    // True when the script of keys has run out and nothing more will ever come (the
    // scripted front end of tests); a real front end always says false.
    virtual bool keys_exhausted() const { return false; }
};

// A civil date and time of day as the host's local clock shows it.
struct LocalDateTime {
    int year = 1980;      // 1..9999
    int month = 1;        // 1..12
    int day = 1;          // 1..31
    int hour = 0;         // 0..23
    int minute = 0;       // 0..59
    int second = 0;       // 0..59
    int hundredths = 0;   // 0..99
};

// The host's clock. The interpreter never sets it: DATE$ and TIME$ keep their own offset
// from what it reports. Calls come from the interpreter's thread only and never fail.
class HostClock {
public:
    virtual ~HostClock() = default;

    // The current local date and time.
    virtual LocalDateTime now_local() = 0;

    // Milliseconds from an arbitrary start; never goes backward.
    virtual uint64_t monotonic_ms() = 0;

    // Give the processor away for about `ms` milliseconds (busy loops such as WAIT call
    // it now and then). It may return early.
    virtual void sleep_ms(int ms) = 0;
};

class Host {
public:
    virtual ~Host() = default;

    // Standard input and output are terminals (false means redirected to a file or pipe).
    // Decided once, at start-up.
    virtual bool stdin_is_terminal() const = 0;
    virtual bool stdout_is_terminal() const = 0;

    // Read one byte of standard input, waiting for it. Returns -1 at the end of input, and
    // -2 when the wait was interrupted by Ctrl-C (the interrupt flag is then set).
    virtual int read_stdin_byte() = 0;

    // Write bytes to standard output. Output may be buffered until flush_stdout, the next
    // read of standard input, or the end of the process.
    virtual void write_stdout(const uint8_t* data, size_t length) = 0;
    virtual void flush_stdout() = 0;

    // Write bytes to the printer (LPT1). The default discards them.
    virtual void write_printer(const uint8_t* data, size_t length)
    {
        (void)data;
        (void)length;
    }

    // Set to non-zero (from a signal handler) when the user presses Ctrl-C, the Ctrl-Break
    // of this platform. The interpreter tests it between statements and clears it.
    virtual volatile std::sig_atomic_t* interrupt_flag() = 0;

    // The date and time of day.
    virtual HostClock& clock() = 0;

    // The screen and keyboard, or null when the console is standard input and output only.
    virtual FrontEnd* front_end() { return nullptr; }
};

} // namespace dravelin
