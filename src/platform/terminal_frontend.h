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

#include "platform/host.h"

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
    // Takes over the terminal on `input_fd` / `output_fd`. Ctrl-C sets `*interrupt_flag`.
    TerminalFrontEnd(int input_fd, int output_fd, volatile std::sig_atomic_t* interrupt_flag);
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

private:
    void draw(const DisplayView& view);
    void draw_too_small(int columns, int rows, const DisplayView& view);
    bool decode(KeyStroke& key);
    void write_out(const std::string& text);

    int input_fd_;
    int output_fd_;
    volatile std::sig_atomic_t* interrupt_flag_;
    bool closed_ = false;
    std::deque<uint8_t> bytes_;
    std::vector<uint8_t> shown_;  // the cells as the terminal shows them now
    int shown_columns_ = 0;
    bool full_redraw_ = true;
    bool pending_ = false;        // a change waits for the next frame
    std::chrono::steady_clock::time_point last_draw_{};
    std::string out_;
    int last_cursor_shape_ = -1;
};

} // namespace dravelin
