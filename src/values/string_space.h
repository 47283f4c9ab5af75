#pragma once
// String space: the characters of strings computed at run time, allocated downward from
// `string_space_top` toward the variable and array tables, the stack of ten temporary
// descriptors, and the compacting collector.
//
// A string value is named by the 16-bit address of a 3-byte descriptor: the length (0..255)
// and the address of the first character, low byte first. Characters live in string space,
// in the program text (literals, used in place), in fixed buffers below the program (literals
// of a direct-mode line) or in record buffers above string space. The strings in use lie
// from `string_free_top` + 1 to `string_space_top`; only those are ever moved or reclaimed.

#include "core/errors.h"
#include "core/interpreter.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace dravelin {

// --- Descriptors in the data area.
inline uint8_t descriptor_length(const Interpreter& in, uint16_t descriptor)
{
    return in.data.bytes[descriptor];
}
inline uint16_t descriptor_address(const Interpreter& in, uint16_t descriptor)
{
    return in.data.word(static_cast<uint16_t>(descriptor + 1));
}
inline void set_descriptor(Interpreter& in, uint16_t descriptor, uint8_t length, uint16_t address)
{
    in.data.bytes[descriptor] = length;
    in.data.set_word(static_cast<uint16_t>(descriptor + 1), address);
}

// Copy `count` characters from `from` to `to` (the ranges may overlap, as with memmove).
// Addresses wrap at 64 KB as in the data segment, so a descriptor that POKE has pointed
// near the top of the data area reads and writes only data-area bytes.
void copy_wrapping_characters(DataArea& d, uint16_t to, uint16_t from, unsigned count);

inline void copy_characters(DataArea& d, uint16_t to, uint16_t from, unsigned count)
{
    if (uint32_t{to} + count <= 65536 && uint32_t{from} + count <= 65536)
        std::memmove(&d.bytes[to], &d.bytes[from], count);
    else
        copy_wrapping_characters(d, to, from, count);
}

// Discard every string and every temporary: string space becomes empty.
void clear_string_space(Interpreter& in);

// Empty the temporary-descriptor stack (after an error); the strings become garbage.
void reset_temporaries(Interpreter& in);

// Room for the variable, array or program tables to grow to `new_end` (the first byte they
// would no longer use). When that passes `string_free_top`, string space is compacted once
// and the test repeated; then "Out of memory".
void ensure_free_memory(Interpreter& in, uint32_t new_end);

// `length` fresh bytes at the bottom of string space; returns the address of the first.
// Collects once when they do not fit above `arrays_end`, then "Out of string space".
// A collection moves strings: descriptors must be re-read after this call. With
// `values.compact_every_allocation` every call collects first, so a character address kept
// across an allocation is stale at once.
inline uint16_t allocate_string(Interpreter& in, uint8_t length);

// allocate_string when the bytes do not fit or every allocation compacts: collects, then
// allocates or raises "Out of string space".
uint16_t allocate_string_after_collection(Interpreter& in, uint8_t length);

[[gnu::always_inline]] inline uint16_t allocate_string(Interpreter& in, uint8_t length)
{
    DataArea& d = in.data;
    int32_t new_top = int32_t{d.string_free_top} - length;
    if (new_top < int32_t{d.arrays_end} || in.values.compact_every_allocation)
        return allocate_string_after_collection(in, length);
    d.string_free_top = static_cast<uint16_t>(new_top);
    return static_cast<uint16_t>(new_top + 1);
}

// allocate_string, then the length and address are stored in the result descriptor.
inline uint16_t allocate_result(Interpreter& in, uint8_t length)
{
    uint16_t address = allocate_string(in, length);
    set_descriptor(in, result_descriptor_address, length, address);
    return address;
}

// Copy the result descriptor onto the temporary stack and leave the slot's address in the
// accumulator as a string value. An eleventh temporary is "String formula too complex".
[[gnu::always_inline]] inline void push_temporary(Interpreter& in)
{
    uint16_t slot = in.values.temp_stack_top;
    if (slot >= temp_descriptors_end)
        raise_error(in, ErrorCode::StringFormulaTooComplex);
    std::memcpy(&in.data.bytes[slot], &in.data.bytes[result_descriptor_address], 3);
    in.values.temp_stack_top = static_cast<uint16_t>(slot + 3);
    in.numeric.accumulator.value = uint64_t{slot} << 32;
    in.numeric.value_type = ValueType::String;
}

// Set the result descriptor to (length, address), then push_temporary.
[[gnu::always_inline]] inline void push_string(Interpreter& in, uint8_t length, uint16_t address)
{
    set_descriptor(in, result_descriptor_address, length, address);
    push_temporary(in);
}

// A literal at the text pointer (the first character after the opening quotation mark):
// the characters up to a 0 byte or either terminator become a temporary that points at them
// where they are. A closing quotation mark is skipped; with a comma among the terminators,
// trailing blanks are dropped. Exit: the text pointer on the next item, fetched.
void make_literal(Interpreter& in, uint8_t terminator1, uint8_t terminator2);

// The descriptor lies in the temporary stack's occupied slots.
inline bool is_temporary(const Interpreter& in, uint16_t descriptor)
{
    return descriptor >= temp_descriptors_address && descriptor < in.values.temp_stack_top;
}

// If `descriptor` is the topmost temporary, pop it; if its characters are also the lowest
// string in string space, give their bytes back at once. Returns `descriptor`, whose
// contents stay readable until the next allocation.
inline uint16_t release_temporary(Interpreter& in, uint16_t descriptor)
{
    if (in.values.temp_stack_top > temp_descriptors_address &&
        descriptor == in.values.temp_stack_top - 3) {
        in.values.temp_stack_top = descriptor;
        uint8_t length = descriptor_length(in, descriptor);
        DataArea& d = in.data;
        if (length != 0 && descriptor_address(in, descriptor) == uint32_t{d.string_free_top} + 1)
            d.string_free_top = static_cast<uint16_t>(d.string_free_top + length);
    }
    return descriptor;
}

// Pop `descriptor` if it is the topmost temporary, keeping its string (a variable takes the
// string over).
inline void drop_temporary(Interpreter& in, uint16_t descriptor)
{
    if (in.values.temp_stack_top > temp_descriptors_address &&
        descriptor == in.values.temp_stack_top - 3)
        in.values.temp_stack_top = descriptor;
}

// A new string with the characters of `descriptor`, pushed as a temporary.
void copy_to_new_string(Interpreter& in, uint16_t descriptor);

// Compact string space: live strings move to its top in order of decreasing address and
// their descriptors follow them. Live descriptors are the occupied temporaries, the string
// entries of the simple-variable table, the user-function parameter blocks (through
// for_each_parameter_string) and the elements of string arrays.
// Afterwards string_free_top is just below the lowest live string.
void collect_garbage(Interpreter& in);

// Move string space by `distance` bytes to make room for, or give back the room of, a file
// control block above it. Negative: a block is being inserted directly above string space;
// the strings from string_free_top + 1 to string_space_top move down. Positive: the block
// from `removed_start` to `removed_end` (exclusive; distance = its size) is being removed;
// everything from string_free_top + 1 up to `removed_start` (strings and the blocks below
// it) moves up over it. string_free_top and string_space_top move by the distance, the 0
// byte above string space is rewritten, and every live descriptor (temporaries, the result
// descriptor, variables, array elements) that points into the moved bytes follows them; one
// that pointed into the removed block (a FIELD variable of a closed file) becomes empty.
// The caller has checked that string_free_top + distance stays at or above arrays_end. A
// request that would move bytes outside the region between arrays_end and stack_limit (the
// boundaries and the block list out of step) raises "Internal error" and moves nothing.
void move_string_space(Interpreter& in, int32_t distance, uint16_t removed_start = 0,
                       uint16_t removed_end = 0);

// Every live descriptor whose characters lie from `start` to `end` (exclusive) becomes an
// empty string (the FIELD variables of a closed static file block).
void detach_strings(Interpreter& in, uint16_t start, uint16_t end);

// FRE(x): the bytes between the tables and string space, as a single; a string argument
// collects first. Entry: the argument in the accumulator.
void fn_fre(Interpreter& in);

// Evaluate a string expression and return a copy of its characters (taken out of string
// space, which opening a file or loading a program may move). Raises "Type mismatch" for a
// number.
std::string eval_string_text(Interpreter& in);

} // namespace dravelin
