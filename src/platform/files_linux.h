#pragma once
// HostFiles on POSIX file descriptors.

#include "platform/confined_root_linux.h"
#include "platform/host.h"

namespace dravelin {

class LinuxFiles final : public HostFiles {
public:
    HostError open(const std::string& path, FileAccess access, bool create, int& handle) override;
    HostError close(int handle) override;
    HostError read(int handle, uint8_t* data, size_t length, size_t& done) override;
    HostError write(int handle, const uint8_t* data, size_t length, size_t& done) override;
    HostError seek(int handle, uint32_t position) override;
    HostError size(int handle, uint32_t& bytes) override;
    HostError truncate(int handle, uint32_t bytes) override;
    HostError lock(int handle, uint32_t offset, uint32_t length, bool lock) override;
    bool is_character_device(int handle) override;
    void file_stamp(int handle, uint16_t& date, uint16_t& time) override;
    void sync_all() override;

    EntryKind entry_kind(const std::string& path) override;
    bool list_directory(const std::string& path, std::vector<std::string>& names) override;
    std::string canonical_path(const std::string& path) override;
    std::string current_directory() override;
    HostError remove_file(const std::string& path) override;
    HostError rename_file(const std::string& from, const std::string& to) override;
    HostError make_directory(const std::string& path) override;
    HostError remove_directory(const std::string& path) override;
    HostError free_bytes(const std::string& path, uint64_t& bytes) override;
    std::string null_device() override { return "/dev/null"; }

    // From now on every path must lie in `directory`, and no lookup may leave it (through
    // a symbolic link, "..", or a change between a check and an open): --sandbox. False
    // when the directory cannot be opened.
    bool confine(const std::string& directory) { return root_.confine(directory); }
    ConfinedRoot& confined_root() { return root_; }

private:
    // The same operations inside the confined directory (files_confined_linux.cpp).
    HostError confined_open(const std::string& path, int flags, int& fd);
    EntryKind confined_entry_kind(const std::string& path);
    bool confined_list_directory(const std::string& path, std::vector<std::string>& names);
    HostError confined_remove_file(const std::string& path);
    HostError confined_rename_file(const std::string& from, const std::string& to);
    HostError confined_make_directory(const std::string& path);
    HostError confined_remove_directory(const std::string& path);
    HostError confined_free_bytes(const std::string& path, uint64_t& bytes);

    ConfinedRoot root_;
};

// The reason behind an errno value, by the table in files_linux.cpp.
HostError host_error_from_errno(int error_number);

} // namespace dravelin
