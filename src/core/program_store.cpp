#include "core/program_store.h"

#include "sound/sound.h"

#include "console/console_devices.h"
#include "console/keyboard.h"
#include "core/char_classes.h"
#include "core/data_input.h"
#include "core/errors.h"
#include "core/scanner.h"
#include "core/tokenizer.h"
#include "core/tokens.h"
#include "events/event_traps.h"
#include "graphics/coordinates.h"
#include "values/numeric_functions.h"
#include "io/channels.h"
#include "values/string_space.h"
#include "values/user_functions.h"
#include "values/variables.h"

#include <cstring>

namespace dravelin {

LineSearch find_line_from(const Interpreter& in, uint16_t position, uint16_t n)
{
    const DataArea& d = in.data;
    uint16_t p = position;
    for (;;) {
        uint16_t link = d.word(p);
        // A link that does not lead forward (the end marker, or text damaged by POKE)
        // ends the walk, so a search always terminates.
        if (link == 0 || link <= p || link > d.variables_start)
            return {false, p, 0};
        uint16_t number = d.word(static_cast<uint16_t>(p + 2));
        if (number >= n)
            return {number == n, p, link};
        p = link;
    }
}

LineSearch find_line(const Interpreter& in, uint16_t n)
{
    return find_line_from(in, in.data.program_text_start, n);
}

void relink_program(Interpreter& in, uint16_t position)
{
    DataArea& d = in.data;
    // The text changed: names and loop ends cached by position no longer hold.
    invalidate_lookup_caches(in.caches);
    uint16_t p = position;
    while (p < 0xFFFC && d.word(p) != 0) {
        uint16_t end = find_text_end(d, static_cast<uint16_t>(p + 4));
        if (end == 0xFFFF)
            break;
        uint16_t next = static_cast<uint16_t>(end + 1);
        d.set_word(p, next);
        p = next;
    }
}

namespace {

void pointer_to_number(DataArea& d, uint16_t address, void*)
{
    if (d.bytes[address] != ConstantCode::LinePointer)
        return;
    uint16_t target = d.word(static_cast<uint16_t>(address + 1));
    uint16_t number = d.word(static_cast<uint16_t>(target + 3));
    d.bytes[address] = ConstantCode::LineNumber;
    d.set_word(static_cast<uint16_t>(address + 1), number);
}

} // namespace

void line_pointers_to_numbers(Interpreter& in)
{
    if (!in.text_has_line_pointers)
        return;
    in.text_has_line_pointers = false;
    DataArea& d = in.data;
    uint16_t p = d.program_text_start;
    while (p < 0xFFFC) {
        uint16_t link = d.word(p);
        if (link == 0 || link <= p)
            break;
        for_each_constant(d, static_cast<uint16_t>(p + 4), pointer_to_number, nullptr);
        p = link;
    }
    // Compiled jumps were made for the pointers: with numbers in the text again, each jump
    // must turn its own into a pointer when it next runs, as the text path does.
    invalidate_lookup_caches(in.caches);
}

void store_numbered_line(Interpreter& in, uint16_t n, int length)
{
    DataArea& d = in.data;
    in.dot_line_number = n;
    if (in.auto_mode != 0) {
        uint32_t next = uint32_t{n} + in.auto_increment;
        if (next >= 65530)
            in.auto_mode = 0;
        else
            in.auto_next_line = static_cast<uint16_t>(next);
    }

    LineSearch line = find_line(in, n);
    bool empty = length <= 5;
    if (empty && !line.found) {
        if (in.auto_mode == 0)
            raise_error(in, ErrorCode::UndefinedLineNumber);
    } else if (!(empty && in.auto_mode != 0)) {
        line_pointers_to_numbers(in);
        if (line.found) {
            uint16_t size = static_cast<uint16_t>(line.next - line.position);
            std::memmove(&d.bytes[line.position], &d.bytes[line.next],
                         static_cast<size_t>(d.variables_start - line.next));
            d.variables_start = static_cast<uint16_t>(d.variables_start - size);
            d.arrays_start = d.arrays_end = d.variables_start;
        }
        if (!empty) {
            clear_string_space(in);
            in.error_trap_target = 0;
            uint32_t new_end = uint32_t{d.variables_start} + static_cast<uint32_t>(length);
            d.arrays_start = d.arrays_end = d.variables_start;
            ensure_free_memory(in, new_end);
            std::memmove(&d.bytes[static_cast<size_t>(line.position) + static_cast<size_t>(length)],
                         &d.bytes[line.position],
                         static_cast<size_t>(d.variables_start - line.position));
            d.variables_start = static_cast<uint16_t>(new_end);
            d.arrays_start = d.arrays_end = d.variables_start;
            uint16_t p = line.position;
            d.set_word(p, 1);  // a non-zero placeholder until the relink
            d.set_word(static_cast<uint16_t>(p + 2), n);
            std::memcpy(&d.bytes[static_cast<uint16_t>(p + 4)], &d.bytes[token_buffer_address],
                        static_cast<size_t>(length - 4));
        }
    }
    relink_program(in, line.position);
    reset_program_state(in, line_entry_point(d.program_text_start));
}

void reset_program_state(Interpreter& in, uint16_t continue_position)
{
    // Files first: a failure to close one is reported before anything else changes. LOAD
    // ... ,R and CHAIN keep them open; CHAIN MERGE leaves them alone.
    if (!in.program_files.files_stay_open && !in.program_files.chain_merge)
        close_all_channels(in);
    DataArea& d = in.data;
    in.continue_after_reset = continue_position;
    reset_events(in);
    reset_music(in);

    in.in_error_handler = false;
    in.error_trap_target = 0;
    in.continue_position = 0;
    in.error_line = 0;

    // Every RUN starts the same random sequence unless the program uses RANDOMIZE.
    random_init(in);

    clear_string_space(in);
    d.arrays_start = d.arrays_end = d.variables_start;
    clear_variables(in);
    reset_user_functions(in);
    restore_data(in);

    // The stack is emptied of every FOR, GOSUB and WHILE frame; a 0 word is the sentinel
    // at its bottom.
    d.stack_pointer = static_cast<uint16_t>(d.stack_top - 2);
    d.set_word(d.stack_pointer, 0);
    in.on_constant = false;
    end_file_statement(in);
    keyboard_reset_traps(in);
    reset_draw_state(in);
}

void clear_program(Interpreter& in)
{
    DataArea& d = in.data;
    in.slow_flags->clear(SlowFlags::Trace);
    in.auto_mode = 0;
    in.text_has_line_pointers = false;
    d.set_byte(static_cast<uint16_t>(d.program_text_start - 1), 0);
    d.set_word(d.program_text_start, 0);
    d.variables_start = static_cast<uint16_t>(d.program_text_start + 2);
    d.arrays_start = d.arrays_end = d.variables_start;
    reset_program_state(in, line_entry_point(d.program_text_start));
}

LineNumberArgument parse_line_number(Interpreter& in)
{
    LineNumberArgument result;
    uint8_t c = current_char(in);
    if (c == ConstantCode::LineNumber || c == ConstantCode::LinePointer) {
        result.value = static_cast<uint16_t>(in.constant.value[0] | (in.constant.value[1] << 8));
        result.is_pointer = c == ConstantCode::LinePointer;
        next_char(in);
        return result;
    }
    if (!is_digit(c))
        return result;
    LineNumberText text = read_line_number_text(in, in.text_pointer);
    result.value = text.value;
    result.stopped_early = text.stopped_early;
    in.text_pointer = text.end;
    current_char(in);
    return result;
}

uint16_t parse_line_number_or_dot(Interpreter& in)
{
    if (current_char(in) == '.') {
        next_char(in);
        return in.dot_line_number;
    }
    LineNumberArgument n = parse_line_number(in);
    if (n.is_pointer)
        return in.data.word(static_cast<uint16_t>(n.value + 3));
    return n.value;
}

namespace {

// The current item can begin a line number: digits, a line-number constant or a point.
bool starts_line_number(Interpreter& in)
{
    uint8_t c = current_char(in);
    return c == '.' || is_digit(c) || c == ConstantCode::LineNumber ||
           c == ConstantCode::LinePointer;
}

} // namespace

LineRange parse_line_range(Interpreter& in)
{
    uint16_t first = 0;
    uint16_t last = 65530;
    bool has_first = starts_line_number(in);
    if (has_first)
        first = parse_line_number_or_dot(in);
    if (current_char(in) == Token::Minus) {
        next_char(in);
        if (starts_line_number(in))
            last = parse_line_number_or_dot(in);
    } else if (has_first) {
        last = first;
    }
    uint8_t c = current_char(in);
    if (!is_end_of_statement(c) && c != ',')
        raise_error(in, ErrorCode::SyntaxError);
    return {find_line(in, first).position, last};
}

namespace {

struct NumbersToPointers {
    Interpreter* in;
    bool report;
    uint16_t line_number;     // the line being walked
    uint16_t plain_start;     // first byte after the previous constant (or the line text)
};

// True when the bytes before the constant at `address` read ERROR GOTO (blanks allowed
// between the items). Only the bytes since the previous constant are looked at, so a value
// byte of an earlier constant is never mistaken for a token.
bool follows_error_goto(const DataArea& d, uint16_t from, uint16_t address)
{
    uint16_t p = address;
    auto previous_item = [&]() -> int {
        while (p > from && is_text_blank(d.bytes[static_cast<uint16_t>(p - 1)]))
            --p;
        if (p == from)
            return -1;
        --p;
        return d.bytes[p];
    };
    if (previous_item() != Token::Goto || previous_item() != Token::Error)
        return false;
    // ERROR must be the one-byte token, not the second byte of a two-byte token.
    if (p > from) {
        uint8_t before = d.bytes[static_cast<uint16_t>(p - 1)];
        if (before >= extended_function_prefix)
            return false;
    }
    return true;
}

void number_to_pointer(DataArea& d, uint16_t address, void* context)
{
    auto& walk = *static_cast<NumbersToPointers*>(context);
    uint16_t from = walk.plain_start;
    walk.plain_start = static_cast<uint16_t>(address + constant_length(d.bytes[address]));
    if (d.bytes[address] != ConstantCode::LineNumber)
        return;
    uint16_t target = d.word(static_cast<uint16_t>(address + 1));
    LineSearch line = find_line(*walk.in, target);
    if (line.found) {
        d.bytes[address] = ConstantCode::LinePointer;
        d.set_word(static_cast<uint16_t>(address + 1), line_entry_point(line.position));
        walk.in->text_has_line_pointers = true;
        return;
    }
    if (!walk.report || (target == 0 && follows_error_goto(d, from, address)))
        return;
    Interpreter& in = *walk.in;
    console_start_new_line(in);
    output_text(in, "Undefined line ");
    output_unsigned(in, target);
    output_text(in, " in ");
    output_unsigned(in, walk.line_number);
    output_new_line(in);
}

} // namespace

void line_numbers_to_pointers(Interpreter& in, bool report)
{
    DataArea& d = in.data;
    NumbersToPointers walk{&in, report, 0, 0};
    uint16_t p = d.program_text_start;
    while (p < 0xFFFC) {
        uint16_t link = d.word(p);
        if (link == 0 || link <= p)
            break;
        walk.line_number = d.word(static_cast<uint16_t>(p + 2));
        walk.plain_start = static_cast<uint16_t>(p + 4);
        for_each_constant(d, walk.plain_start, number_to_pointer, &walk);
        p = link;
    }
}

} // namespace dravelin
