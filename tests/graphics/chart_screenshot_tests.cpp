// A chart program of the kind the classic collections hold (bars, axes, a pie painted in
// two colours, text labels placed with LOCATE) run by the real interpreter with
// --screenshot: the PNG shows the drawing and the text together.

#include "support/png_picture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* chart_program = R"(10 SCREEN 1:COLOR 0,1:KEY OFF:CLS
20 DIM V(6):DATA 12,30,45,25,38,50
30 LOCATE 3,5:PRINT "SALES, FIRST HALF 1986"
40 LINE (30,30)-(30,180),3:LINE (30,180)-(230,180),3
50 FOR I=1 TO 6:READ V(I):X=38+(I-1)*32
60 LINE (X,180-V(I)*3)-(X+24,179),(I MOD 3)+1,BF
70 LOCATE 24,(X+12)\8+1:PRINT MID$("JFMAMJ",I,1);
80 NEXT
90 CIRCLE (275,70),30,3:LINE (275,70)-(305,70),3:LINE (275,70)-(275,41),3
100 PAINT (285,60),2,3:PAINT (260,80),1,3
110 LOCATE 14,34:PRINT "H1";
120 LOCATE 1,1
RUN
)";

using dravelin::test::Picture;
using dravelin::test::read_png;

// Pixels of colour `colour` in the 8 x 8 text cell (row, column), both 1-based.
int count_in_cell(const Picture& picture, int row, int column, uint32_t colour)
{
    int n = 0;
    for (int y = (row - 1) * 8; y < row * 8; ++y)
        for (int x = (column - 1) * 8; x < column * 8; ++x)
            n += picture.at(x, y) == colour;
    return n;
}

TEST(ChartScreenshot, ThePictureShowsBarsPieAndLabels)
{
    char name[] = "/tmp/dravelin-chart-XXXXXX";
    fs::path dir = mkdtemp(name);
    std::ofstream(dir / "chart.bas") << chart_program;
    std::string command = "cd '" + dir.string() + "' && '" + DRAVELIN_EXE +
                          "' --screenshot chart.png < chart.bas > output.txt 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    Picture p;
    ASSERT_TRUE(read_png(dir / "chart.png", p));
    fs::remove_all(dir);
    ASSERT_EQ(p.width, 320);
    ASSERT_EQ(p.height, 200);

    // Palette 1 on black: colour 1 cyan, 2 magenta, 3 light grey.
    const uint32_t black = 0x000000, cyan = 0x00AAAA, magenta = 0xAA00AA, grey = 0xAAAAAA;
    EXPECT_EQ(p.at(50, 170), magenta);  // bar 1 (colour 2)
    EXPECT_EQ(p.at(82, 150), grey);     // bar 2 (colour 3)
    EXPECT_EQ(p.at(114, 100), cyan);    // bar 3 (colour 1)
    EXPECT_EQ(p.at(114, 40), black);    // above it
    EXPECT_EQ(p.at(30, 100), grey);     // the axis
    EXPECT_EQ(p.at(285, 60), magenta);  // the pie's two slices
    EXPECT_EQ(p.at(260, 80), cyan);
    // The labels are text in colour 3: the month letters under their bars, the title, the
    // pie's caption; the cells beside them hold no text.
    for (int column : {7, 11, 15, 19, 23, 27})
        EXPECT_GT(count_in_cell(p, 24, column, grey), 4) << column;
    EXPECT_EQ(count_in_cell(p, 24, 6, grey), 0);
    EXPECT_GT(count_in_cell(p, 3, 5, grey), 4);   // S
    EXPECT_GT(count_in_cell(p, 14, 34, grey), 4); // H
}

} // namespace
