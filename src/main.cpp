// dravelin: the interactive BASIC interpreter.

#include "core/interpreter.h"
#include "core/startup.h"
#include "platform/host_linux.h"

#include <cstdio>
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
    if (!command.options.lpt1_file.empty() && !host.open_printer_file(command.options.lpt1_file)) {
        std::fprintf(stderr, "dravelin: cannot open '%s' for printer output\n",
                     command.options.lpt1_file.c_str());
        return 2;
    }
    const std::string& sandbox = command.options.sandbox_dir;
    if (!sandbox.empty() && !host.linux_files().confine(sandbox)) {
        std::fprintf(stderr, "dravelin: cannot use '%s' as the sandbox directory\n",
                     sandbox.c_str());
        return 2;
    }
    if (host.stdin_is_terminal() && host.stdout_is_terminal())
        host.attach_terminal();
    auto interpreter = dravelin::make_interpreter(host, command.options);
    int status = dravelin::start(*interpreter, command.switch_text);
    // The terminal is given back first, so that the reason for the end stays readable.
    host.detach_terminal();
    if (!interpreter->exit_report.empty())
        std::fprintf(stderr, "%s\n", interpreter->exit_report.c_str());
    return status;
}
