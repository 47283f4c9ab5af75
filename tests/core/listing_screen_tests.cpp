// LIST and EDIT at a screen: the listed line can be edited where it stands, and after a
// syntax error the cursor waits on the character at which the scanner stopped.

#include "core/program_store.h"
#include "support/screen_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace dravelin::testing {
namespace {

std::string stored_text(Interpreter& in, uint16_t number)
{
    LineSearch line = find_line(in, number);
    if (!line.found)
        return "(missing)";
    return reinterpret_cast<const char*>(&in.data.bytes[line.position + 4]);
}

TEST(ListingAtAScreen, SyntaxErrorPutsTheCursorOnTheFailingCharacter)
{
    ScreenFixture s;
    // Line 10 fails at B; the shown line has the cursor there, so typing C replaces it.
    s.run_session("10 A=1 B{Enter}RUN{Enter}C{Enter}");
    EXPECT_EQ(stored_text(*s.in, 10), "A\xE7\x12 C");
    EXPECT_NE(s.front.text().find("Syntax error in 10\nOk\n10 A=1 C\n"), std::string::npos)
        << s.front.text();
}

TEST(ListingAtAScreen, EditShowsTheLineAndEnterStoresItAgain)
{
    ScreenFixture s;
    s.run_session("10 ?A{Enter}EDIT 10{Enter}{Right}{Right}{Right}{Right}{Right}{Right}{Right}{Right}{Right}B{Enter}");
    EXPECT_EQ(stored_text(*s.in, 10), "\x91 B");
    EXPECT_NE(s.front.text().find("EDIT 10\n10 PRINT B\n"), std::string::npos) << s.front.text();
}

TEST(ListingAtAScreen, ListedLinesCanBeChangedInPlace)
{
    ScreenFixture s;
    s.run_session("10 ?A{Enter}20 ?B{Enter}LIST{Enter}{Up}{Up}{Up}{Right}{Right}{Right}{Right}{Right}{Right}{Right}{Right}{Right}C{Enter}");
    EXPECT_EQ(stored_text(*s.in, 10), "\x91 C");
    EXPECT_EQ(stored_text(*s.in, 20), "\x91" "B");  // not typed again: as first stored
    EXPECT_NE(s.front.text().find("LIST\n10 PRINT C\n20 PRINT B\nOk\n"), std::string::npos)
        << s.front.text();
}

} // namespace
} // namespace dravelin::testing
