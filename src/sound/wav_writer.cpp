/*
 * Writes 16-bit mono samples to a PCM WAV file block by block. Opening puts down a header with
 * zero sizes, so the samples start at byte 44. Closing returns to the start and overwrites that
 * header using the rate and the running sample count.
 */
#include "sound/wav_writer.h"

#include <array>

namespace dravelin {
namespace {

// Low byte first on any host, as WAV fields require: 0x1234 is stored as 34 12.
void put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* p, uint32_t v)
{
    put16(p, static_cast<uint16_t>(v));
    put16(p + 2, static_cast<uint16_t>(v >> 16));
}

// The 44-byte header of a PCM WAV file with `data_bytes` of sample data.
std::array<uint8_t, 44> header(int rate, uint32_t data_bytes)
{
    std::array<uint8_t, 44> h{};
    auto tag = [&](size_t at, const char* text) {
        for (int i = 0; i < 4; ++i)
            h[at + static_cast<size_t>(i)] = static_cast<uint8_t>(text[i]);
    };
    tag(0, "RIFF");
    put32(&h[4], 36 + data_bytes);
    tag(8, "WAVE");
    tag(12, "fmt ");
    put32(&h[16], 16);
    put16(&h[20], 1);  // PCM
    put16(&h[22], 1);  // mono
    put32(&h[24], static_cast<uint32_t>(rate));
    // Bytes per second at 2 bytes a sample: 48000 gives 96000.
    put32(&h[28], static_cast<uint32_t>(rate) * 2);
    put16(&h[32], 2);
    put16(&h[34], 16);
    tag(36, "data");
    put32(&h[40], data_bytes);
    return h;
}

} // namespace

bool WavWriter::open(const std::string& path, int rate)
{
    // An earlier capture is finished first, while `rate_` and `samples_` still describe it.
    close();
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr)
        return false;
    rate_ = rate;
    auto h = header(rate, 0);
    std::fwrite(h.data(), 1, h.size(), file_);
    samples_ = 0;
    return true;
}

void WavWriter::write(const int16_t* samples, size_t count)
{
    if (file_ == nullptr || count == 0)
        return;
    // Converted in blocks to keep the buffer small: 2500 samples go out as 1024, 1024 and 452.
    uint8_t bytes[2 * 1024];
    while (count > 0) {
        size_t n = count < 1024 ? count : 1024;
        for (size_t i = 0; i < n; ++i)
            put16(&bytes[2 * i], static_cast<uint16_t>(samples[i]));
        std::fwrite(bytes, 2, n, file_);
        samples += n;
        count -= n;
        samples_ += n;
    }
}

void WavWriter::close()
{
    if (file_ == nullptr)
        return;
    // A WAV file holds at most 4 GB of data; a longer capture keeps its first 4 GB's size.
    uint64_t bytes = samples_ * 2;
    auto h = header(rate_, bytes > 0xFFFFFFF0u ? 0xFFFFFFF0u : static_cast<uint32_t>(bytes));
    std::fseek(file_, 0, SEEK_SET);
    std::fwrite(h.data(), 1, h.size(), file_);
    std::fclose(file_);
    // Makes a second close, such as the destructor's, do nothing.
    file_ = nullptr;
}

} // namespace dravelin
