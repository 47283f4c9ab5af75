#pragma once
// Statements that change the order of execution, and the control stack their frames live
// on.
//
// The control stack is the processor stack in the data area: 16-bit words between
// `stack_limit` and `stack_top`, growing down, with a 0 word as the sentinel at its bottom.
// Each frame starts, at its lowest address, with a word whose high byte is its kind.
//
// FOR frame (20 bytes): +1 0x82, +2 address of the loop variable's value, +4 text position
// after the matching NEXT (or its comma), +6 step sign (1, 0xFF, or 2 for zero), +7 loop
// kind (0xFF integer, 0x01 single), +8 single step, +12 single limit (integer loop: step at
// +12, limit at +14), +16 line of the FOR, +18 text position at the end of the FOR.
// GOSUB frame (8 bytes): +1 0x8D, +2 event reference (0 for a GOSUB statement), +4 line
// number at the GOSUB, +6 return position.
// WHILE frame (8 bytes): +1 0xB1, +2 text position after the matching WEND, +4 position of
// the condition, +6 line of the WHILE.

#include "core/interpreter.h"

#include <cstdint>

namespace dravelin {

constexpr uint8_t for_frame_kind = 0x82;
constexpr uint8_t gosub_frame_kind = 0x8D;
constexpr uint8_t while_frame_kind = 0xB1;
constexpr uint16_t for_frame_bytes = 20;
constexpr uint16_t gosub_frame_bytes = 8;
constexpr uint16_t while_frame_bytes = 8;

// The result of a frame search: the frame's lowest address and kind (0 for the sentinel).
struct FrameSearch {
    bool found = false;
    uint16_t frame = 0;
    uint8_t kind = 0;
};

// Walk down from the top frame stepping over WHILE frames and FOR frames of other
// variables; `variable` 0 matches the first FOR frame, 0xFFFF matches none.
FrameSearch find_for_frame(const Interpreter& in, uint16_t variable);
FrameSearch find_for_frame_from(const Interpreter& in, uint16_t start, uint16_t variable);

// The WHILE frame whose WEND position is `wend_position`, stepping over FOR frames and
// other WHILE frames.
FrameSearch find_while_frame(const Interpreter& in, uint16_t wend_position);

// GOSUB to a handler line (its entry point) from between statements: the frame records the
// event's table entry and returns to the statement that was about to run.
void gosub_to_handler(Interpreter& in, uint16_t handler, uint16_t event_reference);

void stmt_goto(Interpreter& in);
// GOSUB to `target` (a line's entry point) returning to `return_position`, as stmt_gosub
// does for a line pointer; false, with nothing changed, when the stack has no room (then
// stmt_gosub raises the error).
bool gosub_to_pointer(Interpreter& in, uint16_t target, uint16_t return_position);
// Where the rest of the GOSUB statement returned to is skipped to from its return position
// (`from`, 0 for none yet): it depends on the text alone, so a RETURN may keep it.
struct ReturnSkip {
    uint16_t from = 0;
    uint16_t end = 0;
    uint16_t scan = 0;
};
// RETURN without a line number whose statement ends at `after`, when the frame it returns
// through is a GOSUB statement's: does what stmt_return does and returns true. False, with
// nothing changed, otherwise. With `skip`, the skip over the rest of the GOSUB statement is
// taken from it when it is for the same return position, and kept there otherwise.
bool return_from_plain_gosub(Interpreter& in, uint16_t after, ReturnSkip* skip = nullptr);
void stmt_gosub(Interpreter& in);
void stmt_return(Interpreter& in);
void stmt_on(Interpreter& in);
void stmt_resume(Interpreter& in);
void stmt_if(Interpreter& in);
// The rest of IF once its condition is known: the text pointer on THEN or GOTO (item `c`).
void continue_if(Interpreter& in, uint8_t c, bool condition);
// The rest of an IF whose condition is false, from the text pointer after its THEN or GOTO
// item: the text pointer is left after the ELSE that pairs with the IF (fetched), and true
// returned, when there is one; else on the end of the line, and false.
bool skip_to_else(Interpreter& in);
// What follows THEN or ELSE (the text pointer on it, fetched): nothing at the end of the
// statement, a jump for a line number, otherwise the statement itself.
void run_then_part(Interpreter& in);
void stmt_for(Interpreter& in);
void stmt_next(Interpreter& in);
// FOR once its values are known: the loop variable (integer or single) at
// `variable_address`, the initial value as the accumulator's word after conversion to the
// variable's type, limit and step as the frame stores them, the step's sign, the end of
// the statement (`statement_end`) and the item at its end (`end_item`). Does what
// stmt_for does from there and returns true; false, with nothing changed, when stmt_for
// must do it (no stack room, no NEXT found). `next`, when given, keeps the look-ahead's
// result for this statement within one cache generation (position 0: not yet made).
// `entered`, when given, is the new frame as read_top_for_frame (core/for_frames.h) would
// read it when the loop's body is entered, its `frame` 0 otherwise.
struct BlockEnd;
struct TopForFrame;
bool for_with_values(Interpreter& in, uint16_t variable_address, ValueType type,
                     DoubleValue initial, uint32_t limit, uint32_t step, int sign,
                     uint16_t statement_end, uint16_t end_item, BlockEnd* next = nullptr,
                     TopForFrame* entered = nullptr);
// NEXT of one variable (`variable` its value's address, 0 for a NEXT without one) whose
// name (or end) is at `position`, when the top frame is its FOR loop and the step is the
// plain case: does what stmt_next does and returns true, leaving the text pointer at the
// loop body or at `after` (the end of the statement). False, with nothing changed, when
// stmt_next must do it.
bool next_on_top_frame(Interpreter& in, uint16_t position, uint16_t variable, uint16_t after);

void stmt_while(Interpreter& in);
void stmt_wend(Interpreter& in);
void stmt_error(Interpreter& in);

} // namespace dravelin

namespace dravelin {

// Where the look-ahead of FOR and WHILE found the matching NEXT or WEND.
struct BlockEnd {
    uint16_t position = 0;  // first non-blank byte after the NEXT/WEND keyword or the comma
    uint16_t line = 0;      // line number of the NEXT or WEND (`block_end_line`)
};

// From `start` (the end of a FOR or WHILE statement) walk the program statement by
// statement for the matching NEXT (`Token::Next`) or WEND (`Token::Wend`), counting nested
// FORs or WHILEs. The end of the program raises "FOR Without NEXT" or "WHILE without WEND".
BlockEnd find_block_end(Interpreter& in, uint8_t kind, uint16_t start);

} // namespace dravelin
