#pragma once
// Caches that spare hot loops their repeated searches: the variable or array a name at a
// given place of the program text resolves to, and where the NEXT of a FOR statement lies.
//
// Every cache is an index into state that the data area already holds; a program can never
// observe one. Each entry records the generation it was made in, and any change that could
// alter an answer (a variable or array created or erased, the tables cleared, a DEFtype,
// the program text relinked, a POKE) starts a new generation, so stale entries are never
// used. `enabled` false (the host option --no-caches) bypasses them all, for comparison.

#include "numeric/value_type.h"

#include <array>
#include <cstdint>

namespace dravelin {

// A name in the program text and what it resolved to.
struct NameCacheEntry {
    uint16_t position = 0;   // text address of the name's first letter; 0: empty slot
    uint16_t after = 0;      // text address after the name and its suffix
    uint16_t entry = 0;      // the variable's or array's table entry
    ValueType type = ValueType::Single;
    uint8_t mode = 0;        // the lookup mode it was made for, plus 0x80 for an array
    uint32_t generation = 0;
};

// The look-ahead of a FOR or WHILE statement: the matching NEXT's or WEND's position and
// line.
struct BlockEndCacheEntry {
    uint16_t start = 0;      // the end of the statement the search began at; 0: empty
    uint16_t position = 0;
    uint16_t line = 0;
    uint8_t kind = 0;        // the token searched for
    uint32_t generation = 0;
};

// Where the search for an ELSE ends when an IF is false: the ELSE token, or the end of the
// line, and the scan position the search leaves behind.
struct ElseCacheEntry {
    uint16_t start = 0;      // the text position after THEN or GOTO; 0: empty
    uint16_t stop = 0;
    uint16_t scan_position = 0;
    bool found_else = false;
    uint32_t generation = 0;
};

constexpr uint8_t name_cache_array_flag = 0x80;

struct LookupCaches {
    bool enabled = true;
    uint32_t generation = 1;
    std::array<NameCacheEntry, 2048> names{};
    std::array<BlockEndCacheEntry, 256> block_ends{};
    std::array<ElseCacheEntry, 512> elses{};

    static constexpr uint16_t slot_of(uint16_t position, size_t count)
    {
        return static_cast<uint16_t>(position & (count - 1));
    }
};

// Forget everything cached: called by every change that could alter a lookup's answer.
inline void invalidate_lookup_caches(LookupCaches& caches)
{
    if (++caches.generation == 0) {
        // After 2^32 generations an old entry could match again: start afresh.
        caches.names.fill({});
        caches.block_ends.fill({});
        caches.elses.fill({});
        caches.generation = 1;
    }
}

} // namespace dravelin
