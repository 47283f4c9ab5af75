#include "numeric/machine_calls.h"

#include "core/errors.h"
#include "core/scanner.h"
#include "core/statement_loop.h"
#include "core/tokens.h"
#include "machine/processor.h"
#include "numeric/arithmetic.h"
#include "values/expression.h"
#include "values/string_space.h"
#include "values/variables.h"

#include <vector>

namespace dravelin {
namespace {

// Stack words CALL and CALLS make sure of before reading their arguments.
constexpr uint16_t call_stack_words = 32;

// Registers for a routine at DEF SEG:offset, with the interpreter's segments.
CpuRegisters entry_registers(Interpreter& in, uint16_t offset)
{
    CpuRegisters r;
    r.cs = in.memory_access.segment_for_memory;
    r.ip = offset;
    r.ds = r.ss = r.es = data_segment_paragraph;
    return r;
}

// Push `words` onto the interpreter's stack below the stack pointer (not moving it: the
// routine's stack pointer starts below them), then the far return address of the machine.
// Returns the routine's stack pointer.
uint16_t push_for_call(Interpreter& in, const std::vector<uint16_t>& words)
{
    uint16_t sp = in.data.stack_pointer;
    for (uint16_t w : words) {
        sp = static_cast<uint16_t>(sp - 2);
        in.data.set_word(sp, w);
    }
    sp = static_cast<uint16_t>(sp - 2);
    in.data.set_word(sp, machine_rom_segment);
    sp = static_cast<uint16_t>(sp - 2);
    in.data.set_word(sp, return_stub_offset);
    return sp;
}

// Run the routine and deal with how it ended. Afterwards nothing the interpreter cached
// from memory can be trusted: the routine may have written any byte.
void run_routine(Interpreter& in, CpuRegisters& regs, ServiceEntry services)
{
    CpuStop stop = processor_run(in, regs, services);
    invalidate_lookup_caches(in.caches);
    ++in.screen.generation;
    switch (stop) {
    case CpuStop::Returned: return;
    case CpuStop::Break:
        // The flag is still set: the poll takes the break path, in the calling statement.
        poll_between_statements(in);
        return;
    default: raise_error(in, ErrorCode::IllegalFunctionCall);
    }
}

void call_routine(Interpreter& in, bool far_addresses)
{
    VariableRef routine = find_variable(in, VariableMode::SimpleOnly);
    if (routine.type == ValueType::String)
        raise_error(in, ErrorCode::TypeMismatch);
    load_variable(in, routine);
    uint16_t offset = to_address(in);
    ensure_stack_room(in, call_stack_words);

    // Each argument's address. Creating a simple variable moves the arrays up, so once an
    // element's address has been taken, an argument (that one or a later one) whose lookup
    // creates one would leave a stale address behind: "Illegal function call". The check is
    // made only while file blocks are allocated dynamically.
    std::vector<uint16_t> addresses;
    if (current_char(in) == '(') {
        bool element_seen = false;
        do {
            next_char(in);
            uint16_t arrays_before = in.data.arrays_start;
            VariableRef v = find_variable(in, VariableMode::Ordinary);
            bool enlarged = in.data.arrays_start != arrays_before;
            element_seen = element_seen || v.address >= in.data.arrays_start;
            if (element_seen && enlarged && !in.options.fcb_static_mode)
                raise_error(in, ErrorCode::IllegalFunctionCall);
            addresses.push_back(v.address);
        } while (current_char(in) == ',');
        expect_char(in, ')');
    }

    std::vector<uint16_t> words;
    for (uint16_t a : addresses) {
        if (far_addresses)
            words.push_back(data_segment_paragraph);
        words.push_back(a);
    }
    ensure_stack_room(in, static_cast<uint16_t>(words.size() + 2));
    CpuRegisters regs = entry_registers(in, offset);
    regs.sp = push_for_call(in, words);
    run_routine(in, regs, nullptr);
}

// The accumulator image a USR routine works on, and its type byte.
void store_usr_accumulator(Interpreter& in)
{
    in.data.set_long_word(usr_accumulator_address, static_cast<uint32_t>(in.numeric.accumulator.value));
    in.data.set_long_word(static_cast<uint16_t>(usr_accumulator_address + 4),
                          static_cast<uint32_t>(in.numeric.accumulator.value >> 32));
    in.data.bytes[usr_value_type_address] = static_cast<uint8_t>(in.numeric.value_type);
}

// Back from the image: "Type mismatch" when the routine left a type byte that names no type.
void load_usr_accumulator(Interpreter& in)
{
    uint8_t type = in.data.bytes[usr_value_type_address];
    if (type != 2 && type != 3 && type != 4 && type != 8)
        raise_error(in, ErrorCode::TypeMismatch);
    in.numeric.accumulator.value =
        in.data.long_word(usr_accumulator_address) |
        uint64_t{in.data.long_word(static_cast<uint16_t>(usr_accumulator_address + 4))} << 32;
    in.numeric.value_type = static_cast<ValueType>(type);
}

// The service table's two entries, run when the routine far-calls their stubs.
void usr_service(Interpreter& in, int entry, CpuRegisters& regs)
{
    if (entry == 0) {
        load_usr_accumulator(in);
        to_integer(in.numeric);  // "Overflow" outside -32768..32767, "Type mismatch" for a string
        store_usr_accumulator(in);
        regs.bx = static_cast<uint16_t>(integer_in_accumulator(in.numeric).value);
        return;
    }
    load_integer(in.numeric, IntegerValue{static_cast<int16_t>(regs.bx)});
    store_usr_accumulator(in);
}

// The USR digit after USR (or DEF USR): one of the one-byte constants 0..9, else 0.
// Entry: on the USR token. Exit: on the item after the digit, fetched.
int read_usr_digit(Interpreter& in)
{
    uint8_t c = next_char(in);
    if (c >= ConstantCode::SmallZero && c < ConstantCode::SmallZero + 10) {
        int digit = c - ConstantCode::SmallZero;
        next_char(in);
        return digit;
    }
    return 0;
}

} // namespace

void stmt_call(Interpreter& in)
{
    call_routine(in, false);
}

void stmt_calls(Interpreter& in)
{
    call_routine(in, true);
}

void fn_usr(Interpreter& in)
{
    int digit = read_usr_digit(in);
    uint16_t offset = in.usr_table.offsets[static_cast<size_t>(digit)];
    if (offset == usr_undefined)
        raise_error(in, ErrorCode::IllegalFunctionCall);
    eval_parenthesized(in);
    if (in.numeric.value_type == ValueType::String)
        release_temporary(in, string_in_accumulator(in));

    in.data.set_word(usr_service_table_address, service_to_integer_offset);
    in.data.set_word(static_cast<uint16_t>(usr_service_table_address + 2), machine_rom_segment);
    in.data.set_word(static_cast<uint16_t>(usr_service_table_address + 4), service_from_integer_offset);
    in.data.set_word(static_cast<uint16_t>(usr_service_table_address + 6), machine_rom_segment);
    store_usr_accumulator(in);

    ensure_stack_room(in, 2);
    CpuRegisters regs = entry_registers(in, offset);
    regs.ax = static_cast<uint8_t>(in.numeric.value_type);
    regs.bx = static_cast<uint16_t>(usr_accumulator_address + 4);
    regs.bp = usr_service_table_address;
    regs.sp = push_for_call(in, {});
    run_routine(in, regs, usr_service);

    load_usr_accumulator(in);
    if (in.numeric.value_type == ValueType::String) {
        // The routine's string: its descriptor as a new temporary.
        uint16_t descriptor = string_in_accumulator(in);
        push_string(in, descriptor_length(in, descriptor), descriptor_address(in, descriptor));
    }
}

void def_usr(Interpreter& in)
{
    int digit = read_usr_digit(in);
    expect_char(in, Token::Equal);
    in.usr_table.offsets[static_cast<size_t>(digit)] = eval_address(in);
}

} // namespace dravelin
