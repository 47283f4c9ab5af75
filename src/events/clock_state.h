#pragma once
// The interpreter's own clock: the host's local time plus an offset that DATE$ = and
// TIME$ = change. The host clock itself is never set.

#include <cstdint>

namespace dravelin {

struct ClockState {
    int64_t offset_hundredths = 0;  // added to the host's local time
};

} // namespace dravelin
