// The block cells that stand for 8 x 8 pixels on a terminal without sixels.

#include "platform/terminal_graphics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dravelin {
namespace {

// An 8 x 8 picture from eight rows of colour digits (hexadecimal).
std::vector<uint8_t> cell_pixels(const std::vector<std::string>& rows)
{
    // Pixels go in row by row, so the one at column x of row y lands at y * 8 + x. A case must
    // give eight rows of eight digits, as nothing here checks the lengths; 'C' becomes 12, and
    // std::stoi throws on a character that is no hexadecimal digit.
    std::vector<uint8_t> pixels;
    for (const std::string& row : rows)
        for (char c : row)
            pixels.push_back(static_cast<uint8_t>(std::stoi(std::string(1, c), nullptr, 16)));
    return pixels;
}

TEST(BlockCell, QuartersTakeTheirColoursAndThinLinesShow)
{
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        // Whether colours 8 to 15 may be the background. The same picture of 14 and 2 is expected
        // as 14 on 2 without it and as 2 on 14 with it.
        bool bright_background;
        // The quarters drawn in this character take the foreground, the others the background.
        char32_t character;
        int foreground, background;
    };
    // A quarter has 16 pixels. The thin line fills 4 in each left quarter and must show, while the
    // lone pixel is 1 of 16 and must vanish.
    const Case cases[] = {
        {"a vertical line one pixel thin in the left half",
         {"01000000", "01000000", "01000000", "01000000",
          "01000000", "01000000", "01000000", "01000000"},
         true, U'\u258C', 1, 0},
        {"a lone pixel is too little for its quarter",
         {"00000000", "00000000", "00000000", "00000000",
          "00000000", "00000000", "00000300", "00000000"},
         true, U' ', 0, 0},
        {"a third colour goes to the nearer of the two: light red to red",
         {"44444444", "44444444", "44444444", "44444444",
          "CCCC1111", "CCCC1111", "CCCC1111", "CCCC1111"},
         true, U'\u2597', 1, 4},
        {"a bright colour that cannot stand behind comes in front",
         {"EEEEEEEE", "EEEEEEEE", "EEEEEEEE", "EEEEEEEE",
          "EEEE2222", "EEEE2222", "EEEE2222", "EEEE2222"},
         false, U'\u259B', 14, 2},
        {"the same with bright colours behind: most quarters stay behind",
         {"EEEEEEEE", "EEEEEEEE", "EEEEEEEE", "EEEEEEEE",
          "EEEE2222", "EEEE2222", "EEEE2222", "EEEE2222"},
         true, U'\u2597', 2, 14},
        {"one bright colour all over, where it cannot stand behind",
         {"FFFFFFFF", "FFFFFFFF", "FFFFFFFF", "FFFFFFFF",
          "FFFFFFFF", "FFFFFFFF", "FFFFFFFF", "FFFFFFFF"},
         false, U'\u2588', 15, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> pixels = cell_pixels(c.rows);
        BlockCell cell = block_cell(pixels, 8, 0, 0, 0, c.bright_background);
        // Compared as integers, so a failure prints the code points.
        EXPECT_EQ(static_cast<uint32_t>(cell.character), static_cast<uint32_t>(c.character));
        EXPECT_EQ(cell.foreground, c.foreground);
        EXPECT_EQ(cell.background, c.background);
    }
}

} // namespace
} // namespace dravelin
