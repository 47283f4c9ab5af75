#pragma once
// The host clock of the real program: the local time of the C library and the monotonic
// clock, or a frozen moment when the command line asked for one (--clock fixed:...).

#include "platform/host.h"

#include <optional>
#include <string_view>

namespace dravelin {

class LinuxClock final : public HostClock {
public:
    LocalDateTime now_local() override;
    uint64_t monotonic_ms() override;
    void sleep_ms(int ms) override;

    bool is_virtual() const override { return frozen_.has_value(); }

    // From now on the clock is virtual: it starts at `moment` and moves only by the waits
    // the interpreter asks for (sleep_ms returns at once), so that a run is the same every
    // time.
    void freeze(const LocalDateTime& moment) { frozen_ = moment; }

private:
    std::optional<LocalDateTime> frozen_;
    uint64_t virtual_ms_ = 0;  // time moved on since the moment, while frozen
};

// "YYYY-MM-DDTHH:MM:SS" as a valid local date and time, or nothing.
std::optional<LocalDateTime> parse_clock_moment(std::string_view text);

} // namespace dravelin
