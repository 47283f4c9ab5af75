// The screenshot key's files: each press makes a new PNG beside the others and never
// replaces a file that is there.

#include "platform/png_file.h"
#include "support/png_picture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

TEST(ScreenshotFile, EachShotIsANewFileAndNoneIsReplaced)
{
    char name[] = "/tmp/dravelin-shots-XXXXXX";
    fs::path dir = mkdtemp(name);

    // SCREEN 2 with one white pixel at (1, 0).
    std::vector<uint8_t> memory(16384, 0);
    memory[0] = 0x40;
    dravelin::DisplayView view;
    view.mode = dravelin::DisplayMode::Graphics640;
    view.memory = memory.data();
    view.memory_bytes = memory.size();
    view.cursor_visible = false;

    std::string error;
    std::string first = dravelin::write_screenshot_file(view, dir.string(), error);
    ASSERT_FALSE(first.empty()) << error;
    std::string second = dravelin::write_screenshot_file(view, dir.string(), error);
    ASSERT_FALSE(second.empty()) << error;
    EXPECT_NE(first, second);
    EXPECT_EQ(fs::path(first).parent_path(), dir);
    EXPECT_EQ(fs::path(first).filename().string().rfind("dravelin-", 0), 0u);

    dravelin::test::Picture picture;
    ASSERT_TRUE(dravelin::test::read_png(second, picture));
    EXPECT_EQ(picture.at(1, 0), 0xFFFFFFu);
    EXPECT_EQ(picture.at(0, 0), 0x000000u);

    // A directory that cannot be written is an error with its reason, not a file elsewhere.
    EXPECT_TRUE(dravelin::write_screenshot_file(view, (dir / "missing").string(), error).empty());
    EXPECT_FALSE(error.empty());
    fs::remove_all(dir);
}

} // namespace
