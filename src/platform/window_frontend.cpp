/*
 * Shows the emulated display in an SDL window and collects keyboard, mouse and joystick input from
 * it. A new view is stored first and drawn when the frame interval allows; drawing compares it
 * with what was last drawn and skips frames that would look the same. SDL events go through one
 * handler, which deals with the window's own keys and passes the rest to SdlInput, whose keys end
 * up in a queue and whose break sets a flag for the interpreter. There is no timer: events,
 * blinking and the window title advance when the calls that poll or draw are made.
 */
#include "platform/window_frontend.h"

#include "platform/png_file.h"
#include "platform/sdl_input.h"
#include "platform/sdl_library.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace dravelin {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Frames come at most every 16 ms, and further apart while the program runs when drawing
// is slow (a renderer without a graphics card): drawing then takes at most a tenth of the
// time, up to a frame every 100 ms.
constexpr auto frame_interval = milliseconds(16);
constexpr auto slowest_frame_interval = milliseconds(100);
// take_key, pump and show skip polling within this time of the last poll, which keeps frequent
// calls cheap; wait_for_key polls regardless.
constexpr auto poll_interval = milliseconds(4);
// The adapter blinks characters every 16 frames of its 60 Hz display and the cursor every 8.
constexpr int blink_period_ms = 267;
// Both periods are half a cycle: the cursor is shown for 133 ms and then hidden for 133 ms.
constexpr int cursor_period_ms = 133;
constexpr auto title_time = milliseconds(4000);
const char* const window_title = "Dravelin";

// Lets draw ignore a change of blink phase that would alter nothing. Attributes are the odd bytes,
// with bit 7 asking for blinking. The scan goes by rows and columns and not by memory_bytes, so
// the memory must hold the full page.
bool has_blinking_cells(const DisplayView& view)
{
    if (is_graphics(view.mode) || view.monochrome || !view.blink_enabled)
        return false;
    size_t cells = static_cast<size_t>(view.rows * view.columns);
    for (size_t i = 0; i < cells; ++i)
        if (view.memory[i * 2 + 1] & 0x80)
            return true;
    return false;
}

// The part of display memory that draw compares and copies, limited to what the view has: 80 x 25
// text is 4000 bytes, graphics at most 16384.
size_t page_bytes(const DisplayView& view)
{
    if (is_graphics(view.mode))
        return std::min<size_t>(view.memory_bytes, 16384);
    return std::min<size_t>(view.memory_bytes, static_cast<size_t>(view.rows * view.columns * 2));
}

// Display memory is left out because draw compares it separately. A field added to DisplayView
// that affects the picture must be added here as well, or a change in it alone would not be drawn.
bool same_look(const DisplayView& a, const DisplayView& b)
{
    return a.mode == b.mode && a.columns == b.columns && a.rows == b.rows &&
           a.monochrome == b.monochrome && a.blink_enabled == b.blink_enabled && a.palette == b.palette && a.border == b.border &&
           a.font == b.font && a.cursor_row == b.cursor_row &&
           a.cursor_column == b.cursor_column && a.cursor_visible == b.cursor_visible &&
           a.cursor_start == b.cursor_start && a.cursor_stop == b.cursor_stop;
}

} // namespace

// Tries each pair of whole-number scales that fits and keeps the largest with nearly the right
// shape. A 640 x 200 picture in a 1344 x 848 window gets 2 x 4, so 1280 x 800 at (32, 24). Sizes
// of zero or less give the default area.
PictureArea picture_area(int window_width, int window_height, int picture_width,
                         int picture_height)
{
    PictureArea best;
    if (window_width <= 0 || window_height <= 0 || picture_width <= 0 || picture_height <= 0)
        return best;
    // The height of a pixel over its width on a 4:3 monitor.
    double aspect = 3.0 * picture_width / (4.0 * picture_height);
    long best_area = 0;
    double best_error = 0;
    for (int sx = 1; sx * picture_width <= window_width; ++sx) {
        for (int sy = 1; sy * picture_height <= window_height; ++sy) {
            double error = std::fabs(static_cast<double>(sy) / sx - aspect) / aspect;
            // For 640 x 200 the aspect is 2.4: scales 1 x 2 are off by 0.17 and pass, 1 x 3 are
            // off by 0.25 and do not.
            if (error > 0.2)
                continue;
            long area = static_cast<long>(sx) * picture_width * sy * picture_height;
            // Size counts first; the closer shape decides between equal areas.
            if (area > best_area || (area == best_area && error < best_error)) {
                best_area = area;
                best_error = error;
                best.width = sx * picture_width;
                best.height = sy * picture_height;
            }
        }
    }
    if (best_area == 0) {
        // Too small for whole-number scales: the largest 4:3 rectangle.
        best.width = window_width;
        best.height = window_width * 3 / 4;
        // In a 300 x 200 window the full width would need 225 rows, so the height limits it
        // instead: 266 x 200.
        if (best.height > window_height) {
            best.height = window_height;
            best.width = window_height * 4 / 3;
        }
        // A very small window can round a side down to 0, which the clamp turns into 1.
        best.width = std::max(best.width, 1);
        best.height = std::max(best.height, 1);
    }
    best.x = (window_width - best.width) / 2;
    best.y = (window_height - best.height) / 2;
    return best;
}

// Returns null with `error` set when the library, the window or the renderer is not available, so
// the caller gets either a working window or a reason.
std::unique_ptr<WindowFrontEnd> WindowFrontEnd::open(SlowFlags* slow_flags,
                                                     std::string& error)
{
    const SdlLibrary* sdl = sdl_library();
    if (sdl == nullptr) {
        error = "the SDL2 library (libSDL2-2.0.so.0) cannot be loaded";
        return nullptr;
    }
    std::unique_ptr<WindowFrontEnd> front(new WindowFrontEnd(*sdl, slow_flags));
    if (!front->create(error))
        return nullptr;
    return front;
}

WindowFrontEnd::WindowFrontEnd(const SdlLibrary& sdl, SlowFlags* slow_flags)
    : sdl_(sdl), slow_flags_(slow_flags), input_(std::make_unique<SdlInput>()),
      start_(Clock::now())
{
}

bool WindowFrontEnd::create(std::string& error)
{
    // SDL's own Ctrl-C handling would turn the terminal's break key into a quit event; the
    // host keeps its SIGINT handler instead.
    sdl_.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // SDL reads this hint when a texture is created, so it must be set before the first frame; it
    // keeps enlarged pixels sharp.
    sdl_.SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // A window that loses focus stays as it is, full screen or not.
    sdl_.SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    if (sdl_.InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK) != 0) {
        error = std::string("no window can be opened: ") + sdl_.GetError();
        return false;
    }
    // The 80-column screen at a whole-number scale that fits the desktop, with a border.
    int scale = 1;
    SDL_Rect usable{};
    // On a usable area of 1920 x 1040, scale 2 needs 1344 x 848 and fits, while scale 3 needs a
    // width of 1984. If the query fails, the scale stays 1.
    if (sdl_.GetDisplayUsableBounds(0, &usable) == 0) {
        while (640 * (scale + 1) + 64 <= usable.w && 400 * (scale + 1) + 48 <= usable.h)
            ++scale;
    }
    window_ = sdl_.CreateWindow(window_title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                640 * scale + 64, 400 * scale + 48,
                                SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window_ == nullptr) {
        error = std::string("no window can be opened: ") + sdl_.GetError();
        sdl_.QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK);
        return false;
    }
    sdl_.SetWindowMinimumSize(window_, 320, 200);
    // No vsync: presenting must never wait, the interpreter's thread draws.
    renderer_ = sdl_.CreateRenderer(window_, -1, 0);
    if (renderer_ == nullptr) {
        error = std::string("no window can be drawn: ") + sdl_.GetError();
        sdl_.DestroyWindow(window_);
        // Cleared so that the destructor, which runs when open() drops the object, does not
        // destroy the window a second time.
        window_ = nullptr;
        sdl_.QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK);
        return false;
    }
    sdl_.StartTextInput();
    // Locks switched on before the window existed sent it no key events, so their state is read
    // once here.
    SDL_Keymod mod = sdl_.GetModState();
    input_->set_locks((mod & KMOD_CAPS) != 0, (mod & KMOD_NUM) != 0, (mod & KMOD_SCROLL) != 0);
    return true;
}

// The texture belongs to the renderer and the renderer to the window, so they go in that order,
// with the subsystems last. The null checks cover an object whose create() failed.
WindowFrontEnd::~WindowFrontEnd()
{
    for (SDL_Joystick* joystick : joysticks_)
        sdl_.JoystickClose(joystick);
    if (texture_ != nullptr)
        sdl_.DestroyTexture(texture_);
    if (renderer_ != nullptr)
        sdl_.DestroyRenderer(renderer_);
    if (window_ != nullptr)
        sdl_.DestroyWindow(window_);
    sdl_.QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK);
}

bool WindowFrontEnd::full_screen() const
{
    // SDL_WINDOW_FULLSCREEN_DESKTOP is made of two bits and shares one with plain full screen,
    // hence the comparison with the whole mask.
    return (sdl_.GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
}

// Shared by drawing, screenshots and captures so that they render text at the same cell height.
RenderOptions WindowFrontEnd::render_options() const
{
    RenderOptions options;
    options.text_cell_rows = 16;
    return options;
}

// Empties the SDL queue. A temporary title is put back here too, at the first poll after its time
// is up.
void WindowFrontEnd::poll_events()
{
    last_poll_ = Clock::now();
    SDL_Event event;
    while (sdl_.PollEvent(&event) != 0)
        handle(event);
    if (title_shown_ && Clock::now() >= title_until_) {
        title_shown_ = false;
        sdl_.SetWindowTitle(window_, window_title);
    }
}

// Events that the window uses up itself return early; those that break out of the switch go on to
// SdlInput, which may need them as well.
void WindowFrontEnd::handle(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_QUIT:
        // Closing the window ends the session as SYSTEM does.
        quit_requested_ = true;
        // The quit flag is set first, so code that reacts to Break can already see that the
        // session is to end.
        slow_flags_->set(SlowFlags::Break);
        return;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
            quit_requested_ = true;
            slow_flags_->set(SlowFlags::Break);
        } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                   event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                   event.window.event == SDL_WINDOWEVENT_RESTORED) {
            // The window may have lost its contents while the view stayed the same, and draw would
            // otherwise skip the frame.
            full_redraw_ = true;
            pending_ = true;
        }
        break;  // the input learns of the pointer leaving and the focus going
    case SDL_KEYDOWN: {
        const SDL_Keysym& key = event.key.keysym;
        // Alt+Enter switches full screen. Repeats are swallowed without switching again, so
        // holding the keys neither flickers nor reaches the program; with Ctrl or Shift added, the
        // key goes on to SdlInput.
        if ((key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER) && (key.mod & KMOD_ALT) &&
            !(key.mod & (KMOD_CTRL | KMOD_SHIFT))) {
            if (event.key.repeat == 0) {
                sdl_.SetWindowFullscreen(window_, full_screen() ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
                full_redraw_ = true;
                pending_ = true;
            }
            return;
        }
        // Plain F12 is kept for screenshots; with Ctrl, Alt or Shift it is passed on to SdlInput.
        if (key.sym == SDLK_F12 && (key.mod & (KMOD_CTRL | KMOD_ALT | KMOD_SHIFT)) == 0) {
            if (event.key.repeat == 0)
                take_screenshot();
            return;
        }
        break;
    }
    case SDL_JOYDEVICEADDED:
        // For an added device `which` is a device index, but for a removed one it is an instance
        // ID, so the two cases look the joystick up differently.
        if (SDL_Joystick* joystick = sdl_.JoystickOpen(event.jdevice.which)) {
            joysticks_.push_back(joystick);
            input_->attach_joystick(sdl_.JoystickInstanceID(joystick));
        }
        return;
    case SDL_JOYDEVICEREMOVED:
        if (SDL_Joystick* joystick = sdl_.JoystickFromInstanceID(event.jdevice.which)) {
            // Taken off the list before closing, so the destructor does not close it again.
            joysticks_.erase(std::remove(joysticks_.begin(), joysticks_.end(), joystick),
                             joysticks_.end());
            sdl_.JoystickClose(joystick);
        }
        break;
    default:
        break;
    }
    SdlInput::Result result;
    input_->handle(event, result);
    // One event can produce several keys; they join the queue in the order SdlInput gives them.
    for (const KeyStroke& key : result.keys)
        keys_.push_back(key);
    if (result.break_key)
        slow_flags_->set(SlowFlags::Break);  // Ctrl-Break, as the terminal's Ctrl-C
}

void WindowFrontEnd::take_screenshot()
{
    if (!have_view_)
        return;
    std::string error;
    RenderOptions options = render_options();
    options.cursor = true;  // as --screenshot and the terminal's key show it
    // An empty result means failure, and it also replaces the name of an earlier screenshot.
    last_screenshot_ = write_screenshot_file(view_, ".", error, options);
    set_title(last_screenshot_.empty() ? "Screenshot not written: " + error
                                       : "Screenshot written to " + last_screenshot_);
}

// Shows the text after the program's name for title_time; another call replaces it and starts the
// time again. poll_events restores the plain title.
void WindowFrontEnd::set_title(const std::string& text)
{
    sdl_.SetWindowTitle(window_, (std::string(window_title) + " - " + text).c_str());
    title_shown_ = true;
    title_until_ = Clock::now() + title_time;
}

bool WindowFrontEnd::take_key(KeyStroke& key)
{
    // Polls when the queue is empty, so waiting keys are handed out without calling SDL.
    if (keys_.empty() && Clock::now() - last_poll_ >= poll_interval)
        poll_events();
    // While Break is set the queued keys are held back, not dropped; they can be taken once the
    // flag is cleared.
    if (keys_.empty() || slow_flags_->any(SlowFlags::Break))
        return false;
    key = keys_.front();
    keys_.pop_front();
    return true;
}

void WindowFrontEnd::pump()
{
    if (Clock::now() - last_poll_ >= poll_interval)
        poll_events();
}

// Leaves keys in the queue for take_key. It can return before the timeout without a key, after
// some other event or after one frame's wait, so the caller has to check and call again.
void WindowFrontEnd::wait_for_key(int timeout_ms)
{
    poll_events();
    if (!keys_.empty() || slow_flags_->any(SlowFlags::Break) || quit_requested_)
        return;
    // Wake for the next frame when one is waiting, so that blinking goes on.
    int wait = std::max(0, timeout_ms);
    if (pending_ || have_view_)
        wait = std::min(wait, static_cast<int>(frame_interval.count()));
    SDL_Event event;
    if (sdl_.WaitEventTimeout(&event, wait) != 0) {
        // SDL_WaitEventTimeout has already taken this event off the queue, so it is handled here,
        // ahead of those still waiting, to keep their order.
        handle(event);
        poll_events();
    }
    if (have_view_)
        draw(false);
}

// A view that comes too soon after the last frame is stored but not drawn; pending_ stays set, and
// a later show or wait_for_key draws the newest one. `now` skips both the interval and the
// comparison in draw.
void WindowFrontEnd::show(const DisplayView& view, bool now)
{
    view_ = view;
    have_view_ = true;
    pending_ = true;
    auto time = Clock::now();
    if (time - last_poll_ >= poll_interval)
        poll_events();
    if (!now && time - last_frame_ < frame_interval_)
        return;
    draw(now);
}

void WindowFrontEnd::draw(bool force)
{
    auto time = Clock::now();
    // Set even if the frame turns out to be unchanged, so the comparison below is held to the
    // frame interval as well.
    last_frame_ = time;
    int elapsed = static_cast<int>(std::chrono::duration_cast<milliseconds>(time - start_).count());
    // The phases follow from the time since start, so skipped frames do not shift them. At 300 ms,
    // 300 / 267 = 1 hides blinking characters and 300 / 133 = 2 shows the cursor.
    bool blink_visible = (elapsed / blink_period_ms) % 2 == 0;
    bool cursor_on = (elapsed / cursor_period_ms) % 2 == 0;
    size_t bytes = page_bytes(view_);
    // The size is checked first, as memcmp may not read past the end of the shorter saved copy.
    bool memory_same = drawn_memory_.size() == bytes &&
                       std::memcmp(drawn_memory_.data(), view_.memory, bytes) == 0;
    bool look_same = same_look(view_, drawn_view_);
    bool blink_same = blink_visible == drawn_blink_ || !has_blinking_cells(view_);
    bool cursor_same = cursor_on == drawn_cursor_ || is_graphics(view_.mode) ||
                       !view_.cursor_visible;
    if (!force && !full_redraw_ && memory_same && look_same && blink_same && cursor_same) {
        pending_ = false;
        return;
    }
    // The bytes are copied because the next call needs the contents as they were drawn, to compare
    // with the display memory of that moment.
    drawn_memory_.assign(view_.memory, view_.memory + bytes);
    drawn_view_ = view_;
    drawn_blink_ = blink_visible;
    drawn_cursor_ = cursor_on;
    full_redraw_ = false;
    pending_ = false;

    RenderOptions options = render_options();
    options.blink_visible = blink_visible;
    options.cursor = cursor_on;
    render_display_colors(view_, pixels_, options);
    render_frame();
    sdl_.RenderPresent(renderer_);
    auto spent = Clock::now() - time;
    // A frame that took 1 ms gives 9, raised to 16 ms; 5 ms gives 45 ms; 20 ms gives 180, cut to
    // 100 ms.
    frame_interval_ = std::clamp<Clock::duration>(spent * 9, frame_interval, slowest_frame_interval);
}

// Put the picture in pixels_ on the renderer (not yet presented).
void WindowFrontEnd::render_frame()
{
    // pixels_ must have been rendered from the current view_, because the height is derived from
    // its size and the view's width.
    int width = display_width(view_);
    int height = static_cast<int>(pixels_.size()) / width;
    // The texture is kept between frames and made again when the picture changes size. If creation
    // failed, the next frame tries once more.
    if (texture_ == nullptr || texture_width_ != width || texture_height_ != height) {
        if (texture_ != nullptr)
            sdl_.DestroyTexture(texture_);
        texture_ = sdl_.CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                      SDL_TEXTUREACCESS_STREAMING, width, height);
        texture_width_ = width;
        texture_height_ = height;
    }
    argb_.resize(pixels_.size());
    uint32_t colors[16];
    for (int i = 0; i < 16; ++i) {
        Rgb c = adapter_rgb(i);
        // Packed as ARGB8888 with full alpha: red 170, green 85, blue 0 becomes 0xFFAA5500.
        colors[i] = 0xFF000000u | static_cast<uint32_t>(c.r) << 16 | static_cast<uint32_t>(c.g) << 8 | c.b;
    }
    for (size_t i = 0; i < pixels_.size(); ++i)
        argb_[i] = colors[pixels_[i] & 15];
    Rgb border = adapter_rgb(view_.border);
    // Clearing fills the whole output with the border colour, and the picture is then copied over
    // its middle. Without a texture the border is still drawn.
    sdl_.SetRenderDrawColor(renderer_, border.r, border.g, border.b, 255);
    sdl_.RenderClear(renderer_);
    if (texture_ == nullptr)
        return;
    sdl_.UpdateTexture(texture_, nullptr, argb_.data(), width * 4);
    int output_width = 0, output_height = 0;
    sdl_.GetRendererOutputSize(renderer_, &output_width, &output_height);
    PictureArea area = picture_area(output_width, output_height, width, height);
    SDL_Rect target{area.x, area.y, area.width, area.height};
    sdl_.RenderCopy(renderer_, texture_, nullptr, &target);
    // The mouse reports window coordinates, which differ from the renderer's pixels on a
    // display that scales windows.
    int window_width = 0, window_height = 0;
    sdl_.GetWindowSize(window_, &window_width, &window_height);
    // A window without any output area would divide by zero here; the input then keeps the last
    // screen area it was given.
    if (output_width > 0 && output_height > 0) {
        ScreenArea screen;
        // With a window 800 wide and an output of 1600, a picture starting at pixel 160 starts at
        // window coordinate 80.
        screen.x = area.x * window_width / output_width;
        screen.y = area.y * window_height / output_height;
        screen.width = std::max(1, area.width * window_width / output_width);
        screen.height = std::max(1, area.height * window_height / output_height);
        input_->set_screen_area(screen);
        screen_area_ = {screen.x, screen.y, screen.width, screen.height};
    }
}

// Draws the current view, reads it back from the renderer and reduces it to one RGB triple per
// picture pixel, so the result shows what SDL really drew. Returns false before any view was shown
// or when reading fails; rgb is filled only on success.
bool WindowFrontEnd::capture_picture(std::vector<uint8_t>& rgb, int& width, int& height)
{
    if (!have_view_)
        return false;
    RenderOptions options = render_options();
    // The blink phase and cursor keep their defaults instead of following the clock, so the moment
    // of the call does not change the result.
    render_display_colors(view_, pixels_, options);
    render_frame();
    width = display_width(view_);
    height = static_cast<int>(pixels_.size()) / width;
    int output_width = 0, output_height = 0;
    sdl_.GetRendererOutputSize(renderer_, &output_width, &output_height);
    std::vector<uint8_t> frame(static_cast<size_t>(output_width * output_height * 3));
    // Read before presenting, since the contents of the back buffer are undefined afterwards.
    if (sdl_.RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB24, frame.data(),
                              output_width * 3) != 0)
        return false;
    sdl_.RenderPresent(renderer_);
    full_redraw_ = true;  // the next frame draws with the blink phase and cursor again
    PictureArea area = picture_area(output_width, output_height, width, height);
    rgb.resize(static_cast<size_t>(width * height * 3));
    for (int y = 0; y < height; ++y) {
        int fy = area.y + (2 * y + 1) * area.height / (2 * height);
        for (int x = 0; x < width; ++x) {
            int fx = area.x + (2 * x + 1) * area.width / (2 * width);
            const uint8_t* from = &frame[static_cast<size_t>((fy * output_width + fx) * 3)];
            std::memcpy(&rgb[static_cast<size_t>((y * width + x) * 3)], from, 3);
        }
    }
    return true;
}

// Without a sound device the speaker's beep cannot be heard: the window asks for attention
// briefly instead, as a terminal flashes or rings.
void WindowFrontEnd::bell()
{
    sdl_.FlashWindow(window_, SDL_FLASH_BRIEFLY);
}

// Handles waiting events first, so a program that reads the joystick in a loop without asking for
// keys still sees it move. light_pen does the same.
GamePortInput WindowFrontEnd::game_port()
{
    pump();
    return input_->game_port();
}

PenInput WindowFrontEnd::light_pen()
{
    pump();
    return input_->light_pen();
}

} // namespace dravelin
