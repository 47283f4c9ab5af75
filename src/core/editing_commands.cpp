#include "core/editing_commands.h"

#include "core/errors.h"
#include "core/program_store.h"
#include "core/scanner.h"
#include "core/tokens.h"
#include "io/channels.h"
#include "values/expression.h"

#include <cstring>

namespace dravelin {
namespace {

// A line-number argument that may have been turned into a line pointer (a RENUM earlier in
// the same run converts every line-number constant): its value is the target's number.
uint16_t read_line_number_value(Interpreter& in)
{
    LineNumberArgument n = parse_line_number(in);
    if (n.is_pointer)
        return in.data.word(static_cast<uint16_t>(n.value + 3));
    return n.value;
}

// The smallest stack CLEAR accepts is above this many bytes.
constexpr uint16_t min_clear_stack_bytes = 240;
// Bytes that must stay free between the program and the new stack limit.
constexpr uint16_t min_clear_free_bytes = 20;

} // namespace

void stmt_auto(Interpreter& in)
{
    uint16_t start = 10;
    uint16_t increment = 10;
    uint8_t c = current_char(in);
    if (c == ',')
        start = 0;
    else if (!is_end_of_statement(c))
        start = parse_line_number_or_dot(in);
    if (current_char(in) == ',') {
        if (is_end_of_statement(next_char(in)))
            increment = in.auto_increment;
        else
            increment = read_line_number_value(in);
    }
    require_end_of_statement(in);
    if (increment == 0)
        raise_error(in, ErrorCode::IllegalFunctionCall);
    in.auto_increment = increment;
    in.auto_next_line = start;
    in.auto_mode = ' ';
    throw ReturnToDirectMode{};
}

void stmt_delete(Interpreter& in)
{
    line_pointers_to_numbers(in);
    LineRange range = parse_line_range(in);
    DataArea& d = in.data;

    // The deletion ends after line `last`, or at the end of the program when no line lies
    // above `last`; a missing `last` with lines above it is refused.
    LineSearch last = find_line(in, range.last);
    uint16_t end = last.position;
    if (last.found)
        end = last.next;
    else if (d.word(last.position) != 0)
        raise_error(in, ErrorCode::IllegalFunctionCall);
    if (range.first_position >= end)
        raise_error(in, ErrorCode::IllegalFunctionCall);
    require_end_of_statement(in);

    print_ok(in);
    uint16_t first = range.first_position;
    std::memmove(&d.bytes[first], &d.bytes[end], static_cast<size_t>(d.variables_start - end));
    d.variables_start = static_cast<uint16_t>(d.variables_start - (end - first));
    d.arrays_start = d.arrays_end = d.variables_start;
    relink_program(in, first);
    reset_program_state(in, line_entry_point(d.program_text_start));
    throw ReturnToDirectMode{};
}

void renumber_program(Interpreter& in, uint16_t new_start, uint16_t old_start,
                      uint16_t increment)
{
    if (increment == 0)
        raise_error(in, ErrorCode::IllegalFunctionCall);
    DataArea& d = in.data;
    LineSearch first = find_line(in, old_start);
    if (find_line(in, new_start).position < first.position)
        raise_error(in, ErrorCode::IllegalFunctionCall);

    // Every new number must fit before anything changes.
    auto next_line = [&](uint16_t p) -> uint16_t {
        uint16_t link = d.word(p);
        return link == 0 || link <= p ? 0 : link;
    };
    uint32_t number = new_start;
    for (uint16_t p = first.position; next_line(p) != 0; p = next_line(p)) {
        if (number > 65529)
            raise_error(in, ErrorCode::IllegalFunctionCall);
        number += increment;
    }

    line_numbers_to_pointers(in, true);
    number = new_start;
    for (uint16_t p = first.position; next_line(p) != 0; p = next_line(p)) {
        d.set_word(static_cast<uint16_t>(p + 2), static_cast<uint16_t>(number));
        number += increment;
    }
    line_pointers_to_numbers(in);
    // Line numbers in the text changed under anything remembered about it.
    invalidate_lookup_caches(in.caches);
}

void stmt_renum(Interpreter& in)
{
    uint16_t new_start = 10;
    uint16_t old_start = 0;
    uint16_t increment = 10;
    uint8_t c = current_char(in);
    if (!is_end_of_statement(c) && c != ',')
        new_start = parse_line_number_or_dot(in);
    if (current_char(in) == ',') {
        c = next_char(in);
        if (!is_end_of_statement(c) && c != ',')
            old_start = parse_line_number_or_dot(in);
        if (current_char(in) == ',') {
            next_char(in);
            increment = read_line_number_value(in);  // nothing there reads as 0
        }
    }
    require_end_of_statement(in);
    renumber_program(in, new_start, old_start, increment);
    print_ok(in);
    throw ReturnToDirectMode{};
}

namespace {

// The top of CLEAR: 0 is "Illegal function call", above the memory obtained "Out of memory".
void check_memory_top(Interpreter& in, uint16_t top)
{
    if (top == 0)
        raise_error(in, ErrorCode::IllegalFunctionCall);
    if (top > in.data.memory_ceiling)
        raise_error(in, ErrorCode::OutOfMemory);
}

} // namespace

void divide_memory(Interpreter& in, uint16_t top, uint16_t stack_bytes)
{
    DataArea& d = in.data;
    check_memory_top(in, top);
    if (stack_bytes == 0)
        raise_error(in, ErrorCode::IllegalFunctionCall);
    if (stack_bytes <= min_clear_stack_bytes || stack_bytes > top)
        raise_error(in, ErrorCode::OutOfMemory);
    uint16_t limit = static_cast<uint16_t>(top - stack_bytes);
    if (uint32_t{limit} <= uint32_t{d.variables_start} + min_clear_free_bytes)
        raise_error(in, ErrorCode::OutOfMemory);

    d.stack_limit = d.file_block_area = limit;
    d.set_byte(static_cast<uint16_t>(limit - 1), 0);
    d.string_space_top = static_cast<uint16_t>(limit - 2);
    d.string_free_top = d.string_space_top;
    d.stack_top = top;
}

void stmt_clear(Interpreter& in)
{
    // The files are closed first, so that a failing CLEAR closes them too, and so that their
    // blocks are gone before memory is divided anew: a block left open would lie outside
    // the new layout.
    close_all_channels(in);
    uint8_t c = current_char(in);
    if (!is_end_of_statement(c)) {
        // CLEAR n: n is checked but its value is not used.
        if (c != ',' && eval_integer(in).value < 0)
            raise_error(in, ErrorCode::IllegalFunctionCall);
        if (!is_end_of_statement(current_char(in))) {
            expect_char(in, ',');
            if (is_end_of_statement(current_char(in)))
                raise_error(in, ErrorCode::SyntaxError);
            DataArea& d = in.data;
            uint16_t top = d.stack_top;
            if (current_char(in) != ',') {
                top = eval_address(in);
                check_memory_top(in, top);
            }
            uint16_t stack_bytes = static_cast<uint16_t>(d.stack_top - d.stack_limit);
            if (current_char(in) == ',') {
                next_char(in);
                stack_bytes = eval_address(in);
            }
            require_end_of_statement(in);
            divide_memory(in, top, stack_bytes);
        }
    }
    reset_program_state(in, in.text_pointer);
    in.on_constant = false;
    in.text_pointer = in.continue_after_reset;
}

} // namespace dravelin
