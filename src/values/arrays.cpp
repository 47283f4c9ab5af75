/*
 * Keeps BASIC arrays as variable-length entries packed one after another in the interpreter's
 * memory. A reference first evaluates its subscripts onto the emulated processor stack, then finds
 * the entry by walking the table, creates it if need be, and turns the subscripts into an address.
 * Creation appends at `arrays_end`, while ERASE closes the gap, so later entries move. Both
 * invalidate the lookup caches, because entry addresses are held outside the table.
 */
#include "values/arrays.h"

#include "core/errors.h"
#include "core/scanner.h"
#include "core/tokens.h"
#include "values/expression.h"
#include "values/string_space.h"

#include <cstring>

namespace dravelin {
namespace {

// The entry holds its dimension count in a single byte.
constexpr int max_dimensions = 255;

struct EntryLayout {
    uint32_t body_length_field;  // address of the body length
    uint32_t dimensions;         // address of the dimension count
    uint32_t next;               // the first byte after the entry
};

// An entry at 1000 with 2 extension characters has its body length at 1006 and its dimension count
// at 1008. For 11 integers the length is 1 + 2 + 22 = 25, so the next entry is at 1033.
EntryLayout layout_of(const DataArea& d, uint32_t entry)
{
    uint32_t body = entry + 4 + d.bytes[entry + 3];
    return {body, body + 2, body + 2 + d.word(static_cast<uint16_t>(body))};
}

// The type is part of the key, so A% and A# are separate arrays. Equal extension lengths are
// established before the bytes are compared.
bool name_matches(const DataArea& d, uint32_t entry, const NameBuffer& name, ValueType type)
{
    if (d.bytes[entry] != static_cast<uint8_t>(type) || d.bytes[entry + 1] != name.first ||
        d.bytes[entry + 2] != name.second || d.bytes[entry + 3] != name.extension_length)
        return false;
    return std::memcmp(&d.bytes[entry + 4], name.extension.data(), name.extension_length) == 0;
}

// Create an array at `arrays_end` with the given sizes (dimension k's size is size_of(k)).
// Checks everything before it writes anything, so a failure creates nothing.
template <typename SizeOf>
uint16_t create_array(Interpreter& in, ValueType type, int dims, bool dimension, SizeOf size_of)
{
    DataArea& d = in.data;
    const NameBuffer& name = in.values.name;
    uint32_t element_bytes = static_cast<uint32_t>(type);
    // Checked after each factor, so the 32-bit product cannot wrap: at most 65535 * 65536.
    // Integers in 11 by 21 elements take 2 * 11 * 21 = 462 bytes.
    for (int k = 0; k < dims; ++k) {
        element_bytes *= size_of(k);
        if (element_bytes > 0xFFFF)
            raise_error(in, dimension ? ErrorCode::OutOfMemory : ErrorCode::SubscriptOutOfRange);
    }
    uint32_t entry = d.arrays_end;
    uint32_t header = 7u + name.extension_length + 2u * static_cast<uint32_t>(dims);
    uint32_t new_end = entry + header + element_bytes;
    if (new_end > 0xFFFF)
        raise_error(in, ErrorCode::OutOfMemory);
    ensure_free_memory(in, new_end);
    d.bytes[entry] = static_cast<uint8_t>(type);
    d.bytes[entry + 1] = name.first;
    d.bytes[entry + 2] = name.second;
    d.bytes[entry + 3] = name.extension_length;
    std::memcpy(&d.bytes[entry + 4], name.extension.data(), name.extension_length);
    uint32_t body = entry + 4 + name.extension_length;
    // Fits 16 bits because `new_end` was checked above. The 462-byte example with two dimensions
    // stores 1 + 4 + 462 = 467.
    d.set_word(static_cast<uint16_t>(body), static_cast<uint16_t>(1 + 2 * dims + element_bytes));
    d.bytes[body + 2] = static_cast<uint8_t>(dims);
    for (int j = 0; j < dims; ++j)
        d.set_word(static_cast<uint16_t>(body + 3 + 2 * j),
                   static_cast<uint16_t>(size_of(dims - 1 - j)));
    std::memset(&d.bytes[entry + header], 0, element_bytes);
    d.arrays_end = static_cast<uint16_t>(new_end);
    invalidate_lookup_caches(in.caches);
    return static_cast<uint16_t>(entry);
}

} // namespace

uint16_t find_array(const Interpreter& in, ValueType type)
{
    return find_array(in, in.values.name, type);
}

uint16_t find_array(const Interpreter& in, const NameBuffer& name, ValueType type)
{
    const DataArea& d = in.data;
    uint32_t p = d.arrays_start;
    // Seven bytes is the smallest header, with no extension and no dimensions counted.
    while (p + 7 <= d.arrays_end) {
        if (name_matches(d, p, name, type))
            return static_cast<uint16_t>(p);
        p = layout_of(d, p).next;
    }
    return 0;
}

uint32_t array_entry_size(const Interpreter& in, uint16_t entry)
{
    return layout_of(in.data, entry).next - entry;
}

VariableRef reference_element(Interpreter& in, ValueType type, bool dimension,
                              uint16_t known_entry, NameCacheEntry* record)
{
    DataArea& d = in.data;
    // Compared after the subscripts are read: a nested reference may create an array, and then
    // `known_entry` is looked up again.
    uint32_t generation = in.caches.generation;
    // Subscripts may name other variables and arrays: the name is kept here meanwhile, and
    // its bytes are counted on the processor stack like the subscripts themselves.
    NameBuffer name = in.values.name;
    uint16_t saved_stack = d.stack_pointer;
    // The destructor gives the stack room back on a normal return and when an exception passes
    // through.
    struct Restore {
        DataArea& d;
        uint16_t sp;
        ~Restore() { d.stack_pointer = sp; }
    } restore{d, saved_stack};
    // Room is asked for in words, so an odd byte count rounds up: 7 bytes need 4 words.
    ensure_stack_room(in, static_cast<uint16_t>((4 + name.extension_length + 1) / 2));
    d.stack_pointer = static_cast<uint16_t>(d.stack_pointer - 4 - name.extension_length);
    uint16_t subscripts = d.stack_pointer;  // subscript k is the word at subscripts - 2(k+1)

    int dims = 0;
    uint8_t c;
    do {
        uint16_t s = eval_nonnegative_integer(in);
        // Under base 1 subscripts are lowered here, so everything after this counts from 0.
        if (in.values.array_base == 1) {
            if (s == 0)
                raise_error(in, ErrorCode::SubscriptOutOfRange);
            --s;
        }
        if (dims == max_dimensions)
            raise_error(in, ErrorCode::SubscriptOutOfRange);
        ensure_stack_room(in, 1);
        d.stack_pointer = static_cast<uint16_t>(d.stack_pointer - 2);
        d.set_word(d.stack_pointer, s);
        ++dims;
        c = current_char(in);
    } while (c == ',');
    if (c != ')' && c != ']')
        raise_error(in, ErrorCode::SyntaxError);
    next_char(in);
    // Evaluating the subscripts may have overwritten the name buffer, which the lookup and the
    // creation below both read.
    in.values.name = name;

    auto subscript = [&](int k) {
        return d.word(static_cast<uint16_t>(subscripts - 2 * (k + 1)));
    };

    uint16_t entry = known_entry != 0 && in.caches.generation == generation
                         ? known_entry
                         : find_array(in, type);
    if (dimension) {
        if (entry != 0)
            raise_error(in, ErrorCode::DuplicateDefinition);
        // The highest subscript plus one is the size: DIM A(10) gives 11 elements, or 10 under
        // base 1, where the bound is already 9.
        create_array(in, type, dims, true, [&](int k) { return uint32_t{subscript(k)} + 1; });
        return {0, type};
    }
    // An array used before DIM takes its dimension count from this reference.
    if (entry == 0) {
        uint32_t size = in.values.array_base == 0 ? 11 : 10;
        entry = create_array(in, type, dims, false, [&](int) { return size; });
    }
    // Recorded after any creation, so that the entry is paired with the generation it belongs to.
    if (record != nullptr) {
        record->entry = entry;
        record->generation = in.caches.generation;
    }

    // In an 11 by 21 integer array, subscripts (2, 3) give offset 2 + 3 * 11 = 35, which is 70
    // bytes past the first element.
    uint32_t address = element_address_in(d, entry, type, dims, subscript);
    if (address == 0)
        raise_error(in, ErrorCode::SubscriptOutOfRange);
    return {static_cast<uint16_t>(address), type};
}

// DIM name(bounds) [, name(bounds)] ...: a name without bounds is an ordinary reference to
// a simple variable.
void stmt_dim(Interpreter& in)
{
    for (;;) {
        find_variable(in, VariableMode::Dimension);
        if (current_char(in) != ',')
            return;
        next_char(in);
    }
}

// ERASE name [, name] ...: the entry is removed and the later entries move down over it.
void stmt_erase(Interpreter& in)
{
    DataArea& d = in.data;
    for (;;) {
        ValueType type = read_variable_name(in);
        uint16_t entry = find_array(in, type);
        if (entry == 0)
            raise_error(in, ErrorCode::IllegalFunctionCall);
        uint32_t size = array_entry_size(in, entry);
        // The ranges may overlap, hence memmove. Erasing 33 bytes at 1000 with the end at 1100
        // moves 67 bytes down and leaves the end at 1067.
        std::memmove(&d.bytes[entry], &d.bytes[entry + size], d.arrays_end - (entry + size));
        d.arrays_end = static_cast<uint16_t>(d.arrays_end - size);
        invalidate_lookup_caches(in.caches);
        if (current_char(in) != ',')
            return;
        next_char(in);
    }
}

// OPTION BASE 0 or 1. Changing the base after it was set, or once an array exists, is
// "Duplicate Definition"; repeating the same base is accepted.
void stmt_option(Interpreter& in)
{
    const DataArea& d = in.data;
    uint8_t b = current_char(in);
    uint16_t p = in.text_pointer;
    // The four letters must be adjacent in the text; a blank among them is a syntax error.
    if (b != 'B' || d.bytes[p + 1u] != 'A' || d.bytes[p + 2u] != 'S' ||
        d.bytes[p + 3u] != 'E')
        raise_error(in, ErrorCode::SyntaxError);
    in.text_pointer = static_cast<uint16_t>(p + 4);
    uint8_t c = current_char(in);
    int n;
    // The digit may be a small-constant code or the plain character.
    if (c == ConstantCode::SmallZero || c == '0')
        n = 0;
    else if (c == ConstantCode::SmallZero + 1 || c == '1')
        n = 1;
    else
        raise_error(in, ErrorCode::SyntaxError);
    next_char(in);
    ValueState& v = in.values;
    if (n != v.array_base) {
        if (v.array_base_set || d.arrays_end != d.arrays_start)
            raise_error(in, ErrorCode::DuplicateDefinition);
        v.array_base = static_cast<uint8_t>(n);
    }
    // Set even when the base did not change, so OPTION BASE 0 also rules out a later OPTION BASE
    // 1.
    v.array_base_set = true;
}

} // namespace dravelin
