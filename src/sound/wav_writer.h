#pragma once
// A WAV file of 16-bit mono samples, written as they come. The sizes in the header are
// filled in when the file is closed.

#include <cstdint>
#include <cstdio>
#include <string>

namespace dravelin {

class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter() { close(); }
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Create `path` (replacing it) for samples at `rate` per second; false when it cannot
    // be written.
    bool open(const std::string& path, int rate);
    void write(const int16_t* samples, size_t count);
    // Fill in the header's sizes and close the file (nothing when it is not open).
    void close();

    bool is_open() const { return file_ != nullptr; }
    uint64_t samples_written() const { return samples_; }

private:
    std::FILE* file_ = nullptr;
    uint64_t samples_ = 0;
    int rate_ = 0;
};

} // namespace dravelin
