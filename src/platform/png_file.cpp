/*
 * Renders a display view to RGB pixels and writes them as a PNG through libpng. The work is
 * layered: the screenshot functions make the picture and choose the name, write_png_file owns the
 * file and cleans up after a failure, and write_rows holds the libpng calls. Errors inside libpng
 * jump back to write_rows, which turns them into a false result and a message.
 */
#include "platform/png_file.h"

#include "platform/display_render.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <png.h>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace dravelin {
namespace {

// libpng reports failure by a longjmp back to the setjmp in write_png_file; the message
// is kept for the caller.
struct PngFailure {
    std::string message;
};

// Must not return to libpng, which expects its error handler to leave by a jump. The text is
// copied into the caller's PngFailure first.
extern "C" void on_png_error(png_structp png, png_const_charp message)
{
    auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    failure->message = message;
    png_longjmp(png, 1);
}

// Replaces libpng's default handler, which would print warnings to standard error.
extern "C" void on_png_warning(png_structp, png_const_charp) {}

// Everything that must be set up before the setjmp, so that a longjmp past the frame that
// writes never skips a destructor.
bool write_rows(FILE* file, int width, int height, png_bytep* rows, PngFailure& failure)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, on_png_error,
                                              on_png_warning);
    if (!png) {
        failure.message = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        failure.message = "out of memory";
        return false;
    }
    // The direct call returns 0 and goes on; a libpng error below arrives here a second time with
    // a nonzero value, and both structures are released.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool write_png_file(const std::string& path, int width, int height, const uint8_t* rgb,
                    std::string& error)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    // One pointer per row into the caller's pixels, nothing is copied. At width 640 a row takes
    // 1920 bytes, so row 2 starts at byte 3840.
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        rows[static_cast<size_t>(y)] = const_cast<png_bytep>(rgb + static_cast<size_t>(y) * width * 3);
    PngFailure failure;
    bool ok = write_rows(file, width, height, rows.data(), failure);
    // Bytes still buffered by stdio can fail only now, for example on a full disk. An earlier
    // libpng message is kept, and the file is closed in either case.
    if (std::fflush(file) != 0 && ok) {
        ok = false;
        failure.message = std::strerror(errno);
    }
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        failure.message = std::strerror(errno);
    }
    if (!ok) {
        std::remove(path.c_str());
        error = failure.message;
    }
    return ok;
}

bool write_screenshot(const DisplayView& view, const std::string& path, std::string& error,
                      const RenderOptions& options)
{
    std::vector<uint8_t> rgb;
    render_display_rgb(view, rgb, options);
    return write_png_file(path, display_width(view), display_height_for(view, options),
                          rgb.data(), error);
}

std::string write_screenshot_file(const DisplayView& view, const std::string& directory,
                                  std::string& error, const RenderOptions& options)
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "dravelin-%Y%m%d-%H%M%S", &local);
    std::string base = (directory.empty() ? std::string(".") : directory) + "/" + stamp;

    // Rendered once, before the search for a free name, and used for whichever name is found.
    std::vector<uint8_t> rgb;
    render_display_rgb(view, rgb, options);
    // The first try has no suffix, the second ends in "-2.png" and the last in "-999.png".
    for (int n = 1; n < 1000; n++) {
        std::string path = base + (n == 1 ? std::string() : "-" + std::to_string(n)) + ".png";
        // Claim the name first, so that a file of that name is never replaced.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            // Only a taken name leads to the next number; another error, such as a missing
            // directory, would fail for each of them.
            if (errno == EEXIST)
                continue;
            error = std::strerror(errno);
            return "";
        }
        ::close(fd);
        // Opens the claimed, still empty file again by name and fills it.
        if (!write_png_file(path, display_width(view), display_height_for(view, options),
                            rgb.data(), error))
            return "";
        return path;
    }
    error = "too many screenshots with the same time";
    return "";
}

} // namespace dravelin
