#pragma once
// The FOR frame's fields, and the plain step of the loop on top of the stack that NEXT takes
// there (next_on_top_frame) and the compiled statements' empty loops repeat.

#include "core/control_flow.h"
#include "numeric/arithmetic.h"
#include "numeric/float_formats.h"

#include <cstdint>
#include <cstring>

namespace dravelin {

// FOR frame fields (offsets from the frame's lowest address).
constexpr uint16_t frame_variable = 2;
constexpr uint16_t frame_next_position = 4;
constexpr uint16_t frame_step_sign = 6;
constexpr uint16_t frame_loop_kind = 7;
constexpr uint16_t frame_single_step = 8;
constexpr uint16_t frame_limit = 12;
constexpr uint16_t frame_line = 16;
constexpr uint16_t frame_body = 18;
constexpr uint8_t integer_loop = 0xFF;
constexpr uint8_t single_loop = 0x01;

// What the last step of a single loop counted up by 1 knows of the next one: when the
// variable still holds `value` (a whole number with an exponent of 129 to 151), the next
// whole number's image is `value + add` unless that carries out of the mantissa. Not yet
// known: value 0 with an add that always carries.
struct NextWholeNumber {
    uint32_t value = 0;
    uint32_t add = 0x0100'0000u;
};

// The FOR frame on top of the stack as it was read: its address and fields (an integer
// loop keeps its step and limit in the low words).
struct TopForFrame {
    uint16_t frame = 0;
    uint16_t variable = 0;  // the loop variable's value
    uint16_t line = 0;      // the line of the FOR and the end of the FOR statement
    uint16_t body = 0;
    uint32_t step = 0;
    uint32_t limit = 0;
    uint8_t step_sign = 0;
    bool integer = false;
    bool limit_positive = false;  // a single limit above 0, which orders with others by image
    NextWholeNumber next;
};

// A single above 0: its image orders with another such image as the numbers do.
[[gnu::always_inline]] inline bool single_positive(uint32_t bits)
{
    return (bits & single_sign_bit) == 0 && (bits >> 24) != 0;
}

// What is known of the whole number after the single `bits`, when it is a whole number
// above 0 with an exponent of 129 to 151: 1 << (152 - exponent) is the place of 1 in its
// mantissa.
[[gnu::always_inline]] inline NextWholeNumber whole_number_after(uint32_t bits)
{
    uint32_t exponent = bits >> 24;
    uint32_t mantissa = (bits & single_mantissa_mask) | 0x0080'0000u;
    if ((bits & single_sign_bit) != 0 || exponent - 129 > 22)
        return {};
    uint32_t add = uint32_t{1} << (152 - exponent);
    if ((mantissa & (add - 1)) != 0)
        return {};
    return {bits, add};
}

enum class ForStep : uint8_t { Rare, Continues, Ends };

// Reads the top frame when it is the loop of the NEXT whose name (or end) is at `position`
// and of `variable` (0: any); false when stmt_next must look further.
[[gnu::always_inline]] inline bool read_top_for_frame(const Interpreter& in, uint16_t position,
                                                      uint16_t variable, TopForFrame& t)
{
    const DataArea& d = in.data;
    uint16_t f = d.stack_pointer;
    // The frame's fields and the variable are read in place: neither may reach the end of
    // the data area, where words wrap.
    if (f >= d.stack_top - 1 || f > 0xFFFF - for_frame_bytes)
        return false;
    const uint8_t* frame = &d.bytes[f];
    auto frame_word = [frame](uint16_t offset) {
        uint16_t v;
        std::memcpy(&v, frame + offset, 2);
        return v;
    };
    auto frame_long = [frame](uint16_t offset) {
        uint32_t v;
        std::memcpy(&v, frame + offset, 4);
        return v;
    };
    if (frame[1] != for_frame_kind || frame_word(frame_next_position) != position)
        return false;
    uint16_t frame_var = frame_word(frame_variable);
    if ((variable != 0 && frame_var != variable) || frame_var > 0xFFFF - 4)
        return false;
    t.frame = f;
    t.variable = frame_var;
    t.line = frame_word(frame_line);
    t.body = frame_word(frame_body);
    t.step_sign = frame[frame_step_sign];
    t.integer = frame[frame_loop_kind] == integer_loop;
    if (t.integer) {
        t.step = frame_word(frame_limit);
        t.limit = frame_word(frame_limit + 2);
    } else {
        t.step = frame_long(frame_single_step);
        t.limit = frame_long(frame_limit);
    }
    t.limit_positive = single_positive(t.limit);
    t.next = {};
    return true;
}

// One step of that loop as stmt_next takes it: the variable stepped and compared with the
// limit, with the numeric state stmt_next leaves. Rare (nothing changed) for the cases
// left to stmt_next: an integer overflow, a single sum that needs rounding.
[[gnu::always_inline]] inline ForStep step_top_for_frame(Interpreter& in, TopForFrame& t)
{
    uint8_t* value = &in.data.bytes[t.variable];
    // step_and_test without its rare cases, which are left to stmt_next: an integer
    // overflow and a single sum that needs rounding.
    int compared;
    if (t.integer) {
        int16_t current;
        std::memcpy(&current, value, 2);
        int32_t v = int32_t{current} + static_cast<int16_t>(t.step);
        if (v < -32768 || v > 32767)
            return ForStep::Rare;
        int16_t stored = static_cast<int16_t>(v);
        std::memcpy(value, &stored, 2);
        int32_t limit = static_cast<int16_t>(t.limit);
        compared = v > limit ? 1 : v < limit ? -1 : 0;
    } else {
        uint32_t current;
        std::memcpy(&current, value, 4);
        uint32_t limit = t.limit;
        NumericState& num = in.numeric;
        uint32_t sum = current + t.next.add;
        bool known = current == t.next.value && t.step == single_one.bits;
        if (known && ((sum ^ current) & 0xFF80'0000u) != 0) {
            // A power of two: the mantissa 0 and one exponent up, where 1 has the next
            // place down (not for the value of NextWholeNumber{}, whose exponent is 0).
            uint32_t exponent = (current >> 24) + 1;
            known = exponent - 130 <= 21;
            sum = exponent << 24;
            if (known)
                t.next = exponent <= 151 ? NextWholeNumber{sum, t.next.add >> 1}
                                         : NextWholeNumber{};
        } else if (known) {
            t.next.value = sum;
        }
        if (known) [[likely]] {
            // The next whole number, from what the last step found (below): 1 added in
            // its place. It is positive.
            std::memcpy(value, &sum, 4);
            num.accumulator.result_sign = 0x00;
            load_single(num, SingleValue{limit});
            if (t.limit_positive) [[likely]] {
                uint8_t outcome = sum > limit ? 1 : sum < limit ? 0xFF : 0;
                return outcome != t.step_sign ? ForStep::Continues : ForStep::Ends;
            }
            compared = single_compare(num, SingleValue{sum});
        } else {
            uint32_t exponent = current >> 24;
            uint32_t mantissa = (current & single_mantissa_mask) | 0x0080'0000u;
            // (1 << unit: the place of 1 in the mantissa, for exponents 129 to 151.)
            uint32_t unit = 152 - exponent;
            if (t.step == single_one.bits && (current & single_sign_bit) == 0 &&
                exponent - 129 <= 22 && (mantissa & ((uint32_t{1} << unit) - 1)) == 0) {
                // The commonest loop: a whole number counted up by 1. The sum is exact:
                // the image exact_single_sum would build is the next whole number's, 1
                // added in its place, and one exponent up at a power of two. It is
                // positive and not 0.
                mantissa += uint32_t{1} << unit;
                sum = mantissa < 0x0100'0000u
                          ? (current & 0xFF00'0000u) | (mantissa & single_mantissa_mask)
                          : (exponent + 1) << 24;
                t.next = whole_number_after(sum);
            } else if (!exact_single_sum(current, t.step, sum)) {
                return ForStep::Rare;
            }
            std::memcpy(value, &sum, 4);
            num.accumulator.result_sign = (sum & single_sign_bit) != 0 ? 0x80 : 0x00;
            load_single(num, SingleValue{limit});
            // Two positive non-zero singles order as their images do (exponent first).
            if (single_positive(sum) && t.limit_positive)
                compared = sum > limit ? 1 : sum < limit ? -1 : 0;
            else
                compared = single_compare(num, SingleValue{sum});
        }
    }
    uint8_t outcome = compared > 0 ? 1 : compared < 0 ? 0xFF : 0;
    return outcome != t.step_sign ? ForStep::Continues : ForStep::Ends;
}

// The state that step leaves, as stmt_next leaves it: on to the loop's body (the end of its
// FOR statement, in the FOR's line) when it continues, else the frame dropped and on from
// `after`, the end of the NEXT statement.
[[gnu::always_inline]] inline void finish_top_for_step(Interpreter& in, const TopForFrame& t,
                                                       ForStep step, uint16_t after)
{
    in.on_constant = false;
    in.last_scan_position = after;
    if (step == ForStep::Continues) {
        in.current_line_number = t.line;
        in.text_pointer = t.body;
        return;
    }
    in.data.stack_pointer = static_cast<uint16_t>(t.frame + for_frame_bytes);
    in.text_pointer = after;
}

// The loop variable's value `value` (an integer's word or a single's image) compared with
// the limit as NEXT compares them: 1 above, 0 equal, 0xFF below, with the numeric state
// that comparison leaves (a single loop's limit in the accumulator).
[[gnu::always_inline]] inline uint8_t compare_with_limit(NumericState& num, bool integer,
                                                         uint32_t value, uint32_t limit)
{
    int compared;
    if (integer) {
        int32_t v = static_cast<int16_t>(value);
        int32_t l = static_cast<int16_t>(limit);
        compared = v > l ? 1 : v < l ? -1 : 0;
    } else {
        load_single(num, SingleValue{limit});
        // Two positive non-zero singles order as their images do (exponent first).
        if (((value | limit) & single_sign_bit) == 0 && (value >> 24) != 0 && (limit >> 24) != 0)
            compared = value > limit ? 1 : value < limit ? -1 : 0;
        else
            compared = single_compare(num, SingleValue{value});
    }
    return compared > 0 ? 1 : compared < 0 ? 0xFF : 0;
}

// After a loop has ended at the NEXT whose variable list continues at the text pointer:
// step over the variable just closed; a comma means the next variable is closed as a NEXT
// would close it.
void continue_after_finished_loop(Interpreter& in);

// FOR from where its values are known, the stack pointer where its frame goes on top:
// the frame pushed (the loop variable at `variable_address`, of `type`: integer or single;
// the initial value as the accumulator's word after conversion to that type; limit and
// step as the frame keeps them, the step's sign; the end of the FOR statement; the NEXT
// its look-ahead found), the variable given its initial value, and the first test made
// as that NEXT would make it, without the step: on into the body at the end of the
// statement, or past the NEXT (the loop runs no times). `entered`, when given and the
// body is entered, gets the frame as read_top_for_frame would read it (where it would
// read it). (Inline in each caller: the compiled FOR's are hot.)
[[gnu::always_inline]] inline void enter_for_loop(Interpreter& in, uint16_t variable_address,
                                                  ValueType type, DoubleValue initial,
                                                  uint32_t limit, uint32_t step, int sign,
                                                  uint16_t statement_end, BlockEnd next,
                                                  TopForFrame* entered = nullptr)
{
    DataArea& d = in.data;
    uint8_t kind = type == ValueType::Integer ? integer_loop : single_loop;
    d.stack_pointer = static_cast<uint16_t>(d.stack_pointer - for_frame_bytes);
    uint16_t f = d.stack_pointer;
    // The frame is made up whole and stored at once where it does not reach the end of
    // the data area (where words wrap).
    // (The data area's words are little-endian, as the host's.)
    uint8_t frame[for_frame_bytes];
    auto put_word = [&frame](uint16_t offset, uint16_t value) {
        std::memcpy(frame + offset, &value, 2);
    };
    auto put_long = [&frame](uint16_t offset, uint32_t value) {
        std::memcpy(frame + offset, &value, 4);
    };
    frame[0] = 0;
    frame[1] = for_frame_kind;
    put_word(frame_variable, variable_address);
    put_word(frame_next_position, next.position);
    frame[frame_step_sign] = sign > 0 ? 1 : sign < 0 ? 0xFF : 2;
    frame[frame_loop_kind] = kind;
    if (kind == integer_loop) {
        put_long(frame_single_step, 0);
        put_long(frame_limit, (limit << 16) | (step & 0xFFFF));
    } else {
        put_long(frame_single_step, step);
        put_long(frame_limit, limit);
    }
    put_word(frame_line, in.current_line_number);
    put_word(frame_body, statement_end);
    if (f <= 0xFFFF - for_frame_bytes) {
        std::memcpy(&d.bytes[f], frame, for_frame_bytes);
    } else {
        for (uint16_t i = 0; i < for_frame_bytes; ++i)
            d.set_byte(static_cast<uint16_t>(f + i), frame[i]);
    }

    // The first test runs as the NEXT found by the look-ahead would run it, without the
    // step: a loop whose start is already past its limit runs zero times.
    uint16_t for_line = in.current_line_number;
    in.current_line_number = next.line;
    load_double(in.numeric, initial);
    in.numeric.value_type = type;
    bool integer = kind == integer_loop;
    uint32_t value;
    if (type == ValueType::Integer) {
        value = static_cast<uint16_t>(integer_in_accumulator(in.numeric).value);
        d.set_word(variable_address, static_cast<uint16_t>(value));
    } else {
        value = single_in_accumulator(in.numeric).bits;
        d.set_long_word(variable_address, value);
    }
    // The first test, without the step, on the values just stored.
    uint8_t step_sign = frame[frame_step_sign];
    if (compare_with_limit(in.numeric, integer, value, limit) != step_sign) {
        in.current_line_number = for_line;
        in.on_constant = false;
        in.text_pointer = statement_end;
        // The frame as read_top_for_frame would read it, where it would read it.
        if (entered != nullptr && f <= 0xFFFF - for_frame_bytes && variable_address <= 0xFFFF - 4)
            *entered = {f,
                        variable_address,
                        for_line,
                        statement_end,
                        integer ? step & 0xFFFF : step,
                        integer ? limit & 0xFFFF : limit,
                        step_sign,
                        integer,
                        !integer && single_positive(limit),
                        !integer && step == single_one.bits ? whole_number_after(value)
                                                            : NextWholeNumber{}};
        return;
    }
    d.stack_pointer = static_cast<uint16_t>(f + for_frame_bytes);
    in.on_constant = false;
    in.text_pointer = next.position;
    continue_after_finished_loop(in);
}

// enter_for_loop for a FOR whose values were read from its text: the text left at the
// statement's end (`end_item`) as the handler leaves it, and `entered` cleared for
// enter_for_loop to fill where it enters the body.
[[gnu::always_inline]] inline void enter_for_loop_after(Interpreter& in, uint16_t end_item,
                                                        uint16_t variable_address, ValueType type,
                                                        DoubleValue initial, uint32_t limit,
                                                        uint32_t step, int sign,
                                                        uint16_t statement_end, BlockEnd next,
                                                        TopForFrame* entered)
{
    in.on_constant = false;
    in.text_pointer = end_item;
    in.last_scan_position = end_item;
    if (entered != nullptr)
        entered->frame = 0;
    enter_for_loop(in, variable_address, type, initial, limit, step, sign, statement_end, next,
                   entered);
}

// Whether a FOR frame pushed on the stack at `stack` leaves the room stmt_for asks for
// (ensure_stack_room(8), which raises otherwise).
[[gnu::always_inline]] inline bool room_for_for_frame(const DataArea& d, uint16_t stack)
{
    return int32_t{stack} - int32_t{d.stack_limit} >= 2 * 8 + int32_t{stack_headroom_bytes};
}

// for_with_values (core/control_flow.h) inline for the common case: its look-ahead kept in
// `next` already, no FOR or WHILE frame on top of the stack (so no old frame of this FOR
// to drop), and room for the frame. Every other case goes to for_with_values itself.
[[gnu::always_inline]] inline bool for_with_kept_next(Interpreter& in, uint16_t variable_address,
                                                      ValueType type, DoubleValue initial,
                                                      uint32_t limit, uint32_t step, int sign,
                                                      uint16_t statement_end, uint16_t end_item,
                                                      BlockEnd& next, TopForFrame* entered)
{
    DataArea& d = in.data;
    uint16_t stack = d.stack_pointer;
    uint8_t top_kind = stack < d.stack_top - 1 ? d.bytes[stack + 1u] : 0;
    if (next.position == 0 || top_kind == for_frame_kind || top_kind == while_frame_kind ||
        !room_for_for_frame(d, stack))
        return for_with_values(in, variable_address, type, initial, limit, step, sign,
                               statement_end, end_item, &next, entered);
    enter_for_loop_after(in, end_item, variable_address, type, initial, limit, step, sign,
                         statement_end, next, entered);
    return true;
}

} // namespace dravelin
