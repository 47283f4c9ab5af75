#include "platform/terminal_frontend.h"

#include "platform/cp437.h"
#include "platform/display_render.h"
#include "platform/pc_keys.h"
#include "platform/png_file.h"
#include "platform/terminal_graphics.h"
#include "platform/terminfo_linux.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace dravelin {
namespace {

// Frames are drawn at most this often; a change in between waits for the next frame. A
// sixel picture is tens of kilobytes, so a changing one is sent less often.
constexpr auto frame_interval = std::chrono::milliseconds(16);
constexpr auto sixel_frame_interval = std::chrono::milliseconds(40);
// How long after the start the first graphics frame waits for the terminal to say whether it
// draws sixels. A terminal that never answers costs this once; one that answers later still
// switches to sixels then.
constexpr auto attributes_wait = std::chrono::milliseconds(250);
// The primary device attributes query; the answer is CSI ? Ps ; ... c, 4 among them when the
// terminal draws sixel graphics.
constexpr const char* device_attributes_query = "\x1b[c";
// How long a lone Esc waits for the rest of an escape sequence.
constexpr int escape_wait_ms = 30;
// Pasted text comes between brackets, so that it is never taken for keys with Alt.
constexpr const char* bracketed_paste_on = "\x1b[?2004h";
constexpr const char* bracketed_paste_off = "\x1b[?2004l";

// What the signal handlers need to give the terminal back. Written once, before any
// handler is installed; the handlers only read it.
struct SavedTerminal {
    int fd = -1;
    struct termios settings {};
    struct termios raw {};   // the settings the front end works in
    char restore[128] = {};  // leave the alternate screen, show the cursor, reset
    size_t restore_length = 0;
    char take[128] = {};     // enter the alternate screen, keypad mode, clear
    size_t take_length = 0;
    std::atomic<bool> active{false};  // the terminal is in the front end's modes now
    std::atomic<bool> owned{false};   // the front end holds the terminal (not given to SHELL)
};
SavedTerminal saved;

// Set from a signal handler when the screen must be drawn afresh (the terminal was taken
// back after a stop, or its size changed).
volatile std::sig_atomic_t window_changed = 0;

// Async-signal-safe: tcsetattr and write only.
void restore_terminal()
{
    if (!saved.active.exchange(false))
        return;
    ssize_t ignored = write(saved.fd, saved.restore, saved.restore_length);
    (void)ignored;
    tcsetattr(saved.fd, TCSAFLUSH, &saved.settings);
}

// Async-signal-safe: take the terminal again after it was given back by a stop.
void take_terminal_again()
{
    if (!saved.owned)
        return;
    tcsetattr(saved.fd, TCSAFLUSH, &saved.raw);
    ssize_t ignored = write(saved.fd, saved.take, saved.take_length);
    (void)ignored;
    saved.active = true;
    window_changed = 1;
}

// SIGTSTP (kill -TSTP; the terminal's own Ctrl-Z is a key of the program in raw mode):
// give the terminal back, stop, and on SIGCONT take it again and redraw.
extern "C" void on_stop_signal(int)
{
    int saved_errno = errno;
    restore_terminal();
    std::signal(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    std::raise(SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // the process stops here until SIGCONT
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTSTP, &action, nullptr);
    errno = saved_errno;
}

// SIGCONT, after a SIGTSTP or a SIGSTOP: the shell has had the terminal meanwhile.
extern "C" void on_continue_signal(int)
{
    int saved_errno = errno;
    take_terminal_again();
    errno = saved_errno;
}

extern "C" void on_fatal_signal(int signal_number)
{
    restore_terminal();
    // Let the signal do what it would have done: end the process (with a core dump for
    // the crash signals).
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

extern "C" void on_window_change(int)
{
    window_changed = 1;
}

// SIGTERM and SIGHUP end the session through the host (host_linux.cpp), which gives the
// terminal back on the way out.
constexpr int handled_signals[] = {SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void install_handlers()
{
    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    for (int s : handled_signals)
        sigaction(s, &action, nullptr);
    struct sigaction resize {};
    resize.sa_handler = on_window_change;
    sigemptyset(&resize.sa_mask);
    sigaction(SIGWINCH, &resize, nullptr);
    struct sigaction stop {};
    stop.sa_handler = on_stop_signal;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, nullptr);
    struct sigaction resume {};
    resume.sa_handler = on_continue_signal;
    sigemptyset(&resume.sa_mask);
    sigaction(SIGCONT, &resume, nullptr);
    std::atexit(restore_terminal);
}

void remove_handlers()
{
    for (int s : handled_signals)
        std::signal(s, SIG_DFL);
    std::signal(SIGTSTP, SIG_DFL);
    std::signal(SIGCONT, SIG_DFL);
}

TerminalCapabilities& caps()
{
    static TerminalCapabilities capabilities;
    return capabilities;
}

// The adapter's colour numbers (blue = 1, red = 4) as terminal colour numbers (red = 1).
constexpr int ansi_from_adapter[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Whether the terminal can show colours 8-15 behind a character.
bool bright_backgrounds()
{
    return caps().colors >= 16;
}

// Colours as adapter colours 0-15; a bright background the terminal cannot show becomes its
// dark form.
std::string color_sequence(uint8_t foreground, uint8_t background, bool blink)
{
    const TerminalCapabilities& c = caps();
    std::string s = c.reset_attributes;
    s += c.foreground(ansi_from_adapter[foreground & 7] + (foreground >= 8 ? 8 : 0));
    int back = background & 15;
    if (back >= 8 && !bright_backgrounds())
        back &= 7;
    s += c.background(ansi_from_adapter[back & 7] + (back >= 8 ? 8 : 0));
    if (blink)
        s += c.blink;
    return s;
}

// Keys of the xterm family that terminfo entries describe only in part: CSI sequences
// with a modifier parameter, and the SS3 function keys.
bool decode_csi(const std::string& params, char final, KeyStroke& key)
{
    int first = 0, modifier = 1;
    size_t semi = params.find(';');
    if (!params.empty())
        first = std::atoi(params.c_str());
    if (semi != std::string::npos)
        modifier = std::atoi(params.c_str() + semi + 1);
    bool shift = (modifier - 1) & 1, alt = (modifier - 1) & 2, ctrl = (modifier - 1) & 4;
    uint8_t shift_bits = static_cast<uint8_t>((shift ? ShiftBit::LeftShift : 0) |
                                              (alt ? ShiftBit::Alt : 0) |
                                              (ctrl ? ShiftBit::Ctrl : 0));
    auto function_key = [&](int n) {
        uint8_t scan = static_cast<uint8_t>(Scan::F1 + n - 1);
        if (shift)
            scan = static_cast<uint8_t>(Scan::ShiftF1 + n - 1);
        if (ctrl)
            scan = static_cast<uint8_t>(Scan::CtrlF1 + n - 1);
        if (alt)
            scan = static_cast<uint8_t>(Scan::AltF1 + n - 1);
        key = {0, scan, shift_bits};
        return true;
    };
    switch (final) {
    case 'A': key = {0, Scan::Up, shift_bits}; return true;
    case 'B': key = {0, Scan::Down, shift_bits}; return true;
    case 'C': key = {0, ctrl ? uint8_t{Scan::CtrlRight} : uint8_t{Scan::Right}, shift_bits}; return true;
    case 'D': key = {0, ctrl ? uint8_t{Scan::CtrlLeft} : uint8_t{Scan::Left}, shift_bits}; return true;
    case 'H': key = {0, ctrl ? uint8_t{Scan::CtrlHome} : uint8_t{Scan::Home}, shift_bits}; return true;
    case 'F': key = {0, ctrl ? uint8_t{Scan::CtrlEnd} : uint8_t{Scan::End}, shift_bits}; return true;
    case 'P': return function_key(1);
    case 'Q': return function_key(2);
    case 'R': return function_key(3);
    case 'S': return function_key(4);
    case '~':
        switch (first) {
        case 1: case 7: key = {0, ctrl ? uint8_t{Scan::CtrlHome} : uint8_t{Scan::Home}, shift_bits}; return true;
        case 4: case 8: key = {0, ctrl ? uint8_t{Scan::CtrlEnd} : uint8_t{Scan::End}, shift_bits}; return true;
        case 2: key = {0, Scan::Insert, shift_bits}; return true;
        case 3: key = {0, Scan::Delete, shift_bits}; return true;
        case 5: key = {0, ctrl ? uint8_t{Scan::CtrlPageUp} : uint8_t{Scan::PageUp}, shift_bits}; return true;
        case 6: key = {0, ctrl ? uint8_t{Scan::CtrlPageDown} : uint8_t{Scan::PageDown}, shift_bits}; return true;
        case 11: case 12: case 13: case 14: case 15: return function_key(first == 15 ? 5 : first - 10);
        case 17: case 18: case 19: case 20: case 21: return function_key(first - 11);
        case 23: key = {0, Scan::F11, shift_bits}; return true;
        case 24: key = {0, Scan::F12, shift_bits}; return true;
        default: return false;
        }
    default: return false;
    }
}

} // namespace

void give_terminal_back_now()
{
    restore_terminal();
}

TerminalFrontEnd::TerminalFrontEnd(int input_fd, int output_fd,
                                   SlowFlags* slow_flags, bool keep_screen)
    : input_fd_(input_fd), output_fd_(output_fd), slow_flags_(slow_flags),
      keep_screen_(keep_screen)
{
    caps() = load_terminal_capabilities(output_fd);
    const TerminalCapabilities& c = caps();

    saved.fd = input_fd;
    tcgetattr(input_fd, &saved.settings);
    std::string restore = c.reset_attributes + c.keypad_off + c.set_cursor_style(0) +
                          c.show_cursor + bracketed_paste_off + c.exit_alternate_screen;
    saved.restore_length = std::min(restore.size(), sizeof saved.restore);
    std::memcpy(saved.restore, restore.data(), saved.restore_length);
    std::string take = c.enter_alternate_screen + c.keypad_on + bracketed_paste_on +
                       c.reset_attributes + c.clear_all;
    saved.take_length = std::min(take.size(), sizeof saved.take);
    std::memcpy(saved.take, take.data(), saved.take_length);
    saved.raw = saved.settings;
    cfmakeraw(&saved.raw);
    saved.raw.c_cc[VMIN] = 0;
    saved.raw.c_cc[VTIME] = 0;
    install_handlers();

    saved.owned = true;
    saved.active = true;
    tcsetattr(input_fd, TCSAFLUSH, &saved.raw);
    write_out(take);
    // The answer is read with the keys; the first graphics frame waits a little for it.
    write_out(device_attributes_query);
    attributes_asked_ = std::chrono::steady_clock::now();
}

TerminalFrontEnd::~TerminalFrontEnd()
{
    saved.owned = false;
    bool had_terminal = saved.active;
    give_title_back();
    restore_terminal();
    remove_handlers();
    if (had_terminal && keep_screen_)
        leave_screen_text();
    if (approximated_)
        notes_.insert(notes_.begin(),
                      "graphics were shown approximately; --window, a terminal with sixel "
                      "graphics, F12 or --screenshot FILE.png show them exactly");
    for (const std::string& note : notes_) {
        std::string line = "dravelin: " + note + "\n";
        ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
        (void)ignored;
    }
}

void TerminalFrontEnd::give_title_back()
{
    if (title_pushed_ && saved.active)
        write_out("\x1b[23;0t");
    title_pushed_ = false;
}

// The text of the last screen drawn, on the normal screen: its rows down to the last one
// that is not blank (the function-key line left out), without colours.
void TerminalFrontEnd::leave_screen_text()
{
    if (last_columns_ <= 0 || last_cells_.empty())
        return;
    int rows = static_cast<int>(last_cells_.size() / 2) / last_columns_;
    if (last_key_line_)
        --rows;
    std::vector<std::string> lines;
    for (int r = 0; r < rows; ++r) {
        std::string line;
        for (int col = 0; col < last_columns_; ++col) {
            uint8_t ch = last_cells_[static_cast<size_t>((r * last_columns_ + col) * 2)];
            append_utf8(line, ch == 0 ? U' ' : cp437_glyph(ch));
        }
        line.erase(line.find_last_not_of(' ') + 1);
        lines.push_back(line);
    }
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    write_out(text);
}

void TerminalFrontEnd::suspend()
{
    give_title_back();
    saved.owned = false;
    restore_terminal();
}

void TerminalFrontEnd::resume()
{
    saved.owned = true;
    take_terminal_again();
    // The screen was the other program's: every cell is drawn again.
    shown_.clear();
    full_redraw_ = true;
    last_cursor_shape_ = -1;
}

// Replies of the terminal among the keys: the device attributes (CSI ? ... c) are taken out
// wherever they stand, so they are never read as keys; one not complete yet is left for the
// next read.
void TerminalFrontEnd::scan_replies()
{
    for (size_t i = 0; i + 2 < bytes_.size();) {
        if (bytes_[i] != 0x1B || bytes_[i + 1] != '[' || bytes_[i + 2] != '?') {
            ++i;
            continue;
        }
        size_t end = i + 3;
        while (end < bytes_.size() && ((bytes_[end] >= '0' && bytes_[end] <= '9') || bytes_[end] == ';'))
            ++end;
        if (end == bytes_.size())
            return;
        if (bytes_[end] != 'c') {
            i = end;
            continue;
        }
        note_device_attributes(std::string(bytes_.begin() + static_cast<long>(i + 3),
                                           bytes_.begin() + static_cast<long>(end)));
        bool read_start = read_starts_[i];
        bytes_.erase(bytes_.begin() + static_cast<long>(i), bytes_.begin() + static_cast<long>(end + 1));
        read_starts_.erase(read_starts_.begin() + static_cast<long>(i),
                           read_starts_.begin() + static_cast<long>(end + 1));
        if (read_start && i < read_starts_.size())
            read_starts_[i] = true;
    }
}

void TerminalFrontEnd::note_device_attributes(const std::string& params)
{
    bool sixel = false;
    size_t start = 0;
    while (start <= params.size()) {
        size_t end = params.find(';', start);
        if (end == std::string::npos)
            end = params.size();
        if (params.compare(start, end - start, "4") == 0)
            sixel = true;
        start = end + 1;
    }
    if (sixel != sixel_ || !attributes_known_)
        full_redraw_ = true;  // a graphics mode shown meanwhile is drawn the other way
    attributes_known_ = true;
    sixel_ = sixel;
}

// Whether graphics go out as sixels; the first time, waits for the terminal's answer until
// `attributes_wait` after the start (keys typed meanwhile are kept).
bool TerminalFrontEnd::use_sixel()
{
    while (!attributes_known_ && !closed_) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            attributes_asked_ + attributes_wait - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        struct pollfd p {input_fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        pump();
        if (p.revents & (POLLHUP | POLLERR))
            break;
    }
    return sixel_;
}

void TerminalFrontEnd::write_out(const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(output_fd_, text.data() + done, text.size() - done);
        if (n <= 0)
            return;  // the terminal is gone: nothing more can be shown
        done += static_cast<size_t>(n);
    }
}

void TerminalFrontEnd::pump()
{
    if (closed_)
        return;
    uint8_t buffer[512];
    for (;;) {
        ssize_t n = read(input_fd_, buffer, sizeof buffer);
        if (n == 0) {
            // With VMIN 0 a read of nothing is "no input"; a hang-up shows in poll.
            struct pollfd p {input_fd_, POLLIN, 0};
            if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR)))
                closed_ = true;
            return;
        }
        if (n < 0) {
            if (errno != EINTR && errno != EAGAIN)
                closed_ = true;
            return;
        }
        bool read_start = true;
        for (ssize_t i = 0; i < n; ++i) {
            if (too_small_ && (buffer[i] == 3 || buffer[i] == 'q' || buffer[i] == 'Q')) {
                // The screen cannot be seen: these keys end the session.
                quit_requested_ = true;
                slow_flags_->set(SlowFlags::Break);
                continue;
            }
            if (buffer[i] == 3) {
                slow_flags_->set(SlowFlags::Break);  // Ctrl-C is the break key
                continue;
            }
            bytes_.push_back(buffer[i]);
            read_starts_.push_back(read_start);
            read_start = false;
        }
        scan_replies();
    }
}

bool TerminalFrontEnd::take_key(KeyStroke& key)
{
    pump();
    while (!bytes_.empty()) {
        if (!decode(key))
            continue;
        if (key.character == 0 && (key.scan == Scan::F11 || key.scan == Scan::F12)) {
            if (key.scan == Scan::F12 && key.shift == 0)
                take_screenshot();
            continue;
        }
        return true;
    }
    return false;
}

// The screenshot key (F12 without Shift, Ctrl or Alt): the shown page as a new PNG in the
// current directory. The file's name
// goes to the terminal's title (the title it had is pushed first and popped when the
// terminal is given back) and, after the session, to standard error; a failure rings the
// bell.
void TerminalFrontEnd::take_screenshot()
{
    if (!have_view_) {
        bell();
        return;
    }
    std::string error;
    RenderOptions options;
    options.cursor = true;
    std::string path = write_screenshot_file(last_view_, ".", error, options);
    if (path.empty()) {
        bell();
        notes_.push_back("cannot write a screenshot: " + error);
        return;
    }
    if (path.rfind("./", 0) == 0)
        path.erase(0, 2);
    std::string title;
    if (!title_pushed_)
        title = "\x1b[22;0t";
    title_pushed_ = true;
    write_out(title + "\x1b]2;Dravelin: screenshot " + path + "\x07");
    notes_.push_back("screenshot written to " + path);
}

// Decode one key from the front of the byte queue, removing its bytes. False when the
// bytes formed nothing the console knows (they are dropped).
bool TerminalFrontEnd::decode(KeyStroke& key)
{
    auto take = [&](size_t n) {
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<long>(n));
        read_starts_.erase(read_starts_.begin(), read_starts_.begin() + static_cast<long>(n));
    };
    uint8_t first = bytes_.front();
    if (first == 0x1B && pasting_) {
        // Inside pasted text only the closing bracket is a sequence.
        static constexpr std::string_view paste_end = "\x1b[201~";
        std::string head(bytes_.begin(), bytes_.begin() + static_cast<long>(std::min(bytes_.size(), paste_end.size())));
        if (head == paste_end) {
            pasting_ = false;
            take(paste_end.size());
            return false;
        }
        key = key_for_char(27);
        take(1);
        return true;
    }
    if (first == 0x1B) {
        if (bytes_.size() == 1) {
            // Either the Esc key or the start of a sequence still on its way.
            struct pollfd p {input_fd_, POLLIN, 0};
            if (::poll(&p, 1, escape_wait_ms) > 0)
                pump();
        }
        std::string head(bytes_.begin(), bytes_.begin() + static_cast<long>(std::min<size_t>(bytes_.size(), 16)));
        for (const auto& [text, stroke] : caps().keys) {
            if (head.rfind(text, 0) == 0) {
                key = stroke;
                take(text.size());
                return true;
            }
        }
        if (bytes_.size() >= 3 && bytes_[1] == '[' && bytes_[2] == '?') {
            // The start of a reply to a query, never a key: wait a moment for its rest
            // (pump takes a whole reply out), else drop what there is of it.
            struct pollfd p {input_fd_, POLLIN, 0};
            if (::poll(&p, 1, escape_wait_ms) > 0)
                pump();
            if (bytes_.size() >= 3 && bytes_[0] == 0x1B && bytes_[1] == '[' && bytes_[2] == '?') {
                size_t end = 3;
                while (end < bytes_.size() && ((bytes_[end] >= '0' && bytes_[end] <= '9') || bytes_[end] == ';'))
                    ++end;
                take(std::min(end + 1, bytes_.size()));
            }
            return false;
        }
        if (bytes_.size() >= 2 && (bytes_[1] == '[' || bytes_[1] == 'O')) {
            size_t i = 2;
            std::string params;
            while (i < bytes_.size() && ((bytes_[i] >= '0' && bytes_[i] <= '9') || bytes_[i] == ';'))
                params += static_cast<char>(bytes_[i++]);
            if (i >= bytes_.size()) {
                take(bytes_.size());
                return false;
            }
            char final = static_cast<char>(bytes_[i]);
            take(i + 1);
            if (final == '~' && params == "200") {
                pasting_ = true;
                return false;
            }
            return decode_csi(params, final, key);
        }
        // Alt+letter only when the terminal sent the pair in one write.
        if (bytes_.size() >= 2 && !read_starts_[1]) {
            uint8_t next = bytes_[1];
            if ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z')) {
                key = {0, scan_code_for_letter(next), ShiftBit::Alt};
                take(2);
                return true;
            }
        }
        key = key_for_char(27);
        take(1);
        return true;
    }
    if (first == 127 || first == 8) {
        key = key_for_char(8);
        take(1);
        return true;
    }
    if (first == '\n') {
        key = key_for_char(10);
        key.scan = Scan::Enter;
        key.shift = ShiftBit::Ctrl;
        take(1);
        return true;
    }
    if (first < 0x80) {
        key = key_for_char(first);
        take(1);
        return true;
    }
    // UTF-8: a character of code page 437 becomes its byte; others are dropped.
    size_t length = (first & 0xE0) == 0xC0 ? 2 : (first & 0xF0) == 0xE0 ? 3 : (first & 0xF8) == 0xF0 ? 4 : 1;
    if (bytes_.size() < length) {
        struct pollfd p {input_fd_, POLLIN, 0};
        if (::poll(&p, 1, escape_wait_ms) > 0)
            pump();
        if (bytes_.size() < length) {
            take(bytes_.size());
            return false;
        }
    }
    Utf8ToCp437 decoder;
    uint8_t out[4];
    int n = 0;
    for (size_t i = 0; i < length; ++i)
        n = decoder.feed(bytes_[i], out);
    take(length);
    if (n == 1) {
        key = KeyStroke{out[0], 0, 0};
        return true;
    }
    return false;
}

void TerminalFrontEnd::wait_for_key(int timeout_ms)
{
    if (!bytes_.empty() || closed_)
        return;
    struct pollfd p {input_fd_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) > 0 && (p.revents & (POLLHUP | POLLERR)) && !(p.revents & POLLIN))
        closed_ = true;
}

void TerminalFrontEnd::bell()
{
    write_out("\a");
}

void TerminalFrontEnd::show(const DisplayView& view, bool now)
{
    last_view_ = view;
    have_view_ = true;
    auto time = std::chrono::steady_clock::now();
    if (!now && time - last_draw_ < (sixel_shown_ ? sixel_frame_interval : frame_interval)) {
        pending_ = true;
        return;
    }
    last_draw_ = time;
    pending_ = false;
    draw(view);
}

std::vector<int> TerminalFrontEnd::view_rows(int screen_rows, int terminal_rows, int cursor_row)
{
    std::vector<int> rows;
    if (terminal_rows >= screen_rows) {
        for (int r = 1; r <= screen_rows; ++r)
            rows.push_back(r);
    } else if (terminal_rows == screen_rows - 1) {
        bool low = cursor_row >= screen_rows - 1;
        for (int r = 1; r <= screen_rows; ++r)
            if (r != (low ? 1 : screen_rows - 1))
                rows.push_back(r);
    }
    return rows;
}

std::vector<std::string> TerminalFrontEnd::wrap_text(const std::string& text, int width)
{
    std::vector<std::string> lines;
    size_t room = static_cast<size_t>(std::max(width, 1));
    std::string line;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        std::string word = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        while (word.size() > room) {  // a word longer than a line is cut
            if (!line.empty()) {
                lines.push_back(line);
                line.clear();
            }
            lines.push_back(word.substr(0, room));
            word.erase(0, room);
        }
        if (word.empty())
            continue;
        if (!line.empty() && line.size() + 1 + word.size() > room) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

void TerminalFrontEnd::draw_too_small(int columns, int rows, const DisplayView& view)
{
    const TerminalCapabilities& c = caps();
    std::string message = "Dravelin needs a terminal of at least " + std::to_string(view.columns) +
                          " x " + std::to_string(view.rows - 1) + "; this one is " +
                          std::to_string(columns) + " x " + std::to_string(rows) +
                          ". Make it larger to go on, or press q or Ctrl-C to quit.";
    std::string out = c.reset_attributes + c.clear_all + c.hide_cursor;
    int row = 1;
    for (const std::string& line : wrap_text(message, columns)) {
        if (row > std::max(rows, 1))
            break;
        out += c.move_to(row++, 1) + line;
    }
    write_out(out);
}

// A cell of the view as the terminal shows it. Text modes: the character in its attribute's
// colours. Graphics modes: a cell whose pixels form a glyph in one colour shows that
// character, so that text stays readable; any other shows its pixels as a quadrant block.
TerminalFrontEnd::TermCell TerminalFrontEnd::cell_at(const DisplayView& view, int row, int column)
{
    CellImage image = view_cell(view, row, column);
    TermCell cell;
    if (!is_graphics(view.mode)) {
        cell.character = image.character == 0 ? U' ' : cp437_glyph(image.character);
        cell.foreground = image.foreground;
        cell.background = image.background;
        cell.blink = image.blink;
        return cell;
    }
    if (image.matched) {
        cell.character = cp437_glyph(image.character);
        cell.foreground = image.foreground;
        cell.background = image.background;
        if (cell.background >= 8 && !bright_backgrounds() && cell.character == U' ') {
            cell.character = U'\u2588';  // a blank in a bright colour the terminal cannot put behind
            cell.foreground = cell.background;
        }
        return cell;
    }
    BlockCell block = block_cell(picture_, display_width(view), (column - 1) * 8, (row - 1) * 8,
                                 view.palette[0], bright_backgrounds());
    cell.character = block.character;
    cell.foreground = block.foreground;
    cell.background = block.background;
    return cell;
}

// Half of a 40-column graphics cell (`half` counts terminal columns from 0): text (a glyph of
// a letter, digit, punctuation or sign) shows in the left half with the right half blank;
// anything else, the line and block glyphs and "_" (which a line along a cell's bottom
// matches) included, as a block of its 4 x 8 pixels.
TerminalFrontEnd::TermCell TerminalFrontEnd::half_cell_at(const DisplayView& view, int row, int half)
{
    int column = half / 2 + 1;
    CellImage image = view_cell(view, row, column);
    bool text = image.matched && image.character > ' ' && image.character != '_' &&
                (image.character < 0xB0 || image.character >= 0xE0) && image.character != 0xFF;
    if (text) {
        TermCell whole = cell_at(view, row, column);
        if (half % 2 == 1)
            whole.character = U' ';
        return whole;
    }
    BlockCell block = block_cell(picture_, display_width(view), half * 4, (row - 1) * 8,
                                 view.palette[0], bright_backgrounds(), 4);
    TermCell cell;
    cell.character = block.character;
    cell.foreground = block.foreground;
    cell.background = block.background;
    return cell;
}

void TerminalFrontEnd::draw(const DisplayView& view)
{
    const TerminalCapabilities& c = caps();
    struct winsize size {};
    int term_columns = 80, term_rows = 25;
    if (ioctl(output_fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        term_columns = size.ws_col;
        term_rows = size.ws_row;
    }
    if (window_changed) {
        window_changed = 0;
        full_redraw_ = true;
    }
    std::vector<int> rows = view_rows(view.rows, term_rows, view.cursor_row);
    if (term_columns < view.columns || rows.empty()) {
        if (!too_small_ || full_redraw_)
            draw_too_small(term_columns, term_rows, view);
        too_small_ = true;
        full_redraw_ = false;
        return;
    }
    if (too_small_) {
        too_small_ = false;
        full_redraw_ = true;
    }
    // The text of the screen (in the graphics modes, what its glyphs show).
    last_cells_.resize(static_cast<size_t>(view.columns * view.rows * 2));
    for (int r = 1; r <= view.rows; ++r) {
        for (int col = 1; col <= view.columns; ++col) {
            CellImage cell = view_cell(view, r, col);
            size_t i = static_cast<size_t>(((r - 1) * view.columns + col - 1) * 2);
            last_cells_[i] = cell.matched ? cell.character : ' ';
            last_cells_[i + 1] = cell.attribute;
        }
    }
    last_columns_ = view.columns;
    last_key_line_ = view.key_line_shown;

    bool graphics = is_graphics(view.mode);
    if (graphics && use_sixel()) {
        draw_sixel(view, size.ws_xpixel, size.ws_ypixel, term_rows);
        return;
    }
    if (sixel_shown_) {
        sixel_shown_ = false;
        full_redraw_ = true;  // the picture is cleared away
    }
    if (graphics) {
        render_display_colors(view, picture_);
        approximated_ = true;
    }
    // SCREEN 1's 40 columns take two terminal cells each where there is room, so that the
    // picture keeps its shape and shows twice the detail across.
    int cell_width = graphics && view.columns == 40 && term_columns >= 80 ? 2 : 1;
    int columns = view.columns * cell_width;

    size_t cells = static_cast<size_t>(columns) * rows.size();
    if (full_redraw_ || shown_columns_ != columns || shown_.size() != cells ||
        rows != shown_rows_) {
        shown_.assign(cells, TermCell{U'\uFFFF', 0xFF, 0xFF, false});  // nothing matches: all is sent
        out_ = c.reset_attributes + c.clear_all;
        full_redraw_ = false;
        shown_columns_ = columns;
        shown_rows_ = rows;
        last_cursor_shape_ = -1;
    } else {
        out_.clear();
    }
    TermCell current{U' ', 0xFF, 0xFF, false};  // the colours last sent
    int next_row = -1, next_column = -1;  // where the terminal's cursor stands after output
    int cursor_row = 0;                   // the terminal row of the cursor, 0 when not shown
    std::string glyph;
    for (int t = 0; t < static_cast<int>(rows.size()); ++t) {
        int r = rows[static_cast<size_t>(t)] - 1;
        if (r + 1 == view.cursor_row)
            cursor_row = t + 1;
        for (int col = 0; col < columns; ++col) {
            TermCell& shown = shown_[static_cast<size_t>(t * columns + col)];
            TermCell cell = cell_width == 1 ? cell_at(view, r + 1, col + 1)
                                            : half_cell_at(view, r + 1, col);
            if (shown == cell)
                continue;
            if (next_row != t || next_column != col)
                out_ += c.move_to(t + 1, col + 1);
            if (cell.foreground != current.foreground || cell.background != current.background ||
                cell.blink != current.blink) {
                out_ += color_sequence(cell.foreground, cell.background, cell.blink);
                current = cell;
            }
            glyph.clear();
            append_utf8(glyph, cell.character);
            out_ += glyph;
            shown = cell;
            next_row = t;
            next_column = col + 1;
        }
    }
    out_ += c.reset_attributes;
    // The cursor: an underline for a low shape, a block for a tall one.
    int shape = view.cursor_start <= 4 ? 2 : 4;
    if (shape != last_cursor_shape_) {
        out_ += c.set_cursor_style(shape);
        last_cursor_shape_ = shape;
    }
    if (cursor_row != 0)
        out_ += c.move_to(cursor_row, view.cursor_column);
    out_ += view.cursor_visible && cursor_row != 0 ? c.show_cursor : c.hide_cursor;
    write_out(out_);
}

// A graphics page as one sixel picture at the top left: 640 x 200 with its rows doubled,
// 320 x 200 doubled both ways, made smaller to fit when the terminal tells its size in
// pixels and that is less (one text row is left below, so that the picture never scrolls
// the screen). It is sent again only when the picture changed.
void TerminalFrontEnd::draw_sixel(const DisplayView& view, int pixel_width, int pixel_height,
                                  int rows)
{
    const TerminalCapabilities& c = caps();
    bool same = sixel_shown_ && !full_redraw_ && view.generation == sixel_generation_ &&
                view.mode == sixel_mode_ && view.palette == sixel_palette_ &&
                sixel_memory_.size() == view.memory_bytes &&
                std::equal(sixel_memory_.begin(), sixel_memory_.end(), view.memory);
    if (same)
        return;
    out_.clear();
    if (!sixel_shown_ || full_redraw_) {
        // Around the picture the screen shows the background colour, as the monitor did.
        out_ = color_sequence(view.palette[0], view.palette[0], false) + c.clear_all;
        full_redraw_ = false;
        shown_.clear();
        last_cursor_shape_ = -1;
    }
    render_display_colors(view, picture_);
    int width = display_width(view);
    int out_width = 640, out_height = 2 * display_height;
    if (pixel_width > 0 && pixel_height > 0 && rows > 1) {
        int room_height = pixel_height / rows * (rows - 1);
        if (room_height < out_height || pixel_width < out_width) {
            double scale = std::min(static_cast<double>(pixel_width) / out_width,
                                    static_cast<double>(room_height) / out_height);
            out_width = std::max(1, static_cast<int>(out_width * scale));
            out_height = std::max(1, static_cast<int>(out_height * scale));
        }
    }
    out_ += c.hide_cursor + c.move_to(1, 1);
    out_ += sixel_image(picture_, width, display_height, out_width, out_height);
    write_out(out_);
    sixel_shown_ = true;
    sixel_generation_ = view.generation;
    sixel_mode_ = view.mode;
    sixel_palette_ = view.palette;
    sixel_memory_.assign(view.memory, view.memory + view.memory_bytes);
}

} // namespace dravelin
