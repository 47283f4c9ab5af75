/*
 * Sends printer output to a file or to the standard input of a shell command. Bytes gather in a
 * pending buffer, and flush writes them to one descriptor, which is the opened file or the write
 * end of a pipe. For a command that descriptor does not exist until the first flush with data,
 * which starts the shell.
 */
#include "platform/printer_linux.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace dravelin {
namespace {

// Bytes held before they are written even when no line has ended.
constexpr size_t hold_limit = 4096;

HostError error_of(int e)
{
    return e == ENOSPC || e == EDQUOT || e == EFBIG ? HostError::DiskFull : HostError::IoError;
}

} // namespace

// A file is opened and emptied here, so a bad path is reported at once; a command is only stored.
std::unique_ptr<LinuxPrinter> LinuxPrinter::make(const std::string& mapping, std::string& error)
{
    std::unique_ptr<LinuxPrinter> p(new LinuxPrinter());
    if (!mapping.empty() && mapping[0] == '|') {
        p->command_ = mapping.substr(1);
        if (p->command_.empty()) {
            error = "a printer command is needed after '|'";
            return nullptr;
        }
        return p;
    }
    p->fd_ = ::open(mapping.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (p->fd_ < 0) {
        error = "cannot open '" + mapping + "' for printer output";
        return nullptr;
    }
    return p;
}

LinuxPrinter::~LinuxPrinter()
{
    // The order matters: the rest is written, then closing the pipe gives the command its end of
    // file, and only then is it waited for. Waiting first could block forever.
    flush();
    if (fd_ >= 0)
        ::close(fd_);
    if (child_ > 0) {
        int status = 0;
        while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

HostError LinuxPrinter::write(const uint8_t* data, size_t length)
{
    pending_.insert(pending_.end(), data, data + length);
    return pending_.size() >= hold_limit ? flush() : HostError::None;
}

HostError LinuxPrinter::flush()
{
    if (pending_.empty())
        return HostError::None;
    if (fd_ < 0 && !command_.empty() && !broken_) {
        // The command starts with the first line printed.
        int pipe_fds[2];
        if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
            pending_.clear();
            return HostError::IoError;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The copy on standard input survives the exec while both pipe ends close, so the child
        // holds no write end that would keep its own input open.
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], STDIN_FILENO);
        const char* argv[] = {"sh", "-c", command_.c_str(), nullptr};
        int rc = posix_spawn(&child_, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe_fds[0]);
        if (rc != 0) {
            ::close(pipe_fds[1]);
            child_ = -1;
            // A failed start is not tried again; later flushes with data drop it and return
            // IoError.
            broken_ = true;
        } else {
            fd_ = pipe_fds[1];
        }
    }
    if (fd_ < 0) {
        pending_.clear();
        return HostError::IoError;
    }
    size_t done = 0;
    while (done < pending_.size()) {
        ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            int e = n < 0 ? errno : EIO;
            // The unwritten rest is dropped, so the next flush does not repeat it.
            pending_.clear();
            return error_of(e);
        }
        done += static_cast<size_t>(n);
    }
    pending_.clear();
    return HostError::None;
}

} // namespace dravelin
