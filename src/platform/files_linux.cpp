#include "platform/files_linux.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace dravelin {

// errno to HostError:
//
//   errno                           HostError          BASIC error (map_dos_error)
//   ENOENT                          FileNotFound       53 File not found
//     (a missing directory on the way: PathNotFound, decided by open)
//   ENOTDIR ELOOP ENAMETOOLONG      PathNotFound       76 Path not found
//   EMFILE ENFILE                   TooManyFiles       67 Too many files
//   EACCES EPERM EROFS EISDIR EBADF AccessDenied       75 Path/File Access Error
//   ETXTBSY EBUSY                   SharingViolation   70 Permission Denied
//   EAGAIN EWOULDBLOCK (locks)      LockViolation      70 Permission Denied
//   ENOSPC EFBIG EDQUOT             DiskFull           61 Disk full
//   EINVAL ENXIO ENODEV EOVERFLOW   InvalidAccess      68 Device Unavailable
//   anything else (EIO ...)         IoError            57 Device I/O Error
HostError host_error_from_errno(int error_number)
{
    switch (error_number) {
    case 0: return HostError::None;
    case ENOENT: return HostError::FileNotFound;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG: return HostError::PathNotFound;
    case EMFILE:
    case ENFILE: return HostError::TooManyFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EBADF: return HostError::AccessDenied;
    case ETXTBSY:
    case EBUSY: return HostError::SharingViolation;
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EAGAIN: return HostError::LockViolation;
    case ENOSPC:
    case EFBIG:
    case EDQUOT: return HostError::DiskFull;
    case EINVAL:
    case ENXIO:
    case ENODEV:
    case EOVERFLOW: return HostError::InvalidAccess;
    default: return HostError::IoError;
    }
}

namespace {

HostError last_error()
{
    return host_error_from_errno(errno);
}

// ENOENT from open means the file is missing, or a directory before it is: only the second
// is "Path not found".
HostError missing_reason(const std::string& path)
{
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (parent.empty())
        return HostError::FileNotFound;
    std::error_code ec;
    return std::filesystem::is_directory(parent, ec) ? HostError::FileNotFound
                                                     : HostError::PathNotFound;
}

} // namespace

HostError LinuxFiles::open(const std::string& path, FileAccess access, bool create, int& handle)
{
    int flags = O_CLOEXEC | O_NOCTTY;
    switch (access) {
    case FileAccess::Read: flags |= O_RDONLY; break;
    case FileAccess::Write: flags |= O_WRONLY; break;
    case FileAccess::ReadWrite: flags |= O_RDWR; break;
    }
    if (create)
        flags |= O_CREAT;
    int fd;
    if (root_.active() && path != null_device()) {
        if (HostError e = confined_open(path, flags, fd); e != HostError::None)
            return e;
    } else {
        do
            fd = ::open(path.c_str(), flags, 0666);
        while (fd < 0 && errno == EINTR);
        if (fd < 0)
            return errno == ENOENT ? missing_reason(path) : last_error();
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        HostError e = last_error();
        ::close(fd);
        return e;
    }
    // A directory opens for reading on POSIX; to a program it is no file.
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return HostError::AccessDenied;
    }
    // Positions are 32 bits; the handle must also fit a 16-bit field.
    if (S_ISREG(st.st_mode) && st.st_size > off_t{0xFFFFFFFF}) {
        ::close(fd);
        return HostError::IoError;
    }
    if (fd > 0xFFFF) {
        ::close(fd);
        return HostError::TooManyFiles;
    }
    handle = fd;
    return HostError::None;
}

HostError LinuxFiles::close(int handle)
{
    // After close, even when it reports EINTR, the descriptor is gone on Linux: no retry.
    return ::close(handle) == 0 ? HostError::None : last_error();
}

HostError LinuxFiles::read(int handle, uint8_t* data, size_t length, size_t& done)
{
    done = 0;
    while (done < length) {
        ssize_t got = ::read(handle, data + done, length - done);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return last_error();
        }
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
        // A character device returns what it has; waiting for more would block a terminal.
        if (is_character_device(handle))
            break;
    }
    return HostError::None;
}

HostError LinuxFiles::write(int handle, const uint8_t* data, size_t length, size_t& done)
{
    done = 0;
    while (done < length) {
        ssize_t wrote = ::write(handle, data + done, length - done);
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            return last_error();
        }
        if (wrote == 0)
            return HostError::DiskFull;
        done += static_cast<size_t>(wrote);
    }
    return HostError::None;
}

HostError LinuxFiles::seek(int handle, uint32_t position)
{
    return lseek(handle, static_cast<off_t>(position), SEEK_SET) < 0 ? last_error()
                                                                     : HostError::None;
}

HostError LinuxFiles::size(int handle, uint32_t& bytes)
{
    struct stat st {};
    if (fstat(handle, &st) != 0)
        return last_error();
    if (st.st_size > off_t{0xFFFFFFFF})
        return HostError::IoError;
    bytes = S_ISREG(st.st_mode) ? static_cast<uint32_t>(st.st_size) : 0;
    return HostError::None;
}

HostError LinuxFiles::truncate(int handle, uint32_t bytes)
{
    int r;
    do
        r = ftruncate(handle, static_cast<off_t>(bytes));
    while (r != 0 && errno == EINTR);
    return r == 0 ? HostError::None : last_error();
}

// Open-file-description locks: owned by the handle, not by the process, so they exclude
// other processes and other handles of this one alike, and closing another handle of the
// same file does not drop them. A read-only handle can hold only a shared lock.
HostError LinuxFiles::lock(int handle, uint32_t offset, uint32_t length, bool lock)
{
    struct flock region {};
    int mode = fcntl(handle, F_GETFL);
    if (mode < 0)
        return last_error();
    region.l_type = !lock ? F_UNLCK : (mode & O_ACCMODE) == O_RDONLY ? F_RDLCK : F_WRLCK;
    region.l_whence = SEEK_SET;
    region.l_start = static_cast<off_t>(offset);
    region.l_len = static_cast<off_t>(length);
#ifdef F_OFD_SETLK
    int r = fcntl(handle, F_OFD_SETLK, &region);
#else
    int r = fcntl(handle, F_SETLK, &region);
#endif
    if (r == 0)
        return HostError::None;
    if (errno == EACCES || errno == EAGAIN)
        return HostError::LockViolation;
    return last_error();
}

bool LinuxFiles::is_character_device(int handle)
{
    struct stat st {};
    return fstat(handle, &st) == 0 && S_ISCHR(st.st_mode);
}

void LinuxFiles::file_stamp(int handle, uint16_t& date, uint16_t& time)
{
    date = time = 0;
    struct stat st {};
    if (fstat(handle, &st) != 0)
        return;
    std::tm t {};
    time_t seconds = st.st_mtime;
    if (localtime_r(&seconds, &t) == nullptr || t.tm_year < 80)
        return;
    date = static_cast<uint16_t>(((t.tm_year - 80) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
    time = static_cast<uint16_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
}

void LinuxFiles::sync_all()
{
    ::sync();
}

EntryKind LinuxFiles::entry_kind(const std::string& path)
{
    if (root_.active())
        return confined_entry_kind(path);
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return EntryKind::Missing;
    if (S_ISDIR(st.st_mode))
        return EntryKind::Directory;
    if (S_ISREG(st.st_mode))
        return EntryKind::File;
    return EntryKind::Other;
}

bool LinuxFiles::list_directory(const std::string& path, std::vector<std::string>& names)
{
    if (root_.active())
        return confined_list_directory(path, names);
    names.clear();
    std::error_code ec;
    std::filesystem::directory_iterator it(path, ec);
    if (ec)
        return false;
    for (const auto& entry : it)
        names.push_back(entry.path().filename().string());
    return true;
}

std::string LinuxFiles::canonical_path(const std::string& path)
{
    std::error_code ec;
    std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    if (ec)
        return std::filesystem::path(path).lexically_normal().string();
    return p.string();
}

std::string LinuxFiles::current_directory()
{
    std::error_code ec;
    std::filesystem::path p = std::filesystem::current_path(ec);
    return ec ? std::string("/") : p.string();
}

} // namespace dravelin

namespace dravelin {

HostError LinuxFiles::remove_file(const std::string& path)
{
    if (root_.active())
        return confined_remove_file(path);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return HostError::AccessDenied;
    return ::unlink(path.c_str()) == 0 ? HostError::None : host_error_from_errno(errno);
}

HostError LinuxFiles::rename_file(const std::string& from, const std::string& to)
{
    if (root_.active())
        return confined_rename_file(from, to);
    // rename() would replace an existing target; DOS refuses it.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0)
        return HostError::AccessDenied;
    if (::rename(from.c_str(), to.c_str()) == 0)
        return HostError::None;
    return errno == EXDEV ? HostError::InvalidAccess : host_error_from_errno(errno);
}

HostError LinuxFiles::make_directory(const std::string& path)
{
    if (root_.active())
        return confined_make_directory(path);
    if (::mkdir(path.c_str(), 0777) == 0)
        return HostError::None;
    // A name that is already taken, by a directory or a file, is refused as access denied,
    // as DOS refuses it.
    return errno == EEXIST ? HostError::AccessDenied : host_error_from_errno(errno);
}

HostError LinuxFiles::remove_directory(const std::string& path)
{
    if (root_.active())
        return confined_remove_directory(path);
    if (::rmdir(path.c_str()) == 0)
        return HostError::None;
    return errno == ENOTEMPTY || errno == EEXIST ? HostError::AccessDenied : host_error_from_errno(errno);
}

HostError LinuxFiles::free_bytes(const std::string& path, uint64_t& bytes)
{
    if (root_.active())
        return confined_free_bytes(path, bytes);
    struct statvfs fs {};
    if (::statvfs(path.c_str(), &fs) != 0)
        return host_error_from_errno(errno);
    bytes = uint64_t{fs.f_bavail} * fs.f_frsize;
    return HostError::None;
}

} // namespace dravelin
