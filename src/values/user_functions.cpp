#include "values/user_functions.h"

#include "core/errors.h"
#include "core/scanner.h"
#include "core/tokens.h"
#include "values/expression.h"
#include "values/string_space.h"
#include "values/variables.h"

#include <array>
#include <cstring>
#include <vector>

namespace dravelin {
namespace {

constexpr uint16_t block_header_bytes = 4;
constexpr uint16_t max_entry_bytes = 99;

constexpr bool is_value_type_code(uint8_t t)
{
    return t == 2 || t == 3 || t == 4 || t == 8;
}

// The entry bytes of a block; a size damaged by POKE is cut to the block's room.
uint16_t block_size(const DataArea& d, uint16_t block)
{
    uint16_t size = d.word(static_cast<uint16_t>(block + 2));
    return size > max_entry_bytes ? max_entry_bytes : size;
}

// Call visit(entry) for each well-formed entry of the block at `block`.
template <typename Visit>
void for_each_entry(const DataArea& d, uint16_t block, Visit visit)
{
    uint32_t p = uint32_t{block} + block_header_bytes;
    uint32_t end = p + block_size(d, block);
    while (p + 4 <= end) {
        uint8_t type = d.bytes[p];
        if (!is_value_type_code(type))
            return;
        uint32_t value = p + 4 + d.bytes[p + 3];
        if (value + type > end)
            return;
        visit(static_cast<uint16_t>(p), static_cast<uint16_t>(value));
        p = value + type;
    }
}

// Reposition the scanner at `address` (the call's text or the definition's).
uint8_t move_to(Interpreter& in, uint16_t address)
{
    in.text_pointer = address;
    in.on_constant = false;
    return current_char(in);
}

// The FN name at the text pointer into the name buffer, with bit 7 set on its first
// character; returns the function's type.
ValueType read_function_name(Interpreter& in)
{
    ValueType type = read_variable_name(in);
    in.values.name.first = static_cast<uint8_t>(in.values.name.first | 0x80);
    return type;
}

// The definition variable of the buffered name; created (value 0, "not defined") if missing.
// Its value's first two bytes hold the text address; the third byte of a string function's
// value stays 0, so the collector never takes those bytes for a string of string space.
uint16_t definition_variable(Interpreter& in, ValueType type)
{
    uint16_t address = find_simple_variable(in, type);
    return address != 0 ? address : create_variable_for_name(in, type);
}

// An argument evaluated and converted, waiting for the block to be built.
struct PendingArgument {
    NameBuffer name;
    ValueType type = ValueType::Single;
    uint64_t accumulator = 0;  // the accumulator's word (a string: its descriptor address)
};

// Processor-stack bytes taken by a call, given back on every exit.
class StackReservation {
public:
    explicit StackReservation(Interpreter& in) : in_(in), saved_(in.data.stack_pointer) {}
    ~StackReservation() { in_.data.stack_pointer = saved_; }
    StackReservation(const StackReservation&) = delete;
    StackReservation& operator=(const StackReservation&) = delete;
    void take(uint16_t bytes) { in_.data.stack_pointer = static_cast<uint16_t>(in_.data.stack_pointer - bytes); }

private:
    Interpreter& in_;
    uint16_t saved_;
};

// Makes the block under construction active for the life of the object: the active block is
// saved on the processor stack and restored, with function_depth, on every exit, so an
// error inside a function never leaves its parameters visible.
class ActiveCall {
public:
    explicit ActiveCall(Interpreter& in) : in_(in)
    {
        DataArea& d = in.data;
        uint16_t bytes = static_cast<uint16_t>(block_header_bytes + block_size(d, active_parameter_block));
        ensure_stack_room(in, bytes);
        saved_pointer_ = d.stack_pointer;
        saved_at_ = static_cast<uint16_t>(d.stack_pointer - bytes);
        std::memmove(&d.bytes[saved_at_], &d.bytes[active_parameter_block], bytes);
        d.stack_pointer = saved_at_;
        uint16_t built = static_cast<uint16_t>(block_header_bytes + block_size(d, construction_parameter_block));
        std::memmove(&d.bytes[active_parameter_block], &d.bytes[construction_parameter_block], built);
        d.set_word(active_parameter_block, saved_at_);
        d.set_word(construction_parameter_block + 2, 0);
        if (in.user_functions.function_depth++ == 0)
            in.slow_flags->set(SlowFlags::Function);
    }
    ~ActiveCall()
    {
        DataArea& d = in_.data;
        uint16_t bytes = static_cast<uint16_t>(block_header_bytes + block_size(d, saved_at_));
        std::memmove(&d.bytes[active_parameter_block], &d.bytes[saved_at_], bytes);
        d.stack_pointer = saved_pointer_;
        if (--in_.user_functions.function_depth == 0)
            in_.slow_flags->clear(SlowFlags::Function);
    }
    ActiveCall(const ActiveCall&) = delete;
    ActiveCall& operator=(const ActiveCall&) = delete;

private:
    Interpreter& in_;
    uint16_t saved_pointer_ = 0;
    uint16_t saved_at_ = 0;
};

// Build the block under construction from the arguments, last parameter first.
void build_block(Interpreter& in, const std::vector<PendingArgument>& arguments)
{
    DataArea& d = in.data;
    constexpr uint16_t block = construction_parameter_block;
    d.set_word(block, 0);
    d.set_word(block + 2, 0);
    uint16_t size = 0;
    for (size_t i = arguments.size(); i-- > 0;) {
        const PendingArgument& a = arguments[i];
        uint16_t entry_bytes = static_cast<uint16_t>(4 + a.name.extension_length + static_cast<uint16_t>(a.type));
        if (size + entry_bytes >= max_entry_bytes + 1)
            raise_error(in, ErrorCode::IllegalFunctionCall);
        uint16_t entry = static_cast<uint16_t>(block + block_header_bytes + size);
        d.bytes[entry] = static_cast<uint8_t>(a.type);
        d.bytes[entry + 1] = a.name.first;
        d.bytes[entry + 2] = a.name.second;
        d.bytes[entry + 3] = a.name.extension_length;
        std::memcpy(&d.bytes[entry + 4], a.name.extension.data(), a.name.extension_length);
        uint16_t value = static_cast<uint16_t>(entry + 4 + a.name.extension_length);
        std::memset(&d.bytes[value], 0, static_cast<size_t>(a.type));
        size = static_cast<uint16_t>(size + entry_bytes);
        d.set_word(block + 2, size);
        switch (a.type) {
        case ValueType::String:
            store_string_value(in, value, static_cast<uint16_t>(a.accumulator >> 32));
            break;
        case ValueType::Integer: {
            auto b = integer_to_bytes(IntegerValue{static_cast<int16_t>(static_cast<uint16_t>(a.accumulator >> 32))});
            std::memcpy(&d.bytes[value], b.data(), b.size());
            break;
        }
        case ValueType::Single: {
            auto b = single_to_bytes(SingleValue{static_cast<uint32_t>(a.accumulator >> 32)});
            std::memcpy(&d.bytes[value], b.data(), b.size());
            break;
        }
        case ValueType::Double: {
            auto b = double_to_bytes(DoubleValue{a.accumulator});
            std::memcpy(&d.bytes[value], b.data(), b.size());
            break;
        }
        }
    }
}

} // namespace

void define_user_function(Interpreter& in)
{
    next_char(in);
    ValueType type = read_function_name(in);
    uint16_t definition = definition_variable(in, type);
    if (in.current_line_number == direct_mode_line)
        raise_error(in, ErrorCode::IllegalDirect);
    in.data.set_word(definition, in.text_pointer);
    if (current_char(in) == '(') {
        for (;;) {
            next_char(in);
            find_variable(in, VariableMode::SimpleOnly);
            uint8_t c = current_char(in);
            if (c == ')')
                break;
            if (c != ',')
                raise_error(in, ErrorCode::SyntaxError);
        }
    }
    skip_statement(in);
}

void fn_user_function(Interpreter& in)
{
    next_char(in);
    ValueType type = read_function_name(in);
    uint16_t definition = definition_variable(in, type);
    uint16_t definition_text = in.data.word(definition);
    if (definition_text == 0)
        raise_error(in, ErrorCode::UndefinedUserFunction);

    StackReservation pending(in);
    std::vector<PendingArgument> arguments;
    uint16_t call_position = in.text_pointer;
    uint16_t definition_position = definition_text;
    if (move_to(in, definition_text) == '(') {
        if (move_to(in, call_position) != '(')
            raise_error(in, ErrorCode::SyntaxError);
        next_char(in);
        call_position = in.text_pointer;
        move_to(in, definition_text);
        next_char(in);
        for (;;) {
            // The parameter's name and type, from the definition (a missing global of that
            // name is created, as at the definition).
            VariableRef parameter = find_variable(in, VariableMode::SimpleOnly);
            PendingArgument a;
            a.name = in.values.name;
            a.type = parameter.type;
            definition_position = in.text_pointer;
            uint8_t definition_char = current_char(in);

            move_to(in, call_position);
            eval_expression(in);
            convert_for_assignment(in, a.type);
            ensure_stack_room(in, 4);
            pending.take(static_cast<uint16_t>(a.type));
            a.accumulator = in.numeric.accumulator.value;
            arguments.push_back(a);
            uint8_t call_char = current_char(in);
            bool more = call_char == ',' && definition_char == ',';
            if (!more && !(call_char == ')' && definition_char == ')'))
                raise_error(in, ErrorCode::SyntaxError);
            next_char(in);
            call_position = in.text_pointer;
            move_to(in, definition_position);
            next_char(in);
            definition_position = in.text_pointer;
            if (!more)
                break;
        }
    }
    build_block(in, arguments);
    {
        ActiveCall call(in);
        if (move_to(in, definition_position) != Token::Equal)
            raise_error(in, ErrorCode::SyntaxError);
        next_char(in);
        eval_expression(in);
        if (!is_end_of_statement(current_char(in)))
            raise_error(in, ErrorCode::SyntaxError);
        // The parameters are about to go: a result that is not a temporary of its own (a
        // parameter's or a variable's string) is copied.
        if (in.numeric.value_type == ValueType::String && !is_temporary(in, string_in_accumulator(in)))
            copy_to_new_string(in, string_in_accumulator(in));
    }
    convert_for_assignment(in, type);
    move_to(in, call_position);
}

uint16_t find_parameter(const Interpreter& in, ValueType type)
{
    const DataArea& d = in.data;
    const NameBuffer& name = in.values.name;
    uint16_t found = 0;
    for_each_entry(d, active_parameter_block, [&](uint16_t entry, uint16_t value) {
        if (found == 0 && d.bytes[entry] == static_cast<uint8_t>(type) &&
            d.bytes[entry + 1] == name.first && d.bytes[entry + 2] == name.second &&
            d.bytes[entry + 3] == name.extension_length &&
            std::memcmp(&d.bytes[entry + 4], name.extension.data(), name.extension_length) == 0)
            found = value;
    });
    return found;
}

void for_each_parameter_string(Interpreter& in, const std::function<void(uint16_t)>& visit)
{
    const DataArea& d = in.data;
    auto strings = [&](uint16_t block) {
        for_each_entry(d, block, [&](uint16_t entry, uint16_t value) {
            if (d.bytes[entry] == static_cast<uint8_t>(ValueType::String))
                visit(value);
        });
    };
    if (in.user_functions.function_depth == 0 && block_size(d, construction_parameter_block) == 0)
        return;
    strings(construction_parameter_block);
    if (in.user_functions.function_depth == 0)
        return;
    strings(active_parameter_block);
    // Each saved block's link names the one saved before it; the outermost saved block is
    // the empty block of no call. A chain damaged by POKE ends after function_depth blocks.
    uint16_t saved = d.word(active_parameter_block);
    for (uint16_t i = 1; i < in.user_functions.function_depth && saved != 0; ++i) {
        strings(saved);
        saved = d.word(saved);
    }
}

void reset_user_functions(Interpreter& in)
{
    in.user_functions.function_depth = 0;
    in.slow_flags->clear(SlowFlags::Function);
    in.data.set_word(active_parameter_block, 0);
    in.data.set_word(active_parameter_block + 2, 0);
    in.data.set_word(construction_parameter_block, 0);
    in.data.set_word(construction_parameter_block + 2, 0);
}

} // namespace dravelin
