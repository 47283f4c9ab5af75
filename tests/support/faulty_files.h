#pragma once
// HostFiles that pass every call to other HostFiles and make chosen calls fail, to test what
// a program sees when the host's disk misbehaves and what survives it.
//
// A plan names a kind of call (read, write or close), the first call of that kind to fail
// (counted from 1 since the plan was set, over all handles) and how many calls in a row
// fail from there; after those the files work again, as when a user frees space or a cable
// is plugged back. The failures are the ones the host's system calls give: ENOSPC, EIO and
// EPIPE, turned into a HostError by the host's own errno table, and short writes.

#include "platform/files_linux.h"
#include "platform/host.h"

#include <cerrno>
#include <string>
#include <vector>

namespace dravelin::testing {

enum class FaultyCall : uint8_t { Read, Write, Close };

struct FaultPlan {
    FaultyCall call = FaultyCall::Write;
    unsigned first = 0;  // the first failing call, from 1; 0: none fails
    unsigned count = 1;  // failing calls in a row from `first`
    // The errno the failing calls end with; 0 makes a failing write a short write (part of
    // the bytes written, success reported for them), which is not an error at all.
    int error_number = ENOSPC;
    // A failing write writes the first half of its bytes before it fails, as a write that
    // runs out of space in its middle does.
    bool part_written = false;
};

class FaultyFiles final : public HostFiles {
public:
    explicit FaultyFiles(HostFiles& inner) : inner_(inner) {}

    void plan(const FaultPlan& p)
    {
        plan_ = p;
        calls_ = 0;
        failures = 0;
    }
    unsigned failures = 0;  // calls made to fail since the plan was set

    HostError open(const std::string& path, FileAccess access, bool create, int& handle) override
    {
        return inner_.open(path, access, create, handle);
    }
    HostError close(int handle) override
    {
        // A failing close(2) lets the descriptor go all the same.
        HostError e = inner_.close(handle);
        return fails(FaultyCall::Close) ? injected() : e;
    }
    HostError read(int handle, uint8_t* data, size_t length, size_t& done) override
    {
        done = 0;
        if (fails(FaultyCall::Read))
            return injected();
        return inner_.read(handle, data, length, done);
    }
    HostError write(int handle, const uint8_t* data, size_t length, size_t& done) override
    {
        done = 0;
        if (!fails(FaultyCall::Write))
            return inner_.write(handle, data, length, done);
        if (plan_.error_number == 0 || plan_.part_written) {
            size_t part = plan_.error_number == 0 ? (length + 1) / 2 : length / 2;
            HostError e = inner_.write(handle, data, part, done);
            if (e != HostError::None || plan_.error_number == 0)
                return e;
        }
        return injected();
    }
    HostError seek(int handle, uint32_t position) override { return inner_.seek(handle, position); }
    HostError size(int handle, uint32_t& bytes) override { return inner_.size(handle, bytes); }
    HostError truncate(int handle, uint32_t bytes) override { return inner_.truncate(handle, bytes); }
    HostError lock(int handle, uint32_t offset, uint32_t length, bool lock) override
    {
        return inner_.lock(handle, offset, length, lock);
    }
    bool is_character_device(int handle) override { return inner_.is_character_device(handle); }
    void file_stamp(int handle, uint16_t& date, uint16_t& time) override
    {
        inner_.file_stamp(handle, date, time);
    }
    void sync_all() override { inner_.sync_all(); }
    EntryKind entry_kind(const std::string& path) override { return inner_.entry_kind(path); }
    bool list_directory(const std::string& path, std::vector<std::string>& names) override
    {
        return inner_.list_directory(path, names);
    }
    std::string canonical_path(const std::string& path) override { return inner_.canonical_path(path); }
    std::string current_directory() override { return inner_.current_directory(); }
    HostError remove_file(const std::string& path) override { return inner_.remove_file(path); }
    HostError rename_file(const std::string& from, const std::string& to) override
    {
        return inner_.rename_file(from, to);
    }
    HostError make_directory(const std::string& path) override { return inner_.make_directory(path); }
    HostError remove_directory(const std::string& path) override
    {
        return inner_.remove_directory(path);
    }
    HostError free_bytes(const std::string& path, uint64_t& bytes) override
    {
        return inner_.free_bytes(path, bytes);
    }
    std::string null_device() override { return inner_.null_device(); }

private:
    bool fails(FaultyCall call)
    {
        if (plan_.first == 0 || call != plan_.call)
            return false;
        ++calls_;
        if (calls_ < plan_.first || calls_ >= plan_.first + plan_.count)
            return false;
        ++failures;
        return true;
    }
    HostError injected() const { return host_error_from_errno(plan_.error_number); }

    HostFiles& inner_;
    FaultPlan plan_;
    unsigned calls_ = 0;
};

} // namespace dravelin::testing
