#include "core/startup.h"
#include "io/dos_commands.h"
#include "support/fake_host.h"

#include <gtest/gtest.h>

#include <string>

namespace dravelin {
namespace {

using testing::FakeHost;

std::string session(FakeHost& host)
{
    auto in = make_interpreter(host);
    start(*in, {});
    return host.output;
}

TEST(Files, ListsFourEntriesToALineThenTheFreeBytes)
{
    FakeHost host("FILES\nCHDIR \"SUB\"\nFILES\nFILES \"*.BAS\"\n");
    for (const char* name : {"/b.txt", "/A.BAS", "/C", "/DDDDDDDD.EEE", "/E.BAS",
                             "/a-long-host-name.text", "/SUB/X.BAS"})
        host.fake_files.files[name] = {};
    host.fake_files.directories.insert("/SUB");
    std::string out = session(host);
    // Each entry is followed by a blank unless the next would not fit in 80 columns.
    std::string expected = "Ok\n"
                           "FILES\n"
                           "C:\\\n"
                           "A       .BAS      B       .TXT      C                 DDDDDDDD.EEE     \n"
                           "E       .BAS      SUB         <DIR> \n"
                           " 1234567 Bytes free\n"
                           "\n"
                           "Ok\n"
                           "CHDIR \"SUB\"\n"
                           "Ok\n"
                           "FILES\n"
                           "C:\\SUB\n"
                           ".           <DIR> ..          <DIR> X       .BAS      \n"
                           " 1234567 Bytes free\n"
                           "\n"
                           "Ok\n"
                           "FILES \"*.BAS\"\n"
                           "C:\\SUB\n"
                           "X       .BAS      \n"
                           " 1234567 Bytes free\n"
                           "\n"
                           "Ok\n";
    EXPECT_EQ(out, expected);
}

TEST(Files, FreeBytesBeyondSevenDigitsPrintAsASingle)
{
    FakeHost host("FILES\n");
    host.fake_files.files["/A"] = {};
    host.fake_files.free_space = uint64_t{1} << 40;  // more than 32 bits can count
    std::string out = session(host);
    EXPECT_NE(out.find("\n 4.294967E+09 Bytes free\n"), std::string::npos) << out;
}

TEST(DosNames, HostNamesInTheirDosFormAndPatterns)
{
    struct Case {
        const char* host;
        bool shown;
        const char* padded;
    };
    const Case cases[] = {
        {"game.bas", true, "GAME    BAS"}, {"README", true, "README     "},
        {"12345678.123", true, "12345678123"}, {"toolongname.bas", false, ""},
        {"a.b.c", false, ""}, {".hidden", false, ""}, {"x.long", false, ""}, {"dot.", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        std::array<uint8_t, 11> padded{};
        ASSERT_EQ(dos_form_of_host_name(c.host, padded), c.shown);
        if (c.shown) {
            EXPECT_EQ(std::string(padded.begin(), padded.end()), c.padded);
        }
    }
    auto form = [](const char* text) {
        std::array<uint8_t, 11> a{};
        std::copy(text, text + 11, a.begin());
        return a;
    };
    EXPECT_TRUE(matches_pattern(form("????????BAS"), form("GAME    BAS")));
    EXPECT_FALSE(matches_pattern(form("????????BAS"), form("GAME    BAK")));
    EXPECT_TRUE(matches_pattern(form("G???????   "), form("G          ")));
    EXPECT_FALSE(matches_pattern(form("G???????   "), form("G       BAS")));
}

} // namespace
} // namespace dravelin
