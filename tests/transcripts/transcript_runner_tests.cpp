// Runs the transcript tables: each case is a BASIC script fed to the real dravelin
// executable on standard input, and the exact standard output it must produce.
//
// File format (tests/transcripts/<area>.txt):
//   === name of the case
//   @args -F:17            (optional: command-line arguments; $DIR at the start of one
//                           stands for the case's directory, as an absolute path)
//   @status 2              (optional: the exit status the process must end with)
//   @file GAME.BAS         (optional, repeatable: a file in the case's directory, made of
//   10 PRINT "HI"           the lines up to @end, each ended by CR LF)
//   @end
//   @corpus NAME.bas AS GAME.BAS  (optional: a copy of a program of the shared corpus)
//   script lines...
//   --- stdout
//   expected output lines...
//   --- stderr             (optional: then standard error must be exactly these lines)
//   expected error lines...
// Blank lines at the end of a case are ignored. Each case runs in a fresh temporary
// directory, once as written, once more with --no-caches (which must not change the output)
// and once with --check-compiled (every compiled form checked against its text; a
// difference ends dravelin with status 70).

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

struct Case {
    std::string file;
    std::string name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> files;  // name, contents
    std::string missing;  // a corpus file that is not there: the case is skipped
    std::string script;
    std::string expected;
    int expected_status = -1;        // -1: not checked
    bool check_stderr = false;
    std::string expected_stderr;
};

std::vector<std::string> split_words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    std::string w;
    while (in >> w)
        words.push_back(w);
    return words;
}

std::string join_trimmed(std::vector<std::string> lines)
{
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    std::string out;
    for (const std::string& l : lines)
        out += l + "\n";
    return out;
}

std::vector<Case> read_cases(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<Case> cases;
    std::string line;
    enum { None, Script, Expected, ExpectedStderr } part = None;
    std::vector<std::string> script, expected, expected_stderr;
    auto finish = [&] {
        if (cases.empty() || part == None)
            return;
        cases.back().script = join_trimmed(script);
        cases.back().expected = join_trimmed(expected);
        cases.back().expected_stderr = join_trimmed(expected_stderr);
        script.clear();
        expected.clear();
        expected_stderr.clear();
    };
    while (std::getline(file, line)) {
        if (line.rfind("=== ", 0) == 0) {
            finish();
            Case c;
            c.file = path.stem().string();
            c.name = line.substr(4);
            cases.push_back(c);
            part = Script;
            continue;
        }
        if (part == None)
            continue;
        if (line == "--- stdout") {
            part = Expected;
            continue;
        }
        if (part == Expected && line == "--- stderr") {
            part = ExpectedStderr;
            cases.back().check_stderr = true;
            continue;
        }
        if (part == Script && script.empty() && line.rfind("@status ", 0) == 0) {
            cases.back().expected_status = std::stoi(line.substr(8));
            continue;
        }
        if (part == Script && script.empty() && line.rfind("@args ", 0) == 0) {
            cases.back().args = split_words(line.substr(6));
            continue;
        }
        if (part == Script && script.empty() && line.rfind("@file ", 0) == 0) {
            std::string contents;
            std::string body;
            while (std::getline(file, body) && body != "@end")
                contents += body + "\r\n";
            cases.back().files.emplace_back(line.substr(6), contents);
            continue;
        }
        if (part == Script && script.empty() && line.rfind("@corpus ", 0) == 0) {
            std::vector<std::string> words = split_words(line.substr(8));
            auto source_path = std::filesystem::path(DRAVELIN_CORPUS_DIR) / "games" / words.at(0);
            if (!std::filesystem::exists(source_path))
                cases.back().missing = source_path.string();
            std::ifstream source(source_path, std::ios::binary);
            std::stringstream contents;
            contents << source.rdbuf();
            cases.back().files.emplace_back(words.at(2), contents.str());
            continue;
        }
        (part == Script ? script : part == Expected ? expected : expected_stderr).push_back(line);
    }
    finish();
    return cases;
}

// Run dravelin with `script` on standard input, with `switch_text` after the case's own
// arguments; returns its standard output (and its standard error in `error_output`).
std::string run_dravelin(const Case& c, const char* switch_text, int& status,
                         std::string& error_output)
{
    auto dir = std::filesystem::temp_directory_path() /
               ("dravelin-transcript-" + std::to_string(getpid()) + "-" +
                std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(dir);
    for (const auto& [name, contents] : c.files) {
        std::ofstream f(dir / name, std::ios::binary);
        f << contents;
    }
    auto input_path = dir / ".stdin";
    {
        std::ofstream input(input_path, std::ios::binary);
        input << c.script;
    }
    int out_pipe[2];
    if (pipe(out_pipe) != 0)
        return "pipe failed";

    std::vector<std::string> argv_strings{DRAVELIN_EXE};
    for (const std::string& a : c.args)
        argv_strings.push_back(a.rfind("$DIR", 0) == 0 ? dir.string() + a.substr(4) : a);
    auto error_path = dir / ".stderr";
    if (*switch_text != 0)
        argv_strings.emplace_back(switch_text);
    std::vector<char*> argv;
    for (auto& s : argv_strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
    posix_spawn_file_actions_addclose(&actions, out_pipe[1]);
    // Run inside the case's own directory.
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid = 0;
    int rc = posix_spawn(&pid, DRAVELIN_EXE, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out_pipe[1]);
    if (rc != 0) {
        close(out_pipe[0]);
        return "spawn failed";
    }

    // A case that hangs is killed after a generous limit.
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!finished.wait_for(lock, std::chrono::seconds(60), [&] { return done; }))
            kill(pid, SIGKILL);
    });
    std::string output;
    char buffer[4096];
    ssize_t got;
    while ((got = read(out_pipe[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<size_t>(got));
    close(out_pipe[0]);
    waitpid(pid, &status, 0);
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    finished.notify_one();
    watchdog.join();
    {
        std::ifstream errors(error_path, std::ios::binary);
        std::stringstream text;
        text << errors.rdbuf();
        error_output = text.str();
    }
    std::filesystem::remove_all(dir);
    return output;
}

class TranscriptTest : public ::testing::Test {
public:
    explicit TranscriptTest(Case c) : case_(std::move(c)) {}
    void TestBody() override
    {
        if (!case_.missing.empty())
            GTEST_SKIP() << "no corpus file " << case_.missing;
        for (const char* switch_text : {"", "--no-caches", "--check-compiled"}) {
            SCOPED_TRACE(*switch_text != 0 ? switch_text : "as written");
            int status = 0;
            std::string error_output;
            std::string output = run_dravelin(case_, switch_text, status, error_output);
            EXPECT_TRUE(WIFEXITED(status)) << "dravelin did not exit normally (status " << status
                                           << ")";
            EXPECT_NE(WEXITSTATUS(status), 70) << "a compiled form differs from its text";
            EXPECT_EQ(output, case_.expected) << "script:\n" << case_.script;
            if (case_.expected_status >= 0) {
                EXPECT_EQ(WEXITSTATUS(status), case_.expected_status);
            }
            if (case_.check_stderr) {
                EXPECT_EQ(error_output, case_.expected_stderr);
            }
        }
    }

private:
    Case case_;
};

std::string test_name(const std::string& name)
{
    std::string out;
    for (char ch : name)
        out += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(TRANSCRIPT_DIR))
        if (entry.path().extension() == ".txt")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
        for (const Case& c : read_cases(path)) {
            ::testing::RegisterTest(("Transcript_" + c.file).c_str(), test_name(c.name).c_str(),
                                    nullptr, nullptr, __FILE__, __LINE__,
                                    [c]() -> ::testing::Test* { return new TranscriptTest(c); });
        }
    }
    return RUN_ALL_TESTS();
}
