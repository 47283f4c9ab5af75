// dravelin: the interactive BASIC interpreter.

#include "core/interpreter.h"
#include "core/startup.h"
#include "graphics/screen_modes.h"
#include "platform/host_linux.h"
#include "platform/png_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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
    if (host.stdin_is_terminal() && host.stdout_is_terminal())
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
                                        command.screenshot_file, error)) {
            std::fprintf(stderr, "dravelin: cannot write the screenshot '%s': %s\n",
                         command.screenshot_file.c_str(), error.c_str());
            if (status == 0)
                status = 1;
        }
    }
    return status;
}
