#pragma once
// A compiled form of string assignments of the program text: `A$ = A$ + CHR$(65 + I MOD 26)`,
// `B$ = MID$(A$, N, 5)`, `C$ = LEFT$(A$, 3)`, `A$ = ""`.
//
// The target is a simple string variable or an element of a string array; the expression is
// built from literals, simple string variables, elements of string arrays, parentheses,
// concatenation and CHR$, STR$, SPACE$, LEFT$, RIGHT$ and MID$ whose numeric arguments (and
// subscripts) are compiled step lists (compiled_expression.h). Names are resolved when the
// form is made, for one generation of the lookup caches; the arrays must exist by then.
//
// LEN of a string that makes temporaries, in a numeric argument (`SPACE$(9 - LEN(STR$(J)))`),
// is compiled as a form of its own without a target, measured by a Function step whose
// handler runs that form's first pass where the text evaluates the LEN; its strings are made
// and given back, as fn_len gives them back, in the second pass before the string whose
// argument held it.
//
// A run goes in two passes. The first reads: it evaluates the numeric arguments in the order
// the text evaluator would, with the same engine operations on the accumulator between them
// (the rounding of counts to integers, the report mode a function call sets), works out
// every string's length, and checks everything that could fail or need a collection: a
// count or code out of range, a subscript out of range, a result over 255 characters, too
// few temporaries, too little stack for the text evaluator's own checks, and bytes of string
// space beyond what is free without compacting it. Any of these gives up with nothing but the accumulator
// changed, and the statement's text then raises, reports or collects exactly as it always
// does. The second pass makes the strings through the perform halves the string functions
// and concatenation use themselves (string_functions.h), in the text's order: the same
// temporaries, the same allocations, the same bytes given back, the same result descriptor.
// It cannot fail.

#include "core/interpreter.h"
#include "values/compiled_expression.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dravelin {

enum class StringStepOp : uint8_t {
    Variable,     // the string of the simple variable whose descriptor is at `address`
    Element,      // the string of the element of the array at `address` named by `length`
                  // subscripts, the numeric arguments from `argument` on
    Literal,      // a literal of the program: `length` characters at `address`
    Concatenate,  // the two strings before it joined
    Chr,          // CHR$, STR$ and SPACE$ of the numeric argument `argument`
    Str,
    Space,
    Left,         // of the string before it, by the numeric argument `argument` (MID$: and
    Right,        // `argument` + 1 when `has_count`)
    Mid,
};

struct StringStep {
    StringStepOp op = StringStepOp::Variable;
    uint8_t length = 0;
    uint8_t argument = 0;
    bool has_count = false;
    // The step completes the first operand of an evaluator level, which then clears the
    // accumulator's report mode.
    bool ends_first_operand = false;
    // Strings measured in its numeric arguments (the next of the assignment's `nested`),
    // made and given back before the step's own string.
    uint8_t measures = 0;
    uint16_t address = 0;
};

struct CompiledStringAssignment {
    uint16_t target = 0;              // the descriptor assigned, or the array of an element
    uint8_t target_dims = 0;          // an element target's subscripts, the first arguments
    uint16_t source = 0;              // the variable whose string is assigned, or 0
    bool element_source = false;      // the string assigned is that of an element
    std::vector<StringStep> steps;    // in the order the text evaluator completes them
    std::vector<CompiledSteps> arguments;
    uint16_t stack_need = 0;          // processor stack the text evaluator checks for
    uint16_t levels = 0;              // evaluator levels it nests, arguments included
    uint8_t temporaries = 0;          // most temporaries live at once
    uint8_t numbers = 0;              // STR$ texts kept between the passes
    // The strings that LENs in the numeric arguments measure (LEN(STR$(J)): forms without a
    // target), in the text's order; the first `target_measures` lie in the target's
    // subscripts.
    std::vector<CompiledStringAssignment> nested;
    uint8_t target_measures = 0;

    void clear()
    {
        nested.clear();
        target_measures = 0;
        target = 0;
        target_dims = 0;
        source = 0;
        element_source = false;
        steps.clear();
        arguments.clear();
        stack_need = 0;
        levels = 0;
        temporaries = 0;
        numbers = 0;
    }
};

// Most strings measured in the numeric arguments of one assignment.
constexpr size_t max_nested = 2;

// The form kept for slot `index` of the compiled statements (Interpreter::compiled_strings),
// made at first use.
CompiledStringAssignment& string_assignment_slot(Interpreter& in, size_t index);

// Compile the string assignment whose target's name is the first item at `position`.
// Returns the position of the item that ends its expression, or 0 when it cannot be
// compiled (no string target, a variable that would be created, anything else).
uint16_t compile_string_assignment(const Interpreter& in, uint16_t position,
                                   CompiledStringAssignment& out);

// Run it: true when done, as the statement's text would have done it; false, with nothing
// changed but the accumulator, when the text must run it.
bool run_string_assignment(Interpreter& in, const CompiledStringAssignment& form);

} // namespace dravelin
