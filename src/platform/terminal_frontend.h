#pragma once
// The front end of a real terminal: the interpreter's screen drawn on the terminal's
// alternate screen from display memory, and keys decoded from what the terminal sends.
//
// The terminal is put in raw mode for as long as the front end lives; its settings are
// given back by the destructor, at exit, and from the handlers of SIGQUIT and the crash
// signals (which then let the signal take its course). SIGTSTP gives the terminal back
// and stops; SIGCONT takes it again and draws the screen afresh. Capabilities and key
// strings come from terminfo. Drawing is limited to about 60 frames a second and sends
// only the cells that changed.
//
// Size: a terminal with as many rows as the screen shows it whole. One row short (80 x 24
// for the 25-row screen) it shows all rows but one, by view_rows: row 24 is left out while
// the cursor is above it, so the function-key line keeps the last row; with the cursor on
// row 24 or 25 the view is rows 2 to 25. A smaller terminal shows a message, wrapped to its
// width, until it is made larger; meanwhile "q" or Ctrl-C ends the session.
//
// Keys: Esc followed by a letter is Alt+letter only when both came in one read (a terminal
// sends the pair at once; a person typing Esc and then a letter does not). Pasted text
// (bracketed paste) is always plain characters. F11 and F12 are no keys of the machine:
// F11 and F12 with Shift, Ctrl or Alt do nothing, and F12 writes the shown page as a new PNG in the current directory
// (write_screenshot_file); its name shows in the terminal's title and, after the session, on
// standard error. A screenshot that cannot be written rings the bell.
//
// Graphics modes: the terminal is asked for its device attributes when the front end takes
// it; one that says it draws sixels gets the page as a sixel picture (terminal_graphics.h),
// sent again only when the picture changed. Any other gets character cells: a cell whose
// pixels form a glyph shows that character, any other a quadrant block in two colours, and
// after the session a line on standard error says the graphics were shown approximately.
//
// When the front end ends, the text of the last screen is written to the normal screen
// (unless told not to), so what the program printed stays readable after the session.

#include "platform/host.h"

#include <array>
#include <chrono>
#include <deque>
#include <string>
#include <vector>

namespace dravelin {

// Give the terminal back at once (async-signal-safe): for a handler that is about to end
// the process. Nothing happens when no front end holds the terminal.
void give_terminal_back_now();

class TerminalFrontEnd final : public FrontEnd {
public:
    // Takes over the terminal on `input_fd` / `output_fd`. Ctrl-C sets the break bit of
    // `*slow_flags`.
    // `keep_screen`: leave the last screen's text on the normal screen at the end.
    TerminalFrontEnd(int input_fd, int output_fd, SlowFlags* slow_flags,
                     bool keep_screen = true);
    ~TerminalFrontEnd() override;
    TerminalFrontEnd(const TerminalFrontEnd&) = delete;
    TerminalFrontEnd& operator=(const TerminalFrontEnd&) = delete;

    bool take_key(KeyStroke& key) override;
    void pump() override;
    void wait_for_key(int timeout_ms) override;
    void show(const DisplayView& view, bool now) override;
    void bell() override;
    void suspend() override;
    void resume() override;
    bool keys_exhausted() const override { return closed_ && bytes_.empty(); }
    bool quit_requested() const override { return quit_requested_; }

    // The screen rows (1-based) shown on the terminal's rows, top to bottom, for a screen of
    // `screen_rows` on a terminal of `terminal_rows` with the cursor on `cursor_row`;
    // empty when the terminal is too small.
    static std::vector<int> view_rows(int screen_rows, int terminal_rows, int cursor_row);
    // `text` broken into lines of at most `width` characters at blanks.
    static std::vector<std::string> wrap_text(const std::string& text, int width);

private:
    // What one terminal cell shows.
    struct TermCell {
        char32_t character = U' ';
        uint8_t foreground = 7;  // adapter colours 0-15
        uint8_t background = 0;
        bool blink = false;
        bool operator==(const TermCell&) const = default;
    };

    void leave_screen_text();
    void draw(const DisplayView& view);
    void draw_sixel(const DisplayView& view, int pixel_width, int pixel_height, int rows);
    TermCell cell_at(const DisplayView& view, int row, int column);
    TermCell half_cell_at(const DisplayView& view, int row, int half);
    bool use_sixel();
    void scan_replies();
    void note_device_attributes(const std::string& params);
    void draw_too_small(int columns, int rows, const DisplayView& view);
    bool decode(KeyStroke& key);
    void write_out(const std::string& text);
    void take_screenshot();
    void give_title_back();

    int input_fd_;
    int output_fd_;
    SlowFlags* slow_flags_;
    bool closed_ = false;
    bool keep_screen_ = true;
    bool too_small_ = false;       // the message is shown instead of the screen
    bool quit_requested_ = false;
    bool pasting_ = false;         // between the terminal's paste brackets
    std::deque<uint8_t> bytes_;
    std::deque<bool> read_starts_;  // beside bytes_: the byte began a read from the terminal
    std::vector<int> shown_rows_;   // view_rows of the last frame
    std::vector<uint8_t> last_cells_;  // the last view drawn, for the text left at the end
    int last_columns_ = 0;
    bool last_key_line_ = false;
    std::vector<TermCell> shown_;  // the cells as the terminal shows them now
    int shown_columns_ = 0;
    bool full_redraw_ = true;
    bool pending_ = false;        // a change waits for the next frame
    std::chrono::steady_clock::time_point last_draw_{};
    std::string out_;
    int last_cursor_shape_ = -1;
    DisplayView last_view_;        // the view last given to show(), for the screenshot key
    bool have_view_ = false;
    bool title_pushed_ = false;    // the terminal's own title is saved on its title stack
    std::vector<std::string> notes_;  // lines for standard error once the terminal is back
    // The device attributes asked for at the start: whether the terminal draws sixels.
    bool attributes_known_ = false;
    bool sixel_ = false;
    std::chrono::steady_clock::time_point attributes_asked_{};
    bool approximated_ = false;   // a graphics mode was shown in character cells
    std::vector<uint8_t> picture_;  // the shown page in adapter colours (graphics modes)
    // The picture the terminal shows as sixels now, when it does.
    bool sixel_shown_ = false;
    std::vector<uint8_t> sixel_memory_;
    std::array<uint8_t, 4> sixel_palette_{};
    DisplayMode sixel_mode_ = DisplayMode::Text80;
    uint32_t sixel_generation_ = 0;
};

} // namespace dravelin
