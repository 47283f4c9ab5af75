// Pixel-exact pictures of the drawing statements, read back from display memory: lines of
// every octant, styled lines and boxes, filled boxes, circles, arcs and pie slices,
// ellipses, PAINT of closed figures, figures with holes and tiles, DRAW with turns and
// scaling, and GET/PUT with every action.

#include "graphics/pixels.h"
#include "support/screen_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dravelin::testing {
namespace {

// Rows y1..y2 of columns x1..x2 as colour digits, "." for colour 0, one line per row.
std::string picture(const Interpreter& in, int x1, int y1, int x2, int y2)
{
    std::string text;
    for (int y = y1; y <= y2; ++y) {
        for (int x = x1; x <= x2; ++x)
            text += ".123"[read_pixel(in, x, y)];
        text += '\n';
    }
    return text;
}

struct PictureCase {
    const char* name;
    int mode;
    std::vector<const char*> lines;
    int x2, y2;  // the region shown starts at (0, 0)
    const char* expected;
};

void check_pictures(const std::vector<PictureCase>& cases)
{
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenFixture s;
        // Text lives in the pixels too: the "Ok" after each line goes to row 24, away from
        // the pictures.
        ASSERT_EQ(s.execute("SCREEN " + std::to_string(c.mode) + ":VIEW PRINT 24 TO 24"), 0);
        for (const char* line : c.lines)
            ASSERT_EQ(s.execute(line), 0) << line;
        EXPECT_EQ("\n" + picture(*s.in, 0, 0, c.x2, c.y2), c.expected);
    }
}

TEST(Drawing, LinesOfEveryOctantStylesAndBoxes)
{
    check_pictures({
        {"eight lines from (8,8), one into each octant",
         2,
         {"LINE (8,8)-(16,11):LINE (8,8)-(11,16):LINE (8,8)-(5,16):LINE (8,8)-(0,11)",
          "LINE (8,8)-(0,5):LINE (8,8)-(5,0):LINE (8,8)-(11,0):LINE (8,8)-(16,5)"},
         16,
         16,
         R"(
.....1.....1.....
.....1.....1.....
......1...1......
......1...1......
.......1.1.......
11.....1.1.....11
..11...1.1...11..
....111.1.111....
.......111.......
.....11.1.11.....
..111..1.1..111..
11.....1.1.....11
......1...1......
......1...1......
......1...1......
.....1.....1.....
.....1.....1.....
)"},
        {"a styled box runs its pattern on from side to side; BF boxes in any corner order; "
         "a styled line clipped at its first end starts at its second",
         1,
         {"LINE (1,1)-(6,4),,B,&HCCCC:LINE (9,2)-(14,5),2,BF:LINE (19,1)-(16,3),1,BF",
          "LINE (-5,8)-(25,8),3,,&HF000"},
         20,
         9,
         R"(
.....................
.3.33.3.........1111.
.3....3..222222.1111.
.........222222.1111.
.33..33..222222......
.........222222......
.....................
.....................
......3333...........
.....................
)"},
    });
}

TEST(Drawing, CirclesArcsAndEllipses)
{
    check_pictures({
        {"a full circle with the default aspect and an ellipse of aspect 2",
         1,
         {"CIRCLE (8,8),6:CIRCLE (19,8),3,2,,,2"},
         22,
         15,
         R"(
.......................
.......................
......33333............
.....3.....3...........
....3.......3..........
...3.........3....222..
..3...........3...2.2..
..3...........3..2...2.
..3...........3..2...2.
..3...........3..2...2.
..3...........3...2.2..
...3.........3....222..
....3.......3..........
.....3.....3...........
......33333............
.......................
)"},
        {"negative angles draw the radii (a pie slice); an arc from 45 to 225 degrees",
         1,
         {"CIRCLE (8,9),7,,-0.0001,-1.5708,1:CIRCLE (23,9),7,2,0.7854,3.927,1"},
         30,
         15,
         R"(
...............................
...............................
........333..........22222.....
........3..33......22.....22...
........3....3....2.........2..
........3.....3..2.............
........3.....3..2.............
........3......32..............
........3......32..............
........333333332..............
................2..............
................2..............
.................2.............
.................2.............
..................2............
...............................
)"},
    });
}

TEST(Drawing, PaintFillsUpToTheBorder)
{
    check_pictures({
        {"a closed box; a box with a hole and a bay",
         1,
         {"LINE (1,1)-(10,8),3,B:PSET (5,0),3:PAINT (3,3),1,3",
          "LINE (13,0)-(24,11),3,B:LINE (16,3)-(18,5),3,B:PSET (21,7),3:LINE (19,8)-(22,8),3",
          "PAINT (14,10),2,3"},
         24,
         12,
         R"(
.....3.......333333333333
.3333333333..322222222223
.3111111113..322222222223
.3111111113..322333222223
.3111111113..3223.3222223
.3111111113..322333222223
.3111111113..322222222223
.3111111113..322222223223
.3333333333..322222333323
.............322222222223
.............322222222223
.............333333333333
.........................
)"},
        {"tiles: two rows of four colours each; three rows in a circle of the border colour",
         1,
         {"LINE (0,0)-(11,11),3,B:PAINT (5,5),CHR$(&H1B)+CHR$(&HE4),3",
          "CIRCLE (18,6),5,2,,,1:PAINT (18,6),CHR$(&H55)+CHR$(&HAA)+CHR$(&HAA),2"},
         23,
         12,
         R"(
333333333333............
321.321.3213....22222...
3123.123.123...2222222..
321.321.3213..211111112.
3123.123.123.22222222222
321.321.3213.22222222222
3123.123.123.21111111112
321.321.3213.22222222222
3123.123.123.22222222222
321.321.3213..211111112.
3123.123.123...2222222..
333333333333....22222...
........................
)"},
        {"a tile whose two background rows meet a lone border pixel: the span they pass back "
         "and forth changes nothing, and the fill ends",
         2,
         {"VIEW (0,0)-(15,8):PSET (1,1):PAINT (0,0),CHR$(1)+CHR$(0)+CHR$(0)"},
         17,
         9,
         R"(
.......1.......1..
.1................
..................
.......1.......1..
..................
..................
.......1.......1..
..................
..................
..................
)"},
    });
}

TEST(Drawing, DrawWithTurnsScalingAndCarriedFractions)
{
    ScreenFixture s;
    ASSERT_EQ(s.execute("SCREEN 1:VIEW PRINT 24 TO 24"), 0);
    ASSERT_EQ(s.execute("DRAW \"BM2,2 R6 F3 C2 S8 D2 A1 R3 NL2 C1 TA45 R4\""), 0);
    EXPECT_EQ("\n" + picture(*s.in, 0, 0, 20, 10), R"(
...............1.....
..............1......
..3333333...11.......
.........3.1.........
..........32.........
...........2.........
...........2.........
...........2.........
...........2.........
...........2.........
.....................
)");
    // The last move went off the top of the screen: the pen is where the move took it.
    EXPECT_EQ(s.eval_int("POINT(0)"), 17);
    EXPECT_EQ(s.eval_int("POINT(1)"), -2);
}

// A1 R10 goes up by 10 times the aspect ratio (9.61 pixels): 10 whole pixels from a fresh
// pen, leaving 228/256 for the next move; a point given in coordinates starts afresh.
TEST(Drawing, RotatedMovesCarryTheirFractionUntilACoordinateIsGiven)
{
    ScreenFixture s;
    ASSERT_EQ(s.execute("SCREEN 1"), 0);
    ASSERT_EQ(s.execute("DRAW \"A1 R10\""), 0);
    EXPECT_EQ(s.eval_int("POINT(1)"), 90);
    EXPECT_EQ(s.in->graphics.draw.fraction_y, 228);
    EXPECT_EQ(s.in->graphics.draw.fraction_x, 128);
    ASSERT_EQ(s.execute("DRAW \"R10\""), 0);  // 228 + 100 carries: 9 more pixels up
    EXPECT_EQ(s.eval_int("POINT(1)"), 81);
    EXPECT_EQ(s.in->graphics.draw.fraction_y, 72);
    ASSERT_EQ(s.execute("PSET (160,100)"), 0);
    EXPECT_EQ(s.in->graphics.draw.fraction_y, 128);
}

TEST(Drawing, GetAndPutWithEveryAction)
{
    ScreenFixture s;
    ASSERT_EQ(s.execute("SCREEN 1"), 0);
    // A 4 x 2 block at an odd x: colours 0 1 2 3 over 3 2 1 0.
    ASSERT_EQ(s.execute("DIM A%(10):FOR I=0 TO 3:PSET (1+I,1),I:PSET (1+I,2),3-I:NEXT"), 0);
    ASSERT_EQ(s.execute("GET (1,1)-(4,2),A%"), 0);
    EXPECT_EQ(s.eval_int("A%(0)"), 8);  // bits per row
    EXPECT_EQ(s.eval_int("A%(1)"), 2);
    EXPECT_EQ(s.eval_int("PEEK(VARPTR(A%(2)))"), 0x1B);    // realigned to bit 7
    EXPECT_EQ(s.eval_int("PEEK(VARPTR(A%(2))+1)"), 0xE4);
    // On a background of colour 1: PSET copies, PRESET complements, AND, OR and XOR
    // combine (XOR by default), byte-aligned and not.
    ASSERT_EQ(s.execute("LINE (0,4)-(25,5),1,BF:PUT (0,4),A%,PSET:PUT (5,4),A%,PRESET"), 0);
    ASSERT_EQ(s.execute("PUT (10,4),A%,AND:PUT (15,4),A%,OR:PUT (21,4),A%"), 0);
    EXPECT_EQ("\n" + picture(*s.in, 0, 4, 25, 5), R"(
.1231321.1.1.111133111.321
321.1.12311.1.133111123.11
)");
    // XOR twice restores what was there.
    ASSERT_EQ(s.execute("PUT (21,4),A%"), 0);
    EXPECT_EQ(picture(*s.in, 21, 4, 24, 5), "1111\n1111\n");
}

} // namespace
} // namespace dravelin::testing
