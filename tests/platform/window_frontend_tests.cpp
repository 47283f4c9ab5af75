// The window front end on SDL's offscreen video driver: the picture it puts in the window,
// read back and scaled down again, is the PNG a screenshot writes for the same display
// memory; the scaling keeps the monitor's shape.

#include "platform/display_render.h"
#include "platform/png_file.h"
#include "platform/sdl_library.h"
#include "platform/window_frontend.h"
#include "graphics/screen_modes.h"
#include "support/png_picture.h"
#include "support/screen_fixture.h"

#include "core/startup.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <dlfcn.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using dravelin::DisplayView;
using dravelin::PictureArea;
using dravelin::RenderOptions;
using dravelin::SlowFlags;
using dravelin::WindowFrontEnd;

// A window on the offscreen driver, or null (the test is skipped) when SDL is missing.
std::unique_ptr<WindowFrontEnd> open_window(SlowFlags* flag)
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
        auto window = open_window(&screen.host.slow);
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

TEST(WindowPicture, WithBlinkingOffBitSevenIsABrightBackgroundInEveryPhase)
{
    dravelin::testing::ScreenFixture screen;
    ASSERT_EQ(screen.execute("CLS:COLOR 18,1:PRINT \"B\";:COLOR 7,0:OUT &H3D8,9"), 0);
    DisplayView view = dravelin::screen_view(*screen.in);
    EXPECT_FALSE(view.blink_enabled);
    RenderOptions hidden_phase;
    hidden_phase.blink_visible = false;
    std::vector<uint8_t> pixels;
    dravelin::render_display_colors(view, pixels, hidden_phase);
    // The "B" stays green, on light blue (1 + 8) rather than blue.
    int lit = 0, bright = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            uint8_t p = pixels[static_cast<size_t>(y * 640 + x)];
            lit += p == 2;
            bright += p == 9;
        }
    EXPECT_GT(lit, 10);
    EXPECT_EQ(lit + bright, 64);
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

namespace {

// A key as SDL reports it: the physical key, the layout's key code, the modifiers held
// (lock states included) and the text the key types, if any.
struct SdlKey {
    SDL_Scancode scancode;
    SDL_Keycode sym;
    uint16_t mod;
    const char* text;
};

// The key of a US keyboard that types `c` ('\r' is Enter).
SdlKey key_for_character(char c)
{
    if (c == '\r')
        return {SDL_SCANCODE_RETURN, SDLK_RETURN, 0, nullptr};
    if (c == ' ')
        return {SDL_SCANCODE_SPACE, SDLK_SPACE, 0, nullptr};
    static const char plain[] = "`1234567890-=qwertyuiop[]\\asdfghjkl;'zxcvbnm,./";
    static const char shifted[] = "~!@#$%^&*()_+QWERTYUIOP{}|ASDFGHJKL:\"ZXCVBNM<>?";
    static const SDL_Scancode codes[] = {
        SDL_SCANCODE_GRAVE, SDL_SCANCODE_1, SDL_SCANCODE_2, SDL_SCANCODE_3, SDL_SCANCODE_4,
        SDL_SCANCODE_5, SDL_SCANCODE_6, SDL_SCANCODE_7, SDL_SCANCODE_8, SDL_SCANCODE_9,
        SDL_SCANCODE_0, SDL_SCANCODE_MINUS, SDL_SCANCODE_EQUALS, SDL_SCANCODE_Q,
        SDL_SCANCODE_W, SDL_SCANCODE_E, SDL_SCANCODE_R, SDL_SCANCODE_T, SDL_SCANCODE_Y,
        SDL_SCANCODE_U, SDL_SCANCODE_I, SDL_SCANCODE_O, SDL_SCANCODE_P,
        SDL_SCANCODE_LEFTBRACKET, SDL_SCANCODE_RIGHTBRACKET, SDL_SCANCODE_BACKSLASH,
        SDL_SCANCODE_A, SDL_SCANCODE_S, SDL_SCANCODE_D, SDL_SCANCODE_F, SDL_SCANCODE_G,
        SDL_SCANCODE_H, SDL_SCANCODE_J, SDL_SCANCODE_K, SDL_SCANCODE_L,
        SDL_SCANCODE_SEMICOLON, SDL_SCANCODE_APOSTROPHE, SDL_SCANCODE_Z, SDL_SCANCODE_X,
        SDL_SCANCODE_C, SDL_SCANCODE_V, SDL_SCANCODE_B, SDL_SCANCODE_N, SDL_SCANCODE_M,
        SDL_SCANCODE_COMMA, SDL_SCANCODE_PERIOD, SDL_SCANCODE_SLASH};
    static_assert(sizeof plain - 1 == std::size(codes) && sizeof shifted - 1 == std::size(codes));
    for (size_t i = 0; i < std::size(codes); ++i) {
        if (plain[i] == c)
            return {codes[i], static_cast<SDL_Keycode>(plain[i]), 0, nullptr};
        if (shifted[i] == c)
            return {codes[i], static_cast<SDL_Keycode>(plain[i]), KMOD_LSHIFT, nullptr};
    }
    ADD_FAILURE() << "no key types '" << c << "'";
    return {SDL_SCANCODE_SPACE, SDLK_SPACE, 0, nullptr};
}

// Put a key press (and its text, for a printable key without Ctrl or Alt) and its release
// on SDL's event queue, as the window would receive them from the keyboard.
void push_event(SDL_Event& event)
{
    dravelin::sdl_library()->PushEvent(&event);
}

void push_key(const SdlKey& key, const std::string& text = "")
{
    SDL_Event down{};
    down.type = SDL_KEYDOWN;
    down.key.state = SDL_PRESSED;
    down.key.keysym.scancode = key.scancode;
    down.key.keysym.sym = key.sym;
    down.key.keysym.mod = key.mod;
    push_event(down);
    if (!text.empty()) {
        SDL_Event typed{};
        typed.type = SDL_TEXTINPUT;
        std::strncpy(typed.text.text, text.c_str(), sizeof typed.text.text - 1);
        push_event(typed);
    }
    SDL_Event up = down;
    up.type = SDL_KEYUP;
    up.key.state = SDL_RELEASED;
    push_event(up);
}

void push_character(char c)
{
    SdlKey key = key_for_character(c);
    bool printable = c != '\r';
    push_key(key, printable ? std::string(1, c) : "");
}

// The window with a typist: each time the program looks for a key and the window has none,
// the next key of the script goes onto SDL's event queue, so the keys arrive through the
// window's own event handling one after another; once the script is typed and the window
// has nothing more, the keys are exhausted (the session ends as the scripted one does).
class TypedWindow final : public dravelin::FrontEnd {
public:
    TypedWindow(WindowFrontEnd& window, std::vector<std::function<void()>> script,
                SlowFlags* slow_flags)
        : window_(window), script_(std::move(script)), slow_flags_(slow_flags)
    {
    }

    bool take_key(dravelin::KeyStroke& key) override
    {
        if (window_.take_key(key))
            return true;
        type_next();
        window_.poll_now();
        if (window_.take_key(key))
            return true;
        dry_ = next_ >= script_.size() && !slow_flags_->any(SlowFlags::Break);
        return false;
    }
    void pump() override
    {
        type_next();
        window_.poll_now();
    }
    void wait_for_key(int timeout_ms) override
    {
        if (next_ >= script_.size())
            window_.wait_for_key(timeout_ms);
    }
    void show(const DisplayView& view, bool now) override { window_.show(view, now); }
    void bell() override {}
    bool keys_exhausted() const override { return dry_; }
    bool quit_requested() const override { return window_.quit_requested(); }
    dravelin::GamePortInput game_port() override { return window_.game_port(); }
    dravelin::PenInput light_pen() override { return window_.light_pen(); }

    // Typing waits until this says the program is ready for the next key.
    std::function<bool()> ready = [] { return true; };

private:
    // A break is taken before anything more is typed, as a person waits for it to show.
    void type_next()
    {
        if (next_ < script_.size() && !slow_flags_->any(SlowFlags::Break) && ready())
            script_[next_++]();
    }

    WindowFrontEnd& window_;
    std::vector<std::function<void()>> script_;
    SlowFlags* slow_flags_;
    size_t next_ = 0;
    bool dry_ = false;
};

// Each character of `text` typed as its key ('\r' is Enter).
void add_text(std::vector<std::function<void()>>& script, const std::string& text)
{
    for (char c : text)
        script.push_back([c] { push_character(c); });
}

// A program file for the session to load and run at start-up.
void give_program(dravelin::testing::ScreenFixture& screen, const std::string& name,
                  const std::string& source)
{
    screen.host.fake_files.files["/" + name].assign(source.begin(), source.end());
    screen.in->options.program_name = name;
}

// Run a whole session in `screen` with `front` as its front end; a session that never
// ends is broken off after a few seconds, as a user would with Ctrl-Break.
void run_with(dravelin::testing::ScreenFixture& screen, dravelin::FrontEnd& front)
{
    screen.host.front = &front;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!finished.wait_for(lock, std::chrono::seconds(10), [&] { return done; }))
            screen.host.slow.set(SlowFlags::Break);
    });
    dravelin::start(*screen.in, "");
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    finished.notify_one();
    watchdog.join();
}

std::string screen_text(dravelin::testing::ScreenFixture& screen)
{
    std::string text;
    for (int row = 1; row <= 25; ++row)
        text += screen.row(row) + "\n";
    return text;
}

TEST(WindowKeys, InkeyGivesTheCharactersAndScanCodesOfSdlKeys)
{
    struct Case {
        const char* name;
        SdlKey key;
        const char* text;      // what SDL types with it
        const char* expected;  // INKEY$'s codes as the program prints them
    };
    const Case cases[] = {
        {"F1", {SDL_SCANCODE_F1, SDLK_F1, 0, nullptr}, "", "0 59"},
        {"Shift+F2", {SDL_SCANCODE_F2, SDLK_F2, KMOD_LSHIFT, nullptr}, "", "0 85"},
        {"Alt+P", {SDL_SCANCODE_P, SDLK_p, KMOD_LALT, nullptr}, "", "0 25"},
        // Keys whose text SDL may send as well: the echo of an Alt key is dropped, AltGr's
        // text is typed.
        {"Alt+P with its text", {SDL_SCANCODE_P, SDLK_p, KMOD_LALT, nullptr}, "p", "0 25"},
        {"AltGr+Q on a German layout", {SDL_SCANCODE_Q, SDLK_q, KMOD_RALT, nullptr}, "@", "64"},
        {"right Alt+P without text", {SDL_SCANCODE_P, SDLK_p, KMOD_RALT, nullptr}, "", "0 25"},
        {"Ctrl+A", {SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL, nullptr}, "", "1"},
        {"Up", {SDL_SCANCODE_UP, SDLK_UP, 0, nullptr}, "", "0 72"},
        {"Left", {SDL_SCANCODE_LEFT, SDLK_LEFT, 0, nullptr}, "", "0 75"},
        {"Ctrl+Home", {SDL_SCANCODE_HOME, SDLK_HOME, KMOD_LCTRL, nullptr}, "", "0 119"},
        {"keypad 7 with Num Lock", {SDL_SCANCODE_KP_7, SDLK_KP_7, KMOD_NUM, nullptr}, "7", "55"},
        {"keypad 7 without Num Lock", {SDL_SCANCODE_KP_7, SDLK_KP_7, 0, nullptr}, "", "0 71"},
        {"Enter", {SDL_SCANCODE_RETURN, SDLK_RETURN, 0, nullptr}, "", "13"},
        {"a typed", {SDL_SCANCODE_A, SDLK_a, 0, nullptr}, "a", "97"},
        {"e acute typed", {SDL_SCANCODE_E, SDLK_e, 0, nullptr}, "\xC3\xA9", "130"},
    };
    dravelin::testing::ScreenFixture screen;
    auto window = open_window(&screen.host.slow);
    if (!window)
        return;
    // The program prints the codes of each key it reads, one key a line; function keys'
    // soft-key strings are emptied first so that F1 gives its own codes.
    give_program(screen, "KEYS.BAS",
                 "10 KEY OFF:CLS:FOR K=1 TO 10:KEY K,\"\":NEXT\r\n"
                 "20 K$=INKEY$:IF K$=\"\" THEN 20\r\n"
                 "30 PRINT MID$(STR$(ASC(K$)),2);:IF LEN(K$)=2 THEN PRINT ASC(MID$(K$,2));\r\n"
                 "40 PRINT:N=N+1:IF N<" + std::to_string(std::size(cases)) + " THEN 20\r\n");
    std::vector<std::function<void()>> script;
    for (const Case& c : cases)
        script.push_back([&c] { push_key(c.key, c.text); });
    TypedWindow typed(*window, std::move(script), &screen.host.slow);
    run_with(screen, typed);
    std::string text = screen_text(screen);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(screen.row(static_cast<int>(i) + 1), cases[i].expected)
            << cases[i].name << "\n" << text;
    }
}

TEST(WindowKeys, CtrlBreakStopsARunningProgram)
{
    dravelin::testing::ScreenFixture screen;
    auto window = open_window(&screen.host.slow);
    if (!window)
        return;
    give_program(screen, "LOOP.BAS", "10 I=I+1:GOTO 10\r\n");
    std::vector<std::function<void()>> script;
    script.push_back([] { push_key({SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_LCTRL, nullptr}); });
    add_text(script, "RUN\r");
    script.push_back([] { push_key({SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL, nullptr}); });
    TypedWindow typed(*window, std::move(script), &screen.host.slow);
    run_with(screen, typed);
    std::string text = screen_text(screen);
    // Both breaks came from the keys, not from the watchdog: the loop ran, and stopped twice.
    EXPECT_NE(text.find("Break in 10\nOk\nRUN\nBreak in 10\nOk"), std::string::npos) << text;
    EXPECT_GT(screen.eval_int("I"), 0);
}

TEST(WindowKeys, ClosingTheWindowEndsTheSessionAsSystem)
{
    dravelin::testing::ScreenFixture screen;
    auto window = open_window(&screen.host.slow);
    if (!window)
        return;
    give_program(screen, "WRITE.BAS",
                 "10 OPEN \"OUT.TXT\" FOR OUTPUT AS #1:PRINT #1,\"kept\"\r\n20 GOTO 20\r\n");
    std::vector<std::function<void()>> script;
    script.push_back([] {
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        push_event(quit);
    });
    TypedWindow typed(*window, std::move(script), &screen.host.slow);
    run_with(screen, typed);
    EXPECT_TRUE(window->quit_requested());
    // The file was closed (its end-of-file mark written), so what was written is in it.
    EXPECT_EQ(screen.host.fake_files.text("/OUT.TXT"), "kept\r\n\x1A");
}

TEST(WindowKeys, AltEnterAndF12BelongToTheWindow)
{
    char name[] = "/tmp/dravelin-window-keys-XXXXXX";
    fs::path dir = mkdtemp(name);
    fs::path previous = fs::current_path();
    fs::current_path(dir);
    dravelin::testing::ScreenFixture screen;
    auto window = open_window(&screen.host.slow);
    if (!window) {
        fs::current_path(previous);
        return;
    }
    give_program(screen, "KEY.BAS",
                 "10 K$=INKEY$:IF K$=\"\" THEN 10\r\n20 PRINT LEN(K$);ASC(K$)\r\n");
    EXPECT_FALSE(window->full_screen());
    std::vector<std::function<void()>> script;
    script.push_back([] { push_key({SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT, nullptr}); });
    script.push_back([] { push_key({SDL_SCANCODE_F12, SDLK_F12, 0, nullptr}); });
    script.push_back([] { push_character('x'); });
    TypedWindow typed(*window, std::move(script), &screen.host.slow);
    typed.ready = [&] { return window->screen_area().width > 0; };  // a screen is shown
    run_with(screen, typed);
    // Neither key reached the program: the first key it read was the x.
    EXPECT_EQ(screen.row(1), " 1  120") << screen_text(screen);
    EXPECT_TRUE(window->full_screen());
    // The screenshot is a new dated file here, the window's picture of the text screen.
    std::string shot = window->last_screenshot();
    EXPECT_EQ(fs::path(shot).parent_path(), ".");
    EXPECT_EQ(fs::path(shot).filename().string().rfind("dravelin-", 0), 0u) << shot;
    dravelin::test::Picture png;
    EXPECT_TRUE(dravelin::test::read_png(dir / shot, png)) << shot;
    EXPECT_EQ(png.width, 640);
    EXPECT_EQ(png.height, 400);
    fs::current_path(previous);
    fs::remove_all(dir);
}

TEST(WindowPen, TheMouseOverTheScreenIsTheLightPen)
{
    dravelin::testing::ScreenFixture screen;
    auto window = open_window(&screen.host.slow);
    if (!window)
        return;
    // The pen is pressed in the middle of row 5, column 10 of the 40-column screen.
    give_program(screen, "PEN.BAS",
                 "10 WIDTH 40:CLS:PEN ON\r\n20 IF PEN(3)=0 THEN 20\r\n"
                 "30 PRINT PEN(6);PEN(7);PEN(4);PEN(5):PEN OFF\r\n");
    std::vector<std::function<void()>> script;
    script.push_back([&window] {
        PictureArea area = window->screen_area();
        SDL_Event press{};
        press.type = SDL_MOUSEBUTTONDOWN;
        press.button.button = SDL_BUTTON_LEFT;
        press.button.state = SDL_PRESSED;
        press.button.x = area.x + area.width * (9 * 8 + 4) / 320;
        press.button.y = area.y + area.height * (4 * 8 + 4) / 200;
        push_event(press);
    });
    TypedWindow typed(*window, std::move(script), &screen.host.slow);
    // The window has shown the 40-column screen, so the press lands where it was drawn.
    typed.ready = [&] { return screen.in->screen.columns == 40 && window->screen_area().width > 0; };
    run_with(screen, typed);
    EXPECT_EQ(screen.row(1), " 5  10  76  36") << screen_text(screen);
}

// SDL's virtual joystick, from the library the window loaded.
template <typename Function>
Function* sdl_function(const char* name)
{
    void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
    return library != nullptr ? reinterpret_cast<Function*>(dlsym(library, name)) : nullptr;
}

TEST(WindowJoystick, AnSdlJoystickIsTheGamePort)
{
    // The offscreen window never has the focus, which joystick events otherwise need.
    setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
    dravelin::testing::ScreenFixture screen;
    auto window = open_window(&screen.host.slow);
    if (!window)
        return;
    auto attach = sdl_function<decltype(SDL_JoystickAttachVirtual)>("SDL_JoystickAttachVirtual");
    auto detach = sdl_function<decltype(SDL_JoystickDetachVirtual)>("SDL_JoystickDetachVirtual");
    auto open = sdl_function<decltype(SDL_JoystickOpen)>("SDL_JoystickOpen");
    auto close = sdl_function<decltype(SDL_JoystickClose)>("SDL_JoystickClose");
    auto set_axis = sdl_function<decltype(SDL_JoystickSetVirtualAxis)>("SDL_JoystickSetVirtualAxis");
    auto set_button = sdl_function<decltype(SDL_JoystickSetVirtualButton)>("SDL_JoystickSetVirtualButton");
    ASSERT_TRUE(attach && detach && open && close && set_axis && set_button);
    // Idle first (no joystick: the sticks read 0, the button is up), then the stick pushed
    // right and up with its first button held.
    give_program(screen, "STICK.BAS",
                 "10 PRINT STICK(0);STICK(1);STRIG(1)\r\n"
                 "20 IF STRIG(1)=0 THEN 20\r\n"
                 "30 PRINT STICK(0);STICK(1);STRIG(1)\r\n");
    int device = -1;
    SDL_Joystick* joystick = nullptr;
    std::vector<std::function<void()>> script;
    script.push_back([&] { device = attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 2, 0); });
    script.push_back([&] {
        joystick = open(device);
        set_axis(joystick, 0, 32767);
        set_axis(joystick, 1, -32768);
        set_button(joystick, 0, SDL_PRESSED);
    });
    TypedWindow typed(*window, std::move(script), &screen.host.slow);
    run_with(screen, typed);
    if (joystick != nullptr)
        close(joystick);
    if (device >= 0)
        detach(device);
    EXPECT_EQ(screen.row(1), " 0  0  0") << screen_text(screen);
    EXPECT_EQ(screen.row(2), " 200  1 -1") << screen_text(screen);
}

TEST(WindowKeys, CorpusGamePlaysAsOnTheTerminal)
{
    fs::path game = fs::path(DRAVELIN_CORPUS_DIR) / "games" / "62_Mugwump__mugwump.bas";
    if (!fs::exists(game))
        GTEST_SKIP() << "no corpus at " << game;
    std::ifstream in(game, std::ios::binary);
    std::string source((std::istreambuf_iterator<char>(in)), {});
    const std::string moves = "5,5\r2,7\r9,0\r0,9\r3,3\r";

    // The terminal's session: the headless front end types the same keys.
    dravelin::testing::ScreenFixture terminal;
    give_program(terminal, "MUGWUMP.BAS", source);
    std::string script_keys;
    for (char c : moves)
        script_keys += c == '\r' ? std::string("{Enter}") : std::string(1, c);
    terminal.run_session(script_keys);

    dravelin::testing::ScreenFixture windowed;
    auto window = open_window(&windowed.host.slow);
    if (!window)
        return;
    give_program(windowed, "MUGWUMP.BAS", source);
    std::vector<std::function<void()>> script;
    add_text(script, moves);
    TypedWindow typed(*window, std::move(script), &windowed.host.slow);
    run_with(windowed, typed);

    std::string expected = screen_text(terminal);
    EXPECT_NE(expected.find("TURN NO. 5"), std::string::npos) << expected;
    EXPECT_EQ(screen_text(windowed), expected);
}

} // namespace

namespace {

// The real program's choice of front end, seen from outside: a window that cannot be opened
// falls back with one line on standard error; redirected input never asks for a window.
TEST(WindowChoice, FallsBackToTheTerminalWithANotice)
{
    char name[] = "/tmp/dravelin-choice-XXXXXX";
    fs::path dir = mkdtemp(name);
    std::ofstream(dir / "input.bas") << "PRINT 6*7\n";
    struct Case {
        const char* environment;
        const char* options;
        bool notice;
    };
    const Case cases[] = {
        {"SDL_VIDEODRIVER=no-such-driver DISPLAY=:99", "--window", true},
        {"SDL_VIDEODRIVER=no-such-driver DISPLAY=:99", "", false},
        {"SDL_VIDEODRIVER=no-such-driver DISPLAY=:99", "--terminal", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.environment) + " " + c.options);
        std::string command = "cd '" + dir.string() + "' && env " + c.environment + " '" +
                              DRAVELIN_EXE + "' " + c.options +
                              " < input.bas > output.txt 2> errors.txt";
        int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        std::ifstream output(dir / "output.txt"), errors(dir / "errors.txt");
        std::string out((std::istreambuf_iterator<char>(output)), {});
        std::string err((std::istreambuf_iterator<char>(errors)), {});
        EXPECT_NE(out.find(" 42"), std::string::npos) << out;
        if (c.notice) {
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
            EXPECT_NE(err.find("; using the terminal"), std::string::npos) << err;
        } else {
            EXPECT_EQ(err, "");
        }
    }
    fs::remove_all(dir);
}

} // namespace
