/*
 * Carries out memory and port access for running programs, with one byte-level read and one write
 * function beneath the statement and function handlers. In the data segment, certain offsets stand
 * for live interpreter fields such as the current line number or the text window. These are tried
 * first, and other bytes go to the memory image. DEF SEG stores the segment that PEEK and POKE
 * later combine with their 16-bit offset. Statement handlers parse their operands from the text
 * pointer, while PEEK, INP and the extended error function find their argument already in the
 * accumulator.
 */
#include "values/memory_access.h"

#include "console/keyboard.h"
#include "core/errors.h"
#include "core/scanner.h"
#include "core/statement_loop.h"
#include "core/tokens.h"
#include "io/channels.h"
#include "numeric/arithmetic.h"
#include "numeric/machine_calls.h"
#include "values/expression.h"
#include "values/string_space.h"
#include "values/user_functions.h"
#include "values/variables.h"

namespace dravelin {
namespace {

// How many reads WAIT makes between looks at the host (the sleep keeps a WAIT that never
// ends from taking a whole processor).
constexpr int wait_reads_per_pause = 256;

uint8_t low(uint16_t v)
{
    return static_cast<uint8_t>(v & 0xFF);
}
uint8_t high(uint16_t v)
{
    return static_cast<uint8_t>(v >> 8);
}
// Replaces one half and keeps the other, so a word can be poked a byte at a time in either order:
// 0x1234 given low byte 0x56 becomes 0x1256.
void set_low(uint16_t& v, uint8_t b)
{
    v = static_cast<uint16_t>((v & 0xFF00) | b);
}
void set_high(uint16_t& v, uint8_t b)
{
    v = static_cast<uint16_t>((v & 0x00FF) | (b << 8));
}

// The data-segment offsets answered from state. Returns false for a raw byte.
bool peek_state(Interpreter& in, uint16_t offset, uint8_t& value)
{
    switch (offset) {
    case 0x2E: value = low(in.current_line_number); return true;
    case 0x2F: value = high(in.current_line_number); return true;
    case 0x30: value = low(in.data.program_text_start); return true;
    case 0x31: value = high(in.data.program_text_start); return true;
    case 0x347: value = low(in.error_line); return true;
    case 0x348: value = high(in.error_line); return true;
    case 0x358: value = low(in.data.variables_start); return true;
    case 0x359: value = high(in.data.variables_start); return true;
    case 0x29: value = in.screen.columns; return true;
    case 0x4E: value = in.screen.text_attribute; return true;
    case 0x5B: value = in.screen.window_top; return true;
    case 0x5C: value = in.screen.window_bottom; return true;
    // Reads as a flag, 1 when a key is waiting. An empty poll takes the idle path, since programs
    // tend to spin on this byte.
    case 0x6A:
        value = key_available(in) ? 1 : 0;
        if (value == 0)
            idle_after_empty_poll(in);
        return true;
    default: return false;
    }
}

// The same offsets for POKE. The screen's width and text window take only values the
// screen can show (40 or 80 columns; 1 <= top <= bottom <= 25); others are ignored.
bool poke_state(Interpreter& in, uint16_t offset, uint8_t value)
{
    switch (offset) {
    case 0x2E: set_low(in.current_line_number, value); return true;
    case 0x2F: set_high(in.current_line_number, value); return true;
    case 0x30: set_low(in.data.program_text_start, value); return true;
    case 0x31: set_high(in.data.program_text_start, value); return true;
    case 0x347: set_low(in.error_line, value); return true;
    case 0x348: set_high(in.error_line, value); return true;
    case 0x358: set_low(in.data.variables_start, value); return true;
    case 0x359: set_high(in.data.variables_start, value); return true;
    case 0x29:
        // Screen and editor widths change together so the two agree. A refused value still returns
        // true, which keeps it from falling through to raw memory.
        if (value == 40 || value == 80) {
            in.screen.columns = value;
            in.editor.columns = value;
        }
        return true;
    case 0x4E: in.screen.text_attribute = value; return true;
    // Each edge is checked against the other's current value, so the order of pokes matters. With
    // a window of 1 to 10, moving to 15 to 20 needs the bottom poked first; a top of 15 would be
    // ignored while the bottom is 10.
    case 0x5B:
        if (value >= 1 && value <= in.screen.window_bottom)
            in.screen.window_top = value;
        return true;
    case 0x5C:
        if (value >= in.screen.window_top && value <= screen_rows)
            in.screen.window_bottom = value;
        return true;
    case 0x6A: flush_keyboard(in); return true;
    default: return false;
    }
}

} // namespace

uint8_t peek_memory(Interpreter& in, uint16_t segment, uint16_t offset)
{
    uint8_t value = 0;
    // The match is on the segment value, not the linear address, so the same location reached
    // through another segment reads the raw byte.
    if (segment == data_segment_paragraph && peek_state(in, offset, value))
        return value;
    return in.memory.byte(linear_address(segment, offset));
}

void poke_memory(Interpreter& in, uint16_t segment, uint16_t offset, uint8_t value)
{
    // A POKE may rewrite program text, names in the tables or the boundaries.
    invalidate_lookup_caches(in.caches);
    // This must offer the same offsets as peek_state, or a poked value would land in raw memory
    // and not be read back.
    if (segment == data_segment_paragraph && poke_state(in, offset, value))
        return;
    uint32_t address = linear_address(segment, offset);
    in.memory.set_byte(address, value);
    // The screen driver did not make this change: the front ends learn of it this way.
    if (in_display_memory(address))
        ++in.screen.generation;
}

uint16_t varptr_file_block(Interpreter& in, uint8_t file_number)
{
    return channel_block_address(in, file_number);
}

// Chooses the form of DEF from the current item without consuming it, because def_seg checks the S
// again itself.
void stmt_def(Interpreter& in)
{
    uint8_t c = current_char(in);
    if (c == Token::Fn) {
        define_user_function(in);
        return;
    }
    if (c == 'S') {
        def_seg(in);
        return;
    }
    if (c == Token::Usr) {
        def_usr(in);
        return;
    }
    raise_error(in, ErrorCode::SyntaxError);
}

void def_seg(Interpreter& in)
{
    if (current_char(in) != 'S' || next_char(in) != 'E' || next_char(in) != 'G')
        raise_error(in, ErrorCode::SyntaxError);
    uint8_t c = next_char(in);
    // DEF SEG with no "=" returns to the interpreter's data segment, where the state offsets are
    // answered.
    if (is_end_of_statement(c)) {
        in.memory_access.segment_for_memory = data_segment_paragraph;
        return;
    }
    expect_char(in, Token::Equal);
    in.memory_access.segment_for_memory = eval_address(in);
}

void stmt_poke(Interpreter& in)
{
    uint16_t address = eval_address(in);
    current_char(in);
    expect_char(in, ',');
    // Both operands are evaluated before anything is written, so a value outside 0 to 255 raises
    // its error with memory unchanged.
    uint8_t value = eval_byte(in);
    poke_memory(in, in.memory_access.segment_for_memory, address, value);
}

void stmt_out(Interpreter& in)
{
    uint16_t port = eval_address(in);
    current_char(in);
    expect_char(in, ',');
    uint8_t value = eval_byte(in);
    in.ports.write(port, value);
}

// Blocks until a bit selected by the first mask differs from the second mask, which is 0 when
// omitted. With masks 8 and 8, a port reading 8 gives (8 xor 8) and 8 = 0 and waits; a reading of
// 0 gives 8 and ends it.
void stmt_wait(Interpreter& in)
{
    uint16_t port = eval_address(in);
    current_char(in);
    expect_char(in, ',');
    uint8_t and_mask = eval_byte(in);
    uint8_t xor_mask = 0;
    if (current_char(in) == ',')
        xor_mask = eval_byte_after_next(in);
    for (int reads = 1;; ++reads) {
        // The loop stays inside one statement, so work normally done between statements has to be
        // polled here.
        if (due_between_statements(in))
            poll_between_statements(in);
        if (((in.ports.read(port) ^ xor_mask) & and_mask) != 0)
            return;
        if (reads % wait_reads_per_pause == 0)
            machine_wait(in, 1);
    }
}

void fn_peek(Interpreter& in)
{
    // to_address accepts 32768 to 65535 as well as negative integers, so 40000 and -25536 name the
    // same offset.
    uint16_t address = to_address(in);
    uint8_t value = peek_memory(in, in.memory_access.segment_for_memory, address);
    load_integer(in.numeric, IntegerValue{value});
}

void fn_inp(Interpreter& in)
{
    uint16_t port = to_address(in);
    load_integer(in.numeric, IntegerValue{in.ports.read(port)});
}

// The extended error of DOS (version 3 and later) that the last error recorded, or 0.
void fn_exterr(Interpreter& in)
{
    to_integer(in.numeric);
    int16_t n = integer_in_accumulator(in.numeric).value;
    // The range check comes first, so a bad argument raises an error even when there is no
    // recorded error to report.
    if (n < 0 || n > 3)
        raise_error(in, ErrorCode::IllegalFunctionCall);
    const ExtendedErrorRecord& e = in.memory_access.last_extended_error;
    int16_t result = 0;
    if (e.recorded && in.error_code != 0) {
        switch (n) {
        case 0: result = static_cast<int16_t>(e.code); break;
        case 1: result = e.error_class; break;
        case 2: result = e.action; break;
        default: result = e.locus; break;
        }
    }
    load_integer(in.numeric, IntegerValue{result});
}

// Entered on the function's token. The plain form gives an address as a number and also accepts
// "#" with a file number; the "$" form packs a variable's type and address into a string.
void fn_varptr(Interpreter& in)
{
    uint8_t c = next_char(in);
    bool as_string = c == '$';
    if (as_string)
        next_char(in);
    expect_char(in, '(');
    uint16_t address;
    ValueType type = ValueType::Integer;
    if (!as_string && current_char(in) == '#') {
        address = varptr_file_block(in, eval_byte_after_next(in));
    } else {
        VariableRef v = find_variable(in, VariableMode::AddressQuery);
        // Address 0 means the query found no variable, which is an error here.
        if (v.address == 0)
            raise_error(in, ErrorCode::IllegalFunctionCall);
        address = v.address;
        type = v.type;
    }
    current_char(in);
    expect_char(in, ')');
    if (!as_string) {
        // The bits are kept and the sign reinterpreted: address 40000 is returned as -25536, which
        // to_address turns back into the same offset.
        load_integer(in.numeric, IntegerValue{static_cast<int16_t>(address)});
        return;
    }
    // The three characters are the type byte followed by the address word, so they are binary data
    // and not readable digits.
    uint16_t chars = allocate_result(in, 3);
    in.data.bytes[chars] = static_cast<uint8_t>(type);
    in.data.set_word(static_cast<uint16_t>(chars + 1), address);
    push_temporary(in);
}

} // namespace dravelin
