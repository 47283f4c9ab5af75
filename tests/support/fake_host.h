#pragma once
// An in-memory Host for tests: standard input from a string, standard output captured,
// files in memory.

#include "platform/host.h"
#include "support/fake_files.h"

#include <array>
#include <functional>
#include <string>

namespace dravelin::testing {

// A clock that shows a set moment and moves only when a test advances it.
class FakeClock final : public HostClock {
public:
    LocalDateTime now_local() override { return now; }
    uint64_t monotonic_ms() override { return ticks_ms; }
    void sleep_ms(int ms) override { ticks_ms += static_cast<uint64_t>(ms > 0 ? ms : 0); }
    bool is_virtual() const override { return true; }

    LocalDateTime now{2024, 5, 17, 13, 45, 30, 25};
    uint64_t ticks_ms = 0;
};

// A printer that keeps what it is sent; `fail` makes every write and flush fail.
class FakePrinter final : public HostPrinter {
public:
    HostError write(const uint8_t* data, size_t length) override
    {
        if (fail != HostError::None)
            return fail;
        output.append(reinterpret_cast<const char*>(data), length);
        return HostError::None;
    }
    HostError flush() override { return fail; }

    std::string output;
    HostError fail = HostError::None;
};

class FakeHost final : public Host {
public:
    explicit FakeHost(std::string input = {}) : input_(std::move(input)) {}

    bool stdin_is_terminal() const override { return stdin_terminal; }
    bool stdout_is_terminal() const override { return stdout_terminal; }
    int read_stdin_byte() override
    {
        if (on_stdin_read)
            on_stdin_read();
        if (next_ >= input_.size())
            return -1;
        return static_cast<unsigned char>(input_[next_++]);
    }
    int peek_stdin_byte() override
    {
        return next_ < input_.size() ? static_cast<unsigned char>(input_[next_]) : -1;
    }
    void write_stdout(const uint8_t* data, size_t length) override
    {
        output.append(reinterpret_cast<const char*>(data), length);
    }
    void flush_stdout() override {}
    HostPrinter* printer(int index) override
    {
        return printer_attached[static_cast<size_t>(index)] ? &printers[static_cast<size_t>(index)] : nullptr;
    }
    SerialLine* serial_line(int index) override { return serial_lines[static_cast<size_t>(index)]; }
    SlowFlags* slow_flags() override { return &slow; }
    FrontEnd* front_end() override { return front; }
    HostClock& clock() override { return fake_clock; }
    HostFiles* files() override { return real_files != nullptr ? real_files : &fake_files; }

    bool stdin_terminal = false;
    bool stdout_terminal = false;
    std::string output;
    std::array<FakePrinter, 3> printers;
    std::array<bool, 3> printer_attached{true, true, true};
    std::array<SerialLine*, 2> serial_lines{};  // what a test wires COM1 and COM2 to
    SlowFlags slow;  // the interpreter's slow flags; a test sets the break bit as Ctrl-C does
    FrontEnd* front = nullptr;  // a scripted screen and keyboard, when a test sets one
    FakeClock fake_clock;
    FakeFiles fake_files;       // the files a test's programs see
    HostFiles* real_files = nullptr;  // host files to use instead (tests of the Linux layer)
    std::function<void()> on_stdin_read;  // called before each byte of standard input is read

private:
    std::string input_;
    size_t next_ = 0;
};

} // namespace dravelin::testing
