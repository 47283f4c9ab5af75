/*
 * Turns a thrown error code into either a jump to the program's ON ERROR handler or a printed
 * report. The throw carries only the code. take_error then records the line and statement from the
 * interpreter's own fields, unwinds the stack and picks between the two outcomes. The report reads
 * those recorded fields, so they must be filled in first. It ends with "Ok", or with an exception
 * that closes the interpreter.
 */
#include "core/errors.h"

#include "console/console_devices.h"
#include "core/listing.h"
#include "io/printer_device.h"
#include "core/program_store.h"
#include "io/channels.h"
#include "values/string_space.h"

#include <array>
#include <string>

namespace dravelin {
namespace {

// Message numbers 1..34 are codes 1..34; 35..73 are codes 50..88. "?" entries print
// "Unprintable error".
constexpr std::array<std::string_view, 74> messages = {
    "",
    "NEXT without FOR",
    "Syntax error",
    "RETURN without GOSUB",
    "Out of DATA",
    "Illegal function call",
    "Overflow",
    "Out of memory",
    "Undefined line number",
    "Subscript out of range",
    "Duplicate Definition",
    "Division by zero",
    "Illegal direct",
    "Type mismatch",
    "Out of string space",
    "String too long",
    "String formula too complex",
    "Can't continue",
    "Undefined user function",
    "No RESUME",
    "RESUME without error",
    "Unprintable error",
    "Missing operand",
    "Line buffer overflow",
    "Device Timeout",
    "Device Fault",
    "FOR Without NEXT",
    "Out of Paper",
    "?",
    "WHILE without WEND",
    "WEND without WHILE",
    "?",
    "?",
    "?",
    "?",
    // codes 50..88
    "FIELD overflow",
    "Internal error",
    "Bad file number",
    "File not found",
    "Bad file mode",
    "File already open",
    "?",
    "Device I/O Error",
    "File already exists",
    "?",
    "?",
    "Disk full",
    "Input past end",
    "Bad record number",
    "Bad file name",
    "?",
    "Direct statement in file",
    "Too many files",
    "Device Unavailable",
    "Communication buffer overflow",
    "Permission Denied",
    "Disk not Ready",
    "Disk media error",
    "Advanced Feature",
    "Rename across disks",
    "Path/File Access Error",
    "Path not found",
    "Deadlock",
    "?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?",
};

} // namespace

void raise_error(Interpreter&, ErrorCode code)
{
    throw BasicError{code};
}

std::string_view message_for(uint8_t code)
{
    // Codes 0, 35 to 49 and above 88 keep this default. Code 53 becomes index 38, "File not
    // found"; code 56 becomes index 41, a "?" entry, and is replaced below.
    size_t number = 21;
    if (code >= 1 && code <= 34)
        number = code;
    else if (code >= 50 && code <= 88)
        number = static_cast<size_t>(code - 15);
    std::string_view text = messages[number];
    if (text == "?")
        text = messages[21];
    return text;
}

bool take_error(Interpreter& in, uint8_t code)
{
    bool direct = in.current_line_number == direct_mode_line;

    in.error_scan_position = in.last_scan_position;
    in.error_line = in.error_edit_line = in.current_line_number;
    if (!direct)
        in.dot_line_number = in.error_line;

    // Frames of enclosing FOR, GOSUB and WHILE statements survive: the stack goes back
    // only to where this statement began.
    in.data.stack_pointer = in.statement_stack_mark;
    // The error may have struck in mid-expression, with the scanner still on an embedded constant;
    // the next scan must not take that up.
    in.on_constant = false;
    end_file_statement(in);
    reset_temporaries(in);

    in.error_code = code;
    in.program_running = false;
    in.error_statement = in.statement_start;
    // An error in a direct line leaves the earlier continue point as it was. For a program line
    // the point is the statement's start, not the place where scanning stopped.
    if (!direct) {
        in.continue_line = in.error_line;
        in.continue_position = in.error_statement;
    }

    // A program error inside the handler is not trapped again, so a failing handler is reported
    // instead of re-entering itself. A direct line's error is trapped even while the flag is set.
    if (in.error_trap_target != 0 && (direct || !in.in_error_handler)) {
        in.in_error_handler = true;
        in.text_pointer = in.error_trap_target;
        return true;
    }

    report_recorded_error(in);
    return false;
}

void report_recorded_error(Interpreter& in)
{
    in.in_error_handler = false;
    if (in.error_line != direct_mode_line)
        end_lprint_line(in);
    console_start_new_line(in);
    output_text(in, message_for(in.error_code));

    // leave_interpreter throws, so the exit report has to be set before it and no "Ok" follows.
    if (in.current_line_number == startup_line) {
        output_new_line(in);
        set_exit_report(in, message_for(in.error_code));
        leave_interpreter(in, exit_status::startup_failure);
    }
    if (in.stdin_redirected) {
        // Standard output stays as it was; the failing line is told on standard error.
        std::string what(message_for(in.error_code));
        if (in.error_line != direct_mode_line)
            what += " in " + std::to_string(in.error_line);
        set_exit_report(in, what);
        leave_interpreter(in, in.error_exit_status);
    }
    if (in.error_line != direct_mode_line) {
        output_text(in, " in ");
        output_unsigned(in, in.error_line);
    }
    output_end_marker(in);
    print_ok(in);
}

void report_error(Interpreter& in)
{
    report_recorded_error(in);
    // Reached only when the report returned; at start-up or with redirected input it has already
    // thrown ExitInterpreter.
    throw ReturnToDirectMode{};
}

void print_ok(Interpreter& in)
{
    end_file_statement(in);
    flush_printers(in);
    console_start_new_line(in);
    output_text(in, "Ok");
    output_end_marker(in);
    output_new_line(in);
    // Called after each "Ok", not just after errors.
    edit_line_after_syntax_error(in);
}

void leave_interpreter(Interpreter& in, int status)
{
    close_all_channels_at_exit(in);
    console_finish_output(in);
    throw ExitInterpreter{status};
}

void end_session_if_asked(Interpreter& in)
{
    int status = in.host.session_end_status();
    // Status 0 is a real request to end with success; only a negative value means carry on.
    if (status >= 0)
        leave_interpreter(in, status);
}

void set_exit_report(Interpreter& in, std::string_view what)
{
    in.exit_report = "dravelin: ";
    if (!in.program_name.empty())
        in.exit_report += in.program_name + ": ";
    in.exit_report += what;
}

} // namespace dravelin
