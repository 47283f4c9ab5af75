// The printers: the line-end rules of channels and the LPRINT stream, faults of the host's
// printer, and the real program printing through a command.

#include "io/printer_device.h"
#include "support/interpreter_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace dravelin::testing {
namespace {

TEST(Printer, ChannelLineEndsFollowModeWidthAndBinary)
{
    struct Case {
        const char* statements;
        const char* printed;
    };
    const Case cases[] = {
        // Output: a carriage return brings its line feed, and a line feed after it is not
        // sent twice.
        {"OPEN \"LPT2:\" FOR OUTPUT AS 1: PRINT #1, \"A\"; CHR$(13); CHR$(10); \"B\"", "A\r\nB\r\n"},
        // Random of unlimited width: a carriage return goes alone, and a line end is one CR LF.
        {"OPEN \"LPT2:\" AS 1: WIDTH #1, 255: PRINT #1, \"A\"; CHR$(13);: PRINT #1, \"B\"", "A\rB\r\n"},
        // Each channel wraps at its own width; the printer's width is for the next OPEN.
        {"WIDTH \"LPT2:\", 3: OPEN \"LPT2:\" FOR OUTPUT AS 1: WIDTH \"LPT2:\", 80: PRINT #1, \"ABCDE\"",
         "ABC\r\nDE\r\n"},
        {"OPEN \"LPT2:BIN\" AS 1: PRINT #1, \"A\"; CHR$(13); CHR$(10); CHR$(13);", "A\r\n\r"},
        // A backspace takes the column back, so the wrap comes one character later.
        {"OPEN \"LPT2:\" FOR OUTPUT AS 1: WIDTH #1, 2: PRINT #1, \"AB\" + CHR$(8) + \"CD\"", "AB\bC\r\nD\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statements);
        TestInterpreter t;
        ASSERT_EQ(t.run(c.statements), ErrorCode::None);
        ASSERT_EQ(t.run("CLOSE"), ErrorCode::None);
        EXPECT_EQ(t.host.printers[1].output, c.printed);
        EXPECT_EQ(t.host.printers[0].output, "");
    }
}

TEST(Printer, FaultsOfTheHostPrinterAreDeviceErrors)
{
    TestInterpreter t;
    t.host.printers[0].fail = HostError::IoError;
    EXPECT_EQ(t.run("LPRINT \"A\";"), ErrorCode::DeviceFault);
    EXPECT_EQ(printer_column(*t.in, 0), 0);
    t.host.printers[0].fail = HostError::DiskFull;
    EXPECT_EQ(t.run("LCOPY"), ErrorCode::OutOfPaper);
    t.host.printer_attached[2] = false;
    ASSERT_EQ(t.run("OPEN \"LPT3:\" FOR OUTPUT AS 3"), ErrorCode::None);
    EXPECT_EQ(t.run("PRINT #3, \"X\""), ErrorCode::DeviceTimeout);
    EXPECT_EQ(t.run("CLOSE"), ErrorCode::None);
}

// Output through a command reaches it line by line and is complete when the interpreter
// has ended, whether by SYSTEM or by the end of its input.
TEST(Printer, PipesToACommand)
{
    namespace fs = std::filesystem;
    char name[] = "/tmp/dravelin-printer-XXXXXX";
    fs::path dir = mkdtemp(name);
    for (const char* ending : {"SYSTEM\n", ""}) {
        SCOPED_TRACE(ending);
        fs::remove(dir / "OUT.TXT");
        std::string script = std::string("10 WIDTH LPRINT 10: LPRINT STRING$(12, \"-\")\n"
                                         "20 LPRINT \"PAGE\"; CHR$(12);\nRUN\nLLIST 10\nLPRINT 1;\n") +
                             ending;
        std::ofstream(dir / "IN.BAS") << script;
        std::string command = "cd '" + dir.string() + "' && '" DRAVELIN_EXE
                              "' --lpt1 '|cat >OUT.TXT' <IN.BAS >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::ifstream in(dir / "OUT.TXT", std::ios::binary);
        std::string printed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(printed, "----------\r\n--\r\nPAGE\f\r\n10 WIDTH L\r\nPRINT 10: \r\nLPRINT STR\r\n"
                           "ING$(12, \"\r\n-\")\r\n 1 ");
    }
    fs::remove_all(dir);
}

} // namespace
} // namespace dravelin::testing
