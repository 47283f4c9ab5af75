#include "values/command_string.h"

#include "core/char_classes.h"
#include "core/data_area.h"
#include "core/errors.h"
#include "numeric/arithmetic.h"
#include "values/expression.h"
#include "values/string_space.h"
#include "values/variables.h"

#include <cstring>

namespace dravelin {
namespace {

// Bytes one sub-string level keeps on the processor stack: the suspended string's position
// and remaining length.
constexpr uint16_t level_frame_bytes = 4;
constexpr size_t max_name_characters = 40;

// The characters of the string whose descriptor is at `descriptor`.
std::string descriptor_text(const Interpreter& in, uint16_t descriptor)
{
    uint8_t length = descriptor_length(in, descriptor);
    uint16_t address = descriptor_address(in, descriptor);
    return std::string(reinterpret_cast<const char*>(&in.data.bytes[address]), length);
}

} // namespace

CommandString::CommandString(Interpreter& in) : in_(in)
{
    eval_expression(in);
    require_string(in);
    uint16_t d = release_temporary(in, string_in_accumulator(in));
    // The text is copied: running the commands may create variables or collect string
    // space, which moves strings.
    levels_.push_back(Level{descriptor_text(in, d), 0});
}

CommandString::~CommandString()
{
    in_.data.stack_pointer = static_cast<uint16_t>(in_.data.stack_pointer + stack_taken_);
}

void CommandString::illegal()
{
    raise_error(in_, ErrorCode::IllegalFunctionCall);
}

size_t CommandString::remaining() const
{
    const Level& l = levels_.back();
    return l.text.size() - l.position;
}

uint8_t CommandString::raw(size_t ahead) const
{
    const Level& l = levels_.back();
    return static_cast<uint8_t>(l.text[l.position + ahead]);
}

int CommandString::peek()
{
    Level& l = levels_.back();
    while (l.position < l.text.size() && l.text[l.position] == ' ')
        ++l.position;
    if (l.position >= l.text.size())
        return -1;
    return command_upper(static_cast<uint8_t>(l.text[l.position]));
}

void CommandString::take()
{
    ++levels_.back().position;
}

int CommandString::next_command()
{
    for (;;) {
        int c = peek();
        if (c < 0) {
            if (levels_.size() == 1)
                return -1;
            levels_.pop_back();
            in_.data.stack_pointer = static_cast<uint16_t>(in_.data.stack_pointer + level_frame_bytes);
            stack_taken_ = static_cast<uint16_t>(stack_taken_ - level_frame_bytes);
            continue;
        }
        take();
        if (c != 'X')
            return c;
        run_substring();
    }
}

void CommandString::run_substring()
{
    Reference r = reference();
    if (r.type != ValueType::String)
        raise_error(in_, ErrorCode::TypeMismatch);
    ensure_stack_room(in_, 100);
    // The suspended level's place, as the processor stack would hold it.
    in_.data.stack_pointer = static_cast<uint16_t>(in_.data.stack_pointer - level_frame_bytes);
    stack_taken_ = static_cast<uint16_t>(stack_taken_ + level_frame_bytes);
    in_.data.set_word(in_.data.stack_pointer, static_cast<uint16_t>(levels_.back().position));
    in_.data.set_word(static_cast<uint16_t>(in_.data.stack_pointer + 2),
                      static_cast<uint16_t>(remaining()));
    levels_.push_back(Level{descriptor_text(in_, r.address), 0});
}

CommandString::Reference CommandString::reference()
{
    // Blanks before the reference are skipped like everywhere else.
    peek();
    if (remaining() >= 3 && raw() < 9) {
        uint8_t type = raw();
        if (type != 2 && type != 3 && type != 4 && type != 8)
            illegal();
        Reference r;
        r.type = static_cast<ValueType>(type);
        r.address = static_cast<uint16_t>(raw(1) | (raw(2) << 8));
        levels_.back().position += 3;
        return r;
    }
    return named_reference();
}

CommandString::Reference CommandString::named_reference()
{
    int c = peek();
    if (!is_capital(static_cast<uint8_t>(c)))
        illegal();
    Level& l = levels_.back();
    size_t end = l.text.find(';', l.position);
    if (end == std::string::npos || end - l.position > max_name_characters)
        illegal();
    std::string name = l.text.substr(l.position, end - l.position);
    l.position = end + 1;
    // Names in program text are in capitals (the tokenizer makes them so).
    for (char& ch : name)
        ch = static_cast<char>(to_upper(static_cast<uint8_t>(ch)));

    // The name is looked up as program text would have it: from a scratch copy in the line
    // buffer, which no statement other than the input statements uses while it runs.
    uint16_t saved_pointer = in_.text_pointer;
    bool saved_on_constant = in_.on_constant;
    std::memcpy(&in_.data.bytes[line_buffer_address], name.data(), name.size());
    in_.data.bytes[line_buffer_address + name.size()] = 0;
    in_.data.bytes[line_buffer_address + name.size() + 1] = 0;
    in_.text_pointer = line_buffer_address;
    in_.on_constant = false;
    struct Restore {
        Interpreter& in;
        uint16_t pointer;
        bool on_constant;
        ~Restore()
        {
            in.text_pointer = pointer;
            in.on_constant = on_constant;
        }
    } restore{in_, saved_pointer, saved_on_constant};
    VariableRef v = find_variable(in_, VariableMode::Ordinary);
    // Anything after the name and its subscripts is not part of a reference.
    if (in_.data.bytes[in_.text_pointer] != 0)
        illegal();
    return Reference{v.address, v.type};
}

std::optional<int16_t> CommandString::number()
{
    int c = peek();
    if (c < 0 || is_capital(static_cast<uint8_t>(c)))
        return std::nullopt;
    if (c == '=') {
        take();
        Reference r = reference();
        if (r.type == ValueType::String)
            raise_error(in_, ErrorCode::TypeMismatch);
        load_variable(in_, VariableRef{r.address, r.type});
        to_integer(in_.numeric);
        return integer_in_accumulator(in_.numeric).value;
    }
    if (c == '+') {
        take();
        return number().value_or(0);
    }
    if (c == '-') {
        take();
        return static_cast<int16_t>(-static_cast<uint16_t>(number().value_or(0)));
    }
    int count = 0;
    uint16_t value = digits(count);
    if (peek() == ';')
        take();
    return static_cast<int16_t>(value);
}

uint16_t CommandString::digits(int& digit_count)
{
    uint16_t value = 0;
    digit_count = 0;
    for (int c = peek(); c >= '0' && c <= '9'; c = peek()) {
        if (++digit_count > 5)
            illegal();
        value = static_cast<uint16_t>(value * 10 + (c - '0'));
        take();
    }
    return value;
}

} // namespace dravelin
