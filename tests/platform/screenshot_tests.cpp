// --screenshot: the real interpreter writes the shown page as a PNG at the end of a session
// with redirected input; the tests decode the file and check pixels against display memory
// as the program left it.

#include "support/png_picture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using dravelin::test::Picture;
using dravelin::test::read_png;

class Session {
public:
    Session()
    {
        char name[] = "/tmp/dravelin-shot-XXXXXX";
        dir_ = mkdtemp(name);
    }
    ~Session() { fs::remove_all(dir_); }

    // Run `script` as redirected input with --screenshot `target`; returns the exit status.
    int run(const std::string& script, const std::string& target)
    {
        std::ofstream(dir_ / "input.bas") << script;
        std::string command = std::string("cd '") + dir_.string() + "' && '" + DRAVELIN_EXE +
                              "' --screenshot '" + target + "' < input.bas > output.txt 2> errors.txt";
        int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string errors() const
    {
        std::ifstream in(dir_ / "errors.txt");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    const fs::path& dir() const { return dir_; }

private:
    fs::path dir_;
};

constexpr uint32_t black = 0x000000, blue = 0x0000AA, green = 0x00AA00, cyan = 0x00AAAA,
                   red = 0xAA0000, magenta = 0xAA00AA, brown = 0xAA5500, grey = 0xAAAAAA,
                   light_blue = 0x5555FF, yellow = 0xFFFF55, white = 0xFFFFFF;

struct PixelCheck {
    int x, y;
    uint32_t rgb;
};

TEST(Screenshot, PixelsAreDisplayMemoryInTheAdaptersColours)
{
    struct Case {
        const char* name;
        const char* script;
        int width;
        std::vector<PixelCheck> pixels;
    };
    // In the graphics modes the pixels are POKEd into row 100 (offset 50 * 80 of the even
    // half) and row 101 (the odd half), away from the text.
    const Case cases[] = {
        {"SCREEN 1, palette 0 on a blue background",
         "SCREEN 1:COLOR 1,0:DEF SEG=&HB800:POKE 4000,&H1B:POKE &H2000+4000,&HE4\n", 320,
         {{0, 100, blue}, {1, 100, green}, {2, 100, red}, {3, 100, brown},
          {0, 101, brown}, {1, 101, red}, {2, 101, green}, {3, 101, blue}, {4, 100, blue}}},
        {"SCREEN 1, palette 1 with an intense background",
         "SCREEN 1:COLOR 9,1:DEF SEG=&HB800:POKE 4000,&H1B\n", 320,
         {{0, 100, light_blue}, {1, 100, cyan}, {2, 100, magenta}, {3, 100, grey}}},
        {"SCREEN 2 is white on black",
         "SCREEN 2:DEF SEG=&HB800:POKE 4001,&H81\n", 640,
         {{8, 100, white}, {9, 100, black}, {15, 100, white}, {16, 100, black}}},
        {"80-column text in its attributes; a blinking cell shows its character",
         "COLOR 30,1:LOCATE 10,1:PRINT \"A\";:COLOR 7,0\n", 640,
         // Row 4 of "A" is .#####.. : row 10 is pixel rows 72..79.
         {{0, 76, blue}, {1, 76, yellow}, {5, 76, yellow}, {6, 76, blue}, {8, 76, black}}},
        {"blinking switched off in the mode-control register: bit 7 is a bright background",
         "COLOR 30,1:LOCATE 10,1:PRINT \"A\";:COLOR 7,0:OUT &H3D8,9\n", 640,
         {{0, 76, light_blue}, {1, 76, yellow}, {6, 76, light_blue}, {8, 76, black}}},
        {"a mode change switches blinking on again",
         "OUT &H3D8,9:WIDTH 40:WIDTH 80:COLOR 30,1:LOCATE 10,1:PRINT \"A\";:COLOR 7,0\n", 640,
         {{0, 76, blue}, {1, 76, yellow}}},
        {"the monochrome adapter's register does nothing to the colour adapter",
         "COLOR 30,1:LOCATE 10,1:PRINT \"A\";:COLOR 7,0:OUT &H3B8,9\n", 640,
         {{0, 76, blue}}},
        {"40-column text",
         "WIDTH 40:COLOR 2,4:LOCATE 3,40:PRINT \"H\";:COLOR 7,0\n", 320,
         // Row 3 of "H" is .#####.. , column 40 is pixels 312..319.
         {{312, 19, red}, {313, 19, green}, {317, 19, green}, {318, 19, red}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        ASSERT_EQ(s.run(c.script, "shot.png"), 0) << s.errors();
        Picture picture;
        ASSERT_TRUE(read_png(s.dir() / "shot.png", picture));
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.height, 200);
        for (const PixelCheck& p : c.pixels)
            EXPECT_EQ(picture.at(p.x, p.y), p.rgb) << "pixel " << p.x << "," << p.y;
    }
}

TEST(Screenshot, TextInAGraphicsModeIsInThePicture)
{
    Session s;
    ASSERT_EQ(s.run("SCREEN 2:CLS:KEY OFF:LOCATE 12,1:PRINT \"I\";\n", "text.png"), 0);
    Picture picture;
    ASSERT_TRUE(read_png(s.dir() / "text.png", picture));
    // "I" is ..###... then ...#.... : row 12 starts at pixel row 88.
    EXPECT_EQ(picture.at(2, 88), white);
    EXPECT_EQ(picture.at(1, 88), black);
    EXPECT_EQ(picture.at(3, 89), white);
    EXPECT_EQ(picture.at(2, 89), black);
}

TEST(Screenshot, TheTextCursorShowsItsScanLinesInTheCellsForeground)
{
    struct Case {
        const char* name;
        const char* shape;  // LOCATE's cursor arguments
        const char* lines;  // the 8 scan lines of the cursor's cell: '#' cursor, '.' not
    };
    const Case cases[] = {
        {"the normal underline", "1", ".......#"},
        {"a full block", "1,0,7", "########"},
        {"start and stop the same", "1,3,3", "...#...."},
        {"a start below the stop wraps round", "1,6,1", "##....##"},
        {"stop lines beyond the cell do not show", "1,5,20", ".....###"},
        {"hidden", "0", "........"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        // After CLS and the statement, "Ok" stands on row 1 and the cursor at row 2, column 1,
        // in a blank cell of the attribute CLS filled with.
        ASSERT_EQ(s.run(std::string("COLOR 14,1:CLS:LOCATE ,,") + c.shape + "\n", "cursor.png"), 0)
            << s.errors();
        Picture picture;
        ASSERT_TRUE(read_png(s.dir() / "cursor.png", picture));
        std::string seen;
        for (int y = 8; y < 16; ++y) {
            seen += picture.at(0, y) == yellow ? '#' : picture.at(0, y) == blue ? '.' : '?';
            EXPECT_EQ(picture.at(7, y), picture.at(0, y)) << "the cursor is a whole cell wide";
            EXPECT_EQ(picture.at(8, y), blue) << "the next cell has no cursor";
        }
        EXPECT_EQ(seen, c.lines);
    }
}

TEST(Screenshot, AFileThatCannotBeWrittenIsAFailureWithItsReason)
{
    Session s;
    EXPECT_EQ(s.run("PRINT 1\n", "no-such-directory/shot.png"), 1);
    EXPECT_NE(s.errors().find("cannot write the screenshot 'no-such-directory/shot.png'"),
              std::string::npos)
        << s.errors();
}

} // namespace
