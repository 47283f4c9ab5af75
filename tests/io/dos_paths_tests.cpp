// DOS names: how a specification becomes a DOS path, and how that path finds host files.

#include "core/error_codes.h"
#include "io/dos_paths.h"
#include "platform/files_linux.h"
#include "support/interpreter_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace dravelin {
namespace {

using testing::TestInterpreter;

// Catches BasicError alone, so another exception type still fails the test and is not taken for a
// refusal.
ErrorCode error_of(const std::function<void()>& f)
{
    try {
        f();
    } catch (const BasicError& e) {
        return e.code;
    }
    return ErrorCode::None;
}

TEST(DosPaths, SpecificationsBecomeUpperCase83Names)
{
    struct Case {
        const char* spec;
        bool add_bas;
        uint8_t drive;
        const char* directory;
        const char* name;
        const char* padded;
        bool wildcard;
    };
    // Drives count from 1 for A, and no letter means C, 3. A star fills the rest of its field with
    // question marks. Dots after the first are dropped before the cut: READ.ME.NOW has the
    // extension MENOW, cut to MEN. A final dot, as in "prog.", states an empty extension and so
    // keeps .BAS from being added.
    const Case cases[] = {
        {"game.bas", false, 3, "", "GAME.BAS", "GAME    BAS", false},
        {"ABCDEFGHIJ.TEXT", false, 3, "", "ABCDEFGH.TEX", "ABCDEFGHTEX", false},
        {"a:x", false, 1, "", "X", "X          ", false},
        {"@:x", false, 3, "", "X", "X          ", false},
        {"z:sub/dir\\File.c", false, 26, "SUB\\DIR\\", "FILE.C", "FILE    C  ", false},
        {"\\root.txt", false, 3, "\\", "ROOT.TXT", "ROOT    TXT", false},
        {"prog", true, 3, "", "PROG.BAS", "PROG    BAS", false},
        {"prog.", true, 3, "", "PROG", "PROG       ", false},
        {"READ.ME.NOW", false, 3, "", "READ.MEN", "READ    MEN", false},
        {"F.*", false, 3, "", "F.???", "F       ???", true},
        {"*.TXT", false, 3, "", "????????.TXT", "????????TXT", true},
        {"A?C", false, 3, "", "A?C", "A?C        ", true},
        {"../UP.TXT", false, 3, "..\\", "UP.TXT", "UP      TXT", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        TestInterpreter t;
        DosPath p = build_dos_path(*t.in, c.spec, c.add_bas);
        EXPECT_EQ(p.drive, c.drive);
        EXPECT_EQ(p.directory, c.directory);
        EXPECT_EQ(p.name, c.name);
        EXPECT_EQ(std::string(p.padded.begin(), p.padded.end()), c.padded);
        EXPECT_EQ(p.wildcard, c.wildcard);
    }
}

TEST(DosPaths, BadNamesAreRefused)
{
    // In order: nothing at all, a directory without a name, an extension without a name, a digit
    // as drive, a control character, and a drive without a name.
    for (const char* spec : {"", "DIR\\", ".TXT", "1:X", "A\tB", "x:"}) {
        SCOPED_TRACE(spec);
        TestInterpreter t;
        EXPECT_EQ(error_of([&] { build_dos_path(*t.in, spec, false); }), ErrorCode::BadFileName);
    }
    TestInterpreter t;
    // The last part, F, is a good name by itself; the 130-character directory before it makes the
    // path refused.
    std::string long_path(130, 'D');
    EXPECT_EQ(error_of([&] { build_dos_path(*t.in, long_path + "\\F", false); }),
              ErrorCode::BadFileName);
}

TEST(DosPaths, HostNamesMatchWhateverTheirCase)
{
    StartupOptions options;
    // This table counts from 0, so D is at index 3, while DosPath::drive counts from 1 and would
    // give 4.
    options.drive_dirs['D' - 'A'] = "/data";
    TestInterpreter t({}, options);
    testing::FakeFiles& files = t.host.fake_files;
    files.cwd = "/home";
    files.directories = {"/", "/home", "/home/Games", "/data"};
    files.files["/home/Games/space.bas"] = {};
    // Begins with the whole name looked for below, so a comparison of leading characters alone
    // could pick the wrong file.
    files.files["/home/Games/SPACE.BAS.orig"] = {};
    files.files["/home/README"] = {};
    files.files["/home/readme"] = {};
    auto resolve = [&](const char* spec) {
        return resolve_host_path(*t.in, build_dos_path(*t.in, spec, false));
    };
    EXPECT_EQ(resolve("games\\SPACE.BAS"), "/home/Games/space.bas");
    // The existing directory keeps its host spelling, Games, while the name that matches nothing
    // is made from the DOS form.
    EXPECT_EQ(resolve("GAMES/new.bas"), "/home/Games/NEW.BAS");  // a new file: 8.3 upper case
    EXPECT_EQ(resolve("readme"), "/home/README");               // the first in byte order
    // Drive C has no directory of its own here, so its root is the current directory, /home.
    EXPECT_EQ(resolve("c:\\games\\space.bas"), "/home/Games/space.bas");
    EXPECT_EQ(resolve("d:file.dat"), "/data/FILE.DAT");
    EXPECT_EQ(resolve("..\\x"), "/home/../X");                  // no sandbox: allowed
}

// Uses a real directory tree, since the refusals depend on how the host follows symbolic links.
// The sandbox is box; outside lies next to it, and box/link leads there.
class SandboxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char name[] = "/tmp/dravelin-sandbox-XXXXXX";
        root_ = mkdtemp(name);
        std::filesystem::create_directories(root_ / "box" / "sub");
        std::filesystem::create_directories(root_ / "outside");
        std::ofstream(root_ / "outside" / "secret.txt") << "secret";
        std::filesystem::create_directory_symlink(root_ / "outside", root_ / "box" / "link");
    }
    // remove_all deletes the link itself without following it, so the order in which box and
    // outside go does not matter.
    void TearDown() override { std::filesystem::remove_all(root_); }

    std::filesystem::path root_;
    LinuxFiles files_;
};

TEST_F(SandboxTest, PathsThatLeaveTheSandboxAreRefused)
{
    StartupOptions options;
    options.sandbox_dir = (root_ / "box").string();
    TestInterpreter t({}, options);
    // Replaces the in-memory files, and must come before the first resolve; files_ belongs to the
    // fixture and so outlives the interpreter.
    t.host.real_files = &files_;
    auto resolve = [&](const char* spec) {
        return error_of([&] { resolve_host_path(*t.in, build_dos_path(*t.in, spec, false)); });
    };
    EXPECT_EQ(resolve("sub\\NEW.TXT"), ErrorCode::None);
    // A .. is allowed as long as the path ends inside: sub\.. comes back to box. The next three
    // end outside, by .., through the link, and by climbing above the drive's root.
    EXPECT_EQ(resolve("sub\\..\\NEW.TXT"), ErrorCode::None);
    EXPECT_EQ(resolve("..\\outside\\secret.txt"), ErrorCode::PathFileAccessError);
    EXPECT_EQ(resolve("link\\secret.txt"), ErrorCode::PathFileAccessError);
    EXPECT_EQ(resolve("\\..\\..\\X"), ErrorCode::PathFileAccessError);
    // Without the sandbox the same link is followed, as DOS would let it be.
    TestInterpreter open({}, StartupOptions{});
    open.in->options.drive_dirs['C' - 'A'] = (root_ / "box").string();
    open.host.real_files = &files_;
    // Just box is made canonical, in case the temporary directory is itself reached through a
    // link. Adding link afterwards keeps it in the expected path by name, not replaced by its
    // target.
    EXPECT_EQ(resolve_host_path(*open.in, build_dos_path(*open.in, "link\\secret.txt", false)),
              (std::filesystem::canonical(root_ / "box") / "link" / "secret.txt").string());
}

} // namespace
} // namespace dravelin
