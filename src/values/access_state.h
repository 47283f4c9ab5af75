#pragma once
// State of user-function calls and of direct memory access (DEF SEG, the last DOS
// extended error for EXTERR).

#include <cstdint>

namespace dravelin {

// The paragraph at which the interpreter's 64 KB data area appears in the 1 MB address
// space. Fixed, so that DEF SEG values a program computed once stay right; it is recorded
// as a word at 0000:0510, where programs look for it.
constexpr uint16_t data_segment_paragraph = 0x1000;
constexpr uint32_t data_segment_record_address = 0x0510;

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
