// The real terminal front end, driven through a pseudo-terminal: libvterm renders what
// dravelin writes, so the tests read the screen a person would see.

#include "support/png_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>
#include <vterm.h>

namespace {

volatile std::sig_atomic_t foreground_asked = 0;
extern "C" void on_foreground_request(int)
{
    foreground_asked = 1;
}

// The part of a job-control shell a stop needs, run as the terminal's session leader:
// dravelin runs as a job of its own in the foreground; when it stops, the shell takes the
// terminal back and shows "[stopped]"; SIGUSR1 is "fg" (the terminal to the job, then
// SIGCONT). Exits with the job's status.
[[noreturn]] void run_as_job(char** argv)
{
    pid_t job = fork();
    if (job == 0) {
        setpgid(0, 0);
        std::signal(SIGTTOU, SIG_IGN);
        tcsetpgrp(STDIN_FILENO, getpid());
        std::signal(SIGTTOU, SIG_DFL);
        execv(DRAVELIN_EXE, argv);
        _exit(127);
    }
    setpgid(job, job);
    std::signal(SIGTTOU, SIG_IGN);
    struct sigaction fg {};
    fg.sa_handler = on_foreground_request;
    sigaction(SIGUSR1, &fg, nullptr);
    for (;;) {
        if (foreground_asked) {
            foreground_asked = 0;
            tcsetpgrp(STDIN_FILENO, job);
            kill(job, SIGCONT);
        }
        int status = 0;
        pid_t r = waitpid(job, &status, WUNTRACED);
        if (r < 0)
            continue;  // interrupted by the request
        if (WIFSTOPPED(status)) {
            tcsetpgrp(STDIN_FILENO, getpid());
            const char note[] = "[stopped]\r\n";
            ssize_t ignored = write(STDOUT_FILENO, note, sizeof note - 1);
            (void)ignored;
            continue;
        }
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
}

class PtySession {
public:
    // dravelin with `arguments`, run in `directory` when one is given; `as_job`: as a job
    // of a shell (run_as_job).
    // `pixel_width` x `pixel_height`: the size in pixels the terminal reports (0: none).
    PtySession(int rows, int columns, std::vector<std::string> arguments = {},
               const std::string& directory = {}, bool as_job = false, int pixel_width = 0,
               int pixel_height = 0)
        : rows_(rows), columns_(columns)
    {
        struct winsize size {};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_xpixel = static_cast<unsigned short>(pixel_width);
        size.ws_ypixel = static_cast<unsigned short>(pixel_height);
        std::vector<char*> argv{const_cast<char*>(DRAVELIN_EXE)};
        for (std::string& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            setenv("TERM", "xterm", 1);
            // A crash signal in a test writes no core file.
            struct rlimit no_core {0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            if (!directory.empty() && chdir(directory.c_str()) != 0)
                _exit(126);
            if (as_job)
                run_as_job(argv.data());
            execv(DRAVELIN_EXE, argv.data());
            _exit(127);
        }
        vt_ = vterm_new(rows, columns);
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        vterm_screen_enable_altscreen(screen_, 1);
        vterm_screen_reset(screen_, 1);
    }
    ~PtySession()
    {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(master_);
        vterm_free(vt_);
    }

    // Feed what the program wrote to the terminal emulator for up to `ms`.
    void pump(int ms)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            struct pollfd p {master_, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0)
                continue;
            char buffer[4096];
            ssize_t n = read(master_, buffer, sizeof buffer);
            if (n <= 0)
                return;
            vterm_input_write(vt_, buffer, static_cast<size_t>(n));
            written_.append(buffer, static_cast<size_t>(n));
        }
    }

    // Every byte the program has written to the terminal so far.
    const std::string& written() const { return written_; }

    // Wait until the program has written `text` (at or after `from`).
    bool wait_written(const std::string& text, size_t from = 0, int ms = 3000)
    {
        for (int waited = 0; waited < ms; waited += 20) {
            if (written_.find(text, from) != std::string::npos)
                return true;
            pump(20);
        }
        return false;
    }

    bool wait_for(const std::string& text, int ms = 3000)
    {
        for (int waited = 0; waited < ms; waited += 50) {
            if (screen_text().find(text) != std::string::npos)
                return true;
            pump(50);
        }
        return false;
    }

    void type(const std::string& keys)
    {
        ssize_t ignored = write(master_, keys.data(), keys.size());
        (void)ignored;
    }

    std::string row(int r)
    {
        std::string text;
        for (int c = 0; c < columns_; ++c) {
            VTermScreenCell cell;
            vterm_screen_get_cell(screen_, VTermPos{r - 1, c}, &cell);
            uint32_t ch = cell.chars[0];
            if (ch == 0)
                ch = ' ';
            if (ch < 0x80) {
                text += static_cast<char>(ch);
            } else if (ch < 0x800) {
                text += static_cast<char>(0xC0 | (ch >> 6));
                text += static_cast<char>(0x80 | (ch & 0x3F));
            } else {
                text += static_cast<char>(0xE0 | (ch >> 12));
                text += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
                text += static_cast<char>(0x80 | (ch & 0x3F));
            }
        }
        text.erase(text.find_last_not_of(' ') + 1);
        return text;
    }

    std::string screen_text()
    {
        std::string text;
        for (int r = 1; r <= rows_; ++r)
            text += row(r) + "\n";
        return text;
    }

    // Wait for the program to end; true when it exited (with `status` set).
    bool wait_exit(int& status, int ms = 3000)
    {
        for (int waited = 0; waited < ms; waited += 20) {
            pump(20);
            usleep(20000);  // the pump returns at once when the terminal has closed
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                pump(50);
                return true;
            }
        }
        return false;
    }

    // Wait for the program to end and report the processor time it used.
    bool wait_exit_with_usage(int& status, struct rusage& usage, int ms)
    {
        for (int waited = 0; waited < ms; waited += 20) {
            pump(20);
            usleep(20000);  // the pump returns at once when the terminal has closed
            if (wait4(pid_, &status, WNOHANG, &usage) == pid_) {
                exited_ = true;
                return true;
            }
        }
        return false;
    }

    // The terminal's line discipline is back in its normal (cooked, echoing) state.
    bool terminal_restored()
    {
        struct termios t {};
        tcgetattr(master_, &t);
        return (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_lflag & ISIG);
    }

    VTermScreenCell cell(int r, int c)
    {
        VTermScreenCell cell;
        vterm_screen_get_cell(screen_, VTermPos{r - 1, c - 1}, &cell);
        return cell;
    }

    pid_t pid() const { return pid_; }

    // The job's process when run as a job (the shell's one child).
    pid_t job_pid()
    {
        for (int i = 0; i < 100; ++i) {
            std::ifstream children("/proc/" + std::to_string(pid_) + "/task/" +
                                   std::to_string(pid_) + "/children");
            pid_t child = 0;
            if (children >> child)
                return child;
            usleep(10000);
        }
        return -1;
    }

private:
    int rows_, columns_;
    pid_t pid_ = -1;
    int master_ = -1;
    bool exited_ = false;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    std::string written_;
};

// A fresh directory, removed with everything in it at the end of the test.
class TemporaryDirectory {
public:
    TemporaryDirectory()
    {
        char name[] = "/tmp/dravelin-term-XXXXXX";
        path_ = mkdtemp(name);
    }
    ~TemporaryDirectory() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            names.push_back(entry.path().filename().string());
        return names;
    }

private:
    std::filesystem::path path_;
};

// A program file in its own directory, run with `arguments` in a terminal of 25 x 80 that
// answers the device attributes query with `reply` (none when empty).
struct GraphicsSession {
    TemporaryDirectory dir;
    std::unique_ptr<PtySession> s;

    GraphicsSession(const std::string& program, const std::string& reply,
                    std::vector<std::string> arguments = {}, int pixel_width = 0,
                    int pixel_height = 0)
    {
        std::ofstream(dir.path() / "PICTURE.BAS", std::ios::binary) << program;
        arguments.push_back("PICTURE.BAS");
        s = std::make_unique<PtySession>(25, 80, arguments, dir.path().string(), false,
                                         pixel_width, pixel_height);
        EXPECT_TRUE(s->wait_written("\x1b[c")) << "the front end asks what the terminal is";
        if (!reply.empty())
            s->type(reply);
    }
};

// A sixel image decoded: colour registers and the register of each pixel (-1 where none).
struct SixelImage {
    int width = 0, height = 0;
    std::vector<int> pixels;
    std::map<int, std::array<int, 3>> colors;  // percentages

    bool decode(const std::string& text)
    {
        size_t i = 0;
        auto number = [&] {
            int n = 0;
            while (i < text.size() && text[i] >= '0' && text[i] <= '9')
                n = n * 10 + (text[i++] - '0');
            return n;
        };
        int x = 0, band = 0, color = 0;
        while (i < text.size()) {
            char c = text[i++];
            if (c == '"') {
                number(), ++i, number(), ++i;
                width = number();
                ++i;
                height = number();
                pixels.assign(static_cast<size_t>(width * height), -1);
            } else if (c == '#') {
                color = number();
                if (i < text.size() && text[i] == ';') {
                    ++i;
                    if (number() != 2)
                        return false;
                    std::array<int, 3> rgb{};
                    for (int& v : rgb) {
                        ++i;
                        v = number();
                    }
                    colors[color] = rgb;
                }
            } else if (c == '$') {
                x = 0;
            } else if (c == '-') {
                x = 0;
                band += 6;
            } else if (c == '!' || (c >= '?' && c <= '~')) {
                int count = 1;
                if (c == '!') {
                    count = number();
                    c = text[i++];
                }
                for (int k = 0; k < count; ++k, ++x)
                    for (int r = 0; r < 6; ++r)
                        if (((c - '?') >> r) & 1) {
                            if (x >= width || band + r >= height)
                                return false;
                            pixels[static_cast<size_t>((band + r) * width + x)] = color;
                        }
            } else {
                return false;
            }
        }
        return true;
    }
};

// The terminal colour index of a cell's colour: 0-15, bold lifting 0-7 to their bright forms.
int color_index(const VTermColor& color, bool bold)
{
    if (!VTERM_COLOR_IS_INDEXED(&color))
        return -1;
    int index = color.indexed.idx;
    return bold && index < 8 ? index + 8 : index;
}

TEST(TerminalFrontEnd, StartsWithTheBannerAndTheKeyLine)
{
    PtySession s(25, 80);
    ASSERT_TRUE(s.wait_for("Ok")) << s.screen_text();
    EXPECT_EQ(s.row(1), "Dravelin 1.08");
    EXPECT_NE(s.row(5).find(" Bytes free"), std::string::npos);
    EXPECT_EQ(s.row(6), "Ok");
    EXPECT_EQ(s.row(25), "1LIST   2RUN\u2190   3LOAD\"  4SAVE\"  5CONT\u2190  6,\"LPT1 "
                         "7TRON\u2190  8TROFF\u2190 9KEY    10SCREE");
}

TEST(TerminalFrontEnd, EditingAShownLineThroughTheTerminalsKeys)
{
    PtySession s(25, 80);
    ASSERT_TRUE(s.wait_for("Ok"));
    s.type("10 REM HELLO\r");
    // Up, then Right seven times, as xterm sends them in keypad mode.
    s.type("\x1bOA");
    for (int i = 0; i < 7; ++i)
        s.type("\x1bOC");
    s.type("J\r");
    s.type("10 REM\x1b[1;5DX\r");  // Ctrl-Left to the word start, overwrite the R
    ASSERT_TRUE(s.wait_for("10 XEM")) << s.screen_text();
    EXPECT_EQ(s.row(7), "10 REM JELLO");
    // Colours: COLOR is not available yet, so the text shows in the default attribute.
    VTermScreenCell c = s.cell(7, 1);
    EXPECT_FALSE(c.attrs.blink);
}

TEST(TerminalFrontEnd, CtrlCBreaksARunningProgramAndSystemRestoresTheTerminal)
{
    PtySession s(25, 80);
    ASSERT_TRUE(s.wait_for("Ok"));
    s.type("10 RUN 10\rRUN\r");
    s.pump(300);
    auto pressed = std::chrono::steady_clock::now();
    s.type("\x03");
    ASSERT_TRUE(s.wait_for("Break in 10")) << s.screen_text();
    EXPECT_LT(std::chrono::steady_clock::now() - pressed, std::chrono::milliseconds(1000));
    s.type("CONT\r");
    s.pump(200);
    s.type("\x03");
    s.pump(200);
    s.type("SYSTEM\r");
    int status = 0;
    ASSERT_TRUE(s.wait_exit(status));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_TRUE(s.terminal_restored());
    // The alternate screen was left, and the last screen's text was written to the normal
    // screen, without the function-key line.
    std::string text = s.screen_text();
    EXPECT_NE(text.find("Bytes free"), std::string::npos) << text;
    EXPECT_NE(text.find("Break in 10"), std::string::npos) << text;
    EXPECT_EQ(text.find("1LIST"), std::string::npos) << text;
}

TEST(TerminalFrontEnd, SignalsLeaveTheTerminalRestored)
{
    // TERM and HUP end the session as SYSTEM does; a crash lets the signal end it.
    for (int signal_number : {SIGTERM, SIGHUP, SIGSEGV}) {
        SCOPED_TRACE(strsignal(signal_number));
        PtySession s(25, 80);
        ASSERT_TRUE(s.wait_for("Ok"));
        kill(s.pid(), signal_number);
        int status = 0;
        ASSERT_TRUE(s.wait_exit(status));
        if (signal_number == SIGSEGV) {
            EXPECT_TRUE(WIFSIGNALED(status));
        } else {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 128 + signal_number);
        }
        EXPECT_TRUE(s.terminal_restored());
    }
}

TEST(TerminalFrontEnd, AStopGivesTheTerminalBackAndContinuingTakesItAgain)
{
    PtySession s(25, 80, {}, {}, true);
    ASSERT_TRUE(s.wait_for("Ok"));
    s.type("10 PRINT \"HERE\"\rRUN\r");
    ASSERT_TRUE(s.wait_for("HERE"));
    pid_t job = s.job_pid();
    ASSERT_GT(job, 0);
    kill(job, SIGTSTP);
    ASSERT_TRUE(s.wait_for("[stopped]")) << s.screen_text();
    EXPECT_TRUE(s.terminal_restored());
    EXPECT_EQ(s.screen_text().find("HERE"), std::string::npos);  // the shell's own screen
    kill(s.pid(), SIGUSR1);  // fg
    ASSERT_TRUE(s.wait_for("HERE")) << s.screen_text();
    EXPECT_FALSE(s.terminal_restored());  // raw again
    s.type("PRINT 6*7\r");
    ASSERT_TRUE(s.wait_for(" 42")) << s.screen_text();
    s.type("SYSTEM\r");
    int status = 0;
    ASSERT_TRUE(s.wait_exit(status));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(s.terminal_restored());
}

TEST(TerminalFrontEnd, EightyByTwentyFourShowsAllButOneRowFollowingTheCursor)
{
    PtySession s(24, 80);
    ASSERT_TRUE(s.wait_for("Ok")) << s.screen_text();
    // The cursor high up: rows 1 to 23, and the key line on the last row.
    EXPECT_EQ(s.row(1), "Dravelin 1.08");
    EXPECT_EQ(s.row(6), "Ok");
    EXPECT_EQ(s.row(24).substr(0, 8), "1LIST   ");
    // The cursor on row 24: rows 2 to 25.
    s.type("FOR I=1 TO 30: PRINT I: NEXT\r");
    ASSERT_TRUE(s.wait_for(" 30")) << s.screen_text();
    s.pump(100);
    EXPECT_EQ(s.row(21), " 30");
    EXPECT_EQ(s.row(22), "Ok");
    EXPECT_EQ(s.row(23), "");
    EXPECT_EQ(s.row(24).substr(0, 8), "1LIST   ");
    EXPECT_EQ(s.row(1), " 10");  // screen row 2
    s.type("SYSTEM\r");
    int status = 0;
    ASSERT_TRUE(s.wait_exit(status));
    EXPECT_TRUE(s.terminal_restored());
}

TEST(TerminalFrontEnd, ATerminalTooSmallShowsAWrappedMessageAndQQuits)
{
    PtySession s(20, 60);
    ASSERT_TRUE(s.wait_for("needs a terminal")) << s.screen_text();
    s.pump(100);
    EXPECT_EQ(s.screen_text().find("Bytes free"), std::string::npos);
    // The message is there whole, wrapped at blanks.
    std::string joined;
    for (int r = 1; r <= 20 && !s.row(r).empty(); ++r)
        joined += (joined.empty() ? "" : " ") + s.row(r);
    EXPECT_EQ(joined, "Dravelin needs a terminal of at least 80 x 24; this one is 60 x 20. "
                      "Make it larger to go on, or press q or Ctrl-C to quit.")
        << s.screen_text();
    s.type("q");
    int status = 0;
    ASSERT_TRUE(s.wait_exit(status));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(s.terminal_restored());
}

TEST(TerminalFrontEnd, EscIsAltOnlyWhenTheTerminalSentThePairAtOnce)
{
    PtySession s(25, 80);
    ASSERT_TRUE(s.wait_for("Ok"));
    // Typed: Esc erases the line; the letter after it is a letter.
    s.type("XYZ");
    s.pump(100);
    s.type("\x1b");
    s.pump(100);
    s.type("pRINT 5\r");
    ASSERT_TRUE(s.wait_for(" 5\n")) << s.screen_text();
    // Sent at once: Alt+P types PRINT.
    s.type("\x1bp6\r");
    ASSERT_TRUE(s.wait_for(" 6\n")) << s.screen_text();
    // Pasted: Esc and the letter are what they are.
    s.type("XYZ\x1b[200~\x1bpRINT 7\x1b[201~\r");
    ASSERT_TRUE(s.wait_for(" 7\n")) << s.screen_text();
    EXPECT_EQ(s.screen_text().find("Syntax error"), std::string::npos) << s.screen_text();
}

TEST(TerminalFrontEnd, AStartUpFailureStaysReadableAfterTheTerminalIsGivenBack)
{
    PtySession s(25, 80, {"/no_such_game.bas"});
    int status = 0;
    ASSERT_TRUE(s.wait_exit(status));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_TRUE(s.terminal_restored());
    EXPECT_NE(s.screen_text().find("dravelin: /no_such_game.bas: File not found"),
              std::string::npos)
        << s.screen_text();
}

TEST(TerminalFrontEnd, AProgramWaitingInAnInkeyLoopGivesTheProcessorAway)
{
    char name[] = "/tmp/dravelin-idle-XXXXXX";
    std::string dir = mkdtemp(name);
    {
        std::ofstream program(dir + "/WAIT.BAS", std::ios::binary);
        program << "10 T = TIMER\r\n"
                   "20 IF INKEY$ = \"\" AND TIMER - T < 2 THEN 20\r\n"
                   "30 SYSTEM\r\n";
    }
    PtySession s(25, 80, {"WAIT.BAS"}, dir);
    int status = 0;
    struct rusage usage {};
    ASSERT_TRUE(s.wait_exit_with_usage(status, usage, 10000));
    std::filesystem::remove_all(dir);
    EXPECT_TRUE(WIFEXITED(status));
    double cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // Two seconds of waiting, of which a busy loop would use all.
    EXPECT_LT(cpu_seconds, 0.4);
}

TEST(TerminalFrontEnd, ShellOutputStaysOnTheBasicScreen)
{
    PtySession s(25, 80);
    ASSERT_TRUE(s.wait_for("Ok"));
    s.type("SHELL \"echo FROM THE SHELL; printf 'caf\\303\\251\\n'\"\r");
    ASSERT_TRUE(s.wait_for("café")) << s.screen_text();
    s.type("PRINT 6*7\r");
    ASSERT_TRUE(s.wait_for(" 42")) << s.screen_text();
    // The rows in order: the command, its output, "Ok", the next statement.
    std::string text = s.screen_text();
    size_t shell = text.find("FROM THE SHELL\ncafé\nOk\nPRINT 6*7\n 42");
    EXPECT_NE(shell, std::string::npos) << text;
    EXPECT_FALSE(s.terminal_restored());  // the terminal stayed with Dravelin
}

TEST(TerminalFrontEnd, F12TakesAScreenshotAndF11AndF12TypeNothing)
{
    TemporaryDirectory dir;
    PtySession s(25, 80, {}, dir.path().string());
    ASSERT_TRUE(s.wait_for("Ok"));
    // F11, F12, Shift+F12 and F12 as xterm sends them, then F9 (whose soft key is "KEY ").
    s.type("\x1b[23~\x1b[24~\x1b[24;2~\x1b[24~\x1b[20~OFF\r");
    ASSERT_TRUE(s.wait_for("KEY OFF")) << s.screen_text();
    s.pump(100);
    EXPECT_EQ(s.row(7), "KEY OFF") << s.screen_text();
    EXPECT_EQ(s.row(25), "") << "the key line is off";
    std::vector<std::string> files = dir.files();
    ASSERT_EQ(files.size(), 2u);
    std::sort(files.begin(), files.end());
    for (const std::string& name : files) {
        SCOPED_TRACE(name);
        EXPECT_EQ(name.rfind("dravelin-", 0), 0u);
        dravelin::test::Picture picture;
        ASSERT_TRUE(dravelin::test::read_png(dir.path() / name, picture));
        EXPECT_EQ(picture.width, 640);
        EXPECT_EQ(picture.height, 200);
        // "Ok" on row 6: the O's top row ..###... at pixel row 40.
        EXPECT_EQ(picture.at(1, 40), 0x000000u);
        EXPECT_EQ(picture.at(2, 40), 0xAAAAAAu);
    }
    // The name goes to the terminal's title, the title it had being saved first ...
    const std::string& out = s.written();
    size_t push = out.find("\x1b[22;0t");
    size_t title = out.find("\x1b]2;Dravelin: screenshot " + files[0] + "\x07");
    ASSERT_NE(push, std::string::npos);
    ASSERT_NE(title, std::string::npos);
    EXPECT_LT(push, title);
    // ... and is popped when the terminal is given back; both names stay readable after it.
    s.type("SYSTEM\r");
    int status = 0;
    ASSERT_TRUE(s.wait_exit(status));
    EXPECT_NE(s.written().find("\x1b[23;0t", title), std::string::npos);
    for (const std::string& name : files)
        EXPECT_NE(s.screen_text().find("dravelin: screenshot written to " + name), std::string::npos)
            << s.screen_text();
}

TEST(TerminalFrontEnd, ATerminalWithSixelsShowsTheGraphicsPageAsTheScreenshotHasIt)
{
    const char* screen_1 =
        "10 SCREEN 1:COLOR 1,0:CIRCLE (160,100),60,2:PAINT (160,100),1,2\r\n"
        "20 LINE (0,0)-(319,199),3,B:LOCATE 2,2:PRINT \"HI\";:A$=INPUT$(1):SYSTEM\r\n";
    struct Case {
        const char* name;
        const char* program;
        int source_width;
        int pixel_width, pixel_height;  // what the terminal reports
        int width, height;              // the picture sent
    };
    const Case cases[] = {
        {"SCREEN 1, doubled both ways", screen_1, 320, 0, 0, 640, 400},
        {"SCREEN 2, its rows doubled",
         "10 SCREEN 2:LINE (0,0)-(639,199),1,B:CIRCLE (320,100),150:PSET (1,1)\r\n"
         "20 LOCATE 3,3:PRINT \"HI\";:A$=INPUT$(1):SYSTEM\r\n",
         640, 0, 0, 640, 400},
        // 25 rows of 16 pixels: the picture fits in 24 of them.
        {"made smaller to fit the terminal's pixels", screen_1, 320, 800, 400, 614, 384},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GraphicsSession g(c.program, "\x1b[?62;4;22c", {"--screenshot", "shot.png"},
                          c.pixel_width, c.pixel_height);
        PtySession& s = *g.s;
        ASSERT_TRUE(s.wait_written("\x1b\\")) << "a sixel image";
        s.pump(300);  // the last frame
        s.type("x");
        int status = 0;
        ASSERT_TRUE(s.wait_exit(status));
        const std::string& out = s.written();
        size_t end = out.rfind("\x1b\\");
        size_t start = out.rfind("\x1bP", end);
        ASSERT_NE(start, std::string::npos);
        size_t q = out.find('q', start);
        SixelImage image;
        ASSERT_TRUE(image.decode(out.substr(q + 1, end - q - 1)));
        ASSERT_EQ(image.width, c.width);
        ASSERT_EQ(image.height, c.height);
        dravelin::test::Picture picture;
        ASSERT_TRUE(dravelin::test::read_png(g.dir.path() / "shot.png", picture));
        ASSERT_EQ(picture.width, c.source_width);
        int wrong = 0;
        std::map<uint32_t, int> colors_seen;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                uint32_t rgb = picture.at(x * c.source_width / c.width, y * 200 / c.height);
                int reg = image.pixels[static_cast<size_t>(y * c.width + x)];
                std::array<int, 3> expected{};
                for (int k = 0; k < 3; ++k)
                    expected[static_cast<size_t>(k)] = (static_cast<int>((rgb >> (16 - 8 * k)) & 0xFF) * 100 + 127) / 255;
                auto found = image.colors.find(reg);
                if (found == image.colors.end() || found->second != expected)
                    ++wrong;
                ++colors_seen[rgb];
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_GE(colors_seen.size(), c.source_width == 320 ? 4u : 2u) << "the picture has its colours";
        EXPECT_EQ(out.find("approximately"), std::string::npos);
        EXPECT_EQ(s.screen_text().find("approximately"), std::string::npos) << s.screen_text();
    }
}

TEST(TerminalFrontEnd, ASixelPictureIsSentAgainOnlyWhenItChanged)
{
    // POKE changes display memory without the driver knowing.
    GraphicsSession g("10 SCREEN 2:A$=INPUT$(1)\r\n"
                      "20 DEF SEG=&HB800:POKE 0,&HF0:A$=INPUT$(1):SYSTEM\r\n",
                      "\x1b[?62;4c");
    PtySession& s = *g.s;
    ASSERT_TRUE(s.wait_written("\x1b\\"));
    s.pump(300);
    auto images = [&] {
        size_t n = 0;
        for (size_t at = s.written().find("\x1bP"); at != std::string::npos;
             at = s.written().find("\x1bP", at + 1))
            ++n;
        return n;
    };
    size_t before = images();
    s.pump(400);
    EXPECT_EQ(images(), before) << "an unchanged picture is not sent again";
    size_t from = s.written().size();
    s.type("x");
    ASSERT_TRUE(s.wait_written("\x1b\\", from));
    s.pump(100);
    EXPECT_EQ(images(), before + 1);
    const std::string& out = s.written();
    size_t start = out.find("\x1bP", from);
    size_t q = out.find('q', start);
    SixelImage image;
    ASSERT_TRUE(image.decode(out.substr(q + 1, out.find("\x1b\\", q) - q - 1)));
    // The poked byte: the first four pixels of row 0 white, on both rows it shows on.
    std::array<int, 3> white{100, 100, 100};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(image.colors[image.pixels[static_cast<size_t>(y * 640 + x)]] == white, x < 4)
                << x << "," << y;
    s.type("x");
    int status = 0;
    EXPECT_TRUE(s.wait_exit(status));
}

TEST(TerminalFrontEnd, ATerminalWithoutSixelsShowsBlockCellsAndTextAndSaysSoOnce)
{
    struct Expected {
        int row, column;
        const char* character;
        int foreground, background;  // -1: any
    };
    struct Case {
        const char* name;
        const char* program;
        std::vector<Expected> cells;
    };
    const Case cases[] = {
        {"SCREEN 2: a cell for each 8 x 8 pixels",
         // Cell 1: its top half lit; 2: its left half; 3: a line one pixel thin; 4: a pixel.
         "10 SCREEN 2:LINE (0,0)-(7,3),1,BF:LINE (8,0)-(11,7),1,BF:LINE (18,0)-(18,7)\r\n"
         "20 PSET (28,5):LOCATE 3,1:PRINT \"A\";:A$=INPUT$(1):SYSTEM\r\n",
         {{1, 1, "\u2580", 15, 0}, {1, 2, "\u258C", 15, 0}, {1, 3, "\u258C", 15, 0},
          {1, 4, " ", -1, 0}, {3, 1, "A", 15, 0}}},
        {"SCREEN 1: two terminal cells for each 8 x 8 pixels, in the palette's colours",
         // Palette 1: 1 cyan, 2 magenta, 3 light grey. Cell 1: its top half in colour 1;
         // 2: all colour 2; 3: its left half in colour 3; 4: a line one pixel thin.
         "10 SCREEN 1:COLOR 0,1:LINE (0,0)-(7,3),1,BF:LINE (8,0)-(15,7),2,BF\r\n"
         "20 LINE (16,0)-(19,7),3,BF:LINE (26,0)-(26,7),2:LOCATE 3,1:PRINT \"A\";\r\n"
         "30 A$=INPUT$(1):SYSTEM\r\n",
         {{1, 1, "\u2580", 6, 0}, {1, 2, "\u2580", 6, 0}, {1, 3, " ", -1, 5}, {1, 4, " ", -1, 5},
          {1, 5, " ", -1, 7}, {1, 6, " ", -1, 0}, {1, 7, "\u2590", 5, 0}, {1, 8, " ", -1, 0},
          {3, 1, "A", 7, 0}, {3, 2, " ", -1, 0}}},
    };
    for (const Case& c : cases) {
        // The terminal answers without 4, or not at all.
        for (const char* reply : {"\x1b[?62;22c", ""}) {
            SCOPED_TRACE(std::string(c.name) + (*reply ? ", answered" : ", silent"));
            GraphicsSession g(c.program, reply);
            PtySession& s = *g.s;
            ASSERT_TRUE(s.wait_for("A")) << s.screen_text();
            s.pump(200);
            for (const Expected& e : c.cells) {
                SCOPED_TRACE(std::to_string(e.row) + "," + std::to_string(e.column));
                VTermScreenCell cell = s.cell(e.row, e.column);
                uint32_t ch = cell.chars[0] == 0 ? U' ' : cell.chars[0];
                std::string utf8;
                if (ch < 0x80) {
                    utf8 = std::string(1, static_cast<char>(ch));
                } else {
                    utf8 += static_cast<char>(0xE0 | (ch >> 12));
                    utf8 += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
                    utf8 += static_cast<char>(0x80 | (ch & 0x3F));
                }
                EXPECT_EQ(utf8, e.character);
                if (e.foreground >= 0) {
                    EXPECT_EQ(color_index(cell.fg, cell.attrs.bold), e.foreground);
                }
                if (e.background >= 0) {
                    EXPECT_EQ(color_index(cell.bg, false), e.background);
                }
            }
            EXPECT_EQ(s.written().find("\x1bP"), std::string::npos) << "no sixels";
            s.type("x");
            int status = 0;
            ASSERT_TRUE(s.wait_exit(status)) << "the reply was no key for INPUT$";
            const std::string note = "dravelin: graphics were shown approximately";
            std::string text = s.screen_text();
            size_t first = text.find(note);
            EXPECT_NE(first, std::string::npos) << text;
            EXPECT_EQ(text.find(note, first + 1), std::string::npos) << "once";
        }
    }
}

TEST(TerminalFrontEnd, TheTerminalsReplyIsNoKeyAndKeysAroundItAreKept)
{
    PtySession s(25, 80);
    ASSERT_TRUE(s.wait_for("Ok"));
    s.type("PRINT 6\x1b[?62;4;22c*7\r");
    ASSERT_TRUE(s.wait_for(" 42")) << s.screen_text();
    EXPECT_EQ(s.row(7), "PRINT 6*7");
    s.type("SYSTEM\r");
    int status = 0;
    ASSERT_TRUE(s.wait_exit(status));
    EXPECT_EQ(s.screen_text().find("approximately"), std::string::npos) << "no graphics were shown";
}

} // namespace
