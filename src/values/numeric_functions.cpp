/*
 * Math handlers take their argument from the accumulator in in.numeric and leave the result there,
 * with the accumulator's value type choosing the double or the single routine. RND and RANDOMIZE
 * share one generator state, kept in the interpreter's data area rather than in a C++ variable,
 * and go through random_state and set_random_state to reach it. RANDOMIZE mixes a seed into that
 * state, and RND steps it and turns it into a fraction. The power operator differs in that its
 * left operand arrives as raw bits with a type, while the right one is in the accumulator.
 */
#include "values/numeric_functions.h"

#include "console/console_devices.h"
#include "core/char_classes.h"
#include "core/errors.h"
#include "core/scanner.h"
#include "core/statement_loop.h"
#include "io/channels.h"
#include "numeric/arithmetic.h"
#include "numeric/math_functions.h"
#include "numeric/math_memo.h"
#include "numeric/number_text.h"
#include "values/expression.h"

#include <cstring>
#include <span>

namespace dravelin {
namespace {

// A single argument goes through the memo (unless caches are off); a double one reaches a
// handler only when double math functions are on.
void call_math(Interpreter& in, MathFunction single, void (*dbl)(NumericState&))
{
    if (in.numeric.value_type == ValueType::Double)
        dbl(in.numeric);
    else
        call_single_function(in.numeric, in.options.no_caches ? nullptr : &in.math_memo, single);
}

// Ask for the seed until a number alone is typed; an empty line is 0.
int16_t ask_for_seed(Interpreter& in)
{
    for (;;) {
        output_text(in, "Random number seed (-32768 to 32767)");
        output_text(in, "? ");
        if (read_logical_line(in, LineMode::ProgramInput) == LineRead::CtrlC) {
            // The stack and text pointers go back to the start of the statement before the stop,
            // so RANDOMIZE is left as if it had not begun. The generator state is still untouched
            // here.
            in.data.stack_pointer = in.statement_stack_mark;
            in.text_pointer = in.statement_start;
            in.on_constant = false;
            end_file_statement(in);
            stop_execution(in, StopKind::Break);
        }
        const uint8_t* line = &in.data.bytes[line_buffer_address];
        size_t length = std::strlen(reinterpret_cast<const char*>(line));
        // This test must come before the parse: with no characters consumed, an empty line would
        // otherwise be refused and asked for again.
        if (length == 0)
            return 0;
        std::span<const uint8_t> text(line, length);
        ReadResult r = read_number(in.numeric, text, ReadMode::Typed, RadixContext::InputData);
        size_t rest = r.consumed;
        while (rest < length && is_item_blank(line[rest]))
            ++rest;
        // Blanks after the number are accepted, anything else repeats the question: "12 x" stops
        // at the x, short of the length.
        if (r.consumed == 0 || rest != length)
            continue;
        // A number outside the integer range does not repeat the question; the conversion raises
        // "Overflow".
        to_integer(in.numeric);
        return integer_in_accumulator(in.numeric).value;
    }
}

} // namespace

void random_init(Interpreter& in)
{
    set_random_state(in, random_initial_state);
}

uint32_t random_state(const Interpreter& in)
{
    // The low 16 bits are in the word and bits 16 to 23 in the byte after it: 0x123456 is stored
    // as 0x3456 and 0x12. Bits above 23 are not kept.
    return in.data.word(random_state_address) |
           (uint32_t{in.data.byte(random_state_address + 2)} << 16);
}

void set_random_state(Interpreter& in, uint32_t state)
{
    in.data.set_word(random_state_address, static_cast<uint16_t>(state));
    in.data.set_byte(random_state_address + 2, static_cast<uint8_t>(state >> 16));
}

void apply_power(Interpreter& in, uint64_t left_value, ValueType left_type)
{
    NumericState& s = in.numeric;
    // With the option on, an integer raised to a double takes this path; with it off, the same
    // operands are both made single.
    if (in.options.double_math_enabled &&
        (left_type == ValueType::Double || s.value_type == ValueType::Double)) {
        to_double(s);
        // The exponent must be taken out first, because the base is loaded into the same
        // accumulator to be converted.
        DoubleValue exponent = double_in_accumulator(s);
        s.accumulator.value = left_value;
        s.value_type = left_type;
        to_double(s);
        DoubleValue base = double_in_accumulator(s);
        double_power(s, base, exponent);
        return;
    }
    to_single(s);
    SingleValue exponent = single_in_accumulator(s);
    s.accumulator.value = left_value;
    s.value_type = left_type;
    to_single(s);
    raise_to_power(s, single_in_accumulator(s), exponent);
}

void fn_sqr(Interpreter& in)
{
    call_math(in, MathFunction::Sqr, double_sqr);
}

void fn_sin(Interpreter& in)
{
    call_math(in, MathFunction::Sin, double_sin);
}

void fn_cos(Interpreter& in)
{
    call_math(in, MathFunction::Cos, double_cos);
}

void fn_tan(Interpreter& in)
{
    call_math(in, MathFunction::Tan, double_tan);
}

void fn_atn(Interpreter& in)
{
    call_math(in, MathFunction::Atn, double_atn);
}

void fn_log(Interpreter& in)
{
    call_math(in, MathFunction::Log, double_log);
}

void fn_exp(Interpreter& in)
{
    call_math(in, MathFunction::Exp, double_exp);
}

// RND, RND(x): x > 0 or no argument steps the generator, 0 repeats the last number, a
// negative x seeds the generator with its bits first.
void fn_rnd(Interpreter& in)
{
    NumericState& s = in.numeric;
    uint32_t state = random_state(in);
    if (in.values.function_has_argument) {
        SingleValue x = single_in_accumulator(s);
        // Zero returns before the step and the store, so the state stays as it was and the next
        // RND continues the sequence.
        if (is_zero(x)) {
            load_single(s, random_fraction(state));
            return;
        }
        if (is_negative(x))
            state = random_seed_from_single(x);
    }
    state = random_step(state);
    set_random_state(in, state);
    load_single(s, random_fraction(state));
}

void stmt_randomize(Interpreter& in)
{
    NumericState& s = in.numeric;
    uint16_t seed;
    if (is_end_of_statement(current_char(in))) {
        seed = static_cast<uint16_t>(ask_for_seed(in));
    } else {
        eval_expression(in);
        switch (s.value_type) {
        case ValueType::String: raise_error(in, ErrorCode::IllegalFunctionCall);
        case ValueType::Integer:
            // The integer's bits serve as an unsigned seed: -1 becomes 65535.
            seed = static_cast<uint16_t>(integer_in_accumulator(s).value);
            break;
        default: seed = randomize_seed(single_in_accumulator(s)); break;
        }
    }
    // The old state takes part along with the seed. One step is made before storing, and RND steps
    // again before it delivers a number.
    set_random_state(in, random_step(random_reseed(random_state(in), seed)));
}

} // namespace dravelin
