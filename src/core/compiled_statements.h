#pragma once
// The compiled form of hot statements, kept beside the program text.
//
// The statement loop asks `run_compiled_statement` first whenever a statement of the
// program starts. Assignments of numeric expressions (with or without LET) and the
// condition of IF statements are compiled the first time they run (see
// values/compiled_expression.h) and remembered by their text position, for one
// generation of the lookup caches: any change of the program text, the variable or array
// tables or the default types starts a new generation and so drops every compiled form.
// What cannot be compiled is remembered too, so the text is read once per generation.
//
// A program can never tell whether a statement ran compiled: the compiled form performs
// the same operations on the same values and leaves the scanner where the text evaluator
// would; whenever it could not finish the same way it gives up before changing anything,
// and the statement runs through its handler as usual. `--no-caches` switches it off.

#include "values/compiled_expression.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace dravelin {

struct ThreadedOp;

enum class CompiledKind : uint8_t {
    Empty,         // nothing compiled at this slot
    NotCompiled,   // the statement at `position` stays with its handler
    Assignment,    // steps end with the store
    If,            // steps compute the condition; then the THEN/GOTO at `resume`
    Next,          // NEXT of the variable at `variable` (0: none), named at `operand`
    Goto,          // to the line entry point `operand`
    Gosub,         // to `operand`, returning to `resume`
    Return,        // RETURN ending at `resume`
    For,           // FOR of the variable at `variable`: steps give the initial value,
                   // `limit` and `step` the bounds; `operand` is the statement's end
    StringAssignment,  // Interpreter::compiled_strings of this slot (values/compiled_strings.h)
};

struct CompiledStatement {
    uint16_t position = 0;     // the text position of the statement's first item
    uint16_t resume = 0;       // where the text evaluator would leave the text pointer
    uint8_t resume_item = 0;   // the item there (the statement end, THEN or GOTO)
    CompiledKind kind = CompiledKind::Empty;
    uint16_t operand = 0;
    uint16_t variable = 0;
    uint16_t then_jump = 0;    // If: the line constant after THEN or GOTO, else 0
    uint32_t generation = 0;
    // The statement after this one, found the first time it was needed from the end the
    // statement left the text pointer on (`successor_from`, 0 when not yet found).
    uint16_t successor_from = 0;
    uint16_t successor = 0;        // its first item, or 0 when it is no plain statement
    uint16_t successor_line = 0;   // the line it starts, when `successor_new_line`
    bool successor_new_line = false;
    CompiledSteps steps;
    CompiledSteps limit;
    CompiledSteps step;        // For: empty without STEP
    ValueType type = ValueType::Single;
    // The threaded op made from this statement in this generation (core/threaded_code.h),
    // or null.
    ThreadedOp* threaded = nullptr;
};

// Slots of Interpreter::compiled_statements, by text position.
constexpr size_t compiled_statement_slots = 8192;

// Run the compiled form in `slot` (valid for the statement at the text pointer). False
// when it could not finish, with nothing changed.
bool run_compiled_slot(Interpreter& in, CompiledStatement& slot);
// The same without --check-compiled.
bool run_unchecked_compiled_slot(Interpreter& in, CompiledStatement& slot);

// The parts of a compiled assignment or IF, for the checker (core/compiled_check.h): its
// steps (false when they gave up); for an IF, the condition they left, whether it is a
// jump to a line pointer taken at once, and the rest of the IF from the THEN or GOTO at
// `resume` (the THEN part runs there).
bool run_compiled_slot_steps(Interpreter& in, const CompiledStatement& slot);
bool compiled_if_condition(const Interpreter& in);
bool compiled_if_jumps_at_once(const Interpreter& in, const CompiledStatement& slot);
void finish_compiled_if(Interpreter& in, const CompiledStatement& slot);

// Compile the statement at the text pointer (when it is one of the program's) and run it:
// its slot when it ran, else null.
CompiledStatement* compile_and_run_statement(Interpreter& in);

// The compiled form of the statement whose first item is at `position`, compiled now if it
// has not been in this generation: null when it has none (or it is no statement of the
// program).
CompiledStatement* compiled_statement_at(Interpreter& in, uint16_t position);

// A copy of the compiled form in `from` (not its place in the slots), for a kind of those
// above (Assignment to For).
void copy_compiled_form(const CompiledStatement& from, CompiledStatement& to);

// FOR by its compiled form (slot.kind For): false, with nothing changed, when stmt_for must
// run it. `next` and `entered` as for for_with_values.
struct BlockEnd;
struct TopForFrame;
bool run_for(Interpreter& in, const CompiledStatement& slot, BlockEnd* next = nullptr,
             TopForFrame* entered = nullptr);

// The statement whose first item is at the text pointer (fetched), when it has a compiled
// form: runs it and returns its slot, with the text pointer where the statement's handler
// would have left it. Null (nothing changed): the caller dispatches the statement.
inline CompiledStatement* run_compiled_statement(Interpreter& in)
{
    uint16_t position = in.text_pointer;
    if (CompiledStatement* slots = in.compiled_statements.get()) {
        CompiledStatement& slot = slots[position & (compiled_statement_slots - 1)];
        // Slots are only ever filled for positions in the program text.
        if (slot.position == position && slot.generation == in.caches.generation &&
            in.user_functions.function_depth == 0) {
            if (slot.kind == CompiledKind::NotCompiled)
                return nullptr;
            if (slot.kind != CompiledKind::Empty)
                return run_compiled_slot(in, slot) ? &slot : nullptr;
        }
    }
    return compile_and_run_statement(in);
}

// After the statement of `slot` ran compiled: run the statements that follow it as the
// statement loop would, for as long as each has a compiled form and nothing else is due
// between statements (an event to serve, the keyboard to poll, a line to trace, the end
// of the program). Returns with everything as the loop expects it at its top.
void run_following_statements(Interpreter& in, CompiledStatement* slot);

} // namespace dravelin
