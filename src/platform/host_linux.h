#pragma once
// The Host of the real program: POSIX standard streams and a SIGINT handler.

#include "platform/clock_linux.h"
#include "platform/files_linux.h"
#include "platform/host.h"

#include <cstdio>
#include <string>
#include <memory>
#include <vector>

namespace dravelin {

class LinuxHost final : public Host {
public:
    LinuxHost();
    ~LinuxHost() override;
    LinuxHost(const LinuxHost&) = delete;
    LinuxHost& operator=(const LinuxHost&) = delete;

    bool stdin_is_terminal() const override { return stdin_terminal_; }
    bool stdout_is_terminal() const override { return stdout_terminal_; }
    int read_stdin_byte() override;
    int peek_stdin_byte() override;
    void write_stdout(const uint8_t* data, size_t length) override;
    void flush_stdout() override;
    volatile std::sig_atomic_t* interrupt_flag() override;
    void write_printer(const uint8_t* data, size_t length) override;

    // Send printer output to the file at `path` (created or truncated). False when it
    // cannot be opened.
    bool open_printer_file(const std::string& path);
    FrontEnd* front_end() override { return front_end_.get(); }
    HostClock& clock() override { return clock_; }
    LinuxClock& linux_clock() { return clock_; }
    HostFiles* files() override { return &files_; }
    LinuxFiles& linux_files() { return files_; }
    std::vector<std::string> environment() override;
    HostError run_program(const std::string& program, const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment) override;

    // Show the console on the terminal (standard input and output are both terminals).
    void attach_terminal();
    // Give the terminal back (the front end ends).
    void detach_terminal();

private:
    bool stdin_terminal_ = false;
    bool stdout_terminal_ = false;
    std::vector<uint8_t> output_;
    uint8_t input_[4096];
    size_t input_length_ = 0;
    size_t input_next_ = 0;
    bool input_ended_ = false;
    std::FILE* printer_ = nullptr;
    std::unique_ptr<FrontEnd> front_end_;
    LinuxClock clock_;
    LinuxFiles files_;
};

} // namespace dravelin
