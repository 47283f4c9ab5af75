#pragma once
// Start-up: the command line, the layout of the data area, the banner.

#include "core/interpreter.h"

#include <optional>
#include <string>
#include <vector>

namespace dravelin {

// Which front end shows the console: the window when a display is there and the program's
// input is not redirected, else the terminal; or the one --window or --terminal names.
enum class FrontEndChoice : uint8_t { Automatic, Window, Terminal };

// What the host-level options asked for, before the interpreter's own switches are read.
struct CommandLine {
    StartupOptions options;
    std::string switch_text;   // the switches, joined by blanks, for parse_switches
    bool show_help = false;
    bool show_version = false;
    bool keep_screen = true;   // --no-keep-screen: leave nothing of the screen at the end
    std::string error;         // an unknown host option, for a usage message
    std::optional<LocalDateTime> fixed_clock;  // --clock fixed:YYYY-MM-DDTHH:MM:SS
    std::string screenshot_file;  // --screenshot FILE: the shown page as a PNG at the end
    FrontEndChoice front_end = FrontEndChoice::Automatic;
};

// Take the GNU-style host options (--raw-output, --lpt1, --clock, --screenshot, --help,
// --version and the rest of usage_text) and the program name off the arguments; the rest
// are the interpreter's switches.
CommandLine read_command_line(const std::vector<std::string>& arguments);

// Read the switches -S:n -C:n -F:n -I -M:n[,m] -D into `options`. Raises "Syntax error",
// "Overflow", "Illegal function call" or "Out of memory" as a BasicError.
void parse_switches(Interpreter& in, const std::string& text, StartupOptions& options);

// Lay out the data area for the switch values: fixed tables, program area, string space,
// file blocks and stack. Raises "Out of memory" when the area is too small.
void lay_out_data_area(Interpreter& in);

// The free bytes the banner reports: string space top - program start - 2.
uint16_t free_bytes_at_start(const Interpreter& in);

// Run the interpreter: lay out memory, print the banner, enter the direct-mode loop.
// Returns the process exit code.
int start(Interpreter& in, const std::string& switch_text);

const char* usage_text();

} // namespace dravelin
