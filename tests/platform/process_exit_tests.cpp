// The real dravelin as a process: how it ends on signals, on a closed pipe and on a full
// standard output, with its exit status, its standard error and the files it wrote.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class ProcessSession {
public:
    // dravelin in a fresh directory, reading `script` from standard input; standard output
    // goes to `output_fd` (or a file in the directory when -1).
    explicit ProcessSession(const std::string& script, int output_fd = -1)
    {
        char name[] = "/tmp/dravelin-process-XXXXXX";
        dir_ = mkdtemp(name);
        std::ofstream(dir_ / "script.bas", std::ios::binary) << script;
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(dir_.c_str()) != 0)
                _exit(126);
            int in = open("script.bas", O_RDONLY);
            int out = output_fd >= 0 ? output_fd : open("stdout.txt", O_WRONLY | O_CREAT, 0644);
            int err = open("stderr.txt", O_WRONLY | O_CREAT, 0644);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            for (int fd = 3; fd < 256; ++fd)  // no stray end of a test's pipe stays open
                close(fd);
            execl(DRAVELIN_EXE, DRAVELIN_EXE, static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~ProcessSession()
    {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        fs::remove_all(dir_);
    }

    // Wait until the program has made `name` in its directory.
    bool wait_for_file(const std::string& name)
    {
        for (int i = 0; i < 500; ++i) {
            if (fs::exists(dir_ / name))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // The exit status, or -1 when the process did not end (or ended by a signal).
    int wait_exit()
    {
        for (int i = 0; i < 1000; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

    std::string file(const std::string& name)
    {
        std::ifstream f(dir_ / name, std::ios::binary);
        std::stringstream text;
        text << f.rdbuf();
        return text.str();
    }

    pid_t pid() const { return pid_; }

private:
    fs::path dir_;
    pid_t pid_ = -1;
    bool exited_ = false;
};

const char* const writing_loop = "10 OPEN \"DATA.TXT\" FOR OUTPUT AS 1: PRINT #1, \"KEPT\"\n"
                                 "20 GOTO 20\n"
                                 "RUN\n";

TEST(ProcessExit, TermAndHupCloseTheFilesAsSystemDoesAndExitWith128PlusTheSignal)
{
    for (int signal_number : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal_number));
        ProcessSession s(writing_loop);
        ASSERT_TRUE(s.wait_for_file("DATA.TXT"));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        kill(s.pid(), signal_number);
        EXPECT_EQ(s.wait_exit(), 128 + signal_number);
        EXPECT_EQ(s.file("DATA.TXT"), "KEPT\r\n\x1a");
        EXPECT_EQ(s.file("stderr.txt"), "");
    }
}

TEST(ProcessExit, BreakInAScriptIsStatus1WithItsLineOnStandardError)
{
    ProcessSession s(writing_loop);
    ASSERT_TRUE(s.wait_for_file("DATA.TXT"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(s.pid(), SIGINT);
    EXPECT_EQ(s.wait_exit(), 1);
    EXPECT_EQ(s.file("stderr.txt"), "dravelin: Break in 20\n");
    EXPECT_EQ(s.file("DATA.TXT"), "KEPT\r\n\x1a");
    std::string out = s.file("stdout.txt");
    EXPECT_EQ(out.substr(out.size() - 6), "Break\n") << out;
}

TEST(ProcessExit, AReaderThatGoesAwayEndsTheSession)
{
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    ProcessSession s("10 OPEN \"DATA.TXT\" FOR OUTPUT AS 1: PRINT #1, \"KEPT\"\n"
                     "20 PRINT \"MORE\": GOTO 20\n"
                     "RUN\n",
                     pipe_fds[1]);
    close(pipe_fds[1]);
    char buffer[64];
    ASSERT_GT(read(pipe_fds[0], buffer, sizeof buffer), 0);
    close(pipe_fds[0]);  // as `| head -3` does
    EXPECT_EQ(s.wait_exit(), 128 + SIGPIPE);
    EXPECT_EQ(s.file("DATA.TXT"), "KEPT\r\n\x1a");
}

TEST(ProcessExit, AFullStandardOutputIsToldOnStandardError)
{
    int full = open("/dev/full", O_WRONLY);
    if (full < 0)
        GTEST_SKIP() << "no /dev/full";
    ProcessSession s("10 PRINT \"X\": GOTO 10\nRUN\n", full);
    close(full);
    EXPECT_EQ(s.wait_exit(), 1);
    EXPECT_EQ(s.file("stderr.txt"), "dravelin: standard output: No space left on device\n");
}

} // namespace
