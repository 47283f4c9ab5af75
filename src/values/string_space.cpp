#include "values/string_space.h"

#include "core/errors.h"
#include "core/scanner.h"
#include "values/expression.h"
#include "values/user_functions.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace dravelin {
namespace {

constexpr bool is_value_type_code(uint8_t t)
{
    return t == 2 || t == 3 || t == 4 || t == 8;
}

// Call visit(descriptor_address) for every live string descriptor, in the collector's
// order: the occupied temporaries from the bottom, the string entries of the simple-variable
// table, the user-function parameter blocks, then every element of every string array. A
// table damaged by POKE (a type byte that is no type) ends that table's walk, so the walk
// never leaves the tables.
template <typename Visit>
void for_each_live_descriptor(Interpreter& in, Visit visit)
{
    DataArea& d = in.data;
    for (uint16_t t = temp_descriptors_address; t < in.values.temp_stack_top; t += 3)
        visit(t);

    uint32_t p = d.variables_start;
    while (p + 4 <= d.arrays_start) {
        uint8_t type = d.bytes[p];
        uint32_t n = d.bytes[p + 3];
        if (!is_value_type_code(type))
            break;
        uint32_t value = p + 4 + n;
        if (value + type > d.arrays_start)
            break;
        if (type == 3)
            visit(static_cast<uint16_t>(value));
        p = value + type;
    }

    // The parameters of user functions being evaluated come between the simple variables
    // and the arrays.
    for_each_parameter_string(in, visit);

    p = d.arrays_start;
    while (p + 7 <= d.arrays_end) {
        uint8_t type = d.bytes[p];
        uint32_t n = d.bytes[p + 3];
        if (!is_value_type_code(type))
            break;
        uint32_t body = p + 4 + n;
        uint32_t body_length = d.word(static_cast<uint16_t>(body));
        uint32_t next = body + 2 + body_length;
        if (next > d.arrays_end)
            break;
        if (type == 3) {
            uint32_t dims = d.bytes[body + 2];
            uint32_t first = body + 3 + 2 * dims;
            for (uint32_t e = first; e + 3 <= next; e += 3)
                visit(static_cast<uint16_t>(e));
        }
        p = next;
    }
}

// Sort the candidates by decreasing address, keeping scan order among equal addresses: a
// stable radix sort on the two address bytes, low byte first. A collection comes with every
// full string space and may see thousands of strings; this is linear in their number.
// Candidates already in that order (few strings, or strings untouched since the last
// collection) are left as they are.
void sort_by_decreasing_address(std::vector<CollectorCandidate>& items,
                                std::vector<CollectorCandidate>& scratch)
{
    auto in_order = [](const CollectorCandidate& x, const CollectorCandidate& y) {
        return x.address > y.address;
    };
    if (std::is_sorted(items.begin(), items.end(), in_order))
        return;
    size_t n = items.size();
    scratch.resize(n);
    // Bucket b holds the key byte 255 - b, so that larger addresses come first; both
    // passes' counts are taken in one walk.
    std::array<uint32_t, 256> low{};
    std::array<uint32_t, 256> high{};
    const CollectorCandidate* item = items.data();
    for (size_t i = 0; i < n; ++i) {
        ++low[255 - (item[i].address & 0xFFu)];
        ++high[255 - (item[i].address >> 8)];
    }
    auto scatter = [n](std::array<uint32_t, 256>& count, unsigned shift,
                       const CollectorCandidate* from, CollectorCandidate* to) {
        uint32_t start = 0;
        for (uint32_t& c : count) {
            uint32_t k = c;
            c = start;
            start += k;
        }
        for (size_t i = 0; i < n; ++i)
            to[count[255 - ((from[i].address >> shift) & 0xFFu)]++] = from[i];
    };
    scatter(low, 0, items.data(), scratch.data());
    scatter(high, 8, scratch.data(), items.data());
}

} // namespace

// copy_characters when a range runs past 0xFFFF (at most 255 characters).
void copy_wrapping_characters(DataArea& d, uint16_t to, uint16_t from, unsigned count)
{
    uint8_t chars[255];
    count = std::min<unsigned>(count, sizeof chars);
    for (unsigned i = 0; i < count; ++i)
        chars[i] = d.bytes[static_cast<uint16_t>(from + i)];
    for (unsigned i = 0; i < count; ++i)
        d.bytes[static_cast<uint16_t>(to + i)] = chars[i];
}

void clear_string_space(Interpreter& in)
{
    // While CHAIN carries variables, their strings and the parked tables stay.
    if (!in.program_files.chain_keep_strings)
        in.data.string_free_top = in.data.string_space_top;
    reset_temporaries(in);
}

void reset_temporaries(Interpreter& in)
{
    in.values.temp_stack_top = temp_descriptors_address;
}

void ensure_free_memory(Interpreter& in, uint32_t new_end)
{
    if (new_end <= in.data.string_free_top)
        return;
    // The variables CHAIN parks are not in the tables the collector walks: collecting then
    // would discard their strings.
    if (!in.program_files.chain_keep_strings)
        collect_garbage(in);
    if (new_end > in.data.string_free_top)
        raise_error(in, ErrorCode::OutOfMemory);
}

uint16_t allocate_string_after_collection(Interpreter& in, uint8_t length)
{
    DataArea& d = in.data;
    int32_t new_top = int32_t{d.string_free_top} - length;
    if (new_top < int32_t{d.arrays_end} || in.values.compact_every_allocation) {
        collect_garbage(in);
        new_top = int32_t{d.string_free_top} - length;
        if (new_top < int32_t{d.arrays_end})
            raise_error(in, ErrorCode::OutOfStringSpace);
    }
    d.string_free_top = static_cast<uint16_t>(new_top);
    return static_cast<uint16_t>(new_top + 1);
}

void make_literal(Interpreter& in, uint8_t terminator1, uint8_t terminator2)
{
    const DataArea& d = in.data;
    uint16_t start = in.text_pointer;
    uint32_t p = start;
    while (p < 0xFFFF && d.bytes[p] != 0 && d.bytes[p] != terminator1 && d.bytes[p] != terminator2)
        ++p;
    uint32_t end = p;
    if (terminator1 == ',' || terminator2 == ',')
        while (end > start && d.bytes[end - 1] == ' ')
            --end;
    if (d.bytes[p] == '"')
        ++p;
    uint32_t length = end - start;
    push_string(in, static_cast<uint8_t>(length > 255 ? 255 : length), start);
    in.text_pointer = static_cast<uint16_t>(p);
    current_char(in);
}

void copy_to_new_string(Interpreter& in, uint16_t descriptor)
{
    uint8_t length = descriptor_length(in, descriptor);
    uint16_t target = allocate_result(in, length);
    // The collection allocate_result may run moves the source; read its address only now.
    copy_characters(in.data, target, descriptor_address(in, descriptor), length);
    push_temporary(in);
}

// Compaction by repeated selection: each round takes the live string with the largest
// address A in (arrays_end, string_free_top] (the first in scan order among equal
// addresses), moves it so that its last byte lands at string_free_top, and lowers
// string_free_top below it. Done literally that is one scan of every descriptor per live
// string. The rounds are reproduced exactly from one scan instead: the candidates, sorted
// by decreasing address and then by scan order, come up in the order the rounds would pick
// them, because string_free_top only falls, so a candidate above it stays out for good and
// a moved descriptor (now above it) never returns. A candidate whose descriptor no longer
// holds the address it was scanned with was moved already (a descriptor reached twice) and
// is passed over, as the rounds would.
void collect_garbage(Interpreter& in)
{
    DataArea& d = in.data;
    std::vector<CollectorCandidate>& candidates = in.values.collector_candidates;
    candidates.clear();
    // Only strings wholly inside string space move; a descriptor POKEd to reach past its
    // top names bytes that are not string space's. The bounds are read once: the scan
    // changes neither.
    const uint32_t bottom = d.arrays_end;
    const uint32_t top_end = uint32_t{d.string_space_top} + 1;
    for_each_live_descriptor(in, [&](uint16_t descriptor) {
        uint32_t length = descriptor_length(in, descriptor);
        if (length == 0)
            return;
        uint16_t a = descriptor_address(in, descriptor);
        if (a > bottom && a + length <= top_end)
            candidates.push_back({descriptor, a});
    });
    sort_by_decreasing_address(candidates, in.values.collector_scratch);

    d.string_free_top = d.string_space_top;
    for (const CollectorCandidate& c : candidates) {
        if (c.address > d.string_free_top || descriptor_address(in, c.descriptor) != c.address)
            continue;
        uint32_t length = descriptor_length(in, c.descriptor);
        uint32_t target = uint32_t{d.string_free_top} + 1 - length;
        // Source and target may overlap: memmove copies as a backward copy would.
        if (target != c.address) {
            std::memmove(&d.bytes[target], &d.bytes[c.address], length);
            d.set_word(static_cast<uint16_t>(c.descriptor + 1), static_cast<uint16_t>(target));
        }
        d.string_free_top = static_cast<uint16_t>(target - 1);
    }
}

void move_string_space(Interpreter& in, int32_t distance, uint16_t removed_start,
                       uint16_t removed_end)
{
    DataArea& d = in.data;
    uint32_t low = uint32_t{d.string_free_top} + 1;
    uint32_t high = distance < 0 ? uint32_t{d.string_space_top} + 1 : removed_start;
    // The moved bytes and their new place must lie between the tables and the stack: an
    // insertion takes its room from free memory above arrays_end, a removal moves
    // everything below the block up to the block's end, which lies below the stack. Any
    // other request means the boundaries and the blocks disagree; nothing is moved.
    int64_t new_low = int64_t{low} + distance;
    int64_t new_high = int64_t{high} + distance;
    bool sound = distance != 0 && new_low > d.arrays_end && high >= low &&
                 d.string_space_top < d.stack_limit;
    if (distance < 0)
        sound = sound && high <= d.file_block_area;
    else
        sound = sound && removed_start >= low && removed_end == new_high &&
                removed_end <= d.stack_limit;
    if (!sound)
        raise_error(in, ErrorCode::InternalError);
    if (high > low)
        std::memmove(&d.bytes[static_cast<size_t>(new_low)], &d.bytes[low], high - low);
    auto adjust = [&](uint16_t descriptor) {
        uint32_t a = descriptor_address(in, descriptor);
        if (descriptor_length(in, descriptor) == 0)
            return;
        if (a >= low && a < high)
            in.data.set_word(static_cast<uint16_t>(descriptor + 1),
                             static_cast<uint16_t>(int32_t(a) + distance));
        else if (distance > 0 && a >= removed_start && a < removed_end)
            set_descriptor(in, descriptor, 0, 0);
    };
    for_each_live_descriptor(in, adjust);
    adjust(result_descriptor_address);
    d.string_free_top = static_cast<uint16_t>(int32_t{d.string_free_top} + distance);
    d.string_space_top = static_cast<uint16_t>(int32_t{d.string_space_top} + distance);
    d.set_byte(static_cast<uint16_t>(d.string_space_top + 1), 0);
}

void detach_strings(Interpreter& in, uint16_t start, uint16_t end)
{
    auto detach = [&](uint16_t descriptor) {
        uint16_t a = descriptor_address(in, descriptor);
        if (descriptor_length(in, descriptor) != 0 && a >= start && a < end)
            set_descriptor(in, descriptor, 0, 0);
    };
    for_each_live_descriptor(in, detach);
    detach(result_descriptor_address);
}

void fn_fre(Interpreter& in)
{
    NumericState& s = in.numeric;
    if (s.value_type == ValueType::String) {
        release_temporary(in, static_cast<uint16_t>(s.accumulator.value >> 32));
        collect_garbage(in);
    }
    int32_t free_bytes = int32_t{in.data.string_free_top} - int32_t{in.data.arrays_end};
    load_single(s, single_from_integer(free_bytes));
}

std::string eval_string_text(Interpreter& in)
{
    eval_expression(in);
    require_string(in);
    uint16_t d = release_temporary(in, string_in_accumulator(in));
    uint8_t length = descriptor_length(in, d);
    uint16_t address = descriptor_address(in, d);
    std::string text;
    for (uint32_t i = 0; i < length && address + i <= 0xFFFF; ++i)
        text += static_cast<char>(in.data.bytes[address + i]);
    return text;
}

} // namespace dravelin
