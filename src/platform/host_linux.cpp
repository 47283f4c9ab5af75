/*
 * Gives the interpreter its standard streams, signals, front end, devices and child processes on a
 * POSIX system. Signal handlers do no more than record the signal and set the break bit in one
 * process-wide flag word; blocked reads and the command loop here look at that bit after they
 * wake. Output collects in a buffer that is flushed before anything that waits for the user or
 * starts a child, so text appears in the order it was produced. A failed write is remembered and
 * sets the same break bit, and session_end_status later turns the recorded causes into an exit
 * status.
 */
#include "platform/host_linux.h"

#include "platform/audio_sdl.h"
#include "platform/printer_linux.h"
#include "platform/serial_linux.h"
#include "platform/terminal_frontend.h"
#include "platform/window_frontend.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace dravelin {
namespace {

// The slow flags of the one interpreter of the process: the signal handlers set the break
// bit in them.
SlowFlags process_slow_flags;
// Zero until the first SIGTERM or SIGHUP, then that signal's number. The handler writes it and
// session_end_status reads it, hence the type that may be shared with a signal handler.
volatile std::sig_atomic_t termination_signal = 0;

extern "C" void on_sigint(int)
{
    process_slow_flags.set(SlowFlags::Break);
}

// SIGTERM and SIGHUP: the session ends between statements, as SYSTEM ends it, so written
// data reaches its files. Asked a second time, the process ends at once.
extern "C" void on_termination(int signal_number)
{
    if (termination_signal != 0) {
        give_terminal_back_now();
        // The signal is blocked while its own handler runs, so the raise below stays pending until
        // the return, and the default action then ends the process.
        std::signal(signal_number, SIG_DFL);
        std::raise(signal_number);
        return;
    }
    termination_signal = signal_number;
    process_slow_flags.set(SlowFlags::Break);
}

// Output is gathered and written in blocks; a terminal gets each line at once.
constexpr size_t output_block_bytes = 16384;

// The argument and environment vectors posix_spawn takes, kept alive with their strings.
struct SpawnArguments {
    // Both string lists are complete before any pointer is taken, because a growing vector moves
    // its strings and would leave earlier pointers dangling. Program "/bin/ls" with argument "-l"
    // gives argv "/bin/ls", "-l", null. The pointers refer to this object's own strings, so it has
    // to outlive the spawn call.
    SpawnArguments(const std::string& program, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment)
        : argument_strings{program}, environment_strings(environment)
    {
        argument_strings.insert(argument_strings.end(), arguments.begin(), arguments.end());
        for (std::string& a : argument_strings)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : environment_strings)
            envp.push_back(e.data());
        envp.push_back(nullptr);
    }
    std::vector<std::string> argument_strings;
    std::vector<std::string> environment_strings;
    std::vector<char*> argv;
    std::vector<char*> envp;
};

} // namespace

LinuxHost::LinuxHost()
{
    stdin_terminal_ = isatty(STDIN_FILENO) == 1;
    stdout_terminal_ = isatty(STDOUT_FILENO) == 1;
    output_.reserve(output_block_bytes);

    // No SA_RESTART: a read of the terminal that Ctrl-C interrupts returns at once.
    struct sigaction action {};
    action.sa_handler = on_sigint;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    action.sa_handler = on_termination;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    // A closed pipe on standard output shows up as a failed write, not as a signal.
    signal(SIGPIPE, SIG_IGN);
}

AudioDevice* LinuxHost::open_audio(int rate)
{
    // The device is opened at most once: after a failure later calls return null without another
    // try, and after a success they return the first device whatever rate they ask for.
    if (!audio_tried_) {
        audio_tried_ = true;
        audio_ = open_sdl_audio(rate);
    }
    return audio_.get();
}

LinuxHost::~LinuxHost()
{
    flush_stdout();
    for (auto& line : serial_lines_)
        line.reset();
    for (auto& p : printers_)
        p.reset();  // hands the rest over and waits for a print command
    front_end_.reset();  // gives the terminal back
}

void LinuxHost::attach_terminal(bool keep_screen)
{
    front_end_ = std::make_unique<TerminalFrontEnd>(STDIN_FILENO, STDOUT_FILENO,
                                                    &process_slow_flags, keep_screen);
}

bool LinuxHost::attach_window(std::string& error)
{
    auto window = WindowFrontEnd::open(&process_slow_flags, error);
    if (!window)
        return false;
    // An earlier front end is replaced only once the window exists; on failure it stays as it was.
    front_end_ = std::move(window);
    return true;
}

void LinuxHost::detach_terminal()
{
    flush_stdout();
    front_end_.reset();
}

HostPrinter* LinuxHost::printer(int index)
{
    return index >= 0 && index < 3 ? printers_[static_cast<size_t>(index)].get() : nullptr;
}

SerialLine* LinuxHost::serial_line(int index)
{
    return index >= 0 && index < 2 ? serial_lines_[static_cast<size_t>(index)].get() : nullptr;
}

bool LinuxHost::map_printer(int index, const std::string& mapping, std::string& error)
{
    std::unique_ptr<LinuxPrinter> p = LinuxPrinter::make(mapping, error);
    if (!p)
        return false;
    // The index must be 0 to 2, as it is used directly as the array position. A printer already
    // mapped there is destroyed by this assignment, which writes out its pending bytes and waits
    // for its command.
    printers_[static_cast<size_t>(index)] = std::move(p);
    return true;
}

bool LinuxHost::map_serial_line(int index, const std::string& mapping, std::string& description,
                                std::string& error)
{
    std::unique_ptr<SerialLine> line = make_serial_line(mapping, description, error);
    if (!line)
        return false;
    serial_lines_[static_cast<size_t>(index)] = std::move(line);
    return true;
}

int LinuxHost::read_stdin_byte()
{
    // Only a real byte is consumed. The results -1 (end of input) and -2 (break) leave the
    // position alone, so a read after a break can go on where it stopped.
    int b = peek_stdin_byte();
    if (b >= 0)
        ++input_next_;
    return b;
}

int LinuxHost::peek_stdin_byte()
{
    if (input_next_ < input_length_)
        return input_[input_next_];
    // The end is remembered, so a terminal on which the user typed Ctrl-D is not read again.
    if (input_ended_)
        return -1;
    // A prompt without a line end may still be in the buffer; it has to be visible before the read
    // blocks.
    flush_stdout();
    for (;;) {
        ssize_t got = read(STDIN_FILENO, input_, sizeof input_);
        if (got > 0) {
            input_length_ = static_cast<size_t>(got);
            input_next_ = 0;
            return input_[0];
        }
        if (got == 0) {
            input_ended_ = true;
            return -1;
        }
        if (errno == EINTR) {
            // A signal woke the read. With the break bit set the caller gets -2 to act on it;
            // other signals just start the read again.
            if (process_slow_flags.any(SlowFlags::Break))
                return -2;
            continue;
        }
        input_ended_ = true;
        return -1;
    }
}

void LinuxHost::write_stdout(const uint8_t* data, size_t length)
{
    output_.insert(output_.end(), data, data + length);
    // Only the last byte of this call is looked at: on a terminal "a\n" goes out at once, while
    // "a\nb" waits for a later line end, a full block or a flush.
    bool line_end = stdout_terminal_ && length > 0 && data[length - 1] == '\n';
    if (output_.size() >= output_block_bytes || line_end)
        flush_stdout();
}

void LinuxHost::flush_stdout()
{
    size_t done = 0;
    while (done < output_.size()) {
        ssize_t wrote = write(STDOUT_FILENO, output_.data() + done, output_.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            // Nowhere to write to: the output is dropped, and the session is asked to end.
            if (stdout_error_ == 0) {
                // The first error is kept, since it decides the exit status. A write that returns
                // 0 sets no errno, so it counts as a full device.
                stdout_error_ = wrote < 0 ? errno : ENOSPC;
                process_slow_flags.set(SlowFlags::Break);
            }
            break;
        }
        done += static_cast<size_t>(wrote);
    }
    // Cleared after a failure too, otherwise the undeliverable bytes would pile up and be tried
    // again at each flush.
    output_.clear();
}

int LinuxHost::session_end_status()
{
    // The causes are tested in order of precedence, and -1 means that none of them holds. A
    // termination signal wins over an output error: SIGTERM (15) gives 143, a closed pipe
    // (SIGPIPE, 13) gives 141.
    if (termination_signal != 0)
        return 128 + termination_signal;
    if (stdout_error_ == EPIPE)
        return 128 + SIGPIPE;  // as a process that the signal ended would report
    if (stdout_error_ != 0)
        return 1;
    if (front_end_ && front_end_->quit_requested())
        return 0;
    return -1;
}

SlowFlags* LinuxHost::slow_flags()
{
    return &process_slow_flags;
}

std::vector<std::string> LinuxHost::environment()
{
    std::vector<std::string> entries;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e)
        entries.emplace_back(*e);
    return entries;
}

HostError LinuxHost::run_program(const std::string& program,
                                 const std::vector<std::string>& arguments,
                                 const std::vector<std::string>& environment)
{
    // What was printed so far has to come out ahead of the child's own output.
    flush_stdout();
    SpawnArguments spawn(program, arguments, environment);

    // The child gets the terminal as it was before the front end took it.
    if (front_end_)
        front_end_->suspend();
    pid_t pid = 0;
    // No file actions, so the child shares the standard streams. The path is not searched for in
    // PATH, and a failure comes back as the return value, not in errno.
    int rc = posix_spawn(&pid, program.c_str(), nullptr, nullptr, spawn.argv.data(),
                         spawn.envp.data());
    HostError result = HostError::None;
    if (rc != 0) {
        result = rc == ENOENT ? HostError::FileNotFound : HostError::IoError;
    } else {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // Also reached when the program could not be started, so each suspend is paired with a resume.
    if (front_end_)
        front_end_->resume();
    return result;
}

HostError LinuxHost::run_command(const std::string& program,
                                 const std::vector<std::string>& arguments,
                                 const std::vector<std::string>& environment, OutputSink& sink)
{
    flush_stdout();
    SpawnArguments spawn(program, arguments, environment);

    int output[2];
    // Both ends close on exec; the copies made by dup2 below do not carry that flag, so the child
    // keeps only its standard output and standard error.
    if (pipe2(output, O_CLOEXEC) != 0)
        return HostError::IoError;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The command finds end of file at once instead of taking the user's typing.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
    // Its own process group, so that the terminal's keys never reach it directly.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, spawn.argv.data(),
                         spawn.envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The parent's copy of the write end must go, or the read below would never report end of
    // file.
    close(output[1]);
    if (rc != 0) {
        close(output[0]);
        return rc == ENOENT ? HostError::FileNotFound : HostError::IoError;
    }
    uint8_t buffer[4096];
    for (;;) {
        struct pollfd p {output[0], POLLIN, 0};
        // The 50 ms limit keeps the front end pumped, and the break bit checked, while the command
        // is silent.
        int ready = ::poll(&p, 1, 50);
        if (front_end_)
            front_end_->pump();  // a Ctrl-C typed meanwhile interrupts the command
        // The child leads a group whose id is its pid, so the negative number reaches the
        // processes it started as well. The signal is sent again on each pass while the bit stays
        // set.
        if (process_slow_flags.any(SlowFlags::Break))
            kill(-pid, SIGINT);
        // Zero is a timeout and a negative value usually an interrupted wait; the next pass sees a
        // break bit set meanwhile.
        if (ready <= 0)
            continue;
        ssize_t got = read(output[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // End of file comes when the last holder of the write end has closed it, which can be
        // later than the command's own exit.
        if (got <= 0)
            break;
        sink.take(buffer, static_cast<size_t>(got));
    }
    close(output[0]);
    int status = 0;
    // Collects the ended child so that no zombie stays behind; its exit status is not reported.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return HostError::None;
}

} // namespace dravelin
