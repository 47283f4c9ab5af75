#pragma once
// The Host of the real program: POSIX standard streams and the signals. SIGINT is the
// break key; SIGTERM and SIGHUP ask the session to end as SYSTEM does (a second one ends the
// process at once); a closed pipe on standard output ends it the same way.

#include "platform/clock_linux.h"
#include "platform/files_linux.h"
#include "platform/host.h"

#include <array>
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
    SlowFlags* slow_flags() override;
    HostPrinter* printer(int index) override;
    SerialLine* serial_line(int index) override;
    int session_end_status() override;
    // The errno of the first failed write to standard output, or 0.
    int stdout_error() const { return stdout_error_; }

    // Map printer `index` (0 for LPT1) to a file (created or emptied) or to "|command".
    // False with `error` set when that cannot be done.
    bool map_printer(int index, const std::string& mapping, std::string& error);
    // Wire serial port `index` (0 for COM1) as `mapping` says (platform/serial_linux.h).
    // `description` tells what was made, for the user (empty when there is nothing to tell).
    bool map_serial_line(int index, const std::string& mapping, std::string& description,
                         std::string& error);
    FrontEnd* front_end() override { return front_end_.get(); }
    AudioDevice* open_audio(int rate) override;
    HostClock& clock() override { return clock_; }
    LinuxClock& linux_clock() { return clock_; }
    HostFiles* files() override { return &files_; }
    LinuxFiles& linux_files() { return files_; }
    std::vector<std::string> environment() override;
    HostError run_program(const std::string& program, const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment) override;
    HostError run_command(const std::string& program, const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment, OutputSink& sink) override;

    // Show the console on the terminal (standard input and output are both terminals);
    // `keep_screen`: leave the last screen's text on the terminal at the end.
    void attach_terminal(bool keep_screen = true);
    // Show the console in a window instead; false with `error` set (one line) when no window
    // can be opened (no SDL library, no display).
    bool attach_window(std::string& error);
    // Give the terminal back, or close the window (the front end ends).
    void detach_terminal();

private:
    bool stdin_terminal_ = false;
    bool stdout_terminal_ = false;
    std::vector<uint8_t> output_;
    uint8_t input_[4096];
    size_t input_length_ = 0;
    size_t input_next_ = 0;
    bool input_ended_ = false;
    std::array<std::unique_ptr<HostPrinter>, 3> printers_;
    std::array<std::unique_ptr<SerialLine>, 2> serial_lines_;
    int stdout_error_ = 0;
    std::unique_ptr<FrontEnd> front_end_;
    std::unique_ptr<AudioDevice> audio_;
    bool audio_tried_ = false;
    LinuxClock clock_;
    LinuxFiles files_;
};

} // namespace dravelin
