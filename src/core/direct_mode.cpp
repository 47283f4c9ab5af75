/*
 * Drives the interpreter's outer cycle: a line is read into the line buffer, then either stored as
 * a program line or tokenized and executed at once. Errors and early returns reach the loop as
 * exceptions, which it catches before going round again.
 */
#include "core/direct_mode.h"

#include "console/console_devices.h"
#include "core/errors.h"
#include "core/program_store.h"
#include "core/statement_loop.h"
#include "core/tokenizer.h"
#include "io/channels.h"

namespace dravelin {
namespace {

void prompt_auto_line(Interpreter& in)
{
    output_unsigned(in, in.auto_next_line);
    bool exists = find_line(in, in.auto_next_line).found;
    // The character shown is also the state: enter_line_buffer looks for '*' here to know that the
    // line read may carry the prompt's asterisk.
    in.auto_mode = exists ? '*' : ' ';
    output_char(in, in.auto_mode);
}

} // namespace

void process_direct_line(Interpreter& in)
{
    in.current_line_number = direct_mode_line;
    if (in.auto_mode != 0)
        prompt_auto_line(in);
    if (read_logical_line(in) == LineRead::CtrlC) {
        in.auto_mode = 0;
        return;
    }
    enter_line_buffer(in);
}

void enter_line_buffer(Interpreter& in)
{
    bool from_file = in.program_files.loading;
    const DataArea& d = in.data;
    uint16_t p = line_buffer_address;
    while (d.bytes[p] == ' ')
        ++p;
    if (d.bytes[p] == 0)
        return;

    if (d.bytes[p] >= '0' && d.bytes[p] <= '9') {
        LineNumberText number = read_line_number_text(in, p);
        if (number.stopped_early && !from_file)
            raise_error(in, ErrorCode::SyntaxError);
        p = number.end;
        // After the prompt 10* the buffer can hold 10*PRINT; the asterisk must go before
        // tokenizing, or it would become part of the line.
        if (in.auto_mode == '*' && d.bytes[p] == '*')
            ++p;
        // Only one blank is dropped, so further blanks survive as indentation.
        if (number.value != 0 && d.bytes[p] == ' ')
            ++p;
        int length = tokenize_line(in, p);
        // Tokenizing has succeeded by now; a line that raises there never reaches the program.
        store_numbered_line(in, number.value, length);
        return;
    }

    if (from_file)
        raise_error(in, ErrorCode::DirectStatementInFile);
    tokenize_line(in, p);
    in.data.set_byte(token_buffer_colon_address, ':');
    in.on_constant = false;
    in.text_pointer = token_buffer_colon_address;
    execute(in);
}

void direct_mode_loop(Interpreter& in)
{
    for (;;) {
        bool trapped = false;
        try {
            process_direct_line(in);
        } catch (const BasicError& e) {
            trapped = take_error(in, static_cast<uint8_t>(e.code));
        } catch (const ReturnToDirectMode&) {
        }
        if (trapped)
            execute(in);
    }
}

} // namespace dravelin
