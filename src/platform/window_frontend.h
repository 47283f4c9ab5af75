#pragma once
// The front end of a window (SDL2): the shown page of display memory drawn as the colour
// adapter put it on its monitor, and the keyboard, joystick and mouse (as the light pen)
// read from the window's events.
//
// Drawing: the picture comes from display_render.h (text modes in 8 x 16 cells, the graphics
// modes in their own pixels), scaled by whole numbers in each direction so that its shape
// comes as near the monitor's 4:3 as whole numbers allow, centred on the border colour. A
// frame is drawn at most every 16 ms and only when the picture changed (display memory, the
// cursor, the blink phase, the window's size): show() is cheap between frames, so a program
// that prints fast is not slowed by drawing. Where drawing a frame is slow (no graphics
// card), frames come further apart while the program runs, so that drawing takes no more
// than about a tenth of the time; waiting for a key, every change is drawn at once. Characters blink about twice a second, the
// cursor four times.
//
// Keys handled by the window itself: Alt+Enter toggles full screen; F12 writes a screenshot
// (a new dated PNG in the current directory, the picture the window shows) and says its
// path in the title for a few seconds. Closing the window ends the session as SYSTEM does
// (quit_requested).

#include "platform/display_render.h"
#include "platform/host.h"

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct _SDL_Joystick;
typedef struct _SDL_Joystick SDL_Joystick;
union SDL_Event;

namespace dravelin {

struct SdlLibrary;
class SdlInput;

// Where the picture goes in a window of `window_width` x `window_height`: whole-number
// scales in x and y that keep the picture's shape within a fifth of 4:3 and make it as large
// as fits; when no such scale fits, the largest 4:3 rectangle that does.
struct PictureArea {
    int x = 0, y = 0, width = 0, height = 0;
};
PictureArea picture_area(int window_width, int window_height, int picture_width,
                         int picture_height);

class WindowFrontEnd final : public FrontEnd {
public:
    // Opens the window. Null with `error` set (one line) when SDL cannot be loaded or no
    // window can be made (no display). Ctrl-Break sets the break bit of `*slow_flags`.
    static std::unique_ptr<WindowFrontEnd> open(SlowFlags* slow_flags,
                                                std::string& error);
    ~WindowFrontEnd() override;
    WindowFrontEnd(const WindowFrontEnd&) = delete;
    WindowFrontEnd& operator=(const WindowFrontEnd&) = delete;

    bool take_key(KeyStroke& key) override;
    void pump() override;
    void wait_for_key(int timeout_ms) override;
    void show(const DisplayView& view, bool now) override;
    void bell() override;
    bool quit_requested() const override { return quit_requested_; }
    GamePortInput game_port() override;
    PenInput light_pen() override;

    // How the window draws the picture (the screenshots it writes use the same).
    RenderOptions render_options() const;

    // Draw the last view at once and read the picture back from the window, each pixel
    // taken from the middle of the rectangle it was scaled to: `rgb` is then width x height
    // RGB pixels, comparable with render_display_rgb. False when nothing was shown yet or
    // the renderer cannot be read.
    bool capture_picture(std::vector<uint8_t>& rgb, int& width, int& height);

    // Read the window's events now (take_key and pump read them at most every few
    // milliseconds).
    void poll_now() { poll_events(); }

    // Where the screen (border excluded) was last drawn, in the window's coordinates (those
    // of its mouse events).
    PictureArea screen_area() const { return screen_area_; }

    // The window fills the screen (Alt+Enter switches).
    bool full_screen() const;

    // The path the last screenshot key wrote ("" before the first, or when it failed).
    const std::string& last_screenshot() const { return last_screenshot_; }

private:
    WindowFrontEnd(const SdlLibrary& sdl, SlowFlags* slow_flags);
    bool create(std::string& error);
    void handle(const SDL_Event& event);
    void poll_events();
    void draw(bool force);
    void render_frame();
    void take_screenshot();
    void set_title(const std::string& text);

    const SdlLibrary& sdl_;
    SlowFlags* slow_flags_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int texture_width_ = 0;
    int texture_height_ = 0;
    bool quit_requested_ = false;
    std::deque<KeyStroke> keys_;
    std::unique_ptr<SdlInput> input_;
    std::vector<SDL_Joystick*> joysticks_;

    DisplayView view_{};
    bool have_view_ = false;
    bool pending_ = false;         // the view changed since the last frame
    bool full_redraw_ = true;      // the window needs drawing whatever the picture
    std::vector<uint8_t> drawn_memory_;  // the page as last drawn
    DisplayView drawn_view_{};
    bool drawn_blink_ = true;
    bool drawn_cursor_ = true;
    std::vector<uint8_t> pixels_;  // the picture as adapter colours
    std::vector<uint32_t> argb_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_frame_{};
    std::chrono::steady_clock::duration frame_interval_ = std::chrono::milliseconds(16);
    std::chrono::steady_clock::time_point last_poll_{};
    std::chrono::steady_clock::time_point title_until_{};
    bool title_shown_ = false;
    std::string last_screenshot_;
    PictureArea screen_area_;
};

} // namespace dravelin
