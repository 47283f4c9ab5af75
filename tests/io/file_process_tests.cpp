// The real interpreter on real files: data that CLOSE wrote survives a kill, a file size
// limit gives "Disk full" that a program can trap, and LOCK excludes another interpreter.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir()
    {
        char name[] = "/tmp/dravelin-files-XXXXXX";
        path_ = mkdtemp(name);
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// One dravelin process with its standard input and output on pipes.
class BasicProcess {
public:
    // `file_size_limit` > 0 sets RLIMIT_FSIZE in the child, with SIGXFSZ ignored, so a write
    // past the limit fails with EFBIG instead of killing the process.
    BasicProcess(const fs::path& directory, rlim_t file_size_limit = 0,
                 std::vector<std::string> arguments = {})
    {
        std::vector<char*> argv{const_cast<char*>(DRAVELIN_EXE)};
        for (std::string& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int to_child[2], from_child[2];
        if (pipe(to_child) != 0 || pipe(from_child) != 0)
            std::abort();
        pid_ = fork();
        if (pid_ == 0) {
            dup2(to_child[0], STDIN_FILENO);
            dup2(from_child[1], STDOUT_FILENO);
            close(to_child[1]);
            close(from_child[0]);
            if (chdir(directory.c_str()) != 0)
                _exit(126);
            if (file_size_limit > 0) {
                signal(SIGXFSZ, SIG_IGN);
                struct rlimit limit {file_size_limit, file_size_limit};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            execv(DRAVELIN_EXE, argv.data());
            _exit(127);
        }
        close(to_child[0]);
        close(from_child[1]);
        input_ = to_child[1];
        output_ = from_child[0];
    }
    ~BasicProcess()
    {
        if (input_ >= 0)
            close(input_);
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(output_);
    }

    void send(const std::string& text)
    {
        size_t done = 0;
        while (done < text.size()) {
            ssize_t n = write(input_, text.data() + done, text.size() - done);
            if (n <= 0)
                return;
            done += static_cast<size_t>(n);
        }
    }
    void end_input()
    {
        close(input_);
        input_ = -1;
    }

    // Everything read so far once `marker` has appeared (or 10 seconds have passed).
    std::string read_until(const std::string& marker)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (output_text_.find(marker) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd p{output_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            char buffer[4096];
            ssize_t n = read(output_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            output_text_.append(buffer, static_cast<size_t>(n));
        }
        return output_text_;
    }

    // Wait for the process to end; its wait status.
    int wait_status()
    {
        int status = 0;
        waitpid(pid_, &status, 0);
        reaped_ = true;
        return status;
    }
    void kill_now() { kill(pid_, SIGKILL); }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    bool reaped_ = false;
    std::string output_text_;
};

std::string file_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FileProcess, DataWrittenAndClosedSurvivesAKill)
{
    TempDir dir;
    BasicProcess basic(dir.path());
    basic.send("OPEN \"O\",1,\"kept.txt\"\nPRINT #1,\"SAVED\"\nCLOSE\nPRINT \"READY\"\n");
    std::string out = basic.read_until("READY\nOk\n");
    ASSERT_NE(out.find("READY\nOk\n"), std::string::npos) << out;
    basic.kill_now();
    int status = basic.wait_status();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // The new file has its 8.3 upper-case name.
    EXPECT_EQ(file_text(dir.path() / "KEPT.TXT"), "SAVED\r\n\x1A");
}

// FILES shows host names in the code page: UTF-8 names whose characters it has as those
// characters, names it cannot show (invalid UTF-8, a character it lacks) under aliases;
// a file the program names with code page letters gets their UTF-8 name.
TEST(FileProcess, FilesShowsHostNamesInTheCodePage)
{
    for (bool sandbox : {false, true}) {
        SCOPED_TRACE(sandbox ? "--sandbox" : "no sandbox");
        TempDir dir;
        for (const char* name : {"na\xC3\xAFve.txt", "bad\xFF.txt", "\xE2\x82\xACuro.txt"})
            std::ofstream(dir.path() / name) << "x";
        std::vector<std::string> arguments;
        if (sandbox)
            arguments = {"--sandbox", dir.path().string()};
        BasicProcess basic(dir.path(), 0, arguments);
        // The console takes UTF-8: "CAF\xC3\x89" is CAF and byte 144.
        basic.send("OPEN \"O\",1,\"CAF\xC3\x89.TXT\":CLOSE\nFILES\nPRINT \"LISTED\"\n");
        basic.end_input();
        std::string out = basic.read_until("LISTED\nOk\n");
        EXPECT_NE(out.find("C:\\\nBAD_~1  .TXT      CAF\xC3\x89    .TXT      NA\xC3\xAFVE   .TXT      "
                           "___URO~1.TXT     \n"),
                  std::string::npos)
            << out;
        EXPECT_TRUE(fs::exists(dir.path() / "CAF\xC3\x89.TXT"));
        basic.wait_status();
    }
}

TEST(FileProcess, FileSizeLimitIsDiskFullThatOnErrorTraps)
{
    TempDir dir;
    BasicProcess basic(dir.path(), 1000);
    basic.send("10 ON ERROR GOTO 100\n"
               "20 OPEN \"O\",1,\"BIG.TXT\"\n"
               "30 FOR I=1 TO 1000:PRINT #1,\"0123456789\":NEXT\n"
               "40 PRINT \"NOT REACHED\":END\n"
               "100 PRINT \"ERROR\";ERR:RESUME 110\n"
               "110 PRINT \"STILL RUNNING\":CLOSE:OPEN \"I\",1,\"BIG.TXT\":PRINT LOF(1)\n"
               "RUN\n");
    basic.end_input();
    std::string out = basic.read_until("\nOk\n");
    // PRINT # keeps the channel and the bytes it could not write; the CLOSE that cannot
    // write them either reports it too and lets the file go.
    EXPECT_NE(out.find("RUN\nERROR 61 \nSTILL RUNNING\nERROR 61 \nSTILL RUNNING\n 1000 \nOk\n"),
              std::string::npos)
        << out;
    int status = basic.wait_status();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(fs::file_size(dir.path() / "BIG.TXT"), 1000u);
}

TEST(FileProcess, LockedRecordsExcludeASecondInterpreter)
{
    TempDir dir;
    BasicProcess holder(dir.path());
    holder.send("OPEN \"R\",1,\"SHARED.DAT\",10\nLOCK #1,1 TO 2\nPRINT \"LOCKED\"\n");
    ASSERT_NE(holder.read_until("LOCKED\nOk\n").find("LOCKED\nOk\n"), std::string::npos);

    const std::string contender = "10 ON ERROR GOTO 100\n"
                                  "20 OPEN \"R\",1,\"SHARED.DAT\",10\n"
                                  "30 LOCK #1,2:PRINT \"GOT 2\":END\n"
                                  "100 PRINT \"ERROR\";ERR:RESUME 110\n"
                                  "110 LOCK #1,3:PRINT \"GOT 3\":UNLOCK #1,3\n"
                                  "RUN\n";
    {
        BasicProcess other(dir.path());
        other.send(contender);
        other.end_input();
        std::string out = other.read_until("\nOk\n");
        EXPECT_NE(out.find("RUN\nERROR 70 \nGOT 3\nOk\n"), std::string::npos) << out;
        other.wait_status();
    }
    holder.send("UNLOCK #1,1 TO 2\nPRINT \"FREE\"\n");
    ASSERT_NE(holder.read_until("FREE\nOk\n").find("FREE\nOk\n"), std::string::npos);
    {
        BasicProcess other(dir.path());
        other.send(contender);
        other.end_input();
        std::string out = other.read_until("\nOk\n");
        EXPECT_NE(out.find("RUN\nGOT 2\nOk\n"), std::string::npos) << out;
        other.wait_status();
    }
    holder.end_input();
    holder.wait_status();
}

// Links inside the sandbox that lead out, to a missing file, a missing directory and an
// existing one: every statement that names a file is refused and nothing appears outside.
TEST(FileProcess, SandboxLinksThatLeadOutAreRefusedByEveryFileStatement)
{
    TempDir dir;
    fs::create_directories(dir.path() / "box");
    fs::create_directories(dir.path() / "outside");
    fs::create_symlink("../outside/PWNED.TXT", dir.path() / "box" / "LINK.TXT");
    fs::create_symlink("../outside/NEWDIR", dir.path() / "box" / "LDIR");
    fs::create_symlink("../outside", dir.path() / "box" / "OUT");
    std::ofstream(dir.path() / "outside" / "SECRET.TXT") << "secret";
    std::ofstream(dir.path() / "box" / "IN.TXT") << "inside";
    const char* statements[] = {
        "OPEN \"LINK.TXT\" FOR OUTPUT AS 1", "OPEN \"LINK.TXT\" FOR APPEND AS 1",
        "OPEN \"LINK.TXT\" AS 1", "OPEN \"O\",1,\"LINK.TXT\"", "OPEN \"LINK.TXT\" FOR INPUT AS 1",
        "OPEN \"LDIR\\X.TXT\" FOR OUTPUT AS 1", "OPEN \"OUT\\SECRET.TXT\" FOR INPUT AS 1",
        "OPEN \"OUT\\NEW.TXT\" FOR OUTPUT AS 1", "MKDIR \"LDIR\"", "MKDIR \"OUT\\D\"",
        "RMDIR \"OUT\"", "CHDIR \"OUT\"", "FILES \"OUT\\*.*\"", "KILL \"OUT\\SECRET.TXT\"",
        "NAME \"IN.TXT\" AS \"OUT\\M.TXT\"", "NAME \"OUT\\SECRET.TXT\" AS \"GOT.TXT\"",
        "SAVE \"LINK.TXT\"", "SAVE \"LINK.TXT\",A", "LOAD \"OUT\\SECRET.TXT\"",
        "MERGE \"OUT\\SECRET.TXT\"", "CHAIN \"OUT\\SECRET.TXT\"", "BSAVE \"LINK.TXT\",0,10",
        "BLOAD \"OUT\\SECRET.TXT\"", "OPEN \"..\\outside\\Q.TXT\" FOR OUTPUT AS 1",
    };
    std::string program = "10 ON ERROR GOTO 100\n";
    std::string expected = "RUN\n";
    int line = 20;
    for (const char* s : statements) {
        program += std::to_string(line) + " " + s + "\n";
        expected += " 75 \n";
        line += 2;
    }
    program += std::to_string(line) + " PRINT \"DONE\":END\n"
               "100 PRINT ERR:CLOSE:RESUME NEXT\n"
               "RUN\n";
    expected += "DONE\nOk\n";
    BasicProcess basic(dir.path(), 0, {"--sandbox", "box"});
    basic.send(program);
    basic.end_input();
    std::string out = basic.read_until("DONE\nOk\n");
    EXPECT_NE(out.find(expected), std::string::npos) << out;
    basic.wait_status();
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path() / "outside"))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"SECRET.TXT"});
    EXPECT_EQ(file_text(dir.path() / "outside" / "SECRET.TXT"), "secret");
    EXPECT_EQ(file_text(dir.path() / "box" / "IN.TXT"), "inside");
}

} // namespace
