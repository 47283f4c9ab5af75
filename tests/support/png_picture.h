#pragma once
// A PNG file decoded to RGB pixels, for tests that check what --screenshot wrote.

#include <cstdint>
#include <filesystem>
#include <png.h>
#include <vector>

namespace dravelin::test {

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;

    // The pixel at (x, y) as 0xRRGGBB.
    uint32_t at(int x, int y) const
    {
        size_t i = static_cast<size_t>((y * width + x) * 3);
        return uint32_t{rgb[i]} << 16 | uint32_t{rgb[i + 1]} << 8 | rgb[i + 2];
    }
};

inline bool read_png(const std::filesystem::path& path, Picture& picture)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGB;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) != 0;
}

} // namespace dravelin::test
