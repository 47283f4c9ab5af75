#include "core/control_flow.h"

#include "core/errors.h"
#include "core/program_store.h"
#include "core/scanner.h"
#include "core/statement_loop.h"
#include "core/tokens.h"

namespace dravelin {

void ensure_control_room(Interpreter& in, int words)
{
    DataArea& d = in.data;
    if (d.stack_pointer >= d.stack_limit &&
        d.stack_pointer - d.stack_limit >= 2 * words + static_cast<int>(stack_headroom_bytes))
        return;
    // Running out of stack loses every frame: the error cuts the stack back to its top.
    in.statement_stack_mark = static_cast<uint16_t>(d.stack_top - 2);
    relink_program(in, d.program_text_start);
    raise_error(in, ErrorCode::OutOfMemory);
}

namespace {

uint8_t frame_kind(const DataArea& d, uint16_t frame)
{
    return d.byte(static_cast<uint16_t>(frame + 1));
}

} // namespace

FrameSearch find_for_frame(const Interpreter& in, uint16_t variable)
{
    const DataArea& d = in.data;
    uint16_t p = d.stack_pointer;
    for (;;) {
        if (p >= d.stack_top - 1)
            return {false, p, 0};
        uint8_t kind = frame_kind(d, p);
        if (kind == while_frame_kind) {
            p = static_cast<uint16_t>(p + while_frame_bytes);
            continue;
        }
        if (kind != for_frame_kind)
            return {false, p, kind};
        uint16_t frame_variable = d.word(static_cast<uint16_t>(p + 2));
        if (variable == 0 || frame_variable == variable)
            return {true, p, kind};
        p = static_cast<uint16_t>(p + for_frame_bytes);
    }
}

FrameSearch find_while_frame(const Interpreter& in, uint16_t wend_position)
{
    const DataArea& d = in.data;
    uint16_t p = d.stack_pointer;
    for (;;) {
        if (p >= d.stack_top - 1)
            return {false, p, 0};
        uint8_t kind = frame_kind(d, p);
        if (kind == for_frame_kind) {
            p = static_cast<uint16_t>(p + for_frame_bytes);
            continue;
        }
        if (kind != while_frame_kind)
            return {false, p, kind};
        if (d.word(static_cast<uint16_t>(p + 2)) == wend_position)
            return {true, p, kind};
        p = static_cast<uint16_t>(p + while_frame_bytes);
    }
}

namespace {

// The address of the 0 that ends the line holding `position`.
uint16_t end_of_current_line(const Interpreter& in, uint16_t position)
{
    return find_text_end(in.data, position);
}

// Jump to the line named by the constant at the text pointer (a 0x0E number or a 0x0D
// pointer). A number is looked up and rewritten in place as a pointer, so the next
// execution of the same jump needs no search.
void jump_to_line_constant(Interpreter& in)
{
    uint8_t c = current_char(in);
    if (c != ConstantCode::LineNumber && c != ConstantCode::LinePointer)
        raise_error(in, ErrorCode::SyntaxError);
    uint16_t constant_at = in.text_pointer;
    uint16_t value = static_cast<uint16_t>(in.constant.value[0] | (in.constant.value[1] << 8));
    in.program_running = true;
    if (c == ConstantCode::LinePointer) {
        in.on_constant = false;
        in.text_pointer = value;
        return;
    }
    LineSearch line;
    if (value > in.current_line_number && in.current_line_number != direct_mode_line) {
        uint16_t after = static_cast<uint16_t>(end_of_current_line(in, constant_at) + 1);
        line = find_line_from(in, after, value);
    } else {
        line = find_line(in, value);
    }
    if (!line.found)
        raise_error(in, ErrorCode::UndefinedLineNumber);
    uint16_t target = line_entry_point(line.position);
    DataArea& d = in.data;
    d.set_byte(constant_at, ConstantCode::LinePointer);
    d.set_word(static_cast<uint16_t>(constant_at + 1), target);
    in.text_has_line_pointers = true;
    in.on_constant = false;
    in.text_pointer = target;
}

// Push a GOSUB frame returning to `return_position`, then jump.
void gosub_to_line_constant(Interpreter& in, uint16_t return_position, uint16_t event)
{
    ensure_control_room(in, 3);
    DataArea& d = in.data;
    d.stack_pointer = static_cast<uint16_t>(d.stack_pointer - gosub_frame_bytes);
    uint16_t f = d.stack_pointer;
    d.set_byte(f, 0);
    d.set_byte(static_cast<uint16_t>(f + 1), gosub_frame_kind);
    d.set_word(static_cast<uint16_t>(f + 2), event);
    d.set_word(static_cast<uint16_t>(f + 4), in.current_line_number);
    d.set_word(static_cast<uint16_t>(f + 6), return_position);
    jump_to_line_constant(in);
}

// The text position after the line-number constant at the text pointer.
uint16_t position_after_constant(Interpreter& in)
{
    uint8_t c = current_char(in);
    if (c != ConstantCode::LineNumber && c != ConstantCode::LinePointer)
        raise_error(in, ErrorCode::SyntaxError);
    return in.constant.resume;
}

} // namespace

void stmt_goto(Interpreter& in)
{
    jump_to_line_constant(in);
}

void stmt_gosub(Interpreter& in)
{
    uint16_t return_position = position_after_constant(in);
    gosub_to_line_constant(in, return_position, 0);
}

void stmt_return(Interpreter& in)
{
    FrameSearch frame = find_for_frame(in, 0xFFFF);
    DataArea& d = in.data;
    if (frame.kind != gosub_frame_kind) {
        d.stack_pointer = frame.frame;
        raise_error(in, ErrorCode::ReturnWithoutGosub);
    }
    uint16_t f = frame.frame;
    uint16_t line = d.word(static_cast<uint16_t>(f + 4));
    uint16_t return_position = d.word(static_cast<uint16_t>(f + 6));
    d.stack_pointer = static_cast<uint16_t>(f + gosub_frame_bytes);
    uint8_t c = current_char(in);
    if (c == ConstantCode::LineNumber || c == ConstantCode::LinePointer) {
        jump_to_line_constant(in);
        return;
    }
    in.current_line_number = line;
    in.on_constant = false;
    in.text_pointer = return_position;
    // The rest of an ON ... GOSUB list is not executed.
    skip_statement(in);
}

namespace {

// ON ERROR GOTO n: the text pointer is after ERROR.
void on_error_goto(Interpreter& in)
{
    if (current_char(in) != Token::Goto)
        raise_error(in, ErrorCode::SyntaxError);
    next_char(in);
    LineNumberArgument n = parse_line_number(in);
    uint16_t number = n.is_pointer ? in.data.word(static_cast<uint16_t>(n.value + 3)) : n.value;
    if (number == 0) {
        in.error_trap_target = 0;
        if (in.in_error_handler) {
            // The error being handled is reported now, as if it had never been trapped.
            report_error(in);
        }
        return;
    }
    LineSearch line = find_line(in, number);
    if (!line.found)
        raise_error(in, ErrorCode::UndefinedLineNumber);
    in.error_trap_target = line_entry_point(line.position);
}

} // namespace

void stmt_on(Interpreter& in)
{
    if (current_char(in) == Token::Error) {
        next_char(in);
        on_error_goto(in);
        return;
    }
    // ON expression GOTO/GOSUB and the event forms need the expression evaluator.
    raise_error(in, ErrorCode::SyntaxError);
}

void stmt_resume(Interpreter& in)
{
    in.program_running = true;
    if (!in.in_error_handler) {
        in.error_trap_target = 0;
        raise_error(in, ErrorCode::ResumeWithoutError);
    }
    uint8_t c = current_char(in);
    if (c == Token::Next) {
        next_char(in);
        require_end_of_statement(in);
        in.error_code = 0;
        in.current_line_number = in.error_line;
        in.on_constant = false;
        uint16_t p = in.error_statement;
        DataArea& d = in.data;
        if (d.byte(p) == 0 && d.word(static_cast<uint16_t>(p + 1)) != 0) {
            // The failing statement was the first of its line: enter the line.
            in.current_line_number = d.word(static_cast<uint16_t>(p + 3));
            p = static_cast<uint16_t>(p + 5);
        } else {
            p = static_cast<uint16_t>(p + 1);
        }
        in.text_pointer = p;
        skip_statement(in);
        in.in_error_handler = false;
        return;
    }
    bool has_line = c == ConstantCode::LineNumber || c == ConstantCode::LinePointer;
    uint16_t number = 0;
    if (has_line)
        number = static_cast<uint16_t>(in.constant.value[0] | (in.constant.value[1] << 8));
    if (has_line && !(c == ConstantCode::LineNumber && number == 0)) {
        in.error_code = 0;
        jump_to_line_constant(in);
        in.in_error_handler = false;
        return;
    }
    if (has_line)
        next_char(in);  // RESUME 0
    require_end_of_statement(in);
    in.error_code = 0;
    in.in_error_handler = false;
    in.current_line_number = in.error_line;
    in.on_constant = false;
    in.text_pointer = in.error_statement;
}

} // namespace dravelin
