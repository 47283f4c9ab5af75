#include "support/screen_fixture.h"

#include "console/console_devices.h"
#include "core/program_store.h"
#include "core/startup.h"
#include "graphics/screen_driver.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace dravelin::testing {

ScreenFixture::ScreenFixture() : front("", &host.interrupt)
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
    return reinterpret_cast<const char*>(&in->data.bytes[line_buffer_address]);
}

void ScreenFixture::run_session(const std::string& keys)
{
    front.type(keys);
    // A session that never ends is stopped as a user would: by Ctrl-C.
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!finished.wait_for(lock, std::chrono::seconds(5), [&] { return done; }))
            host.interrupt = 1;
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
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

void ScreenFixture::print(const std::string& text)
{
    for (char c : text)
        console_output(*in, static_cast<uint8_t>(c));
}

} // namespace dravelin::testing
