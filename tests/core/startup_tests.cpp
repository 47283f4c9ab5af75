#include "core/startup.h"
#include "support/fake_host.h"

#include <gtest/gtest.h>

#include <string>

namespace dravelin {
namespace {

using testing::FakeHost;

std::string run_session(FakeHost& host, const std::string& switches = {},
                        StartupOptions options = {}, int status = 0,
                        std::string* exit_report = nullptr)
{
    auto in = make_interpreter(host, options);
    EXPECT_EQ(start(*in, switches), status);
    if (exit_report != nullptr)
        *exit_report = in->exit_report;
    return host.output;
}

TEST(Startup, BannerWithTheKeyboardOnStandardInput)
{
    FakeHost host("SYSTEM\n");
    host.stdin_terminal = true;  // typed lines are echoed: standard output is redirected
    std::string expected = "Dravelin 1.08\n"
                           "Tarnwhist" + std::string(34, ' ') + "\n" +
                           std::string(22, ' ') + "\n" + std::string(29, ' ') + "\n" +
                           "61234 Bytes free\n"
                           "Ok\n"
                           "SYSTEM\n";
    EXPECT_EQ(run_session(host), expected);
}

TEST(Startup, MemoryCapLowersTheFreeBytes)
{
    FakeHost host("SYSTEM\n");
    host.stdin_terminal = true;
    std::string out = run_session(host, "-M:32768");
    // 32768 - 512 (stack) - 2 - 3784 (program start) - 2
    EXPECT_NE(out.find("\n28468 Bytes free\n"), std::string::npos) << out;
}

TEST(Startup, NoBannerWithRedirectedInputOrAProgramName)
{
    FakeHost redirected("SYSTEM\n");
    EXPECT_EQ(run_session(redirected), "Ok\nSYSTEM\n");

    // The named program runs (".BAS" is added); its end prints the first "Ok".
    FakeHost named("SYSTEM\n");
    named.stdin_terminal = true;
    std::string game = "10 PRINT \"PLAYING\"\r\n";
    named.fake_files.files["/GAME.BAS"] = std::vector<uint8_t>(game.begin(), game.end());
    StartupOptions options;
    options.program_name = "game";
    EXPECT_EQ(run_session(named, {}, options), "PLAYING\nOk\nSYSTEM\n");

    // A program that cannot be opened ends the interpreter, as any start-up failure does,
    // and says why on standard error.
    FakeHost missing("SYSTEM\n");
    options.program_name = "NOSUCH";
    std::string report;
    EXPECT_EQ(run_session(missing, {}, options, 2, &report), "File not found\n");
    EXPECT_EQ(report, "dravelin: NOSUCH: File not found");
}

TEST(Startup, RawOutputKeepsTheExactBytes)
{
    FakeHost host("NEW\nEND X\n");
    StartupOptions options;
    options.raw_output = true;
    EXPECT_EQ(run_session(host, {}, options, 1),
              "Ok\xff\r\nNEW\r\nOk\xff\r\nEND X\r\nSyntax error");
}

TEST(Startup, InputLineEndsAndUtf8)
{
    // CR, LF and CR LF all end a line; UTF-8 text is taken back to code page 437 and
    // shown as UTF-8 again.
    FakeHost host("REM a\rREM b\r\nREM c\nREM \xc3\xa9\xff\n");
    EXPECT_EQ(run_session(host), "Ok\nREM a\nOk\nREM b\nOk\nREM c\nOk\nREM \xc3\xa9\xc2\xa0\nOk\n");
}

TEST(Startup, LongInputLinesAreCutAt255Characters)
{
    FakeHost host("REM " + std::string(300, 'x') + "\n");
    std::string out = run_session(host);
    EXPECT_EQ(out, "Ok\nREM " + std::string(251, 'x') + "\nOk\n");
}

TEST(Startup, CommandLineSplitsHostOptionsProgramAndSwitches)
{
    CommandLine c = read_command_line({"--raw-output", "my-game.bas", "-S:512", "-D"});
    EXPECT_TRUE(c.options.raw_output);
    EXPECT_EQ(c.options.program_name, "my-game.bas");
    EXPECT_EQ(c.switch_text, "-S:512 -D");
    EXPECT_TRUE(c.error.empty());
    EXPECT_FALSE(read_command_line({"--bogus"}).error.empty());
    EXPECT_TRUE(read_command_line({"-F:3"}).options.program_name.empty());
}

} // namespace
} // namespace dravelin
