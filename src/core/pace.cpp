#include "core/pace.h"

#include "core/interpreter.h"
#include "events/machine_clock.h"

#include <cstdlib>
#include <cstring>

namespace dravelin {
namespace {

// Empty polls closer together than this are a polling loop.
constexpr uint64_t polling_gap_ms = 5;
// A paced program that fell behind by more than this (it waited for input, the host was
// busy) starts counting afresh instead of rushing to catch up.
constexpr uint64_t pace_slack_ms = 100;

} // namespace

void idle_after_empty_poll(Interpreter& in)
{
    FrontEnd* front = in.host.front_end();
    if (front == nullptr)
        return;  // redirected input: the poll read standard input itself
    PaceState& p = in.pace;
    uint64_t now = in.host.clock().monotonic_ms();
    bool polling = p.polled && now - p.last_empty_poll_ms <= polling_gap_ms;
    p.polled = true;
    if (polling) {
        front->wait_for_key(1);
        machine_clock_waited(in, 1);
        now = in.host.clock().monotonic_ms();
    }
    p.last_empty_poll_ms = now;
}

uint16_t paced_statements_per_poll(const Interpreter& in)
{
    uint32_t speed = in.options.statements_per_second;
    // About a hundred looks a second, so the waits stay short.
    uint32_t chunk = speed / 100;
    return static_cast<uint16_t>(chunk < 1 ? 1 : chunk > 256 ? 256 : chunk);
}

void pace_statements(Interpreter& in, uint32_t statements)
{
    uint32_t speed = in.options.statements_per_second;
    if (speed == 0)
        return;
    PaceState& p = in.pace;
    uint64_t now = in.host.clock().monotonic_ms();
    if (!p.started) {
        p.started = true;
        p.origin_ms = now;
        p.statements = 0;
    }
    p.statements += statements;
    uint64_t due = p.origin_ms + p.statements * 1000 / speed;
    if (due > now) {
        machine_wait(in, static_cast<int>(due - now));
    } else if (now - due > pace_slack_ms) {
        p.origin_ms = now;
        p.statements = 0;
    }
}

bool parse_speed(const char* text, uint32_t& statements_per_second)
{
    if (std::strcmp(text, "full") == 0) {
        statements_per_second = 0;
        return true;
    }
    if (std::strcmp(text, "pc") == 0) {
        statements_per_second = pc_statements_per_second;
        return true;
    }
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 1 || value > 1000000)
        return false;
    statements_per_second = static_cast<uint32_t>(value);
    return true;
}

} // namespace dravelin
