#include "platform/confined_root_linux.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace dravelin {
namespace {

// A way out of the directory is refused as access is refused.
int refuse()
{
    errno = EACCES;
    return -1;
}

void close_quietly(int fd)
{
    int saved = errno;
    ::close(fd);
    errno = saved;
}

int open_at(int dir, const char* name, int flags, mode_t mode)
{
    int fd;
    do
        fd = ::openat(dir, name, flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// The components of a relative path, without empty ones and ".".
std::vector<std::string> components(const std::string& below)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= below.size()) {
        size_t end = below.find('/', start);
        if (end == std::string::npos)
            end = below.size();
        std::string part = below.substr(start, end - start);
        if (!part.empty() && part != ".")
            parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

} // namespace

ConfinedRoot::~ConfinedRoot()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool ConfinedRoot::confine(const std::string& directory)
{
    char resolved[PATH_MAX];
    if (::realpath(directory.c_str(), resolved) == nullptr)
        return false;
    int fd = open_at(AT_FDCWD, resolved, O_PATH | O_DIRECTORY, 0);
    if (fd < 0)
        return false;
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
    path_ = resolved;
    return true;
}

bool ConfinedRoot::relative(const std::string& host_path, std::string& below) const
{
    if (path_ == "/") {
        if (host_path.empty() || host_path[0] != '/')
            return false;
        below = host_path.substr(1);
        return true;
    }
    if (host_path == path_) {
        below.clear();
        return true;
    }
    if (host_path.size() > path_.size() && host_path.compare(0, path_.size(), path_) == 0 &&
        host_path[path_.size()] == '/') {
        below = host_path.substr(path_.size() + 1);
        return true;
    }
    return false;
}

int ConfinedRoot::open_beneath(const std::string& below, int flags, mode_t mode) const
{
    if (fd_ < 0)
        return refuse();
    if (use_openat2_) {
        open_how how{};
        how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
        how.mode = (flags & O_CREAT) != 0 ? mode : 0;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        const char* name = below.empty() ? "." : below.c_str();
        for (int attempt = 0; attempt < 8; ++attempt) {
            long fd = ::syscall(SYS_openat2, fd_, name, &how, sizeof how);
            if (fd >= 0)
                return static_cast<int>(fd);
            // EAGAIN: a rename raced with a ".." step; the kernel asks for another try.
            if (errno == EINTR || errno == EAGAIN)
                continue;
            if (errno == EXDEV)
                return refuse();
            // Older kernels, or a filter that forbids the call: walk instead.
            if (errno == ENOSYS || errno == EPERM)
                break;
            return -1;
        }
        if (errno != ENOSYS && errno != EPERM)
            return -1;
    }
    return walk_beneath(below, flags, mode);
}

// One openat per component. Directories on the way are opened O_PATH with O_NOFOLLOW, so a
// link among them is never followed; ".." pops back to the directory below and cannot go
// above the root, because the root is the bottom of the stack.
int ConfinedRoot::walk_beneath(const std::string& below, int flags, mode_t mode) const
{
    std::vector<std::string> parts = components(below);
    std::vector<int> opened;  // the directories walked into, the innermost last
    auto current = [&] { return opened.empty() ? fd_ : opened.back(); };
    auto release = [&] {
        for (int fd : opened)
            close_quietly(fd);
        opened.clear();
    };
    std::string last = ".";
    if (!parts.empty() && parts.back() != "..") {
        last = parts.back();
        parts.pop_back();
    }
    for (const std::string& part : parts) {
        if (part == "..") {
            if (opened.empty())
                return refuse();
            close_quietly(opened.back());
            opened.pop_back();
            continue;
        }
        int fd = open_at(current(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW, 0);
        struct stat st {};
        if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode))) {
            close_quietly(fd);
            fd = -1;
            errno = S_ISLNK(st.st_mode) ? EACCES : ENOTDIR;
        } else if (fd < 0 && (errno == ELOOP || errno == ENOTDIR)) {
            struct stat link {};
            if (::fstatat(current(), part.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(link.st_mode))
                errno = EACCES;
        }
        if (fd < 0) {
            release();
            return -1;
        }
        opened.push_back(fd);
    }
    int fd = open_at(current(), last.c_str(), flags | O_NOFOLLOW, mode);
    if (fd < 0 && errno == ELOOP)
        errno = EACCES;
    if (fd >= 0 && (flags & O_PATH) != 0) {
        // O_PATH with O_NOFOLLOW opens a link itself instead of failing.
        struct stat st {};
        if (::fstat(fd, &st) != 0 || S_ISLNK(st.st_mode)) {
            close_quietly(fd);
            fd = refuse();
        }
    }
    release();
    return fd;
}

int ConfinedRoot::open_parent(const std::string& below, std::string& name) const
{
    size_t slash = below.find_last_of('/');
    name = slash == std::string::npos ? below : below.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return refuse();
    return open_beneath(slash == std::string::npos ? std::string() : below.substr(0, slash),
                        O_PATH | O_DIRECTORY);
}

} // namespace dravelin
