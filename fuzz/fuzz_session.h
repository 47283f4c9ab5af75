#pragma once
// What the fuzz targets share: a host with in-memory files whose virtual clock presses
// Ctrl-C after a fixed amount of work, so a program that loops for ever ends the way a user
// would end it (Break ends a session with redirected input), and a session runner.

#include "core/direct_mode.h"
#include "core/errors.h"
#include "core/interpreter.h"
#include "core/program_store.h"
#include "core/startup.h"
#include "core/statement_loop.h"
#include "support/fake_files.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <memory>
#include <cstdint>
#include <string>

namespace dravelin::fuzzing {

// Virtual time that moves one millisecond each time it is read or slept, and sets the break
// bit of the slow flags once `budget` readings have passed.
class BudgetClock final : public HostClock {
public:
    explicit BudgetClock(SlowFlags& slow) : slow_(slow) {}
    LocalDateTime now_local() override { return LocalDateTime{2024, 5, 17, 13, 45, 30, 25}; }
    uint64_t monotonic_ms() override
    {
        spend(1);
        return ms_;
    }
    void sleep_ms(int ms) override { spend(ms > 0 ? static_cast<uint64_t>(ms) : 0); }
    bool is_virtual() const override { return true; }

    uint64_t budget = 400;

private:
    void spend(uint64_t ms)
    {
        ms_ += ms + 1;
        if (++readings_ > budget)
            slow_.set(SlowFlags::Break);
    }
    SlowFlags& slow_;
    uint64_t ms_ = 0;
    uint64_t readings_ = 0;
};

class FuzzHost final : public Host {
public:
    explicit FuzzHost(std::string input) : input_(std::move(input)) {}

    bool stdin_is_terminal() const override { return false; }
    bool stdout_is_terminal() const override { return false; }
    int read_stdin_byte() override
    {
        return next_ < input_.size() ? static_cast<unsigned char>(input_[next_++]) : -1;
    }
    int peek_stdin_byte() override
    {
        return next_ < input_.size() ? static_cast<unsigned char>(input_[next_]) : -1;
    }
    // Output is counted, not kept: only that writing it does not fail matters here.
    void write_stdout(const uint8_t*, size_t length) override { output_bytes += length; }
    void flush_stdout() override {}
    SlowFlags* slow_flags() override { return &slow; }
    FrontEnd* front_end() override { return nullptr; }
    HostClock& clock() override { return clock_; }
    HostFiles* files() override { return &files_store; }

    SlowFlags slow;  // the interpreter's slow flags
    size_t output_bytes = 0;
    testing::FakeFiles files_store;

private:
    std::string input_;
    size_t next_ = 0;
    BudgetClock clock_{slow};
};

// Run a whole session on `input` with `host`'s files; returns when the session ends (the end
// of input, SYSTEM, an error or Break with redirected input).
inline void run_session(FuzzHost& host, const std::string& switches = {})
{
    auto in = make_interpreter(host);
    start(*in, switches);
}

// An interpreter laid out as start() lays it out, taking lines as a person at the keyboard
// does: an error is reported and the next line is taken (with redirected input the first
// error would end the session and hide the rest of the input).
class LineSession {
public:
    explicit LineSession(FuzzHost& host, const StartupOptions& options = {})
        : in_(make_interpreter(host, options))
    {
        lay_out_data_area(*in_);
        in_->stdin_redirected = false;
        in_->stdout_redirected = true;
        clear_program(*in_);
        in_->current_line_number = direct_mode_line;
    }
    Interpreter& interpreter() { return *in_; }

    // Enter one line (at most 255 bytes) as the direct-mode loop would. False once the
    // interpreter has ended (SYSTEM, Break or the end of input).
    bool enter(const std::string& line)
    {
        if (ended_)
            return false;
        DataArea& d = in_->data;
        std::memset(&d.bytes[line_buffer_address], 0, line_buffer_size);
        std::memcpy(&d.bytes[line_buffer_address], line.data(),
                    std::min<size_t>(line.size(), line_buffer_size - 1));
        try {
            bool trapped = false;
            try {
                in_->current_line_number = direct_mode_line;
                enter_line_buffer(*in_);
            } catch (const BasicError& e) {
                trapped = take_error(*in_, static_cast<uint8_t>(e.code));
            } catch (const ReturnToDirectMode&) {
            }
            if (trapped)
                execute(*in_);
        } catch (const ReturnToDirectMode&) {
        } catch (const ExitInterpreter&) {
            ended_ = true;
        }
        return !ended_;
    }

private:
    std::unique_ptr<Interpreter> in_;
    bool ended_ = false;
};

} // namespace dravelin::fuzzing
