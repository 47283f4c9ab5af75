/*
 * Drives execution of tokenized text through a loop that fetches a statement, tries its compiled
 * form and otherwise dispatches on its first byte to a handler table. Between statements it serves
 * pending events and, when due, polls the clock, keyboard and front end. The text pointer is the
 * shared thread of control: handlers jump by moving it to a statement end, from which the next
 * fetch picks up the line number. Stops unwind by exceptions, and the continue line and position
 * saved on the way are what CONT later restores.
 */
#include "core/statement_loop.h"

#include "console/console_devices.h"
#include "console/keyboard.h"
#include "core/compiled_check.h"
#include "core/compiled_statements.h"
#include "core/dispatch_tables.h"
#include "core/errors.h"
#include "core/pace.h"
#include "core/program_store.h"
#include "core/scanner.h"
#include "core/threaded_code.h"
#include "core/tokens.h"
#include "events/event_traps.h"
#include "io/channels.h"
#include "io/printer_device.h"
#include "output/program_files.h"

#include <cstring>
#include <string>

namespace dravelin {
namespace {

// The end of the text was reached (a link of 0 after a line's terminator).
[[noreturn]] void end_of_program(Interpreter& in)
{
    // Running off the text inside an error handler is an error, whereas END clears the flag and
    // calls stop_execution itself, so it never reaches this test.
    if (in.current_line_number != direct_mode_line && in.in_error_handler)
        raise_error(in, ErrorCode::NoResume);
    stop_execution(in, StopKind::End);
}

void trace_line(Interpreter& in)
{
    output_char(in, '[');
    output_unsigned(in, in.current_line_number);
    output_char(in, ']');
}

} // namespace

void dispatch_statement(Interpreter& in, uint8_t c)
{
    if (in.options.check_compiled) [[unlikely]]
        note_statement_handler(in);
    // A byte below 0x81 is no statement token, so the text pointer stays on it for the assignment
    // to read its target from the start.
    if (c < 0x81) {
        stmt_implicit_let(in);
        return;
    }
    if (c <= 0xCA) {
        // The handler starts on the item after its token. Token 0x81 uses table entry 0 and 0xCA
        // entry 73.
        next_char(in);
        statement_table[c - 0x81].run(in);
        return;
    }
    uint8_t second = in.data.bytes[static_cast<uint16_t>(in.text_pointer + 1)];
    if (c == extended_statement_prefix) {
        if (second < 0x81 || second >= 0x81 + extended_statement_count)
            raise_error(in, ErrorCode::SyntaxError);
        // Step onto the second byte first, so that next_char moves past the whole two-byte token.
        in.text_pointer = static_cast<uint16_t>(in.text_pointer + 1);
        next_char(in);
        extended_statement_table[second - 0x81].run(in);
        return;
    }
    if (c == function_prefix) {
        // PEN, STRIG and MID$ begin statements; other functions do not.
        if (second < 0x81 || second >= 0x81 + function_count)
            raise_error(in, ErrorCode::SyntaxError);
        HandlerFunction handler = function_statement_table[second - 0x81].run;
        if (handler == nullptr)
            raise_error(in, ErrorCode::SyntaxError);
        in.text_pointer = static_cast<uint16_t>(in.text_pointer + 1);
        next_char(in);
        handler(in);
        return;
    }
    raise_error(in, ErrorCode::SyntaxError);
}

namespace {

// The top of the statement loop: an event to serve, the statement start and stack mark,
// the test between statements, the line a statement end leads into; then the fetch of the
// next statement's first item, which is returned.
[[gnu::always_inline]] inline uint8_t fetch_statement(Interpreter& in);

[[gnu::always_inline]] inline uint8_t enter_statement(Interpreter& in)
{
    DataArea& d = in.data;
    // An event is served before the mark and start are taken, so both describe the state it leaves
    // behind.
    if (in.slow_flags->any(SlowFlags::Trap))
        dispatch_event(in);
    // Both must be set before the poll: a Break found there restores the stack from the mark and
    // makes the statement start the place to continue.
    in.statement_stack_mark = d.stack_pointer;
    in.statement_start = in.text_pointer;
    if (due_between_statements(in))
        poll_between_statements(in);
    return fetch_statement(in);
}

// The rest of the top, after the poll between statements.
[[gnu::always_inline]] inline uint8_t fetch_statement(Interpreter& in)
{
    DataArea& d = in.data;
    uint16_t tp = in.text_pointer;
    uint8_t c = d.bytes[tp];
    if (c == 0) {
        // The link and line number of the next line (read in place unless they would
        // wrap at the end of the data area).
        uint16_t link;
        uint16_t line;
        // The last byte read is tp + 4, so at the limit, tp = 0xFFFA, the reads still end at
        // 0xFFFE.
        if (tp <= 0xFFFF - 5) {
            std::memcpy(&link, &d.bytes[tp + 1u], 2);
            std::memcpy(&line, &d.bytes[tp + 3u], 2);
        } else {
            link = d.word(static_cast<uint16_t>(tp + 1));
            line = d.word(static_cast<uint16_t>(tp + 3));
        }
        // Tested before the line number is stored, so the end of the program is still handled
        // under the number of the last line.
        if (link == 0)
            end_of_program(in);
        in.current_line_number = line;
        in.on_constant = false;
        // Stand on the last byte of the line number, as next_char steps forward before it reads.
        // With the 0 at 100, the link is at 101, the number at 103 and the text begins at 105.
        in.text_pointer = static_cast<uint16_t>(tp + 4);
        if (in.slow_flags->any(SlowFlags::Trace))
            trace_line(in);
    } else if (c == ':') {
        in.on_constant = false;
    } else {
        raise_error(in, ErrorCode::SyntaxError);
    }

    return next_char(in);
}

} // namespace

void run_statements(Interpreter& in)
{
    for (;;) {
        uint8_t c = enter_statement(in);
        // An empty statement needs no dispatch: the pointer is already on the colon or 0 that the
        // next pass starts from.
        if (is_end_of_statement(c))
            continue;
        if (CompiledStatement* slot = run_compiled_statement(in)) {
            if (in.options.check_compiled) [[unlikely]]
                check_threaded_run(in, *slot);
            else
                run_threaded(in, *slot);
            // The compiled run may have gone through many statements or just one; either way the
            // loop resumes from wherever it left the text pointer.
            continue;
        }
        dispatch_statement(in, c);
    }
}

void run_counted_statements(Interpreter& in, uint32_t count, bool after_poll)
{
    // This statement's poll was already made, so it is entered below the due test, which would
    // otherwise count it down twice. It is not part of `count`.
    if (after_poll) {
        uint8_t c = fetch_statement(in);
        if (!is_end_of_statement(c))
            dispatch_statement(in, c);
    }
    // Empty statements use up the count too, since each makes its own pass over the top of the
    // loop.
    for (; count != 0; --count) {
        uint8_t c = enter_statement(in);
        if (!is_end_of_statement(c))
            dispatch_statement(in, c);
    }
}

void execute(Interpreter& in)
{
    for (;;) {
        try {
            run_statements(in);
        } catch (const BasicError& e) {
            // The try block is inside the loop, so a trapped error re-enters run_statements at the
            // text pointer take_error has left.
            if (take_error(in, static_cast<uint8_t>(e.code)))
                continue;
            return;
        } catch (const ReturnToDirectMode&) {
            return;
        }
    }
}

void stop_execution(Interpreter& in, StopKind kind)
{
    // After END or STOP, CONT goes on behind the statement; after Break the start is kept, so the
    // interrupted statement runs again.
    if (kind != StopKind::Break)
        in.statement_start = in.text_pointer;
    bool direct = in.current_line_number == direct_mode_line;
    // A stop in direct mode leaves the saved continue place alone, so a direct command does not
    // replace that of the stopped program.
    if (!direct) {
        in.program_running = false;
        in.continue_line = in.current_line_number;
        in.continue_position = in.statement_start;
    }
    end_file_statement(in);
    if (!direct)
        end_lprint_line(in);
    console_start_new_line(in);
    if (kind == StopKind::End) {
        print_ok(in);
        throw ReturnToDirectMode{};
    }
    output_text(in, "Break");
    // With redirected input a STOP or Break ends the process with an error status instead of
    // returning to the prompt.
    if (in.stdin_redirected) {
        set_exit_report(in, direct ? std::string("Break")
                                   : "Break in " + std::to_string(in.current_line_number));
        leave_interpreter(in, exit_status::program_error);
    }
    if (!direct) {
        output_text(in, " in ");
        output_unsigned(in, in.current_line_number);
    }
    output_end_marker(in);
    print_ok(in);
    throw ReturnToDirectMode{};
}

void poll_between_statements(Interpreter& in)
{
    if (in.options.check_compiled) [[unlikely]]
        note_poll(in);
    // A poll brought on by a slow flag can come with the countdown still at, say, 5; the front end
    // and the pacing are then left until it reaches 0.
    if (in.keyboard.poll_countdown == 0) {
        // Virtual time passes with the statements too, so a program that waits in a loop
        // (for its background music, for ON TIMER) gets there.
        if (in.machine_clock.virtual_time)
            in.host.clock().sleep_ms(1);
        keyboard_poll_front_end(in);
        if (in.options.statements_per_second != 0) {
            // --speed: wait until the statements since the last look are due, then look
            // again after a short burst.
            pace_statements(in, in.pace.burst);
            in.pace.burst = paced_statements_per_poll(in);
            // Set after the front end's poll so that the paced burst decides when the next look
            // comes.
            in.keyboard.poll_countdown = in.pace.burst;
        }
    }
    advance_machine_clock(in);
    bool break_key = poll_keyboard(in);
    poll_event_sources(in);
    if (in.options.check_compiled) [[unlikely]]
        note_poll_done(in);
    if (!break_key)
        return;
    // Put the state back to the start of the statement before stopping, because a poll can also be
    // made from inside one, as in WAIT's loop, and whatever it pushed must go.
    in.slow_flags->clear(SlowFlags::Break);
    in.data.stack_pointer = in.statement_stack_mark;
    in.text_pointer = in.statement_start;
    in.on_constant = false;
    end_file_statement(in);
    stop_execution(in, StopKind::Break);
}

// Moves only the text pointer; the current line number changes when the loop fetches the line's
// first statement. If the line is missing, the error is raised before anything has changed.
void goto_line(Interpreter& in, uint16_t n)
{
    LineSearch line = find_line(in, n);
    if (!line.found)
        raise_error(in, ErrorCode::UndefinedLineNumber);
    in.on_constant = false;
    in.text_pointer = line_entry_point(line.position);
}

void stmt_end(Interpreter& in)
{
    require_end_of_statement(in);
    in.in_error_handler = false;
    close_all_channels(in);
    stop_execution(in, StopKind::End);
}

void stmt_stop(Interpreter& in)
{
    require_end_of_statement(in);
    in.error_edit_line = in.current_line_number;
    in.error_scan_position = in.last_scan_position;
    stop_execution(in, StopKind::Stop);
}

void stmt_cont(Interpreter& in)
{
    // Position 0 means there is no stopped program to go on with.
    if (in.continue_position == 0)
        raise_error(in, ErrorCode::CantContinue);
    in.current_line_number = in.continue_line;
    in.program_running = true;
    in.on_constant = false;
    in.text_pointer = in.continue_position;
}

void stmt_run(Interpreter& in)
{
    in.program_running = true;
    uint8_t c = current_char(in);
    if (is_end_of_statement(c)) {
        // The start of the program is handed to the reset and read back afterwards from
        // continue_after_reset, rather than kept in a local across it.
        reset_program_state(in, line_entry_point(in.data.program_text_start));
        in.on_constant = false;
        in.text_pointer = in.continue_after_reset;
        return;
    }
    if (c == ConstantCode::LineNumber || c == ConstantCode::LinePointer) {
        // The reset comes before the line is looked up, so RUN with an undefined line number
        // raises its error with the program state already reset.
        reset_program_state(in, in.text_pointer);
        LineNumberArgument n = parse_line_number(in);
        // A pointer operand addresses the 0 before the line, so the number lies 3 bytes on: for a
        // pointer of 200, at 203. It is turned back into a number because goto_line searches by
        // number.
        if (n.is_pointer)
            n.value = in.data.word(static_cast<uint16_t>(n.value + 3));
        goto_line(in, n.value);
        return;
    }
    run_program_file(in);
}

void stmt_tron(Interpreter& in)
{
    // Numbers are printed only as a new line is entered, so the rest of the line holding TRON is
    // not traced.
    in.slow_flags->set(SlowFlags::Trace);
}

void stmt_troff(Interpreter& in)
{
    in.slow_flags->clear(SlowFlags::Trace);
}

void stmt_rem(Interpreter& in)
{
    skip_line(in, TextMode::Remark);
}

void stmt_data(Interpreter& in)
{
    skip_statement(in, nullptr, TextMode::Data);
}

// ELSE reached in execution: the THEN part ran, so the rest of the line is skipped.
void stmt_else(Interpreter& in)
{
    skip_line(in);
}

void stmt_new(Interpreter& in)
{
    require_end_of_statement(in);
    clear_program(in);
    in.on_constant = false;
    in.text_pointer = in.continue_after_reset;
}

void stmt_system(Interpreter& in)
{
    require_end_of_statement(in);
    leave_interpreter(in);
}

} // namespace dravelin
