// Random drawing: statements with random, huge and negative arguments (coordinates far off
// the screen, radius 0 and 32767, aspect 0 and huge, DRAW strings of random commands, PAINT
// in random mazes and on full screens, GET and PUT of random blocks). Every statement must
// end as a picture or as one of the errors the drawing statements raise; under the
// sanitizers no byte outside display memory and the data area may be touched.
// DRAVELIN_GRAPHICS_FUZZ_ROUNDS sets the number of rounds (default 40).

#include "graphics/pixels.h"
#include "support/screen_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <set>
#include <string>

namespace dravelin::testing {
namespace {

class Generator {
public:
    explicit Generator(uint32_t seed) : rng_(seed) {}

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    // A number a program might give: mostly on the screen, sometimes far off it.
    std::string coordinate()
    {
        static const char* extremes[] = {"-32768", "32767", "-1", "0", "320", "640", "200",
                                         "-30000", "20000", "199", "319", "639"};
        if (pick(6) == 0)
            return extremes[pick(12)];
        return std::to_string(pick(700) - 30);
    }
    std::string point()
    {
        return std::string(pick(5) == 0 ? "STEP" : "") + "(" + coordinate() + "," + coordinate() + ")";
    }
    std::string color()
    {
        switch (pick(8)) {
        case 0: return "";
        case 1: return std::to_string(pick(300));
        default: return std::to_string(pick(4));
        }
    }
    std::string angle()
    {
        static const char* angles[] = {"0", "-0", "3.14", "-1.57", "6.28", "-6.2", "0.001", "7", ""};
        return angles[pick(9)];
    }
    std::string aspect()
    {
        static const char* aspects[] = {"0", "1", "2", "0.001", "1E+30", "-1", "0.5", "-3", "1E-30", ""};
        return aspects[pick(10)];
    }
    std::string draw_string()
    {
        static const char* commands[] = {"U", "D", "L", "R", "E", "F", "G", "H", "B", "N", "A",
                                         "TA", "C", "S", "M", "P", "X", ";", ",", "=", "-", "+"};
        std::string s;
        int n = pick(12);
        for (int i = 0; i < n; ++i) {
            s += commands[pick(22)];
            switch (pick(4)) {
            case 0: break;
            case 1: s += std::to_string(pick(10)); break;
            case 2: s += std::to_string(pick(70000) - 35000); break;
            default: s += std::to_string(pick(400)) + "," + std::to_string(pick(400) - 100); break;
            }
        }
        return s;
    }

    std::string statement()
    {
        switch (pick(16)) {
        case 0: return "PSET " + point() + "," + color();
        case 1: return "PRESET " + point();
        case 2: {
            static const char* shapes[] = {"", ",B", ",BF"};
            std::string s = "LINE " + (pick(4) == 0 ? std::string() : point()) + "-" + point() + "," +
                            color() + shapes[pick(3)];
            if (pick(3) == 0)
                s += std::string(pick(2) ? "" : ",") + "," + std::to_string(pick(65536) - 32768);
            return s;
        }
        case 3: {
            static const char* radii[] = {"0", "1", "32767", "5", "100", "1000"};
            return "CIRCLE " + point() + "," + radii[pick(6)] + "," + color() + "," + angle() + "," +
                   angle() + "," + aspect();
        }
        case 4: return "PAINT " + point() + "," + color() + "," + color();
        case 5: {
            std::string tile;
            int rows = 1 + pick(5);
            for (int i = 0; i < rows; ++i)
                tile += "CHR$(" + std::to_string(pick(256)) + ")+";
            tile += "\"\"";
            return "PAINT " + point() + "," + tile + "," + color() + ",CHR$(" + std::to_string(pick(256)) + ")";
        }
        case 6:
        case 7: return "DRAW \"" + draw_string() + "\"";
        case 8: return "DRAW \"XD$;\"";
        case 9: return "GET " + point() + "-" + point() + ",A%";
        case 10: {
            static const char* actions[] = {"", ",PSET", ",PRESET", ",AND", ",OR", ",XOR"};
            return "PUT " + point() + ",A%" + actions[pick(6)];
        }
        case 11: {
            if (pick(3) == 0)
                return "VIEW";
            return std::string("VIEW ") + (pick(2) ? "SCREEN " : "") + "(" + std::to_string(pick(330)) +
                   "," + std::to_string(pick(210)) + ")-(" + std::to_string(pick(330)) + "," +
                   std::to_string(pick(210)) + ")," + color() + "," + color();
        }
        case 12: {
            if (pick(3) == 0)
                return "WINDOW";
            return std::string("WINDOW ") + (pick(2) ? "SCREEN " : "") + "(" + coordinate() + "," +
                   coordinate() + ")-(" + coordinate() + "," + coordinate() + ")";
        }
        case 13: return "X=POINT" + point().substr(point().find('(')) + "+POINT(" + std::to_string(pick(5)) + ")";
        case 14: return "X=PMAP(" + coordinate() + "," + std::to_string(pick(5)) + ")";
        default: {
            // A maze of random boxes and lines, then a fill somewhere in it.
            std::string s = "FOR I=1 TO 20:LINE (RND*340-10,RND*220-10)-(RND*340-10,RND*220-10),RND*4";
            s += pick(2) ? ",B" : "";
            s += ":NEXT:PAINT (RND*320,RND*200),RND*4,RND*4";
            return s;
        }
        }
    }

private:
    std::mt19937 rng_;
};

int rounds()
{
    const char* text = std::getenv("DRAVELIN_GRAPHICS_FUZZ_ROUNDS");
    return text != nullptr ? std::max(1, std::atoi(text)) : 40;
}

TEST(DrawingFuzz, RandomStatementsEndInAPictureOrABasicError)
{
    // The errors drawing statements raise: Syntax error, Illegal function call, Overflow,
    // Out of memory, Subscript out of range, Type mismatch.
    const std::set<int> drawing_errors = {0, 2, 5, 6, 7, 9, 13};
    Generator gen(20240611);
    for (int round = 0; round < rounds(); ++round) {
        ScreenFixture s;
        ASSERT_EQ(s.execute(std::string("SCREEN ") + (gen.pick(2) ? "1" : "2")), 0);
        ASSERT_EQ(s.execute("DIM A%(" + std::to_string(gen.pick(3000)) + "):D$=\"R5U3XD$;\""), 0);
        if (gen.pick(4) == 0) {
            ASSERT_EQ(s.execute("LINE (0,0)-(639,199),3,BF"), 0);  // a full screen
        }
        for (int i = 0; i < 30; ++i) {
            std::string line = gen.statement();
            int code = s.execute(line);
            ASSERT_TRUE(drawing_errors.count(code)) << "round " << round << ": " << line << " -> " << code;
            const GraphicsState& g = s.in->graphics;
            ASSERT_TRUE(g.view_x1 >= 0 && g.view_x1 <= g.view_x2 && g.view_x2 <= s.in->screen.geometry.max_x)
                << line;
            ASSERT_TRUE(g.view_y1 >= 0 && g.view_y1 <= g.view_y2 && g.view_y2 <= 199) << line;
            ASSERT_EQ(g.line_style, 0xFFFF) << line;
        }
    }
}

} // namespace
} // namespace dravelin::testing
