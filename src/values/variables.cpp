#include "values/variables.h"

#include "core/char_classes.h"
#include "core/errors.h"
#include "core/scanner.h"
#include "core/tokens.h"
#include "numeric/arithmetic.h"
#include "values/arrays.h"
#include "values/expression.h"
#include "values/string_space.h"
#include "values/user_functions.h"

#include <cstring>

namespace dravelin {
namespace {

// Does the entry at `entry` (a variable or array entry) carry the buffered name and `type`?
bool entry_matches(const DataArea& d, uint32_t entry, const NameBuffer& name, ValueType type)
{
    if (d.bytes[entry] != static_cast<uint8_t>(type) || d.bytes[entry + 1] != name.first ||
        d.bytes[entry + 2] != name.second || d.bytes[entry + 3] != name.extension_length)
        return false;
    return std::memcmp(&d.bytes[entry + 4], name.extension.data(), name.extension_length) == 0;
}

// Append a new simple variable with a zero value; the array table moves up to make room.
uint16_t create_simple_variable(Interpreter& in, ValueType type)
{
    DataArea& d = in.data;
    const NameBuffer& name = in.values.name;
    uint32_t size = 4u + name.extension_length + static_cast<uint32_t>(type);
    ensure_free_memory(in, uint32_t{d.arrays_end} + size);
    uint16_t entry = d.arrays_start;
    std::memmove(&d.bytes[entry + size], &d.bytes[entry], d.arrays_end - d.arrays_start);
    d.bytes[entry] = static_cast<uint8_t>(type);
    d.bytes[entry + 1u] = name.first;
    d.bytes[entry + 2u] = name.second;
    d.bytes[entry + 3u] = name.extension_length;
    std::memcpy(&d.bytes[entry + 4u], name.extension.data(), name.extension_length);
    uint16_t value = static_cast<uint16_t>(entry + 4u + name.extension_length);
    std::memset(&d.bytes[value], 0, static_cast<size_t>(type));
    d.arrays_start = static_cast<uint16_t>(d.arrays_start + size);
    d.arrays_end = static_cast<uint16_t>(d.arrays_end + size);
    invalidate_lookup_caches(in.caches);
    return value;
}

void assign_string(Interpreter& in, uint16_t target)
{
    store_string_value(in, target, string_in_accumulator(in));
}

void def_type(Interpreter& in, ValueType type)
{
    for (;;) {
        uint8_t first = current_char(in);
        if (first < 'A' || first > 'Z')
            raise_error(in, ErrorCode::SyntaxError);
        uint8_t last = first;
        uint8_t c = next_char(in);
        if (c == Token::Minus) {
            last = next_char(in);
            if (last < 'A' || last > 'Z' || last < first)
                raise_error(in, ErrorCode::SyntaxError);
            c = next_char(in);
        }
        for (uint8_t letter = first; letter <= last; ++letter)
            in.values.default_types[letter - 'A'] = type;
        // A name without suffix may now mean another variable.
        invalidate_lookup_caches(in.caches);
        if (c != ',')
            return;
        next_char(in);
    }
}

} // namespace

void store_string_value(Interpreter& in, uint16_t target, uint16_t value)
{
    DataArea& d = in.data;
    uint8_t length = descriptor_length(in, value);
    uint16_t chars = descriptor_address(in, value);
    bool in_program_text = chars > d.program_text_start && chars <= d.arrays_end;
    if (length == 0 || in_program_text || (chars > d.arrays_end && is_temporary(in, value))) {
        // A literal of the program is used in place; a temporary's string is taken over.
        drop_temporary(in, value);
        set_descriptor(in, target, length, length == 0 ? 0 : chars);
        return;
    }
    // A direct-mode literal or another variable's string: the characters are copied. The
    // allocation may compact string space and move the source, so it is read afterwards.
    uint16_t copy = allocate_string(in, length);
    std::memmove(&d.bytes[copy], &d.bytes[descriptor_address(in, value)], length);
    drop_temporary(in, value);
    set_descriptor(in, target, length, copy);
}

ValueType read_variable_name(Interpreter& in)
{
    uint8_t c = current_char(in);
    if (c < 'A' || c > 'Z')
        raise_error(in, ErrorCode::SyntaxError);
    const DataArea& d = in.data;
    NameBuffer& name = in.values.name;
    uint32_t p = in.text_pointer;
    name.first = c;
    name.second = 0;
    name.extension_length = 0;
    ++p;
    if (p < 0xFFFF && is_name_char(d.bytes[p])) {
        name.second = d.bytes[p++];
        while (p < 0xFFFF && is_name_char(d.bytes[p])) {
            if (name.extension_length == max_name_extension)
                raise_error(in, ErrorCode::SyntaxError);
            name.extension[name.extension_length++] = static_cast<uint8_t>(d.bytes[p++] | 0x80);
        }
    }
    ValueType type;
    switch (d.bytes[p]) {
    case '%': type = ValueType::Integer; ++p; break;
    case '$': type = ValueType::String; ++p; break;
    case '!': type = ValueType::Single; ++p; break;
    case '#': type = ValueType::Double; ++p; break;
    default: type = in.values.default_types[(name.first & 0x7F) - 'A'];
    }
    in.on_constant = false;
    in.text_pointer = static_cast<uint16_t>(p);
    current_char(in);
    return type;
}

uint16_t find_simple_variable(const Interpreter& in, ValueType type)
{
    if (in.user_functions.function_depth != 0)
        if (uint16_t parameter = find_parameter(in, type))
            return parameter;
    return find_table_variable(in, in.values.name, type);
}

uint16_t find_table_variable(const Interpreter& in, const NameBuffer& name, ValueType type)
{
    const DataArea& d = in.data;
    uint32_t p = d.variables_start;
    uint32_t end = d.arrays_start;
    while (p + 4 <= end) {
        uint32_t value = p + 4 + d.bytes[p + 3];
        if (entry_matches(d, p, name, type))
            return static_cast<uint16_t>(value);
        // Every entry is at least 6 bytes; a type byte damaged by POKE still moves on.
        p = value + (d.bytes[p] == 0 ? 2 : d.bytes[p]);
    }
    return 0;
}

namespace {

// The cache slot for a name at `position`, or null when the lookup is not to be cached.
NameCacheEntry* name_cache_slot(Interpreter& in, uint16_t position, VariableMode mode)
{
    const DataArea& d = in.data;
    // Only names in the program text are cached: a direct-mode line is gone after it ran.
    // DIM always searches, so that an existing array is "Duplicate Definition". Inside a user
    // function a name may be a parameter, which lives elsewhere for every call.
    if (!in.caches.enabled || position <= d.program_text_start ||
        position >= d.variables_start || mode == VariableMode::Dimension ||
        in.user_functions.function_depth != 0)
        return nullptr;
    return &in.caches.names[LookupCaches::slot_of(position, in.caches.names.size())];
}

} // namespace

VariableRef find_variable(Interpreter& in, VariableMode mode)
{
    current_char(in);
    uint16_t position = in.text_pointer;
    if (const NameCacheEntry* simple = cached_simple_name(in, position, mode)) {
        // The commonest answer: a simple variable met here before.
        uint16_t entry = simple->entry;
        ValueType type = simple->type;
        in.text_pointer = simple->after;
        name_from_entry(in, entry);
        fetch_char(in);
        return {static_cast<uint16_t>(entry + 4u + in.data.bytes[entry + 3u]), type};
    }
    NameCacheEntry* slot = name_cache_slot(in, position, mode);
    if (slot != nullptr && slot->position == position &&
        slot->generation == in.caches.generation &&
        (slot->mode & ~name_cache_array_flag) == static_cast<uint8_t>(mode)) {
        // The same name at the same place, with the tables as they were: the same answer,
        // and the name buffer filled as reading the name would fill it.
        name_from_entry(in, slot->entry);
        in.on_constant = false;
        in.text_pointer = slot->after;
        fetch_char(in);
        if (slot->mode & name_cache_array_flag)
            return reference_element(in, slot->type, false, slot->entry);
        return {static_cast<uint16_t>(slot->entry + 4u + in.values.name.extension_length),
                slot->type};
    }
    ValueType type = read_variable_name(in);
    uint16_t after = in.text_pointer;
    uint8_t c = current_char(in);
    if (mode != VariableMode::SimpleOnly && (c == '(' || c == '[')) {
        if (slot == nullptr)
            return reference_element(in, type, mode == VariableMode::Dimension);
        NameCacheEntry found{position, after, 0, type,
                             static_cast<uint8_t>(static_cast<uint8_t>(mode) | name_cache_array_flag), 0};
        VariableRef r = reference_element(in, type, false, 0, &found);
        if (found.entry != 0)
            *slot = found;
        return r;
    }
    uint16_t address = find_simple_variable(in, type);
    if (address == 0 && mode != VariableMode::Read && mode != VariableMode::AddressQuery)
        address = create_simple_variable(in, type);
    if (slot != nullptr && address != 0)
        *slot = {position, after,
                 static_cast<uint16_t>(address - 4u - in.values.name.extension_length), type,
                 static_cast<uint8_t>(mode), in.caches.generation};
    return {address, type};
}

CachedVariable cached_simple_variable(Interpreter& in, VariableMode mode)
{
    uint16_t position = in.text_pointer;
    const NameCacheEntry* slot = name_cache_slot(in, position, mode);
    if (slot == nullptr || slot->position != position ||
        slot->generation != in.caches.generation || slot->mode != static_cast<uint8_t>(mode))
        return {};
    uint16_t entry = slot->entry;
    return {static_cast<uint16_t>(entry + 4u + in.data.bytes[entry + 3u]), slot->after};
}

uint16_t create_variable_for_name(Interpreter& in, ValueType type)
{
    return create_simple_variable(in, type);
}

void assign_to_variable(Interpreter& in, VariableRef target)
{
    NumericState& s = in.numeric;
    if (s.value_type != target.type)
        convert_for_assignment(in, target.type);
    uint8_t* p = &in.data.bytes[target.address];
    switch (target.type) {
    case ValueType::Integer: {
        auto b = integer_to_bytes(integer_in_accumulator(s));
        std::memcpy(p, b.data(), b.size());
        break;
    }
    case ValueType::Single: {
        auto b = single_to_bytes(single_in_accumulator(s));
        std::memcpy(p, b.data(), b.size());
        break;
    }
    case ValueType::Double: {
        auto b = double_to_bytes(double_in_accumulator(s));
        std::memcpy(p, b.data(), b.size());
        break;
    }
    case ValueType::String: assign_string(in, target.address); break;
    }
}

void assign_variable(Interpreter& in)
{
    VariableRef target = find_variable(in, VariableMode::Ordinary);
    expect_char(in, Token::Equal);
    eval_expression(in);
    assign_to_variable(in, target);
}

void clear_variables(Interpreter& in)
{
    DataArea& d = in.data;
    d.arrays_start = d.arrays_end = d.variables_start;
    clear_string_space(in);
    if (in.program_files.chain_merge)
        return;
    in.values.default_types.fill(ValueType::Single);
    in.values.array_base = 0;
    in.values.array_base_set = false;
    invalidate_lookup_caches(in.caches);
}

void stmt_let(Interpreter& in)
{
    assign_variable(in);
}

// SWAP a, b: exchanges two variables of the same type. Finding the second may create it,
// which moves the arrays and so could leave the first address stale: "Illegal function call"
// then, with nothing exchanged.
void stmt_swap(Interpreter& in)
{
    DataArea& d = in.data;
    VariableRef first = find_variable(in, VariableMode::Ordinary);
    uint8_t held[8];
    std::memcpy(held, &d.bytes[first.address], static_cast<size_t>(first.type));
    uint16_t arrays_start = d.arrays_start;
    current_char(in);
    expect_char(in, ',');
    VariableRef second = find_variable(in, VariableMode::Ordinary);
    if (first.type != second.type)
        raise_error(in, ErrorCode::TypeMismatch);
    if (d.arrays_start != arrays_start)
        raise_error(in, ErrorCode::IllegalFunctionCall);
    size_t size = static_cast<size_t>(first.type);
    std::memmove(&d.bytes[first.address], &d.bytes[second.address], size);
    std::memcpy(&d.bytes[second.address], held, size);
}

void stmt_defstr(Interpreter& in)
{
    def_type(in, ValueType::String);
}

void stmt_defint(Interpreter& in)
{
    def_type(in, ValueType::Integer);
}

void stmt_defsng(Interpreter& in)
{
    def_type(in, ValueType::Single);
}

void stmt_defdbl(Interpreter& in)
{
    def_type(in, ValueType::Double);
}

} // namespace dravelin
