#pragma once
// The host services the interpreter reaches the outside world through.
//
// The interpreter never calls the operating system directly: standard streams, the break
// signal and (as they are added) files, clock and display all come through a Host. One
// Linux implementation serves the real program; tests use an in-memory fake.
//
// Threading: every call comes from the interpreter's one thread. The only exception is the
// interrupt flag, which a signal handler may set at any time.

#include <csignal>
#include <cstddef>
#include <cstdint>

namespace dravelin {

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
};

} // namespace dravelin
