/*
 * Runs a BASIC program on a fake host and uses that host's virtual clock to check that a statement
 * rate stretches the run to the matching length. The rate travels through the startup options into
 * the interpreter, and the tick count is read once the session ends. A second test covers the
 * parser that turns speed text into such a rate.
 */
#include "core/pace.h"
#include "core/startup.h"
#include "support/fake_host.h"

#include <gtest/gtest.h>

#include <string>

namespace dravelin {
namespace {

using testing::FakeHost;

// Virtual milliseconds a session of `script` takes at `speed` statements a second.
uint64_t session_ms(const std::string& script, uint32_t speed)
{
    FakeHost host(script);
    StartupOptions options;
    options.statements_per_second = speed;
    auto in = make_interpreter(host, options);
    EXPECT_EQ(start(*in, {}), 0);
    return host.fake_clock.ticks_ms;
}

TEST(Pace, SpeedHoldsAProgramToItsStatementsASecond)
{
    // 2,000 passes of NEXT, and a few statements around them.
    const std::string loop = "10 FOR I=1 TO 2000: NEXT\nRUN\n";
    uint64_t full = session_ms(loop, 0);
    EXPECT_LT(full, 50u);  // only the clock's own millisecond every 256 statements
    for (uint32_t speed : {500u, 1000u, pc_statements_per_second, 4000u}) {
        SCOPED_TRACE(speed);
        // At 500 a second, 2000 statements should take 4000 ms, with 220 ms allowed either way.
        double expected = 2000.0 * 1000.0 / speed;
        EXPECT_NEAR(static_cast<double>(session_ms(loop, speed)), expected, expected * 0.05 + 20);
    }
}

TEST(Pace, SpeedValues)
{
    struct Case {
        const char* text;
        bool ok;
        uint32_t value;
    };
    const Case cases[] = {{"full", true, 0},    {"pc", true, pc_statements_per_second},
                          {"1", true, 1},       {"250000", true, 250000},
                          {"0", false, 0},      {"-5", false, 0},
                          {"fast", false, 0},   {"12x", false, 0},
                          {"", false, 0},       {"1000001", false, 0}};
    for (const Case& c : cases) {
        // No row expects 12345, so a success that leaves the value unwritten fails.
        uint32_t value = 12345;
        EXPECT_EQ(parse_speed(c.text, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

} // namespace
} // namespace dravelin
