/*
 * Drives an interpreter from tests in two ways. A TestInterpreter is set up piece by piece without
 * start, and its methods put text in the line buffer, tokenize it, then store it, run it or look
 * up a variable, sharing one data area from call to call. A session instead builds its own host
 * and interpreter and goes through start.
 */
#include "support/interpreter_fixture.h"

#include "core/direct_mode.h"
#include "core/errors.h"
#include "core/program_store.h"
#include "core/startup.h"
#include "core/statement_loop.h"
#include "core/tokenizer.h"
#include "io/channels.h"
#include "values/string_space.h"
#include "values/variables.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace dravelin::testing {

// The interpreter is built on host, so host has to be initialised first.
TestInterpreter::TestInterpreter(std::string input, StartupOptions options)
    : host(std::move(input)), in(make_interpreter(host, options))
{
    lay_out_data_area(*in);
    in->stdin_redirected = true;
    in->stdout_redirected = true;
    clear_program(*in);
    in->current_line_number = direct_mode_line;
}

std::vector<uint8_t> TestInterpreter::tokenize(const std::string& text)
{
    // Zeroing removes the tail of a longer earlier line, and copying at most one byte less than
    // the buffer holds keeps a zero at the end; longer text is cut.
    std::memset(&in->data.bytes[line_buffer_address], 0, line_buffer_size);
    std::memcpy(&in->data.bytes[line_buffer_address], text.data(),
                std::min<size_t>(text.size(), line_buffer_size - 1));
    int length = tokenize_line(*in, line_buffer_address);
    auto first = in->data.bytes + token_buffer_address;
    return {first, first + (length - 5)};
}

void TestInterpreter::store_line(const std::string& line)
{
    std::memset(&in->data.bytes[line_buffer_address], 0, line_buffer_size);
    std::memcpy(&in->data.bytes[line_buffer_address], line.data(),
                std::min<size_t>(line.size(), line_buffer_size - 1));
    uint16_t p = line_buffer_address;
    LineNumberText number = read_line_number_text(*in, p);
    p = number.end;
    // One space after the number is skipped, so "10 PRINT" is tokenized from the P; further spaces
    // stay in the line.
    if (number.value != 0 && in->data.bytes[p] == ' ')
        ++p;
    int length = tokenize_line(*in, p);
    store_numbered_line(*in, number.value, length);
}

ErrorCode TestInterpreter::run(const std::string& line)
{
    try {
        tokenize(line);
        // Execution starts at a colon placed at this address, so the first statement is reached
        // through a separator like later ones.
        in->data.set_byte(token_buffer_colon_address, ':');
        in->on_constant = false;
        in->text_pointer = token_buffer_colon_address;
        run_statements(*in);
    } catch (const BasicError& e) {
        // The stack and temporaries are put back so that a test can go on using this interpreter
        // after an error.
        in->data.stack_pointer = in->statement_stack_mark;
        reset_temporaries(*in);
        end_file_statement(*in);  // as the error handler does: a half-opened file goes
        return e.code;
    } catch (const ReturnToDirectMode&) {
    }
    return ErrorCode::None;
}

uint16_t TestInterpreter::address_of(const std::string& name)
{
    tokenize(name);
    in->on_constant = false;
    in->text_pointer = token_buffer_address;
    return find_variable(*in, VariableMode::Read).address;
}

std::string TestInterpreter::session(const std::string& input, const std::string& switches)
{
    FakeHost host(input);
    auto in = make_interpreter(host);
    // A program that never ends is stopped the way a user would: by Ctrl-C, which ends a
    // session with redirected input.
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        // The predicate is checked before waiting, so a session that ends before this thread gets
        // here is not missed. The wait yields false only if done is still unset after 2 seconds.
        if (!finished.wait_for(lock, std::chrono::seconds(2), [&] { return done; }))
            host.slow.set(SlowFlags::Break);
    });
    start(*in, switches);
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    finished.notify_one();
    // The thread refers to locals of this function, so it has to end before they are destroyed.
    watchdog.join();
    return host.output;
}

} // namespace dravelin::testing
