/*
 * Open handles are kept apart from contents: a handle stores a path and a position, and reads,
 * writes, sizes and truncations look the bytes up again by that path, so two handles on one file
 * see each other's changes at once. Paths are matched as exact strings and just canonical_path
 * resolves relative ones, so the other calls need paths already in its form. Creating a file,
 * renaming one and making a directory need the parent directory in the set first. Tests can fill
 * and inspect the public members directly, without opening anything.
 */
#pragma once
// In-memory HostFiles for tests: files are byte vectors keyed by absolute path, directories
// a set of paths, and the total size can be capped to make writes run out of space.

#include "platform/host.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace dravelin::testing {

class FakeFiles final : public HostFiles {
public:
    std::map<std::string, std::vector<uint8_t>> files;  // absolute path -> contents
    // The root is present from the start, since new entries need an existing parent.
    std::set<std::string> directories{"/"};
    size_t capacity = static_cast<size_t>(-1);          // total bytes all files may hold
    std::string cwd = "/";

    // A missing file and an empty one both give an empty string; entry_kind tells them apart.
    std::string text(const std::string& path) const
    {
        auto it = files.find(path);
        return it == files.end() ? std::string() : std::string(it->second.begin(), it->second.end());
    }
    size_t open_handles() const { return handles_.size(); }

    HostError open(const std::string& path, FileAccess access, bool create, int& handle) override
    {
        if (directories.count(path) != 0)
            return HostError::AccessDenied;
        if (files.count(path) == 0) {
            if (directories.count(parent(path)) == 0)
                return HostError::PathNotFound;
            if (!create)
                return HostError::FileNotFound;
            // Indexing the map inserts an empty vector, which creates the file. A file that
            // already exists keeps its contents, as open never truncates.
            files[path];
        }
        // Numbers rise and are not reused after close, so a stale handle is not found instead of
        // reaching a newer file.
        handle = next_handle_++;
        handles_[handle] = OpenFile{path, 0, access};
        return HostError::None;
    }
    HostError close(int handle) override
    {
        // Locks belong to the handle that took them, so closing it releases them.
        locks_.erase(std::remove_if(locks_.begin(), locks_.end(),
                                    [&](const Lock& l) { return l.handle == handle; }),
                     locks_.end());
        return handles_.erase(handle) != 0 ? HostError::None : HostError::IoError;
    }
    HostError read(int handle, uint8_t* data, size_t length, size_t& done) override
    {
        done = 0;
        OpenFile* f = find(handle);
        if (f == nullptr || f->access == FileAccess::Write)
            return HostError::AccessDenied;
        const std::vector<uint8_t>& bytes = files[f->path];
        if (f->position < bytes.size())
            done = std::min(length, bytes.size() - f->position);
        // A seek may have left the position past the end, so the start is clamped to keep the
        // iterator in range. With 5 bytes, position 3 and length 10, 2 bytes are copied; at or
        // past the end none are, and the result is still None with done at 0.
        std::copy_n(bytes.begin() + static_cast<long>(std::min<size_t>(f->position, bytes.size())), done, data);
        f->position += done;
        return HostError::None;
    }
    HostError write(int handle, const uint8_t* data, size_t length, size_t& done) override
    {
        done = 0;
        OpenFile* f = find(handle);
        if (f == nullptr || f->access == FileAccess::Read)
            return HostError::AccessDenied;
        std::vector<uint8_t>& bytes = files[f->path];
        // Bytes go in one at a time so that a full disk leaves a partial write. Overwriting needs
        // no space; only growth is checked against capacity. With capacity 10, 8 bytes stored and
        // 4 appended, 2 fit, done is 2 and the result is DiskFull.
        for (; done < length; ++done) {
            size_t at = f->position + done;
            if (at >= bytes.size()) {
                if (total() >= capacity)
                    break;
                bytes.resize(at + 1);
            }
            bytes[at] = data[done];
        }
        // The position moves by what was written, even when the disk filled up.
        f->position += done;
        return done == length ? HostError::None : HostError::DiskFull;
    }
    HostError seek(int handle, uint32_t position) override
    {
        OpenFile* f = find(handle);
        if (f == nullptr)
            return HostError::IoError;
        f->position = position;
        return HostError::None;
    }
    HostError size(int handle, uint32_t& bytes) override
    {
        OpenFile* f = find(handle);
        if (f == nullptr)
            return HostError::IoError;
        bytes = static_cast<uint32_t>(files[f->path].size());
        return HostError::None;
    }
    HostError truncate(int handle, uint32_t bytes) override
    {
        OpenFile* f = find(handle);
        if (f == nullptr || f->access == FileAccess::Read)
            return HostError::AccessDenied;
        files[f->path].resize(bytes);
        return HostError::None;
    }
    HostError lock(int handle, uint32_t offset, uint32_t length, bool lock) override
    {
        OpenFile* f = find(handle);
        if (f == nullptr)
            return HostError::IoError;
        // The sum is 64-bit so that a range reaching the top of the 32-bit offsets does not wrap.
        // Ranges are half-open: end is the first byte not covered.
        uint64_t end = uint64_t{offset} + length;
        if (!lock) {
            // Unlocking must name exactly the range and handle of an earlier lock; part of a
            // range, or two joined, is a violation.
            auto it = std::find_if(locks_.begin(), locks_.end(), [&](const Lock& l) {
                return l.handle == handle && l.offset == offset && l.end == end;
            });
            if (it == locks_.end())
                return HostError::LockViolation;
            locks_.erase(it);
            return HostError::None;
        }
        // Two ranges overlap when each starts before the other ends: 0 to 10 and 10 to 20 do not
        // collide. A handle's own locks are skipped, so it may lock the same range twice.
        for (const Lock& l : locks_)
            if (l.path == f->path && l.handle != handle && offset < l.end && l.offset < end)
                return HostError::LockViolation;
        locks_.push_back(Lock{f->path, handle, offset, end});
        return HostError::None;
    }
    bool is_character_device(int) override { return false; }
    void file_stamp(int, uint16_t& date, uint16_t& time) override
    {
        date = (44 << 9) | (1 << 5) | 2;  // 2 January 2024
        // The low five bits count two-second steps, so 28 gives 12:34:56.
        time = (12 << 11) | (34 << 5) | 28;
    }
    void sync_all() override { ++syncs; }
    int syncs = 0;

    EntryKind entry_kind(const std::string& path) override
    {
        if (directories.count(path) != 0)
            return EntryKind::Directory;
        return files.count(path) != 0 ? EntryKind::File : EntryKind::Missing;
    }
    bool list_directory(const std::string& path, std::vector<std::string>& names) override
    {
        names.clear();
        if (directories.count(path) == 0)
            return false;
        auto add = [&](const std::string& p) {
            // The first test leaves out the root, which is its own parent. The prefix cut is the
            // path and its slash, but for the root the slash alone: "/a/b" listed in "/a" gives
            // "b", and "/a" listed in "/" gives "a".
            if (p != path && parent(p) == path)
                names.push_back(p.substr(path == "/" ? 1 : path.size() + 1));
        };
        for (const auto& [p, bytes] : files)
            add(p);
        for (const std::string& d : directories)
            add(d);
        return true;
    }
    std::string canonical_path(const std::string& path) override
    {
        std::vector<std::string> parts;
        std::string absolute = path.empty() || path[0] != '/' ? cwd + "/" + path : path;
        size_t start = 0;
        // The bound is inclusive so that the part after the last slash is handled, even when
        // empty. From cwd "/a", "../b/./c" becomes "/a/../b/./c" and ends as "/b/c"; a ".." at the
        // root is dropped.
        while (start <= absolute.size()) {
            size_t end = absolute.find('/', start);
            if (end == std::string::npos)
                end = absolute.size();
            std::string part = absolute.substr(start, end - start);
            if (part == "..") {
                if (!parts.empty())
                    parts.pop_back();
            } else if (!part.empty() && part != ".") {
                parts.push_back(part);
            }
            start = end + 1;
        }
        std::string out;
        for (const std::string& p : parts)
            out += "/" + p;
        return out.empty() ? "/" : out;
    }
    std::string current_directory() override { return cwd; }

    HostError remove_file(const std::string& path) override
    {
        if (directories.count(path) != 0)
            return HostError::AccessDenied;
        return files.erase(path) != 0 ? HostError::None : HostError::FileNotFound;
    }
    HostError rename_file(const std::string& from, const std::string& to) override
    {
        // An existing target is refused before the source is looked up, even when both names are
        // the same. Just files can be renamed: a directory as source gives FileNotFound.
        if (files.count(to) != 0 || directories.count(to) != 0)
            return HostError::AccessDenied;
        if (directories.count(parent(to)) == 0)
            return HostError::PathNotFound;
        auto it = files.find(from);
        if (it == files.end())
            return HostError::FileNotFound;
        // Inserting into a std::map leaves its iterators valid, so the source entry can still be
        // moved from here.
        files[to] = std::move(it->second);
        files.erase(from);
        return HostError::None;
    }
    HostError make_directory(const std::string& path) override
    {
        if (files.count(path) != 0 || directories.count(path) != 0)
            return HostError::AccessDenied;
        if (directories.count(parent(path)) == 0)
            return HostError::PathNotFound;
        directories.insert(path);
        return HostError::None;
    }
    HostError remove_directory(const std::string& path) override
    {
        if (directories.count(path) == 0)
            return HostError::FileNotFound;
        // Files and subdirectories both count as contents, and the root cannot be removed even
        // when empty.
        std::vector<std::string> names;
        list_directory(path, names);
        if (!names.empty() || path == "/")
            return HostError::AccessDenied;
        directories.erase(path);
        return HostError::None;
    }
    HostError free_bytes(const std::string&, uint64_t& bytes) override
    {
        // This figure is independent of capacity, so a test that wants the reported space and the
        // enforced limit to agree sets both.
        bytes = free_space;
        return HostError::None;
    }
    uint64_t free_space = 1234567;  // what free_bytes reports

private:
    struct OpenFile {
        std::string path;
        size_t position = 0;
        FileAccess access = FileAccess::Read;
    };
    struct Lock {
        std::string path;
        int handle;
        uint64_t offset;
        uint64_t end;
    };

    // "/a/b" gives "/a", while "/a" and a name without a slash give "/".
    static std::string parent(const std::string& path)
    {
        size_t slash = path.rfind('/');
        return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
    }
    // The pointer stays valid until that handle is closed, as opening others does not move map
    // entries.
    OpenFile* find(int handle)
    {
        auto it = handles_.find(handle);
        return it == handles_.end() ? nullptr : &it->second;
    }
    size_t total() const
    {
        size_t n = 0;
        for (const auto& [p, bytes] : files)
            n += bytes.size();
        return n;
    }

    std::map<int, OpenFile> handles_;
    std::vector<Lock> locks_;
    int next_handle_ = 5;
};

} // namespace dravelin::testing
