/*
 * Checks what FILES and CHDIR print and how host file names and DOS names map to each other. The
 * listing tests feed command lines to a whole interpreter session over in-memory files and look at
 * its output. The name tests call the mapping functions directly: a host name becomes a
 * blank-padded 11-byte form or a numbered alias, and a name a program writes leads back to a host
 * entry. Both directions must agree on the aliases, or a listed file could not be opened by the
 * name shown.
 */
#include "core/startup.h"
#include "io/dos_commands.h"
#include "support/fake_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace dravelin {
namespace {

using testing::FakeHost;

// The commands come from the text the host was built with, and the returned output holds the Ok
// prompts and echoed commands as well as the results. Files must be put on the host before the
// call.
std::string session(FakeHost& host)
{
    auto in = make_interpreter(host);
    start(*in, {});
    return host.output;
}

TEST(Files, ListsFourEntriesToALineThenTheFreeBytes)
{
    // A long host name shows under its alias.
    FakeHost host("FILES\nCHDIR \"SUB\"\nFILES\nFILES \"*.BAS\"\n");
    // In byte order /b.txt comes after /E.BAS, but the listing has B between A-LONG~1 and C, so
    // entries are ordered by DOS name.
    for (const char* name : {"/b.txt", "/A.BAS", "/C", "/DDDDDDDD.EEE", "/E.BAS",
                             "/a-long-host-name.text", "/SUB/X.BAS"})
        host.fake_files.files[name] = {};
    host.fake_files.directories.insert("/SUB");
    // An entry takes 17 columns: 8 for the name, 1 for the dot, 3 for the extension, 5 for the
    // <DIR> mark. With the blank between entries, four end at column 71 and a fifth would end at
    // 89.
    std::string out = session(host);
    // Each entry is followed by a blank unless the next would not fit in 80 columns.
    std::string expected = "Ok\n"
                           "FILES\n"
                           "C:\\\n"
                           "A       .BAS      A-LONG~1.TEX      B       .TXT      C                \n"
                           "DDDDDDDD.EEE      E       .BAS      SUB         <DIR> \n"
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
    // 2^40 is 1099511627776, but the count stops at the 32-bit maximum, 4294967295, of which a
    // single prints seven digits.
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
        // The buffer is compared just for names that have a DOS form; after a refusal its contents
        // are not part of what is tested.
        if (c.shown) {
            EXPECT_EQ(std::string(padded.begin(), padded.end()), c.padded);
        }
    }
    // Copies exactly 11 characters, so the text must be written out with its blanks; a shorter
    // literal would be read past its end.
    auto form = [](const char* text) {
        std::array<uint8_t, 11> a{};
        std::copy(text, text + 11, a.begin());
        return a;
    };
    // A question mark also matches a padding blank: the last four of the eight cover the blanks
    // after GAME. Blanks in a pattern match just blanks, so a pattern without an extension refuses
    // G.BAS.
    EXPECT_TRUE(matches_pattern(form("????????BAS"), form("GAME    BAS")));
    EXPECT_FALSE(matches_pattern(form("????????BAS"), form("GAME    BAK")));
    EXPECT_TRUE(matches_pattern(form("G???????   "), form("G          ")));
    EXPECT_FALSE(matches_pattern(form("G???????   "), form("G       BAS")));
}

TEST(DosNames, LongHostNamesGetStableShortAliases)
{
    // A directory as the host lists it (in no particular order).
    const std::vector<std::string> names = {
        "44_Hangman__hangman.bas", "GAME.BAS", "44_Hangman__other.bas", "a.b.c", ".profile",
        "44_HAN~1.TXT", "my+file;1.text", "44_hang.bas", "Report Draft.doc", "noext_long_name"};
    // An alias is the first six characters left after cleaning, then ~ and a number. In a.b.c the
    // earlier dot is dropped, giving AB~1 with extension C; in my+file;1.text the + and ; become
    // underscores, giving MY_FIL~1. 44_HAN~1.TXT keeps its own name and does not take ~1 from the
    // BAS file, because the extensions differ.
    const std::pair<const char*, const char*> shown[] = {
        {"44_Hangman__hangman.bas", "44_HAN~1BAS"}, {"GAME.BAS", "GAME    BAS"},
        {"44_Hangman__other.bas", "44_HAN~2BAS"},   {"a.b.c", "AB~1    C  "},
        {".profile", "PROFIL~1   "},                 {"44_HAN~1.TXT", "44_HAN~1TXT"},
        {"my+file;1.text", "MY_FIL~1TEX"},          {"44_hang.bas", "44_HANG BAS"},
        {"Report Draft.doc", "REPORT~1DOC"},        {"noext_long_name", "NOEXT_~1   "},
    };
    std::vector<DosEntryName> entries = dos_names_of_entries(names);
    ASSERT_EQ(entries.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(entries[i].host_name, shown[i].first);
        EXPECT_EQ(std::string(entries[i].padded.begin(), entries[i].padded.end()),
                  std::string(shown[i].second) + std::string(11 - std::strlen(shown[i].second), ' '));
    }
    // The same names in another order get the same aliases.
    std::vector<std::string> reversed(names.rbegin(), names.rend());
    // Here 44_Hangman__other.bas comes before 44_Hangman__hangman.bas but must still get ~2, so
    // numbers cannot depend on the order in which the host lists the directory.
    std::vector<DosEntryName> again = dos_names_of_entries(reversed);
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(again[names.size() - 1 - i].padded, entries[i].padded) << names[i];
}

TEST(DosNames, WhatAProgramWritesFindsItsHostFile)
{
    const std::vector<std::string> names = {"44_Hangman__hangman.bas", "game.bas", "Game.Bas",
                                            "44_Hangman__other.bas", "notes"};
    struct Case {
        const char* dos_name;
        const char* written;
        const char* found;
    };
    // The first column is the written name cut to 8.3. Both long Hangman names cut to
    // 44_HANGM.BAS, so the full written text has to decide, whatever its case;
    // 44_Hangman__missing.bas must not fall back to a file that shares its first eight letters.
    const Case cases[] = {
        {"44_HANGM.BAS", "44_Hangman__hangman.bas", "44_Hangman__hangman.bas"},
        {"44_HANGM.BAS", "44_HANGMAN__HANGMAN.BAS", "44_Hangman__hangman.bas"},
        {"44_HAN~1.BAS", "44_HAN~1.BAS", "44_Hangman__hangman.bas"},
        {"44_HAN~2.BAS", "44_han~2.bas", "44_Hangman__other.bas"},
        {"44_HAN~3.BAS", "44_HAN~3.BAS", ""},
        {"GAME.BAS", "GAME.BAS", "Game.Bas"},  // the first in byte order
        {"GAME.BAS", "game.bas", "Game.Bas"},
        {"44_HANGM.BAS", "44_Hangman__missing.bas", ""},
        {"NOTES", "notes", "notes"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(find_host_entry(names, c.dos_name, c.written), c.found)
            << c.dos_name << " written " << c.written;
}

} // namespace
} // namespace dravelin
