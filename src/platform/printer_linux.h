#pragma once
// The printers of the real program: what `--lptN FILE` and `--lptN "|command"` map LPT1..LPT3
// to. A file is created (or emptied) at start-up; a command is started by /bin/sh when the
// first byte is printed and gets everything on its standard input until the interpreter
// ends, when it is waited for.

#include "platform/host.h"

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace dravelin {

class LinuxPrinter final : public HostPrinter {
public:
    // The printer a mapping names, or null with `error` set.
    static std::unique_ptr<LinuxPrinter> make(const std::string& mapping, std::string& error);
    ~LinuxPrinter() override;

    HostError write(const uint8_t* data, size_t length) override;
    HostError flush() override;

private:
    LinuxPrinter() = default;

    std::string command_;       // empty for a file
    int fd_ = -1;
    pid_t child_ = -1;
    bool broken_ = false;       // the command could not be started or went away
    std::vector<uint8_t> pending_;
};

} // namespace dravelin
