#pragma once
// State of user-function calls and of direct memory access (DEF SEG, the last DOS
// extended error for EXTERR).

#include "machine/memory_map.h"

#include <cstdint>

namespace dravelin {

struct UserFunctionState {
    uint16_t function_depth = 0;  // user-function calls in progress
};

// What the disk layer records of the last DOS error that came with extended information:
// EXTERR(0..3). Nothing is recorded until a disk operation records it.
struct ExtendedErrorRecord {
    bool recorded = false;
    uint16_t code = 0;
    uint8_t error_class = 0;
    uint8_t action = 0;
    uint8_t locus = 0;
};

struct MemoryAccessState {
    uint16_t segment_for_memory = data_segment_paragraph;  // PEEK, POKE, BLOAD, CALL, USR
    ExtendedErrorRecord last_extended_error;
};

} // namespace dravelin
