/*
 * Drives one interpreter either by scripted keys or by lines handed straight to the tokenizer.
 * read_line and run_session queue keys in the front end before the interpreter reads; execute,
 * eval_string and eval_int go through tokenize_direct and start from the colon before the tokens.
 * The calls share the interpreter, so what one leaves behind is there for the next.
 */
#include "support/screen_fixture.h"

#include "console/console_devices.h"
#include "core/data_area.h"
#include "core/program_store.h"
#include "core/scanner.h"
#include "core/startup.h"
#include "core/statement_loop.h"
#include "core/tokenizer.h"
#include "graphics/screen_driver.h"
#include "io/channels.h"
#include "values/expression.h"
#include "values/string_space.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace dravelin::testing {

// The front end is given the address of host.slow, so host must stay declared before front.
ScreenFixture::ScreenFixture() : front("", &host.slow)
{
    host.stdin_terminal = true;
    host.stdout_terminal = true;
    host.front = &front;
    in = make_interpreter(host);
    lay_out_data_area(*in);
    clear_program(*in);
    in->current_line_number = direct_mode_line;
}

std::string ScreenFixture::read_line(const std::string& keys, LineMode mode)
{
    front.type(keys);
    read_logical_line(*in, mode);
    // The conversion ends at the first 0 byte in the buffer.
    return reinterpret_cast<const char*>(&in->data.bytes[line_buffer_address]);
}

void ScreenFixture::run_session(const std::string& keys)
{
    front.type(keys);
    // A session that never ends is stopped as a user would: by Ctrl-C.
    std::mutex mutex;
    std::condition_variable finished;
    // Read and written under the mutex. The wait tests it before sleeping, so a session that ends
    // before the watchdog begins to wait is not missed.
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!finished.wait_for(lock, std::chrono::seconds(5), [&] { return done; }))
            host.slow.set(SlowFlags::Break);
    });
    start(*in, "");
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    finished.notify_one();
    watchdog.join();
}

std::string ScreenFixture::row(int r) const
{
    std::string text;
    for (int c = 1; c <= in->screen.columns; ++c)
        text += static_cast<char>(screen_read_char(*in, r, c));
    // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole text is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

void ScreenFixture::print(const std::string& text)
{
    // Where char is signed, the cast sends a byte such as 219 as 219 and not as -37.
    for (char c : text)
        console_output(*in, static_cast<uint8_t>(c));
}

namespace {

// Tokenize `text` into the token buffer, with the text pointer on the colon before it.
void tokenize_direct(Interpreter& in, const std::string& text)
{
    // Clearing first and copying at most line_buffer_size - 1 characters leaves a closing 0 even
    // when a long text is cut.
    std::memset(&in.data.bytes[line_buffer_address], 0, line_buffer_size);
    std::memcpy(&in.data.bytes[line_buffer_address], text.data(),
                std::min<size_t>(text.size(), line_buffer_size - 1));
    tokenize_line(in, line_buffer_address);
    in.data.set_byte(token_buffer_colon_address, ':');
    in.on_constant = false;
    in.text_pointer = token_buffer_colon_address;
}

} // namespace

int ScreenFixture::execute(const std::string& line)
{
    tokenize_direct(*in, line);
    try {
        run_statements(*in);
    } catch (const BasicError& e) {
        end_file_statement(*in);
        return static_cast<int>(e.code);
    } catch (const ReturnToDirectMode&) {
    }
    // A line that ends in ReturnToDirectMode also counts as one without an error.
    return 0;
}

std::string ScreenFixture::eval_string(const std::string& expression)
{
    tokenize_direct(*in, expression);
    // Steps from the colon to the first character of the expression. A BasicError is not caught
    // here and reaches the test as an exception.
    next_char(*in);
    eval_expression(*in);
    require_string(*in);
    uint16_t d = release_temporary(*in, string_in_accumulator(*in));
    return std::string(reinterpret_cast<const char*>(&in->data.bytes[descriptor_address(*in, d)]),
                       descriptor_length(*in, d));
}

int ScreenFixture::eval_int(const std::string& expression)
{
    tokenize_direct(*in, expression);
    next_char(*in);
    return eval_integer(*in).value;
}

} // namespace dravelin::testing
