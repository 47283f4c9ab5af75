// The window front end on SDL's offscreen video driver: the picture it puts in the window,
// read back and scaled down again, is the PNG a screenshot writes for the same display
// memory; the scaling keeps the monitor's shape.

#include "platform/display_render.h"
#include "platform/png_file.h"
#include "platform/window_frontend.h"
#include "graphics/screen_modes.h"
#include "support/png_picture.h"
#include "support/screen_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using dravelin::DisplayView;
using dravelin::PictureArea;
using dravelin::RenderOptions;
using dravelin::WindowFrontEnd;

// A window on the offscreen driver, or null (the test is skipped) when SDL is missing.
std::unique_ptr<WindowFrontEnd> open_window(volatile std::sig_atomic_t* flag)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::string error;
    auto window = WindowFrontEnd::open(flag, error);
    if (!window)
        ADD_FAILURE() << "no window: " << error;
    return window;
}

TEST(WindowPictureArea, WholeNumberScalesNearFourByThree)
{
    struct Case {
        int window_width, window_height, picture_width, picture_height;
        PictureArea expected;
    };
    const Case cases[] = {
        // 80-column text in 8 x 16 cells: 2 x 2 in a window a little larger.
        {1344, 848, 640, 400, {32, 24, 1280, 800}},
        // SCREEN 2's pixels are 2.4 times as high as wide: 2 x 4 is the nearest that fits.
        {1344, 848, 640, 200, {32, 24, 1280, 800}},
        // SCREEN 1 and 40-column text: 3 x 4 (1.33 against 1.2).
        {1000, 810, 320, 200, {20, 5, 960, 800}},
        // Full HD: 3 x 2 would fit 640 x 400 but distort it by a quarter; 2 x 2 is kept.
        {1920, 1080, 640, 400, {320, 140, 1280, 800}},
        // Too small for any whole scale: the largest 4:3 rectangle.
        {400, 200, 640, 200, {67, 0, 266, 200}},
    };
    for (const Case& c : cases) {
        PictureArea area = dravelin::picture_area(c.window_width, c.window_height,
                                                  c.picture_width, c.picture_height);
        SCOPED_TRACE(std::to_string(c.window_width) + "x" + std::to_string(c.window_height) +
                     " for " + std::to_string(c.picture_width) + "x" +
                     std::to_string(c.picture_height));
        EXPECT_EQ(area.x, c.expected.x);
        EXPECT_EQ(area.y, c.expected.y);
        EXPECT_EQ(area.width, c.expected.width);
        EXPECT_EQ(area.height, c.expected.height);
    }
}

TEST(WindowPicture, ShowsWhatTheScreenshotShows)
{
    struct Case {
        const char* name;
        const char* statements[4];
    };
    const Case cases[] = {
        {"text with colours and a blinking attribute",
         {"COLOR 14,1,4:CLS:PRINT \"Yellow on blue\"", "COLOR 20,2:PRINT \"blinks\";",
          "COLOR 7,0:PRINT CHR$(220);CHR$(3);CHR$(219)", nullptr}},
        {"40-column text", {"WIDTH 40:COLOR 10,4:PRINT \"Forty\"", nullptr}},
        {"SCREEN 1, palette 0",
         {"SCREEN 1:COLOR 1,0:LINE (10,10)-(100,50),2,BF", "CIRCLE (160,100),40,3",
          "PSET (300,190),1", nullptr}},
        {"SCREEN 1, palette 1",
         {"SCREEN 1:COLOR 9,1:LINE (10,10)-(100,50),1,BF", "CIRCLE (160,100),40,3",
          "LINE (0,199)-(319,0),2", nullptr}},
        {"SCREEN 2", {"SCREEN 2:LINE (0,0)-(639,199),1:CIRCLE (320,100),90", "PRINT \"Hi\"", nullptr}},
    };
    char name[] = "/tmp/dravelin-window-XXXXXX";
    fs::path dir = mkdtemp(name);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dravelin::testing::ScreenFixture screen;
        for (const char* statement : c.statements) {
            if (statement != nullptr) {
                ASSERT_EQ(screen.execute(statement), 0) << statement;
            }
        }
        DisplayView view = dravelin::screen_view(*screen.in);
        auto window = open_window(&screen.host.interrupt);
        if (!window)
            return;
        window->show(view, true);
        std::vector<uint8_t> rgb;
        int width = 0, height = 0;
        ASSERT_TRUE(window->capture_picture(rgb, width, height));

        fs::path file = dir / "shot.png";
        std::string error;
        ASSERT_TRUE(dravelin::write_screenshot(view, file.string(), error,
                                               window->render_options()))
            << error;
        dravelin::test::Picture png;
        ASSERT_TRUE(dravelin::test::read_png(file, png));
        ASSERT_EQ(width, png.width);
        ASSERT_EQ(height, png.height);
        int differing = 0;
        for (size_t i = 0; i < rgb.size(); ++i)
            differing += rgb[i] != png.rgb[i];
        EXPECT_EQ(differing, 0);
        // The picture is not blank: the statements drew something in more than one colour.
        bool varied = false;
        for (size_t i = 3; i < rgb.size() && !varied; ++i)
            varied = rgb[i] != rgb[i % 3];
        EXPECT_TRUE(varied);
    }
    fs::remove_all(dir);
}

TEST(WindowPicture, BlinkPhaseCursorAndTallFont)
{
    dravelin::testing::ScreenFixture screen;
    ASSERT_EQ(screen.execute("CLS:COLOR 18,1:PRINT \"B\";:COLOR 7,0:PRINT CHR$(220);\"A\""), 0);
    DisplayView view = dravelin::screen_view(*screen.in);
    RenderOptions tall;
    tall.text_cell_rows = 16;
    std::vector<uint8_t> shown, hidden, cursor;
    dravelin::render_display_colors(view, shown, tall);
    ASSERT_EQ(shown.size(), 640u * 400u);
    RenderOptions off = tall;
    off.blink_visible = false;
    dravelin::render_display_colors(view, hidden, off);
    // The blinking "B" (green on blue) is lit somewhere in its visible phase and all blue
    // in the other; nothing else changes.
    int lit = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) {
            lit += shown[static_cast<size_t>(y * 640 + x)] == 2;
            EXPECT_EQ(hidden[static_cast<size_t>(y * 640 + x)], 1);
        }
    EXPECT_GT(lit, 10);
    for (size_t i = 0; i < shown.size(); ++i) {
        if (i % 640 >= 8 || i / 640 >= 16) {
            ASSERT_EQ(shown[i], hidden[i]) << "pixel " << i;
        }
    }
    // The half block, which the tall font lacks, is the 8 x 8 glyph doubled: its lower half
    // lit, its upper half dark.
    EXPECT_EQ(shown[static_cast<size_t>(2 * 640 + 8)], 0);
    EXPECT_EQ(shown[static_cast<size_t>(13 * 640 + 8)], 7);
    // The cursor covers its scan lines, doubled in the tall cells, in the colour of the
    // character under it: lines 0 to 7 the whole cell, 6 to 1 the top and bottom two lines.
    struct CursorCase {
        uint8_t start, stop;
        const char* lines;  // the 16 lines of the cell, '#' where the cursor is
    };
    const CursorCase cursors[] = {{0, 7, "################"},
                                  {6, 1, "####........####"},
                                  {7, 7, "..............##"}};
    view.cursor_visible = true;
    view.cursor_row = 5;
    view.cursor_column = 10;
    RenderOptions with_cursor = tall;
    with_cursor.cursor = true;
    for (const CursorCase& c : cursors) {
        view.cursor_start = c.start;
        view.cursor_stop = c.stop;
        dravelin::render_display_colors(view, cursor, with_cursor);
        std::string lines;
        for (int y = 64; y < 80; ++y)
            lines += cursor[static_cast<size_t>(y * 640 + 75)] == 7 ? '#' : '.';
        EXPECT_EQ(lines, c.lines) << int{c.start} << " to " << int{c.stop};
        EXPECT_EQ(cursor[static_cast<size_t>(63 * 640 + 72)], 0);
        EXPECT_EQ(cursor[static_cast<size_t>(64 * 640 + 80)], 0);
    }
    // Hidden, there is no cursor.
    view.cursor_visible = false;
    dravelin::render_display_colors(view, cursor, with_cursor);
    EXPECT_EQ(cursor[static_cast<size_t>(79 * 640 + 75)], 0);
}

} // namespace
