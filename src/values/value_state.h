#pragma once
// State of the value subsystem: default types, the name being looked up, the array base,
// the temporary-descriptor stack pointer and the evaluator's nesting depth.
//
// The descriptors themselves (the ten temporaries, the result descriptor and the empty
// string's descriptor) live in the data area at fixed addresses (core/data_area.h), because
// the accumulator names a string by the 16-bit address of its descriptor.

#include "core/data_area.h"
#include "numeric/value_type.h"

#include <array>
#include <cstdint>
#include <vector>

namespace dravelin {

struct Interpreter;

// One live descriptor as the collector sees it: where it is and the character address it
// held when the collection began. Candidates are kept in the collector's scan order until
// they are sorted.
struct CollectorCandidate {
    uint16_t descriptor = 0;
    uint16_t address = 0;
};

// The longest variable name: a letter, a second character and 38 more.
constexpr int max_name_extension = 38;

// A variable name as the tables store it: first and second character (0 for a one-letter
// name), then the characters from the third on, each with bit 7 set.
struct NameBuffer {
    uint8_t first = 0;
    uint8_t second = 0;
    uint8_t extension_length = 0;
    std::array<uint8_t, max_name_extension> extension{};
};

struct ValueState {
    // One ValueType per initial letter A..Z; all single after a reset.
    std::array<ValueType, 26> default_types;
    NameBuffer name;
    uint8_t array_base = 0;       // OPTION BASE: 0 or 1
    bool array_base_set = false;  // OPTION BASE has been executed
    uint16_t temp_stack_top = temp_descriptors_address;  // the next free temporary slot
    int eval_depth = 0;           // evaluator levels active on the host stack
    bool function_has_argument = false;  // RND and its kind: an argument was evaluated

    // String space.
    bool compact_every_allocation = false;  // --debug-compact-strings: stale descriptors fail
    uint8_t last_chr_code = 0;              // the code of the last character CHR$ made
    std::vector<CollectorCandidate> collector_candidates;  // reused by every collection
    std::vector<CollectorCandidate> collector_scratch;     // the sort's second buffer

    ValueState() { default_types.fill(ValueType::Single); }
};

} // namespace dravelin
