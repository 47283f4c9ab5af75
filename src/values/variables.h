#pragma once
// Simple variables: names, types, the simple-variable table, LET, SWAP and DEFtype.
//
// The table runs from `variables_start` to `arrays_start`, entries back to back in creation
// order. A VariableEntry:
//   +0        type: ValueType 2, 3, 4 or 8 (also the size of the value)
//   +1        first name character, upper case (bit 7 set for a user-function name)
//   +2        second name character, 0 for a one-letter name
//   +3        n: the number of name characters after the second (0..38)
//   +4        the characters from the third on, each with bit 7 set
//   +4+n      the value: IntegerValue, SingleValue, DoubleValue or StringDescriptor
// An entry occupies 4 + n + type bytes; a new entry's value is all zero (0, or "").

#include "core/interpreter.h"

#include <cstdint>
#include <cstring>

namespace dravelin {

enum class VariableMode : uint8_t {
    Ordinary,      // a ( or [ after the name makes an array element; created if missing
    Read,          // as Ordinary, but a missing simple variable is not created
    AddressQuery,  // as Read (VARPTR): a missing variable gives address 0
    SimpleOnly,    // no subscript is looked for (FOR variables, user-function names)
    Dimension,     // DIM: arrays are created, an existing one is "Duplicate Definition"
};

// Where a variable's value lies. `address` 0 means the variable does not exist (Read and
// AddressQuery modes) or, in Dimension mode, that an array was dimensioned.
struct VariableRef {
    uint16_t address = 0;
    ValueType type = ValueType::Single;
};

// Read a name at the text pointer (a letter, else "Syntax error"; more than 40 characters is
// "Syntax error") into the name buffer, with its suffix or default type, which is returned.
// Exit: the text pointer on the next item after the name and suffix, fetched.
ValueType read_variable_name(Interpreter& in);

// Read a name and locate the variable or array element it names, by `mode`. Creating a
// simple variable moves the whole array table up, so an element address is valid only until
// the next variable is created. Raises "Out of memory" when the table cannot grow, and the
// subscript errors of arrays.
VariableRef find_variable(Interpreter& in, VariableMode mode);

// The name-cache entry that answers a simple-variable lookup in `mode` of the name at
// `position` (the text position of its first letter) with the tables as they are now, or
// null. An entry is only ever made for a name in the program text and outside user
// functions, in the generation it is valid for; inside a user function a name may be a
// parameter, so nothing is answered there.
inline const NameCacheEntry* cached_simple_name(const Interpreter& in, uint16_t position,
                                                VariableMode mode)
{
    const LookupCaches& caches = in.caches;
    const NameCacheEntry& slot = caches.names[LookupCaches::slot_of(position, caches.names.size())];
    if (slot.position != position || slot.generation != caches.generation ||
        slot.mode != static_cast<uint8_t>(mode) || !caches.enabled ||
        in.user_functions.function_depth != 0 || position <= in.data.program_text_start ||
        position >= in.data.variables_start)
        return nullptr;
    return &slot;
}

// Fill the name buffer from the table entry at `entry`, as reading its name would.
inline void name_from_entry(Interpreter& in, uint16_t entry)
{
    const DataArea& d = in.data;
    NameBuffer& name = in.values.name;
    name.first = d.bytes[entry + 1u];
    name.second = d.bytes[entry + 2u];
    name.extension_length = d.bytes[entry + 3u];
    std::memcpy(name.extension.data(), &d.bytes[entry + 4u], name.extension_length);
}

// What the name cache already knows of the simple variable named at the text pointer
// (looked up before by find_variable in `mode`): its value's address and the text position
// after its name and suffix. Nothing is read or moved and the name buffer is not filled;
// {0, 0} when the cache has no valid answer (or is off), and find_variable must be used.
struct CachedVariable {
    uint16_t address = 0;
    uint16_t after = 0;
};
CachedVariable cached_simple_variable(Interpreter& in, VariableMode mode);

// The simple variable of the name in the name buffer with type `type`: the address of its
// value, or 0 when there is none. The one lookup of simple variables.
uint16_t find_simple_variable(const Interpreter& in, ValueType type);

// The simple variable `name` of type `type` in the table (user-function parameters are not
// looked at): the address of its value, or 0.
uint16_t find_table_variable(const Interpreter& in, const NameBuffer& name, ValueType type);

// Append a simple variable of the name in the name buffer and `type`, value 0 (the caller
// has found none). Returns the address of its value.
uint16_t create_variable_for_name(Interpreter& in, ValueType type);

// Copy a variable's value into the accumulator (a string: the descriptor's address).
inline void load_variable(Interpreter& in, VariableRef v)
{
    NumericState& s = in.numeric;
    const uint8_t* p = &in.data.bytes[v.address];
    switch (v.type) {
    case ValueType::Integer:
        s.accumulator.value = uint64_t{static_cast<uint16_t>(p[0] | (p[1] << 8))} << 32;
        break;
    case ValueType::Single:
        s.accumulator.value = uint64_t{uint32_t{p[0]} | uint32_t{p[1]} << 8 |
                                       uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24}
                              << 32;
        break;
    case ValueType::String: s.accumulator.value = uint64_t{v.address} << 32; break;
    case ValueType::Double: {
        uint64_t bits = 0;
        for (int i = 7; i >= 0; --i)
            bits = (bits << 8) | p[i];
        s.accumulator.value = bits;
        break;
    }
    }
    s.value_type = v.type;
}

// Store the accumulator into `target`, converting it to the target's type first ("Type
// mismatch", "Overflow"). A string's characters stay where they are when they lie in the
// program text or belong to a temporary (the variable takes the string over); otherwise
// (a direct-mode literal, another variable's string) they are copied into string space.
void assign_to_variable(Interpreter& in, VariableRef target);

// Store the string of descriptor `value` into the descriptor at `target` by the rules of
// assignment: a literal of the program is used in place, a temporary's string is taken over,
// any other string is copied into string space.
void store_string_value(Interpreter& in, uint16_t target, uint16_t value);

// target = expression. Entry: the text pointer on the target's name.
void assign_variable(Interpreter& in);

// The variable part of a reset: both tables empty, string space and temporaries empty,
// default types single, OPTION BASE 0 and not set.
void clear_variables(Interpreter& in);

void stmt_let(Interpreter& in);
void stmt_swap(Interpreter& in);
void stmt_defstr(Interpreter& in);
void stmt_defint(Interpreter& in);
void stmt_defsng(Interpreter& in);
void stmt_defdbl(Interpreter& in);

} // namespace dravelin
