#pragma once
// The Interpreter object: everything a BASIC program can touch.
//
// All state lives here (the data area's bytes and the named state variables beside it), so
// a test can make as many interpreters as it likes. Handlers are free functions that take
// the Interpreter first.

#include "console/keyboard.h"
#include "console/screen_editor.h"
#include "core/compiled_check.h"
#include "core/data_area.h"
#include "core/error_codes.h"
#include "core/lookup_caches.h"
#include "core/pace.h"
#include "core/threaded_code.h"
#include "events/clock_state.h"
#include "events/game_port.h"
#include "events/machine_clock.h"
#include "io/channel_state.h"
#include "graphics/adapter_ports.h"
#include "graphics/graphics_state.h"
#include "graphics/screen_driver.h"
#include "numeric/float_formats.h"
#include "numeric/math_memo.h"
#include "output/program_file_state.h"
#include "io/environment_state.h"
#include "machine/memory_map.h"
#include "io/serial_state.h"
#include "platform/host.h"
#include "sound/sound.h"
#include "machine/ports.h"
#include "machine/processor.h"
#include "numeric/machine_call_state.h"
#include "values/access_state.h"
#include "values/value_state.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>
#include <string>

namespace dravelin {

// Values fixed by the command line.
struct StartupOptions {
    std::string program_name;           // program to run at start-up, or empty
    uint16_t max_record_length = 128;   // -S:
    uint8_t max_files = 4;              // -F: value + 1 (the count includes file 0)
    bool fcb_static_mode = false;       // -I
    uint16_t serial_buffer_bytes = 256; // -C:
    bool double_math_enabled = false;   // -D
    uint16_t memory_cap = 0;            // -M:n, 0 for none
    uint16_t memory_paragraphs = 0;     // -M:,m, 0 for all
    bool raw_output = false;            // --raw-output: exact bytes on redirected output
    std::array<std::string, 3> printers;     // --lpt1..--lpt3: a file or "|command", or empty
    std::array<std::string, 2> serial_lines; // --com1, --com2: what each port is wired to
    bool no_caches = false;             // --no-caches: every lookup searches the tables
    bool check_compiled = false;        // --check-compiled: compiled forms checked against text
    bool debug_compact_strings = false; // --debug-compact-strings: compact at every allocation
    std::array<std::string, 26> drive_dirs;  // --drive X=DIR: host directory of drive X
    std::string sandbox_dir;            // --sandbox DIR: every file operation stays in DIR
    std::string wav_file;               // --wav FILE: everything the speaker plays, captured
    bool no_sound = false;              // --no-sound: nothing is heard, the timing is kept
    bool fast_sound = false;            // --fast-sound: the music's waits are skipped
    uint32_t statements_per_second = 0; // --speed: the pace to hold, 0 for full speed
    std::vector<std::string> environment;  // --env NAME=VALUE entries, in order
};

// The embedded constant the scanner is positioned on.
struct ScannedConstant {
    uint8_t code = 0;              // 0x0B..0x1F
    uint8_t type = 0;              // ValueType: 2, 4 or 8
    std::array<uint8_t, 8> value{};
    uint16_t resume = 0;           // the text address after the constant's bytes
};

// Line numbers with a meaning of their own.
constexpr uint16_t direct_mode_line = 65535;
constexpr uint16_t startup_line = 65534;

// The console's output state (the text screen takes this over when it exists).
struct ConsoleState {
    uint8_t last_char = 0;      // for the carriage-return/line-feed rule
    uint8_t column = 0;         // characters on the current row; width means "past the end"
    uint8_t width = 80;
    bool raw_output = false;    // write the exact bytes to a redirected standard output
    bool last_input_was_cr = false;  // the last input line ended with a carriage return
    bool key_line_on = true;    // the function-key line is shown on row 25
    int16_t pending_key_byte = -1;  // the second byte of a two-byte key read as characters
    uint8_t scrn_width = 0;     // the width SCRN: files open with; 0: the screen's width
    bool cons_last_cr = false;  // CONS: wrote a carriage return last (text-mode line ends)
};

// Thrown to abandon execution and go back to the direct-mode loop after a stop ("Ok" has
// been printed already).
struct ReturnToDirectMode {};

// Thrown to end the interpreter (SYSTEM, the end of redirected input, a start-up failure).
struct ExitInterpreter {
    int exit_code = 0;
};

// The process's exit statuses.
namespace exit_status {
constexpr int success = 0;         // SYSTEM, the end of the input
constexpr int program_error = 1;   // an untrapped error or Break ended a script
constexpr int startup_failure = 2; // a bad command line, a program file that cannot be loaded
} // namespace exit_status

struct Interpreter;
struct CompiledStatement;
struct CompiledExpressionSlot;
struct CompiledStringAssignment;

// The sources behind event trapping that keep state of their own.
struct EventSources {
    uint32_t timer_interval_seconds = 0;  // ON TIMER(n)
    bool timer_running = false;           // TIMER ON
    uint32_t timer_countdown = 0;         // ticks until the interval next ends
    bool timer_elapsed = false;           // the interval ended (set by the tick)
    uint8_t play_threshold = 0;           // ON PLAY(n)
};

// How the numeric engine reports an overflow or a division by zero: raised as an error
// while an ON ERROR handler is set, otherwise shown on the console.
class ConsoleNumericReporter final : public NumericReporter {
public:
    explicit ConsoleNumericReporter(Interpreter& in) : in_(in) {}
    bool trap_active() const override;
    void show_message(ErrorCode code) override;

    // While set, overflows are shown and reading goes on even with an ON ERROR handler:
    // INPUT's check of a typed line, where an overflow asks for the line again.
    bool hold_traps = false;

private:
    Interpreter& in_;
};

struct Interpreter {
    explicit Interpreter(Host& host, const StartupOptions& options = {});
    ~Interpreter();
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;

    Host& host;
    StartupOptions options;
    MemoryMap memory;       // the 1 MB memory map; the data area and display memory live here
    DataArea data{memory.data_segment()};
    // What must be looked at between statements (the host sets the break bit on Ctrl-C).
    SlowFlags* slow_flags;

    // Scanner.
    uint16_t text_pointer = 0;
    bool on_constant = false;
    ScannedConstant constant;
    uint16_t last_scan_position = 0;

    // Program store and direct mode.
    uint16_t current_line_number = startup_line;
    uint16_t dot_line_number = 0;
    uint8_t auto_mode = 0;            // 0 off, else '*' or ' ' shown after the number
    uint16_t auto_next_line = 0;
    uint16_t auto_increment = 0;
    bool text_has_line_pointers = false;
    uint16_t continue_after_reset = 0;  // where the statement loop resumes after a reset

    // DATA and READ.
    uint16_t data_position = 0;     // the byte before the next DATA item
    uint16_t data_line_number = 0;  // the line of the DATA statement being read

    // Statement loop.
    uint16_t statement_start = 0;
    uint16_t statement_stack_mark = 0;
    uint16_t continue_line = 0;
    uint16_t continue_position = 0;   // 0: "Can't continue"
    uint8_t pending_trap_count = 0;
    bool program_running = false;

    // Errors.
    uint8_t error_code = 0;
    uint16_t error_line = 0;
    uint16_t error_statement = 0;
    uint16_t error_trap_target = 0;
    bool in_error_handler = false;
    uint16_t error_scan_position = 0;
    uint16_t error_edit_line = 0;

    // Start-up.
    bool stdin_redirected = false;
    bool stdout_redirected = false;
    std::string program_name;      // the program named on the command line or loaded last (UTF-8)
    // The exit status an untrapped error ends a script with (a start-up program that
    // cannot be loaded ends it with startup_failure).
    int error_exit_status = exit_status::program_error;
    // The one line for standard error, written once the terminal has been given back.
    std::string exit_report;

    ConsoleState console;
    Screen screen;
    GraphicsState graphics;  // viewport, window, last point and pen of the drawing statements
    ScreenEditor editor;
    Keyboard keyboard;

    EventSources events;
    PaceState pace;  // idle polling and --speed (core/pace.h)

    // The numeric engine: accumulator, second operand and value type.
    NumericState numeric;
    ConsoleNumericReporter numeric_reporter{*this};
    SingleFunctionMemo math_memo;  // results of SIN, LOG, ... (off with --no-caches)

    // Variables, arrays, string temporaries and the evaluator.
    ValueState values;
    LookupCaches caches;
    // Compiled forms of hot statements (core/compiled_statements.h), made at first use.
    std::unique_ptr<CompiledStatement[]> compiled_statements;
    // The threaded ops made from them (core/threaded_code.h), made at first use.
    std::unique_ptr<ThreadedRuns, ThreadedRunsDeleter> threaded_runs;
    // Compiled forms of expressions the text evaluator is asked for (values/compiled_expression.h).
    std::unique_ptr<CompiledExpressionSlot[]> compiled_expressions;
    // The compiled string assignments of those slots (values/compiled_strings.h).
    std::unique_ptr<std::unique_ptr<CompiledStringAssignment>[]> compiled_strings;
    // The copies --check-compiled compares (core/compiled_check.h).
    std::unique_ptr<CompiledCheck, CompiledCheckDeleter> compiled_check;

    // The current output channel and the LPRINT stream.
    ChannelState channels;
    SerialState serial;            // the serial ports' receive rings and host lines

    // User-function calls, DEF SEG and the I/O ports, the clock's offset.
    UserFunctionState user_functions;
    MemoryAccessState memory_access;
    PortTable ports;
    ProcessorState processor;  // the 8086 machine-code routines run on
    UsrTable usr_table;        // DEF USR's offsets
    ClockState clock;
    MachineClock machine_clock;  // the timer tick and its services
    SoundState sound;            // the note queue, the music state and the speaker
    std::unique_ptr<GamePort> game_port;  // joysticks, port 0x201 and the light pen
    std::unique_ptr<AdapterModePorts> adapter_ports;  // ports 0x3D8/0x3B8: blinking on or off

    // SAVE, LOAD, MERGE and CHAIN while one of them runs.
    ProgramFileState program_files;

    // The environment copy of ENVIRON, ENVIRON$ and SHELL.
    EnvironmentState environment;

    // The byte at `address` of the data area.
    uint8_t& at(uint16_t address) { return data.bytes[address]; }
};

// Make an interpreter on the heap (it holds the 64 KB data area).
std::unique_ptr<Interpreter> make_interpreter(Host& host, const StartupOptions& options = {});

} // namespace dravelin
