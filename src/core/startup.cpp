/*
 * Turns the program's command line into a running session. One pass splits the host arguments into
 * option fields, a program name and a leftover string of BASIC-style switches; a second parses
 * that string into the same kind of option fields, and the data area is then laid out from them.
 * The order matters, because the layout reads the file count, record length and memory limits that
 * the switches set. The session start runs the last two steps, empties the program, and then
 * either runs the named program or shows the banner and prompt. The session ends when an exit
 * exception reaches the outermost handler, which supplies the exit status.
 */
#include "core/startup.h"

#include "console/console_devices.h"
#include "core/char_classes.h"
#include "core/direct_mode.h"
#include "core/errors.h"
#include "core/program_store.h"
#include "io/channels.h"
#include "platform/clock_linux.h"
#include "output/program_files.h"

#include <algorithm>

namespace dravelin {
namespace {

// Shared by both passes: read_command_line uses it to keep switches from being taken as the
// program name, and parse_switches demands it before each switch letter.
constexpr char switch_character = '-';

// Paragraphs of 16 bytes that this platform grants beyond the data area's start.
constexpr uint32_t granted_paragraphs = 0x8000;

// A cursor over the switch string for parse_switches. It holds a reference to the text, so the
// string must outlive the reader; the interpreter is kept only so that number can raise errors.
class SwitchReader {
public:
    SwitchReader(Interpreter& in, const std::string& text) : in_(in), text_(text) {}

    // Gives '\0' at the end of the text. That matches no blank, digit or switch character, so the
    // scanning loops stop there without a bounds check of their own.
    char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
    void skip_blanks()
    {
        while (peek() == ' ')
            ++pos_;
    }
    void take() { ++pos_; }
    bool at_end() const { return pos_ >= text_.size(); }

    // A decimal or &H/&O number; decimal reading stops before a digit that would take
    // the value past 65535, and reports it through `stopped_early`.
    uint16_t number(bool& stopped_early)
    {
        stopped_early = false;
        // The two notations treat a value that is too large differently: after & the reader raises
        // Overflow itself, while decimal reading only sets the flag and leaves the decision to the
        // caller.
        if (peek() == '&') {
            take();
            // Octal is the default, so &17 and &O17 both give 15, and &H17 gives 23. An & with no
            // digits after it gives 0.
            int base = 8;
            if (to_upper(peek()) == 'H') {
                base = 16;
                take();
            } else if (to_upper(peek()) == 'O') {
                take();
            }
            uint32_t value = 0;
            for (;;) {
                uint8_t c = to_upper(peek());
                int digit = (c >= '0' && c <= '9') ? c - '0'
                            : (base == 16 && c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
                // An 8 or 9 in an octal number ends it here and stays unread, as does a letter
                // that is no hex digit.
                if (digit < 0 || digit >= base)
                    break;
                value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit);
                // Tested after each digit, so the value is at most 65535 before the next
                // multiplication and the 32-bit arithmetic cannot wrap.
                if (value > 0xFFFF)
                    raise_error(in_, ErrorCode::Overflow);
                take();
            }
            return static_cast<uint16_t>(value);
        }
        uint32_t value = 0;
        while (peek() >= '0' && peek() <= '9') {
            uint32_t next = value * 10 + static_cast<uint32_t>(peek() - '0');
            // For 65536 the value is 6553 when the last 6 would make it 65536; the loop stops with
            // 6553 as the result and the 6 still unread.
            if (next > 0xFFFF) {
                stopped_early = true;
                break;
            }
            value = next;
            take();
        }
        return static_cast<uint16_t>(value);
    }

private:
    Interpreter& in_;
    const std::string& text_;
    size_t pos_ = 0;
};

} // namespace

// Nothing ties this text to the option names tested in read_command_line, so adding or renaming an
// option means changing both by hand.
const char* usage_text()
{
    return "Usage: dravelin [program] [-S:n] [-C:n] [-F:n] [-I] [-M:n[,m]] [-D]\n"
           "                [--raw-output] [--lptN FILE|\"|command\"] [--comN LINE]\n"
           "                [--clock fixed:TIME] [--drive X=DIR]...\n"
           "                [--sandbox DIR] [--env NAME=VALUE]... [--wav FILE] [--no-sound]\n"
           "                [--fast-sound] [--speed N|pc] [--window|--terminal]\n"
           "                [--no-keep-screen] [--screenshot FILE.png]\n"
           "                [--debug-compact-strings] [--no-caches] [--check-compiled]\n"
           "                [--help] [--version]\n"
           "\n"
           "  program      a BASIC program to load and run\n"
           "  -S:n         largest random-file record length (default 128)\n"
           "  -C:n         serial receive buffer size in bytes\n"
           "  -F:n         number of files that may be open at once (0..16, default 3)\n"
           "  -I           allocate the file blocks once, at start-up\n"
           "  -M:n[,m]     highest data-area address n; m 16-byte blocks of memory kept\n"
           "  -D           double-precision math functions\n"
           "  --raw-output write the exact bytes to a redirected standard output\n"
           "               (CR LF line ends, code page 437) instead of UTF-8 text\n"
           "  --lpt1 FILE  printer LPT1: (LPRINT, LLIST, LCOPY) writes to FILE, emptied at\n"
           "               start-up; \"|command\" pipes it to a command such as lp.\n"
           "               --lpt2, --lpt3 likewise. An unmapped printer times out.\n"
           "  --com1 LINE  wire COM1: to LINE: a device such as /dev/ttyUSB0; pty (a\n"
           "               pseudo-terminal, its path shown on standard error);\n"
           "               tcp:HOST:PORT (connect at OPEN); listen:[HOST:]PORT (accept a\n"
           "               connection, on 127.0.0.1 unless HOST is given). --com2 likewise\n"
           "  --clock fixed:YYYY-MM-DDTHH:MM:SS\n"
           "               start the clock at that local time; time then moves only\n"
           "               with the program (its waits and statements), the same every run\n"
           "  --drive X=DIR  drive X: is the host directory DIR (default: every drive is\n"
           "               the current directory)\n"
           "  --sandbox DIR  keep every file operation inside DIR (drives not mapped\n"
           "               with --drive then stand for DIR); the program's environment\n"
           "               (ENVIRON$) then holds only what --env gives\n"
           "  --env NAME=VALUE\n"
           "               add NAME to the program's environment, or replace it\n"
           "  --wav FILE   write everything the speaker plays to the WAV file FILE\n"
           "               (48000 samples a second, every note and silence exact)\n"
           "  --no-sound   play nothing on the sound device (the music keeps its time)\n"
           "  --fast-sound do not wait for the music (a --wav capture stays exact)\n"
           "  --speed N|pc|full\n"
           "               run N statements a second, or at the pace of the original\n"
           "               machine (pc, about 1500); full speed is the default\n"
           "  --window     show the screen in a window (the default when a display is there\n"
           "               and input is not redirected from a file or pipe)\n"
           "  --terminal   show the screen on the terminal, even with a display\n"
           "  --no-keep-screen\n"
           "               leave nothing of the last screen on the terminal at the end\n"
           "  --screenshot FILE.png\n"
           "               at the end of the session, write the shown screen to FILE.png\n"
           "               (F12 in the terminal or the window takes one at any moment)\n"
           "  --debug-compact-strings\n"
           "               compact string space at every allocation (finds stale strings)\n"
           "  --no-caches  look every name and loop end up afresh (for testing)\n"
           "  --check-compiled\n"
           "               run every compiled statement again from its text and stop\n"
           "               with status 70 where the two differ (for testing)\n"
           "  --help       show this text\n"
           "  --version    show the version\n";
}

// Nothing is raised here: the first problem found is kept in result.error and later ones do not
// overwrite it, so the caller has to look at that field. Options are matched in the order of the
// if chain, and an option that takes a value accepts it either after '=' or as the next argument,
// which is then consumed by advancing i.
CommandLine read_command_line(const std::vector<std::string>& arguments)
{
    CommandLine result;
    std::vector<std::string> switches;
    bool program_given = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        // --lpt1..--lpt3 FILE and --com1/--com2 X, also written --lpt1=FILE.
        int device = -1;
        size_t name_length = 0;
        for (const char* prefix : {"--lpt1", "--lpt2", "--lpt3", "--com1", "--com2"}) {
            std::string p = prefix;
            // The name must be the whole argument or be followed by '=', so --lpt10 does not match
            // --lpt1 and falls through to the unknown-option case.
            if (a == p || a.rfind(p + "=", 0) == 0) {
                device = p[2] == 'l' ? p[5] - '1' : 3 + (p[5] - '1');
                name_length = p.size();
            }
        }
        if (device >= 0) {
            std::string value;
            // With --lpt1=FILE the value starts one past the '='. An argument of just --lpt1=
            // gives an empty value and is reported, without taking the next argument instead.
            if (a.size() > name_length)
                value = a.substr(name_length + 1);
            else if (i + 1 < arguments.size())
                value = arguments[++i];
            if (value.empty() && result.error.empty())
                result.error = a.substr(0, name_length) + " needs a value";
            else if (device < 3)
                result.options.printers[static_cast<size_t>(device)] = value;
            else
                result.options.serial_lines[static_cast<size_t>(device - 3)] = value;
        } else if (a == "--drive" || a.rfind("--drive=", 0) == 0) {
            std::string value;
            if (a == "--drive" && i + 1 < arguments.size())
                value = arguments[++i];
            else if (a != "--drive")
                value = a.substr(8);
            // X=DIR, the letter in either case.
            char letter = value.size() >= 2 ? static_cast<char>(to_upper(value[0])) : 0;
            // The letter is 0 when the value has fewer than two characters, so the first test
            // fails and value[1] is not read. c=/tmp sets entry 2 to /tmp, while C= alone is an
            // error because no directory follows. Repeating a letter replaces its earlier
            // directory.
            if (is_capital(static_cast<uint8_t>(letter)) && value[1] == '=' && value.size() > 2)
                result.options.drive_dirs[static_cast<size_t>(letter - 'A')] = value.substr(2);
            else if (result.error.empty())
                result.error = "--drive needs X=DIR, got '" + value + "'";
        } else if (a == "--env" || a.rfind("--env=", 0) == 0) {
            std::string value;
            if (a == "--env" && i + 1 < arguments.size())
                value = arguments[++i];
            else if (a != "--env")
                value = a.substr(6);
            // The split is at the first '=', so the value part may hold more of them or be empty:
            // A=b=c and A= are accepted, =b is not. The whole NAME=VALUE text is stored, in the
            // order given.
            size_t equals = value.find('=');
            if (equals != std::string::npos && equals > 0)
                result.options.environment.push_back(value);
            else if (result.error.empty())
                result.error = "--env needs NAME=VALUE, got '" + value + "'";
        } else if (a == "--sandbox" || a.rfind("--sandbox=", 0) == 0) {
            std::string value;
            if (a == "--sandbox" && i + 1 < arguments.size())
                value = arguments[++i];
            else if (a != "--sandbox")
                value = a.substr(10);
            if (!value.empty())
                result.options.sandbox_dir = value;
            else if (result.error.empty())
                result.error = "--sandbox needs a directory";
        }
        else if (a == "--screenshot" || a.rfind("--screenshot=", 0) == 0) {
            std::string value;
            if (a == "--screenshot" && i + 1 < arguments.size())
                value = arguments[++i];
            else if (a != "--screenshot")
                value = a.substr(13);
            if (!value.empty())
                result.screenshot_file = value;
            else if (result.error.empty())
                result.error = "--screenshot needs a file name";
        }
        else if (a == "--clock" || a.rfind("--clock=", 0) == 0) {
            std::string value = a == "--clock" ? (i + 1 < arguments.size() ? arguments[++i] : "")
                                               : a.substr(8);
            // Stays empty when the fixed: prefix is missing, so a missing prefix and a moment that
            // does not parse end in the same error message.
            std::optional<LocalDateTime> moment;
            if (value.rfind("fixed:", 0) == 0)
                moment = parse_clock_moment(std::string_view(value).substr(6));
            if (moment)
                result.fixed_clock = moment;
            else if (result.error.empty())
                result.error = "bad --clock value '" + value + "' (expected fixed:YYYY-MM-DDTHH:MM:SS)";
        } else if (a == "--raw-output")
            result.options.raw_output = true;
        else if (a == "--wav" || a.rfind("--wav=", 0) == 0) {
            std::string value = a == "--wav" ? (i + 1 < arguments.size() ? arguments[++i] : "")
                                             : a.substr(6);
            if (!value.empty())
                result.options.wav_file = value;
            else if (result.error.empty())
                result.error = "--wav needs a file name";
        } else if (a == "--no-sound")
            result.options.no_sound = true;
        else if (a == "--fast-sound")
            result.options.fast_sound = true;
        else if (a == "--speed" || a.rfind("--speed=", 0) == 0) {
            std::string value = a == "--speed" ? (i + 1 < arguments.size() ? arguments[++i] : "")
                                               : a.substr(8);
            if (!parse_speed(value.c_str(), result.options.statements_per_second) &&
                result.error.empty())
                result.error = "bad --speed value '" + value +
                               "' (expected statements a second, pc or full)";
        } else if (a == "--window")
            result.front_end = FrontEndChoice::Window;
        else if (a == "--terminal")
            result.front_end = FrontEndChoice::Terminal;
        else if (a == "--no-keep-screen")
            result.keep_screen = false;
        else if (a == "--no-caches")
            result.options.no_caches = true;
        else if (a == "--check-compiled")
            result.options.check_compiled = true;
        else if (a == "--debug-compact-strings")
            result.options.debug_compact_strings = true;
        else if (a == "--help")
            result.show_help = true;
        else if (a == "--version")
            result.show_version = true;
        else if (a == "--" && i + 1 < arguments.size() && !program_given) {
            // Whatever follows is the program's name, even one that starts with "-".
            result.options.program_name = arguments[++i];
            program_given = true;
        } else if (a.rfind("--", 0) == 0 && result.error.empty())
            result.error = "unknown option '" + a + "'";
        else if (!program_given && !a.empty() && a[0] != switch_character) {
            // The first word that is no switch names the program, before or after the
            // switches: a host path as the shell gave it.
            result.options.program_name = a;
            // Once this is set, a later plain word lands among the switches, where parse_switches
            // raises a Syntax error because the word does not begin with the switch character.
            program_given = true;
        } else
            switches.push_back(a);
    }
    // The switches are joined with one blank between them, so -S:256 and -D become "-S:256 -D",
    // the form parse_switches reads.
    for (const std::string& s : switches) {
        if (!result.switch_text.empty())
            result.switch_text += ' ';
        result.switch_text += s;
    }
    return result;
}

// Writes each option as soon as its switch is read, so when an error is raised the options from
// earlier switches have already been changed. A switch given twice keeps the later value.
void parse_switches(Interpreter& in, const std::string& text, StartupOptions& options)
{
    SwitchReader r(in, text);
    for (;;) {
        r.skip_blanks();
        if (r.at_end())
            return;
        if (r.peek() != switch_character)
            raise_error(in, ErrorCode::SyntaxError);
        r.take();
        // A switch character at the very end of the text reads '\0' here, which is no known letter
        // and ends in the Syntax error of the default case.
        uint8_t letter = to_upper(r.peek());
        r.take();
        bool stopped = false;
        switch (letter) {
        case 'S':
        case 'C':
        case 'F': {
            if (r.peek() == ':')
                r.take();
            // The flag is not looked at for these three letters. For -S:65536 the number is 6553
            // and the unread 6 fails the check after the switch, giving a Syntax error; for F the
            // test against 16 raises Illegal function call first. A missing number counts as 0.
            uint16_t n = r.number(stopped);
            if (letter == 'S')
                options.max_record_length = n;
            else if (letter == 'C')
                options.serial_buffer_bytes = n;
            else if (n > 16)
                raise_error(in, ErrorCode::IllegalFunctionCall);
            else
                options.max_files = static_cast<uint8_t>(n + 1);
            break;
        }
        case 'M': {
            if (r.peek() == ':')
                r.take();
            // Either part may be left out: -M:,4096 leaves memory_cap as it was and sets only the
            // paragraphs, and -M:60000 sets only the cap. In lay_out_data_area a 0 in either field
            // means no limit from it.
            if (r.peek() != ',') {
                options.memory_cap = r.number(stopped);
                if (stopped)
                    raise_error(in, ErrorCode::Overflow);
            }
            if (r.peek() == ',') {
                r.take();
                uint16_t m = r.number(stopped);
                if (stopped)
                    raise_error(in, ErrorCode::Overflow);
                // An explicit 0 has to be refused here, since a stored 0 would be read as no limit
                // by lay_out_data_area.
                if (m == 0 || m > granted_paragraphs)
                    raise_error(in, ErrorCode::OutOfMemory);
                options.memory_paragraphs = m;
            }
            break;
        }
        case 'I': options.fcb_static_mode = true; break;
        case 'D': options.double_math_enabled = true; break;
        default: raise_error(in, ErrorCode::SyntaxError);
        }
        // After a switch only blanks, then another switch or the end.
        r.skip_blanks();
        // No blank is needed between switches, so -I-D is read as two. This is also where digits
        // left over from a number that stopped early are caught.
        if (!r.at_end() && r.peek() != switch_character)
            raise_error(in, ErrorCode::SyntaxError);
    }
}

// Builds the area from both ends: fixed tables, optional file blocks and the program from below,
// the stack and then string space from above. Sums are done in 32 bits and narrowed only after the
// checks: -F:16 with -S:65535 and -I asks for 17 * 65729 = 1117393 bytes, which must end in Out of
// memory and not wrap to a small address.
void lay_out_data_area(Interpreter& in)
{
    DataArea& d = in.data;
    const StartupOptions& o = in.options;

    uint32_t size = 65535;
    // The product is capped because 4096 paragraphs already make 65536 bytes, one more than a
    // 16-bit address can express.
    if (o.memory_paragraphs != 0)
        size = std::min<uint32_t>(uint32_t{o.memory_paragraphs} * 16, 65535);
    if (o.memory_cap != 0)
        size = std::min<uint32_t>(size, o.memory_cap);
    // Rounded down to an even address, so the default 65535 gives a top of 65534.
    uint32_t top = size & ~uint32_t{1};

    uint32_t text_start = uint32_t{fixed_tables_address} + fixed_tables_size;
    // Static blocks lie before the program and push its start up. With -F:3 and -S:128 there are 4
    // blocks of 128 + 194 = 322 bytes, 1288 in all.
    if (o.fcb_static_mode)
        text_start += uint32_t{o.max_files} * (uint32_t{o.max_record_length} + 194);
    text_start += 1;  // the 0 byte before the program
    // Must come before the stack is sized: the unsigned subtraction of text_start from top would
    // wrap if the program started above the top.
    if (text_start + 2 >= top)
        raise_error(in, ErrorCode::OutOfMemory);

    // The stack gets an eighth of what is left, up to the fixed maximum: 4000 bytes left give it
    // at most 500.
    uint32_t stack_bytes = std::min<uint32_t>((top - text_start) / 8, default_stack_max_bytes);
    uint32_t stack_limit = top - stack_bytes;
    if (stack_limit <= text_start + 32)
        raise_error(in, ErrorCode::OutOfMemory);

    d.program_text_start = static_cast<uint16_t>(text_start);
    d.memory_ceiling = static_cast<uint16_t>(top);
    d.stack_top = static_cast<uint16_t>(top);
    // The stack occupies the addresses from here up to stack_top, and its pointer starts at the
    // upper end. Going down from here come one 0 byte and then the top of string space.
    d.stack_limit = d.file_block_area = static_cast<uint16_t>(stack_limit);
    d.set_byte(static_cast<uint16_t>(stack_limit - 1), 0);
    d.string_space_top = static_cast<uint16_t>(stack_limit - 2);
    d.string_free_top = d.string_space_top;
    d.stack_pointer = d.stack_top;
    d.set_byte(token_buffer_colon_address, ':');
}

uint16_t free_bytes_at_start(const Interpreter& in)
{
    // The 2 bytes taken off are the zero link that marks the end of an empty program.
    // lay_out_data_area keeps stack_limit more than 32 bytes above the program start, so the
    // difference cannot go below zero.
    return static_cast<uint16_t>(in.data.string_space_top - in.data.program_text_start - 2);
}

namespace {

// The free-byte count is worked out from the data area, so this can run only after
// lay_out_data_area has succeeded.
void print_banner(Interpreter& in)
{
    output_text(in, "Dravelin 1.08");
    output_new_line(in);
    output_text(in, "Tarnwhist");
    output_text(in, std::string(34, ' '));
    output_new_line(in);
    output_text(in, std::string(22, ' '));
    output_new_line(in);
    output_text(in, std::string(29, ' '));
    output_new_line(in);
    output_unsigned(in, free_bytes_at_start(in));
    output_text(in, " Bytes free");
    output_new_line(in);
}

} // namespace

// The only return is in the last handler, so a normal end of the session also has to arrive there
// as an ExitInterpreter; direct_mode_loop is not expected to come back.
int start(Interpreter& in, const std::string& switch_text)
{
    try {
        in.stdin_redirected = !in.host.stdin_is_terminal();
        in.stdout_redirected = !in.host.stdout_is_terminal();
        in.current_line_number = startup_line;
        try {
            // These steps depend on each other: the layout needs the parsed options, and the reset
            // needs program_text_start from the layout, since execution is pointed at the 0 byte
            // just before it.
            parse_switches(in, switch_text, in.options);
            lay_out_data_area(in);
            in.program_name = in.options.program_name;
            reset_program_state(in, line_entry_point(in.data.program_text_start));
            clear_program(in);
        } catch (const BasicError& e) {
            // Covers only errors from the switches and the layout. A BasicError raised later,
            // while the program is run or in direct mode, is not caught by this function.
            console_start_new_line(in);
            output_text(in, message_for(static_cast<uint8_t>(e.code)));
            output_new_line(in);
            in.program_name.clear();
            set_exit_report(in, "switches '" + switch_text + "': " +
                                    std::string(message_for(static_cast<uint8_t>(e.code))));
            // This handler lies inside the outer try, so an ExitInterpreter thrown from here still
            // reaches the final handler, with its flush and sound finish.
            leave_interpreter(in, exit_status::startup_failure);
        }
        // With redirected input the banner is left out, but the prompt below is still printed when
        // no program was named.
        if (!in.stdin_redirected && in.program_name.empty())
            print_banner(in);
        if (!in.program_name.empty()) {
            // A program named on the command line starts with the function-key line off.
            key_line_off(in);
            run_startup_program(in, in.program_name);
        } else {
            in.current_line_number = direct_mode_line;
            print_ok(in);
        }
        direct_mode_loop(in);
    } catch (const ExitInterpreter& e) {
        in.host.flush_stdout();
        sound_finish(in);
        return e.exit_code;
    }
}

} // namespace dravelin
