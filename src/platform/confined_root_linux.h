#pragma once
// A directory that host file operations may not leave (--sandbox).
//
// The directory is held open as a descriptor, and every name is looked up from it by the
// kernel in one step, so no symbolic link, ".." or rename between a check and an open can
// lead outside: openat2 with RESOLVE_BENEATH where the kernel has it (links that stay inside
// work), otherwise a walk of openat calls with O_NOFOLLOW on each component (every link is
// then refused). A lookup that would leave the directory fails with EACCES.

#include <string>
#include <sys/types.h>

namespace dravelin {

class ConfinedRoot {
public:
    ConfinedRoot() = default;
    ~ConfinedRoot();
    ConfinedRoot(const ConfinedRoot&) = delete;
    ConfinedRoot& operator=(const ConfinedRoot&) = delete;

    // Confine to `directory` from now on. False (and unconfined) when it cannot be opened as
    // a directory.
    bool confine(const std::string& directory);
    bool active() const { return fd_ >= 0; }
    // The directory's absolute path with its links resolved.
    const std::string& path() const { return path_; }

    // The part of the absolute host path `host_path` below the directory, "" for the
    // directory itself. False when the path does not start with the directory.
    bool relative(const std::string& host_path, std::string& below) const;

    // open() of `below` (relative to the directory) that cannot leave it. Returns the
    // descriptor, or -1 with errno set (EACCES for a way out).
    int open_beneath(const std::string& below, int flags, mode_t mode = 0) const;

    // The directory that holds the last component of `below`, opened as an O_PATH
    // descriptor beneath the root, and that component in `name`; for the operations that
    // act on a name in a directory (unlink, rename, mkdir, rmdir), which never follow the
    // last component. -1 with errno set when there is no such directory, or when the last
    // component is empty, "." or "..".
    int open_parent(const std::string& below, std::string& name) const;

    // Walk with openat and O_NOFOLLOW even where openat2 exists (tests both ways).
    void set_use_openat2(bool use) { use_openat2_ = use; }

private:
    int walk_beneath(const std::string& below, int flags, mode_t mode) const;

    int fd_ = -1;
    std::string path_;
    bool use_openat2_ = true;
};

} // namespace dravelin
