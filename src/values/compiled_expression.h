#pragma once
// A compiled form of numeric expressions and assignments of the program text.
//
// Hot statements are read from the text once and turned into a short list of steps on the
// accumulator: the same engine operations, in the same order, with the same operand types
// as the text evaluator would perform, but with every name already resolved to its address
// and every constant already decoded. Only what is free of side effects until the final
// store is compiled: numeric constants, simple variables, elements of existing arrays, the
// operators and the pure numeric functions. Strings, user functions, RND, names that would
// be created and everything else stay with the text evaluator.
//
// A compiled form is only as good as the tables it was made from: it belongs to one
// generation of the lookup caches (see core/lookup_caches.h) and is dropped with it.
//
// Running the steps never makes a change a program could see until it has succeeded: any
// error, overflow or division-by-zero report, or a stack too small for the text evaluator
// throws `CompiledBailout` first, and the caller then runs the statement through the text
// evaluator from its start, which raises or reports exactly as it always does.

#include "core/interpreter.h"
#include "numeric/value_type.h"

#include <cstdint>
#include <vector>

namespace dravelin {

using CompiledHandler = void (*)(Interpreter&);

// The operations of a step, in the order of the runner's dispatch table. The compiler emits
// the general ones (Load ... Instr); preparing the steps for running (prepare_steps) turns
// each into its specialised form where the types of its operands are known when it is
// compiled, and the runner's threaded code is made of both.
#define DRAVELIN_STEP_OPS(X) \
    X(Load)             /* accumulator = `value` of `type` */ \
    X(LoadVariable)     /* accumulator = the value at `address`, of `type` */ \
    X(LoadElement)      /* accumulator = element of the array at `address`; `arg` subscripts held */ \
    X(TargetElement)    /* the element address of the array at `address` becomes the target */ \
    X(LoadErr) \
    X(LoadErl) \
    X(Push)             /* hold the accumulator */ \
    X(Arithmetic)       /* held left `arg` (Arith) accumulator */ \
    X(Relation)         /* held left against the accumulator, `arg` the relational mask */ \
    /* The accumulator op a simple right operand: a constant (`value` of `type`) or, with */ \
    /* `operand_is_variable` in `arg`, the variable at `address`. The same as Push, the */ \
    /* load and Arithmetic / Relation. */ \
    X(ArithmeticOperand) /* `arg` & 0x0F: Arith */ \
    X(RelationOperand)  /* `arg` & 0x0F: the relational mask */ \
    X(PowerBase)        /* the base of ^ made single (unless double functions are on) */ \
    X(Power)            /* held base ^ accumulator */ \
    X(ToInteger) \
    X(IntegerOp)        /* held integer `arg` (AND ... the integer quotient's token) accumulator as integer */ \
    X(Negate) \
    X(Not) \
    X(Subscript)        /* the accumulator as a subscript, held */ \
    X(Function)         /* `handler`; `arg` 1: the argument is made single first; */ \
                        /* `index_count` the function's token; `value` its */ \
                        /* MathFunction when its single form is memoised, else 0 */ \
    X(Store)            /* the accumulator into the target (`address`, or the element target) */ \
    X(Convert)          /* the accumulator converted to `type` as for an assignment */ \
    /* An element of an array of one or two dimensions (`index_count`) whose subscripts are */ \
    /* simple operands: a constant (`value`, `value2`) or, with `operand_is_variable` */ \
    /* (`second_is_variable`) in `arg`, the variable at that address, of `index_type` */ \
    /* (`index_type2`). The same as the operands' loads and Subscripts, then LoadElement / */ \
    /* TargetElement. */ \
    X(LoadElementAt) \
    X(TargetElementAt) \
    /* LEN and ASC of the simple string variable whose descriptor is at `address`, or */ \
    /* without one, of the string element a TargetElement step before it named. */ \
    X(StringLength) \
    X(StringFirst) \
    /* INSTR(x$, y$), each a simple string variable (descriptor) or a literal of the text */ \
    /* (position and length): `value` holds x in bits 0-15 (its length in 16-23) and y in */ \
    /* bits 32-47 (48-55); `arg` bit 0 and 1: x, y is a literal. */ \
    X(Instr) \
    /* x$ against y$ as for INSTR (bits 4 and 5 of `arg`: a literal), `arg` & 0x0F the */ \
    /* relational mask. */ \
    X(StringCompare) \
    /* The specialised forms, made only by prepare_steps. Integers (I) and singles (S) of a */ \
    /* type known when compiled; an operand K is a constant (for S already made single), V */ \
    /* a variable at `address` (VI an integer one, made single), H the held left operand. */ \
    X(End)              /* the accumulator handed to the engine's state */ \
    X(LoadInteger)      /* the variable at `address` */ \
    X(LoadSingle) \
    X(LoadDouble) \
    X(AccumulatorToSingle) /* the integer accumulator made single (exact) */ \
    X(IntAddK) X(IntAddV) X(IntAddH) \
    X(IntSubtractK) X(IntSubtractV) X(IntSubtractH) \
    X(IntMultiplyK) X(IntMultiplyV) X(IntMultiplyH) \
    X(IntCompareK) X(IntCompareV) X(IntCompareH) /* `arg` & 0x0F: the relational mask */ \
    X(IntLogic)         /* held AND ... IMP (`arg` the token) accumulator */ \
    X(IntModulo) X(IntQuotient) \
    X(SingleAddK) X(SingleAddV) X(SingleAddVI) X(SingleAddH) \
    X(SingleSubtractK) X(SingleSubtractV) X(SingleSubtractVI) X(SingleSubtractH) \
    X(SingleMultiplyK) X(SingleMultiplyV) X(SingleMultiplyVI) X(SingleMultiplyH) \
    X(SingleDivideK) X(SingleDivideV) X(SingleDivideVI) X(SingleDivideH) \
    X(SingleCompareK) X(SingleCompareV) X(SingleCompareVI) X(SingleCompareH) \
    X(NegateInteger) X(NegateSingle) \
    X(SingleFunction)   /* SQR ... EXP of a single: `arg` the MathFunction */ \
    X(SubscriptInteger) X(SubscriptSingle) /* Subscript of an integer, of a single */ \
    X(LoadElement1) X(LoadElement2) /* LoadElement of one, of two subscripts */ \
    X(TargetElement1) X(TargetElement2) \
    X(StoreInteger) X(StoreSingle) X(StoreDouble) /* into `address`, or the target (`arg` 1) */

enum class StepOp : uint8_t {
#define DRAVELIN_STEP_ENUM(name) name,
    DRAVELIN_STEP_OPS(DRAVELIN_STEP_ENUM)
#undef DRAVELIN_STEP_ENUM
};

constexpr uint8_t operand_is_variable = 0x10;
constexpr uint8_t second_is_variable = 0x20;

struct Step {
    StepOp op = StepOp::Load;
    uint8_t arg = 0;
    ValueType type = ValueType::Integer;
    uint16_t address = 0;
    uint64_t value = 0;
    CompiledHandler handler = nullptr;
    ValueType index_type = ValueType::Integer;
    ValueType index_type2 = ValueType::Integer;
    uint8_t index_count = 0;
    uint8_t form = 0;  // prepared code that a runner of its own runs: that runner's form of the step
    uint64_t value2 = 0;
    const void* label = nullptr;  // prepared code: where the runner does this step
};

// Most values compiled steps hold at once.
constexpr int max_compiled_held = 32;

struct CompiledSteps;
// Runs compiled steps as the text evaluator would run their expression: true when done,
// false (with nothing changed) when they gave up. classify_steps chooses one for each list.
using StepsRunner = bool (*)(Interpreter&, const CompiledSteps&);
// The runner of steps of any shape, prepared or not: the one a list has before it is
// classified.
bool run_steps_of_any_shape(Interpreter& in, const CompiledSteps& compiled);
// The prepared code of steps whose room was checked, for a runner whose own path gave up.
bool run_prepared_code(Interpreter& in, const CompiledSteps& compiled);

// A compiled statement part: its steps and what running it asks of the machine.
struct CompiledSteps {
    std::vector<Step> steps;
    uint16_t stack_need = 0;   // bytes of processor stack the text evaluator would check for
    uint16_t levels = 0;       // evaluator levels it would nest
    uint8_t held = 0;          // most values held at once
    // The commonest forms get a path without the step loop: see run_compiled_steps.
    // ElementStore: an element of a one-dimensional array (its subscript a simple operand)
    // given a simple operand; ElementCompare: such an element against a simple operand.
    // The shapes before General run inline (run_compiled_shape), those after it at the
    // start of run_compiled_steps.
    enum class Shape : uint8_t {
        Operand, Copy, Binary, Compare, General, ElementStore, ElementCompare
    };
    Shape shape = Shape::General;
    // A function's or a power's constant operand, decoded once for its runner
    // (values/compiled_math.h).
    uint32_t math_constant = 0;
    // An element shape's constant operand, converted once to the type it is stored or
    // compared as.
    uint32_t element_operand = 0;
    // The runner chosen for the list's shape and types (see run_compiled_steps).
    StepsRunner runner = run_steps_of_any_shape;

    // The steps prepared for running (prepare_steps, at the first run): specialised where
    // the types are known, threaded, ended by End. Empty when the general steps run.
    bool prepared = false;
    std::vector<Step> code;

    // Empty again, for another compilation (the vectors keep their room).
    void clear()
    {
        steps.clear();
        code.clear();
        stack_need = 0;
        levels = 0;
        held = 0;
        shape = Shape::General;
        math_constant = 0;
        element_operand = 0;
        runner = run_steps_of_any_shape;
        prepared = false;
    }
};

// Find the shape of compiled steps once they are complete, prepare them for running and
// choose their runner. Steps appended later are prepared at their first run.
void classify_steps(CompiledSteps& compiled);
void prepare_steps(CompiledSteps& compiled);

// Thrown by a compiled step that cannot finish the way the text evaluator would.
struct CompiledBailout {};

// LEN of a string expression the steps cannot measure themselves, one that makes temporaries
// (`LEN(STR$(J))`, `LEN(A$ + B$)`), for a caller that makes such strings itself: the compiled
// string assignments, whose numeric arguments these expressions are. Given the position of
// the "(" and the processor stack and evaluator levels the expression has taken by then, it
// compiles the argument and returns the position after the ")", the stack and levels the
// argument takes (counted from the same start) and the handler of a Function step that
// measures it; `end` 0 when it cannot.
struct StringMeasure {
    uint16_t end = 0;
    uint32_t stack_need = 0;
    uint32_t levels = 0;
    CompiledHandler handler = nullptr;
};
class StringMeasures {
public:
    virtual StringMeasure compile_length(uint16_t position, uint32_t stack_used, uint32_t levels) = 0;

protected:
    ~StringMeasures() = default;
};

// Compile the expression whose first item is at `position` (blanks before it allowed),
// appending its steps. Returns the position of the item that ends it, or 0 when it
// cannot be compiled. `measures`, when given, compiles the LENs the steps cannot.
uint16_t compile_expression(const Interpreter& in, uint16_t position, CompiledSteps& out,
                            StringMeasures* measures = nullptr);

// Compile the target of an assignment (a simple variable or an array element) and the
// `=` and expression after it, with a final Store. `position` is on the target's name.
// Returns the position of the item that ends the expression, or 0.
uint16_t compile_assignment(const Interpreter& in, uint16_t position, CompiledSteps& out);

// The simple variable named at `position` (no subscript is looked for), as the lookup
// caches would resolve it now: its value's address (0 when it does not exist or the name is
// malformed) and the position of the item after the name and suffix.
struct ResolvedName {
    uint16_t address = 0;
    uint16_t after = 0;
    ValueType type = ValueType::Single;
};
ResolvedName resolve_simple_name(const Interpreter& in, uint16_t position);

// The name whose first letter is at `position` of the program text, read as the compilers
// read names: its letters into `name` and its type (from its suffix, or the default type of
// its first letter) into `type`. Returns the position after the name and suffix, or 0 when
// its extension is longer than a name may be.
uint16_t read_program_name(const Interpreter& in, uint16_t position, NameBuffer& name,
                           ValueType& type);

// The string literal whose opening quotation mark is at `position`, read as make_literal
// reads it: its characters run to the closing quotation mark or the line's end. Gives their
// position and length (at most 255) and the position after the literal.
struct ProgramLiteral {
    uint16_t start = 0;
    uint8_t length = 0;
    uint16_t after = 0;
};
ProgramLiteral read_program_literal(const Interpreter& in, uint16_t position);

// An expression of the program compiled where the text evaluator is asked for it
// (eval_expression), remembered by its text position for one cache generation.
struct CompiledExpressionSlot {
    uint16_t position = 0;
    uint16_t end = 0;          // where the text evaluator leaves the text pointer
    uint8_t state = 0;         // 0 empty, 1 compiled, 2 not compilable
    uint32_t generation = 0;
    CompiledSteps steps;
};
constexpr size_t compiled_expression_slots = 4096;

// The expression at the text pointer, when it has a compiled form that can finish: runs
// it and returns true with the value in the accumulator and the text pointer on the item
// after the expression, fetched, as eval_expression leaves them. False, with nothing
// changed: the text evaluator must do it. Under --check-compiled the expression is checked
// against `evaluate_text`, the text evaluator (core/compiled_check.h).
bool run_compiled_expression(Interpreter& in, void (*evaluate_text)(Interpreter&));
// The same without the check.
bool run_unchecked_compiled_expression(Interpreter& in);

// Run compiled steps through the runner their classification chose, so that the caller
// reaches the code for the list's shape in one call. False when they cannot finish as the
// text evaluator would; the accumulator is then undefined and nothing else has changed.
[[gnu::always_inline]] inline bool compiled_steps_ran(Interpreter& in, const CompiledSteps& compiled)
{
    return compiled.runner(in, compiled);
}
// The same, throwing CompiledBailout (and nothing else) instead of returning false.
[[gnu::always_inline]] inline void run_compiled_steps(Interpreter& in, const CompiledSteps& compiled)
{
    if (!compiled.runner(in, compiled))
        throw CompiledBailout{};
}

} // namespace dravelin
