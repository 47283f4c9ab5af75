// dravelin: the interactive BASIC interpreter.

#include "core/interpreter.h"
#include "core/startup.h"
#include "graphics/screen_modes.h"
#include "platform/host_linux.h"
#include "platform/png_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

bool display_available()
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != 0) || (wayland != nullptr && *wayland != 0);
}

// Standard input is a file or a pipe: the program's input comes from there. A terminal, or
// the null device a desktop starts programs with, is no redirection.
bool input_redirected()
{
    struct stat status {};
    if (fstat(STDIN_FILENO, &status) != 0)
        return false;
    return S_ISREG(status.st_mode) || S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    dravelin::CommandLine command = dravelin::read_command_line(arguments);
    if (!command.error.empty()) {
        std::fprintf(stderr, "dravelin: %s\n%s", command.error.c_str(), dravelin::usage_text());
        return 2;
    }
    if (command.show_help) {
        std::fputs(dravelin::usage_text(), stdout);
        return 0;
    }
    if (command.show_version) {
        std::puts("Dravelin 1.08");
        return 0;
    }
    dravelin::LinuxHost host;
    if (command.fixed_clock)
        host.linux_clock().freeze(*command.fixed_clock);
    for (int i = 0; i < 3; ++i) {
        const std::string& mapping = command.options.printers[static_cast<size_t>(i)];
        std::string error;
        if (!mapping.empty() && !host.map_printer(i, mapping, error)) {
            std::fprintf(stderr, "dravelin: --lpt%d: %s\n", i + 1, error.c_str());
            return 2;
        }
    }
    for (int i = 0; i < 2; ++i) {
        const std::string& mapping = command.options.serial_lines[static_cast<size_t>(i)];
        std::string description;
        std::string error;
        if (mapping.empty())
            continue;
        if (!host.map_serial_line(i, mapping, description, error)) {
            std::fprintf(stderr, "dravelin: --com%d: %s\n", i + 1, error.c_str());
            return 2;
        }
        if (!description.empty())
            std::fprintf(stderr, "dravelin: COM%d: %s\n", i + 1, description.c_str());
    }
    const std::string& sandbox = command.options.sandbox_dir;
    if (!sandbox.empty() && !host.linux_files().confine(sandbox)) {
        std::fprintf(stderr, "dravelin: cannot use '%s' as the sandbox directory\n",
                     sandbox.c_str());
        return 2;
    }
    // The window by default when a display is there and the program's input is not a file
    // or a pipe; otherwise, or when no window can be opened, the terminal.
    bool use_window = command.front_end == dravelin::FrontEndChoice::Window ||
                      (command.front_end == dravelin::FrontEndChoice::Automatic &&
                       display_available() && !input_redirected());
    dravelin::RenderOptions screenshot_options;
    screenshot_options.cursor = true;
    if (use_window) {
        std::string error;
        if (host.attach_window(error))
            screenshot_options.text_cell_rows = 16;
        else {
            use_window = false;
            std::fprintf(stderr, "dravelin: %s; using the terminal\n", error.c_str());
        }
    }
    if (!use_window && host.stdin_is_terminal() && host.stdout_is_terminal())
        host.attach_terminal(command.keep_screen);
    auto interpreter = dravelin::make_interpreter(host, command.options);
    std::string problem;
    if (!dravelin::sound_open_capture(*interpreter, problem)) {
        host.detach_terminal();
        std::fprintf(stderr, "dravelin: %s\n", problem.c_str());
        return 2;
    }
    int status = dravelin::start(*interpreter, command.switch_text);
    // The terminal is given back first, so that the reason for the end stays readable.
    host.detach_terminal();
    if (!interpreter->exit_report.empty())
        std::fprintf(stderr, "%s\n", interpreter->exit_report.c_str());
    // A reader that went away (EPIPE) has been answered by the status alone.
    int output_error = host.stdout_error();
    if (output_error != 0 && output_error != EPIPE) {
        std::fprintf(stderr, "dravelin: standard output: %s\n", std::strerror(output_error));
        if (status == 0)
            status = 1;
    }
    if (!command.screenshot_file.empty()) {
        std::string error;
        if (!dravelin::write_screenshot(dravelin::screen_view(*interpreter),
                                        command.screenshot_file, error,
                                        screenshot_options)) {
            std::fprintf(stderr, "dravelin: cannot write the screenshot '%s': %s\n",
                         command.screenshot_file.c_str(), error.c_str());
            if (status == 0)
                status = 1;
        }
    }
    return status;
}
