// LinuxFiles confined to a directory: every operation is tried on names whose links lead
// out (to a missing file, a missing directory, an existing directory), on "..", and on
// absolute paths elsewhere, with openat2 and with the O_NOFOLLOW walk. Nothing may be
// created, listed, renamed or removed outside; names inside keep working.

#include "platform/files_linux.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace dravelin {
namespace {

namespace fs = std::filesystem;

// Builds a fresh temporary tree for each test, with a box that LinuxFiles is confined to and a
// sibling directory outside it, joined by symbolic links that lead out. The tests call the file
// operations on names in the box and judge them twice: by the returned error, and by looking at
// the outside directory through std::filesystem, which is not confined. The bool parameter picks
// the lookup, so each test runs once with openat2 and once with the walk.
class ConfinedFiles : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/dravelin-confined-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        top_ = name;
        box_ = top_ + "/box";
        outside_ = top_ + "/outside";
        fs::create_directories(box_ + "/SUB");
        fs::create_directories(outside_);
        std::ofstream(box_ + "/IN.TXT") << "inside";
        std::ofstream(outside_ + "/SECRET.TXT") << "secret";
        // Relative link targets resolve from the directory holding the link, so "../outside" is
        // the sibling of box. PWNED.TXT and NEWDIR do not exist: a create that followed these
        // links would make them and show up in the outside listing.
        fs::create_symlink("../outside/PWNED.TXT", box_ + "/LINK.TXT");
        fs::create_symlink("../outside/NEWDIR", box_ + "/LDIR");
        fs::create_symlink("../outside", box_ + "/OUT");
        fs::create_symlink(outside_, box_ + "/ABS");
        fs::create_symlink("IN.TXT", box_ + "/ALIAS.TXT");
        ASSERT_TRUE(files_.confine(box_));
        files_.confined_root().set_use_openat2(GetParam());
    }
    // remove_all deletes symbolic links without following them; the outside directory goes because
    // it also lies under top_.
    void TearDown() override { fs::remove_all(top_); }

    // The outside directory holds exactly SECRET.TXT, unchanged.
    void expect_outside_untouched(const std::string& what)
    {
        // Comparing the whole listing catches an added name as well as a lost or renamed one. With
        // one expected entry, the unspecified order of directory_iterator does not matter.
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(outside_))
            names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"SECRET.TXT"}) << what;
        std::ifstream in(outside_ + "/SECRET.TXT");
        std::string text;
        std::getline(in, text);
        EXPECT_EQ(text, "secret") << what;
    }

    std::string top_, box_, outside_;
    LinuxFiles files_;
};

// Each way out is tried with 3 access modes, with and without create, so 6 opens per name. The
// loop accepts whatever error comes back, since the names fail for different reasons; the two
// absolute paths at the end must give AccessDenied exactly.
TEST_P(ConfinedFiles, OpensThatWouldLeaveAreRefusedInEveryMode)
{
    const char* ways_out[] = {
        "/LINK.TXT",            // a link to a missing file
        "/LDIR/X.TXT",          // through a link to a missing directory
        "/OUT/SECRET.TXT",      // through a link to an existing directory
        "/OUT/NEW.TXT",
        "/ABS/SECRET.TXT",      // an absolute link
        "/../outside/NEW.TXT",  // plain ".."
        "/SUB/../../outside/SECRET.TXT",
    };
    const FileAccess modes[] = {FileAccess::Read, FileAccess::Write, FileAccess::ReadWrite};
    for (const char* way : ways_out) {
        for (FileAccess access : modes) {
            for (bool create : {false, true}) {
                int handle = -1;
                HostError e = files_.open(box_ + way, access, create, handle);
                EXPECT_NE(e, HostError::None) << way;
                // An open that wrongly succeeds is closed, so the remaining tries do not run with
                // a leaked handle.
                if (e == HostError::None)
                    files_.close(handle);
            }
        }
        expect_outside_untouched(way);
    }
    int handle = -1;
    EXPECT_EQ(files_.open(outside_ + "/SECRET.TXT", FileAccess::Read, false, handle),
              HostError::AccessDenied);
    EXPECT_EQ(files_.open("/etc/passwd", FileAccess::Read, false, handle), HostError::AccessDenied);
}

// The link OUT must survive until the end, because most of the earlier refusals go through it.
TEST_P(ConfinedFiles, DirectoryOperationsStayInside)
{
    std::vector<std::string> names;
    EXPECT_FALSE(files_.list_directory(box_ + "/OUT", names));
    EXPECT_FALSE(files_.list_directory(box_ + "/..", names));
    // SECRET.TXT exists and so does the link LINK.TXT, yet both read as Missing: a name that leads
    // out must not reveal what is there.
    EXPECT_EQ(files_.entry_kind(box_ + "/OUT/SECRET.TXT"), EntryKind::Missing);
    EXPECT_EQ(files_.entry_kind(box_ + "/LINK.TXT"), EntryKind::Missing);
    EXPECT_NE(files_.make_directory(box_ + "/OUT/D"), HostError::None);
    EXPECT_NE(files_.make_directory(box_ + "/LDIR"), HostError::None);
    EXPECT_NE(files_.make_directory(box_ + "/LDIR/D"), HostError::None);
    EXPECT_NE(files_.remove_file(box_ + "/OUT/SECRET.TXT"), HostError::None);
    EXPECT_NE(files_.remove_directory(box_ + "/OUT"), HostError::None);
    // Renaming is tried in both directions, since either end may lead out. The later check for
    // IN.TXT shows that the refused move did not lose its source.
    EXPECT_NE(files_.rename_file(box_ + "/IN.TXT", box_ + "/OUT/M.TXT"), HostError::None);
    EXPECT_NE(files_.rename_file(box_ + "/OUT/SECRET.TXT", box_ + "/GOT.TXT"), HostError::None);
    uint64_t bytes = 0;
    EXPECT_NE(files_.free_bytes(box_ + "/OUT", bytes), HostError::None);
    expect_outside_untouched("directory operations");
    EXPECT_TRUE(fs::exists(box_ + "/IN.TXT"));
    // Removing a link removes the link alone.
    EXPECT_EQ(files_.remove_file(box_ + "/OUT"), HostError::None);
    EXPECT_FALSE(fs::is_symlink(box_ + "/OUT"));
    expect_outside_untouched("link removed");
}

TEST_P(ConfinedFiles, NamesInsideWork)
{
    int handle = -1;
    // A ".." is allowed as long as it stays in the box: SUB/.. is the box itself.
    ASSERT_EQ(files_.open(box_ + "/SUB/../IN.TXT", FileAccess::Read, false, handle), HostError::None);
    uint8_t text[16];
    size_t got = 0;
    EXPECT_EQ(files_.read(handle, text, sizeof text, got), HostError::None);
    // read does not promise a terminating NUL here, so the string is built from the count, 6 bytes
    // for "inside".
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text), got), "inside");
    files_.close(handle);

    ASSERT_EQ(files_.open(box_ + "/SUB/NEW.TXT", FileAccess::Write, true, handle), HostError::None);
    files_.close(handle);
    EXPECT_EQ(files_.entry_kind(box_ + "/SUB/NEW.TXT"), EntryKind::File);
    EXPECT_EQ(files_.entry_kind(box_), EntryKind::Directory);
    // A missing directory on the way gives PathNotFound; a missing last name in an existing
    // directory gives FileNotFound.
    EXPECT_EQ(files_.open(box_ + "/NONE/X", FileAccess::Read, false, handle), HostError::PathNotFound);
    EXPECT_EQ(files_.open(box_ + "/NONE.TXT", FileAccess::Read, false, handle), HostError::FileNotFound);
    EXPECT_EQ(files_.make_directory(box_ + "/D"), HostError::None);
    EXPECT_EQ(files_.rename_file(box_ + "/SUB/NEW.TXT", box_ + "/D/MOVED.TXT"), HostError::None);
    std::vector<std::string> names;
    ASSERT_TRUE(files_.list_directory(box_ + "/D", names));
    EXPECT_EQ(names, std::vector<std::string>{"MOVED.TXT"});
    // The file goes first so that D is empty when it is removed.
    EXPECT_EQ(files_.remove_file(box_ + "/D/MOVED.TXT"), HostError::None);
    EXPECT_EQ(files_.remove_directory(box_ + "/D"), HostError::None);
    uint64_t bytes = 0;
    EXPECT_EQ(files_.free_bytes(box_, bytes), HostError::None);

    // A link that stays inside is followed by openat2; the walk refuses every link.
    HostError alias = files_.open(box_ + "/ALIAS.TXT", FileAccess::Read, false, handle);
    EXPECT_EQ(alias, GetParam() ? HostError::None : HostError::AccessDenied);
    if (alias == HostError::None)
        files_.close(handle);
}

INSTANTIATE_TEST_SUITE_P(Lookups, ConfinedFiles, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) {
                             return p.param ? "Openat2" : "NoFollowWalk";
                         });

} // namespace
} // namespace dravelin
