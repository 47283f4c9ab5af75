#pragma once
// PNG files (libpng): pictures of the screen for --screenshot and the screenshot key.

#include "platform/display_render.h"
#include "platform/display_view.h"

#include <cstdint>
#include <string>

namespace dravelin {

// Write `width` x `height` RGB pixels (three bytes each, row-major) to `path` as an 8-bit
// RGB PNG, replacing the file. False with `error` set (the system's reason) when the file
// cannot be written; a partly written file is removed.
bool write_png_file(const std::string& path, int width, int height, const uint8_t* rgb,
                    std::string& error);

// The shown page of `view` as a PNG (display_render.h makes the picture, as `options` say).
bool write_screenshot(const DisplayView& view, const std::string& path, std::string& error,
                      const RenderOptions& options = {});

// The screenshot key's picture: the shown page written to a new file in `directory`, named
// dravelin-YYYYMMDD-HHMMSS.png from the local time, with -2, -3, ... before ".png" when that
// name is taken (an existing file is never replaced). Returns the path written, or "" with
// `error` set.
std::string write_screenshot_file(const DisplayView& view, const std::string& directory,
                                  std::string& error, const RenderOptions& options = {});

} // namespace dravelin
