// LinuxFiles inside a confined directory: every name is looked up from the directory's
// descriptor (ConfinedRoot), never by its path string, so what is checked is what is
// opened. A path outside the directory, or a lookup that would leave it, is AccessDenied
// ("Path/File Access Error").

#include "platform/files_linux.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace dravelin {
namespace {

// Closes a descriptor when it goes out of scope.
struct Descriptor {
    int fd;
    explicit Descriptor(int f) : fd(f) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

HostError errno_error()
{
    return host_error_from_errno(errno);
}

// A name and the directory holding it, both beneath the root.
struct Parent {
    Descriptor dir{-1};
    std::string name;
    HostError error = HostError::None;
};

void open_parent(const ConfinedRoot& root, const std::string& path, Parent& p)
{
    std::string below;
    if (!root.relative(path, below)) {
        p.error = HostError::AccessDenied;
        return;
    }
    p.dir.fd = root.open_parent(below, p.name);
    if (p.dir.fd < 0)
        p.error = errno == ENOENT ? HostError::PathNotFound : errno_error();
}

} // namespace

HostError LinuxFiles::confined_open(const std::string& path, int flags, int& fd)
{
    std::string below;
    if (!root_.relative(path, below))
        return HostError::AccessDenied;
    fd = root_.open_beneath(below, flags, 0666);
    if (fd >= 0)
        return HostError::None;
    if (errno != ENOENT)
        return errno_error();
    // Missing: the file, or a directory before it ("Path not found").
    Parent p;
    open_parent(root_, path, p);
    return p.error == HostError::None ? HostError::FileNotFound : HostError::PathNotFound;
}

EntryKind LinuxFiles::confined_entry_kind(const std::string& path)
{
    std::string below;
    if (!root_.relative(path, below))
        return EntryKind::Missing;
    Descriptor d(root_.open_beneath(below, O_PATH));
    struct stat st {};
    if (d.fd < 0 || ::fstat(d.fd, &st) != 0)
        return EntryKind::Missing;
    if (S_ISDIR(st.st_mode))
        return EntryKind::Directory;
    if (S_ISREG(st.st_mode))
        return EntryKind::File;
    return EntryKind::Other;
}

bool LinuxFiles::confined_list_directory(const std::string& path, std::vector<std::string>& names)
{
    names.clear();
    std::string below;
    if (!root_.relative(path, below))
        return false;
    int fd = root_.open_beneath(below, O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    DIR* dir = ::fdopendir(fd);  // owns fd from here
    if (dir == nullptr) {
        ::close(fd);
        return false;
    }
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return true;
}

HostError LinuxFiles::confined_remove_file(const std::string& path)
{
    Parent p;
    open_parent(root_, path, p);
    if (p.error != HostError::None)
        return p.error;
    struct stat st {};
    if (::fstatat(p.dir.fd, p.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
        return HostError::AccessDenied;
    // unlinkat removes a link itself, never what it points to.
    return ::unlinkat(p.dir.fd, p.name.c_str(), 0) == 0 ? HostError::None : errno_error();
}

HostError LinuxFiles::confined_rename_file(const std::string& from, const std::string& to)
{
    Parent source, target;
    open_parent(root_, from, source);
    if (source.error != HostError::None)
        return source.error;
    open_parent(root_, to, target);
    if (target.error != HostError::None)
        return target.error;
    struct stat st {};
    if (::fstatat(target.dir.fd, target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return HostError::AccessDenied;
    if (::renameat(source.dir.fd, source.name.c_str(), target.dir.fd, target.name.c_str()) == 0)
        return HostError::None;
    return errno == EXDEV ? HostError::InvalidAccess : errno_error();
}

HostError LinuxFiles::confined_make_directory(const std::string& path)
{
    Parent p;
    open_parent(root_, path, p);
    if (p.error != HostError::None)
        return p.error;
    if (::mkdirat(p.dir.fd, p.name.c_str(), 0777) == 0)
        return HostError::None;
    return errno == EEXIST ? HostError::AccessDenied : errno_error();
}

HostError LinuxFiles::confined_remove_directory(const std::string& path)
{
    Parent p;
    open_parent(root_, path, p);
    if (p.error != HostError::None)
        return p.error;
    // A link is no directory: unlinkat with AT_REMOVEDIR refuses it.
    if (::unlinkat(p.dir.fd, p.name.c_str(), AT_REMOVEDIR) == 0)
        return HostError::None;
    return errno == ENOTEMPTY || errno == EEXIST ? HostError::AccessDenied : errno_error();
}

HostError LinuxFiles::confined_free_bytes(const std::string& path, uint64_t& bytes)
{
    std::string below;
    if (!root_.relative(path, below))
        return HostError::AccessDenied;
    Descriptor d(root_.open_beneath(below, O_PATH));
    if (d.fd < 0)
        return errno_error();
    struct statvfs fs {};
    if (::fstatvfs(d.fd, &fs) != 0)
        return errno_error();
    bytes = uint64_t{fs.f_bavail} * fs.f_frsize;
    return HostError::None;
}

} // namespace dravelin
