// The interpreter's clock: parsing of DATE$ = and TIME$ =, the offset that setting them keeps
// from the host clock, and TIMER / TIME$ rounding of hundredths.

#include "events/clock.h"
#include "numeric/number_text.h"
#include "support/interpreter_fixture.h"
#include "values/expression.h"
#include "values/string_space.h"

#include <gtest/gtest.h>

#include <string>

namespace dravelin {
namespace {

using testing::TestInterpreter;

TEST(Clock, DateTextAcceptedAndRefused)
{
    struct Case {
        const char* text;
        bool ok;
        int year = 0, month = 0, day = 0;
    };
    const Case cases[] = {
        {"1-2-85", true, 1985, 1, 2},   {"1/2/2005", true, 2005, 1, 2}, {"1-2-5", true, 2005, 1, 2},
        {"12-31-77", true, 2077, 12, 31}, {"1-1-78", true, 1978, 1, 1}, {"2-29-2000", true, 2000, 2, 29},
        {"01-02-2099xyz", true, 2099, 1, 2},
        {"1-2-1977", false}, {"1-2-2100", false}, {"13-1-85", false}, {"0-1-85", false},
        {"2-29-1985", false}, {"4-31-85", false}, {"1.2.85", false}, {"1-2", false}, {"-2-85", false},
        {"300-1-85", false}, {"1-2-", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LocalDateTime t;
        ASSERT_EQ(parse_date_text(c.text, t), c.ok);
        if (c.ok) {
            EXPECT_EQ(t.year, c.year);
            EXPECT_EQ(t.month, c.month);
            EXPECT_EQ(t.day, c.day);
        }
    }
}

TEST(Clock, TimeTextAcceptedAndRefused)
{
    struct Case {
        const char* text;
        bool ok;
        int hour = 0, minute = 0, second = 0;
    };
    const Case cases[] = {
        {"23", true, 23, 0, 0}, {"12.30", true, 12, 30, 0}, {"1:2:3", true, 1, 2, 3},
        {"1:2:3.99", true, 1, 2, 3}, {"0:0:0", true, 0, 0, 0}, {"23:59:59", true, 23, 59, 59},
        {"24:00", false}, {"12:60", false}, {"1:2:60", false}, {"1:2:3:100", false},
        {"1:2:3:4:5", false}, {"1 2", false}, {"1-2", false}, {"12:", false}, {":30", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LocalDateTime t;
        t.hundredths = 42;
        ASSERT_EQ(parse_time_text(c.text, t), c.ok);
        if (c.ok) {
            EXPECT_EQ(t.hour, c.hour);
            EXPECT_EQ(t.minute, c.minute);
            EXPECT_EQ(t.second, c.second);
            EXPECT_EQ(t.hundredths, 0);
        }
    }
}

// The function's result in the accumulator as text (a string, or a number's free format).
std::string result_text(Interpreter& in)
{
    if (in.numeric.value_type != ValueType::String)
        return std::string(number_to_text(in.numeric).view());
    uint16_t d = string_in_accumulator(in);
    return std::string(reinterpret_cast<const char*>(&in.data.bytes[descriptor_address(in, d)]),
                       descriptor_length(in, d));
}

TEST(Clock, TimerAndTimeFollowTheHostClockAndTheOffset)
{
    TestInterpreter t;
    Interpreter& in = *t.in;
    auto& clock = t.host.fake_clock;
    clock.now = {2024, 12, 31, 13, 45, 30, 25};
    fn_timer(in);
    EXPECT_EQ(result_text(in), " 49530.25");
    fn_time(in);
    EXPECT_EQ(result_text(in), "13:45:30");
    reset_temporaries(in);

    // Hundredths of 50 or more round TIME$ up, carrying through to midnight.
    clock.now = {2024, 12, 31, 23, 59, 59, 50};
    fn_time(in);
    EXPECT_EQ(result_text(in), "00:00:00");
    fn_timer(in);
    EXPECT_EQ(result_text(in), " 86399.5");
    reset_temporaries(in);

    // Setting the time moves only the interpreter's offset: the host clock goes on, and the
    // interpreter's clock with it (here across the year's end).
    LocalDateTime moment = clock.now;
    ASSERT_TRUE(parse_time_text("23:59:58", moment));
    clock_set(in, moment);
    EXPECT_EQ(clock.now.hour, 23);
    clock.now = {2024, 12, 31, 23, 59, 59, 99};  // the host moved on 0.49 s
    fn_date(in);
    EXPECT_EQ(result_text(in), "12-31-2024");
    clock.now = {2025, 1, 1, 0, 0, 2, 0};
    fn_date(in);
    EXPECT_EQ(result_text(in), "01-01-2025");
    fn_time(in);
    EXPECT_EQ(result_text(in), "00:00:01");  // 00:00:00.50 rounds up
    fn_timer(in);
    EXPECT_EQ(result_text(in), " .5");
}

} // namespace
} // namespace dravelin
