#pragma once
// The offsets DEF USR gives USR0 to USR9.

#include <array>
#include <cstdint>

namespace dravelin {

constexpr uint16_t usr_undefined = 0xFFFF;

struct UsrTable {
    std::array<uint16_t, 10> offsets{usr_undefined, usr_undefined, usr_undefined, usr_undefined,
                                     usr_undefined, usr_undefined, usr_undefined, usr_undefined,
                                     usr_undefined, usr_undefined};
};

} // namespace dravelin
