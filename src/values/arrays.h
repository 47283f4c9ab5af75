#pragma once
// Arrays: the array table, subscripts, element addressing, DIM, ERASE and OPTION BASE.
//
// The table runs from `arrays_start` to `arrays_end`, entries back to back in creation
// order. An ArrayEntry:
//   +0        type: ValueType 2, 3, 4 or 8 (also the element size)
//   +1..+3    first and second name character and n, as in a VariableEntry
//   +4        n name characters, bit 7 set
//   +4+n      body length, 16 bits: the bytes after this field, 1 + 2d + element bytes
//   +6+n      d: the number of dimensions
//   +7+n      d sizes of 16 bits (elements per dimension), the last dimension first
//   +7+n+2d   the elements, zero-filled at creation; the first subscript varies fastest
// An entry occupies 7 + n + 2d + element bytes.

#include "core/interpreter.h"
#include "values/variables.h"

#include <cstdint>

namespace dravelin {

// The element named by the name in the name buffer (of type `type`) and the subscript list
// at the text pointer, which is on the ( or [. An array used before DIM is created with 11
// elements per dimension (10 under OPTION BASE 1). With `dimension` the subscripts are the
// upper bounds of a new array and the result's address is 0.
// Raises "Subscript out of range", "Illegal function call" (negative subscript), "Overflow",
// "Duplicate Definition", "Out of memory", "Syntax error".
// `known_entry`, when not 0, is the array's entry as a cache found it for this name; it is
// used unless evaluating the subscripts changed the tables. `record`, when given, receives
// the entry (and the cache generation) the reference resolved to.
VariableRef reference_element(Interpreter& in, ValueType type, bool dimension,
                              uint16_t known_entry = 0, NameCacheEntry* record = nullptr);

// The address of the element of the array at `entry` (of elements of `type`) named by `dims`
// subscripts, subscript(k) the k-th as written (from 0, OPTION BASE already applied), or 0
// where reference_element raises "Subscript out of range": a count of dimensions other than
// the array's, a subscript past its dimension's size, or an element outside the entry.
template <class Subscript>
uint32_t element_address_in(const DataArea& d, uint16_t entry, ValueType type, int dims,
                            Subscript subscript)
{
    uint32_t body = entry + 4u + d.bytes[entry + 3u];
    uint32_t dimensions = body + 2;
    uint32_t next = dimensions + d.word(static_cast<uint16_t>(body));
    if (d.bytes[dimensions] != dims)
        return 0;
    uint32_t offset = 0;
    for (int j = 0; j < dims; ++j) {
        uint32_t size = d.word(static_cast<uint16_t>(dimensions + 1 + 2 * j));
        uint32_t s = subscript(dims - 1 - j);
        if (s >= size)
            return 0;
        offset = s + offset * size;
        if (offset > 0xFFFF)
            return 0;
    }
    uint32_t address = dimensions + 1 + 2u * static_cast<uint32_t>(dims) +
                       offset * static_cast<uint32_t>(type);
    if (address + static_cast<uint32_t>(type) > next)
        return 0;
    return address;
}

// The entry of the array named by the name buffer with type `type`, or 0 if there is none.
uint16_t find_array(const Interpreter& in, ValueType type);
uint16_t find_array(const Interpreter& in, const NameBuffer& name, ValueType type);

// Total bytes of the array entry at `entry`.
uint32_t array_entry_size(const Interpreter& in, uint16_t entry);

void stmt_dim(Interpreter& in);
void stmt_erase(Interpreter& in);
void stmt_option(Interpreter& in);

} // namespace dravelin
