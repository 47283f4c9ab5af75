#pragma once
// Program files: the tokenized program image and its loader, the ASCII form and its line
// reader, and the work of SAVE, LOAD, RUN "file", MERGE, CHAIN and COMMON on the bytes of a
// program file.
//
// A tokenized program file is the byte 0xFF followed by the program area exactly as it
// lies from `program_text_start` to `variables_start`: each line as link (2 bytes), line
// number (2 bytes), tokenized text and a 0 terminator, then the two 0 bytes of the end
// marker. Line pointers are turned back into line numbers first, so a file holds only
// line-number constants. The links keep the addresses they had; the loader rebuilds them
// and relies only on their being non-zero for a line and zero at the end.
//
// An ASCII program file is the text LIST shows for the whole program, each line ended by a
// carriage return and a line feed. Any first byte but 0xFF marks one.

#include "core/interpreter.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <string>
#include <vector>

namespace dravelin {

constexpr uint8_t tokenized_file_mark = 0xFF;

// Bytes kept free below string space while a tokenized image is read: room for the work
// that follows loading (the variable reset, the first statements' temporaries).
constexpr uint16_t load_reserve_bytes = 86;

// The longest tokenized text a stored line may hold: what the tokenizer can produce.
constexpr uint16_t max_stored_text_bytes = 314;

// Where the bytes of a program file come from: the whole file, read before anything of the
// program in memory changes.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // The next byte, or -1 at the end of the data.
    virtual int next_byte() = 0;
    // The byte next_byte would return, without taking it.
    virtual int peek_byte() = 0;
};

// A ByteSource over bytes in memory.
class SpanSource final : public ByteSource {
public:
    explicit SpanSource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    int next_byte() override { return position_ < bytes_.size() ? bytes_[position_++] : -1; }
    int peek_byte() override { return position_ < bytes_.size() ? bytes_[position_] : -1; }

private:
    std::span<const uint8_t> bytes_;
    size_t position_ = 0;
};

// The program as a tokenized file: 0xFF, then the program area with line pointers turned
// back into numbers (only the mark for an empty program).
std::vector<uint8_t> tokenized_program_image(Interpreter& in);

// The program as an ASCII file: LIST's text for every line, each ended by CR LF; a line
// feed inside a line is written as LF CR, as LIST sends it to a file.
std::string ascii_program_text(Interpreter& in);

// Read one line of an ASCII program file into line_buffer (0-terminated). Returns false
// when the data had already ended (no line). A carriage return ends a line; a line feed
// ends it too unless a carriage return follows, when the pair is a line feed kept inside
// the line (LIST writes it so); a line feed that starts a line is the rest of a CR LF pair
// and is dropped. A Ctrl-Z ends the data. A 256th character raises "Line buffer overflow".
bool read_file_line(Interpreter& in, ByteSource& source);

// Put the tokenized image `body` (the file without its 0xFF) into the program area, which
// the caller has emptied. The lines are checked before the program is taken: a body with
// no end marker within the room below string space (a truncated file, or one too large)
// is "Out of memory"; a line number above 65529 or not above the previous one, or a line
// pointer in the text, is "Bad file mode"; a line text longer than a typed line can be is
// "Line buffer overflow". Any error leaves an empty program. Bytes after the end marker
// are ignored. Ends with a reset of the program state.
void install_program_image(Interpreter& in, std::span<const uint8_t> body);

// The text of an ASCII program file in code page 437: a UTF-8 file (with or without a
// byte-order mark) has its characters mapped to the code page, as standard input is read;
// a file that is not valid UTF-8 is taken byte for byte.
std::vector<uint8_t> program_text_bytes(std::span<const uint8_t> file);

// Store the lines of an ASCII program file as if typed, until the data ends. An unnumbered
// line is "Direct statement in file"; "Out of memory" clears the program; other errors
// keep the lines stored so far.
void load_ascii_lines(Interpreter& in, ByteSource& source);

// LOAD and RUN "file" once the file is open and its bytes read: the old program and
// variables go (files stay open when `mode` keeps them), the file's program comes in (an
// empty file gives an empty program), and then LOAD prints "Ok" and returns to direct mode
// (throws ReturnToDirectMode) while the run modes return with the text pointer before the
// first line, for the statement loop to run the program.
void load_program(Interpreter& in, std::span<const uint8_t> file, LoadMode mode);

// MERGE once the file's bytes are read: a tokenized file is "Bad file mode"; the lines of
// an ASCII file replace those with the same numbers. Prints "Ok" and returns to direct
// mode (throws ReturnToDirectMode).
void merge_program(Interpreter& in, std::span<const uint8_t> file);

// What a CHAIN statement asked for, as its arguments were read.
struct ChainRequest {
    bool merge = false;
    uint16_t start_line = 0;      // 0: the first line
    bool all = false;             // pass every variable, not only the COMMON ones
    bool has_delete = false;
    uint16_t delete_first = 0;    // link field of the first line to delete
    uint16_t delete_end = 0;      // link field of the line after the range
};

// The variables CHAIN passes: without ALL, the simple variables and arrays named in any
// COMMON statement of the program (executed or not; names that do not exist are ignored);
// with ALL, all of them. User-function definitions are never passed: their text lies in
// the program being replaced. Deletes every other variable. Raises "Syntax error" and
// "Illegal function call" for a malformed COMMON list, reporting its line.
void keep_common_variables(Interpreter& in, bool all);

// CHAIN [MERGE] once the file's bytes are read and the request checked: the passed
// variables survive the loading of the new program (or the merging of its lines), OPTION
// BASE stays when an array is passed, and execution continues at the start line ("Undefined
// line number" if the new program lacks it). Returns with the text pointer there.
void chain_program(Interpreter& in, std::span<const uint8_t> file, const ChainRequest& request);

// The DELETE part of CHAIN: the range at the text pointer, checked as DELETE checks it
// ("Illegal function call" when it names no existing lines). Changes nothing.
void read_chain_delete_range(Interpreter& in, ChainRequest& request);

// COMMON list: does nothing when executed; CHAIN reads its list.
void stmt_common(Interpreter& in);

// The bytes of program file `spec` (".BAS" added when the name has no dot), read whole on
// channel 0, which is closed again. Raises the file errors ("File not found", "Bad file
// name", "Device Unavailable", ...) before anything else changes.
std::vector<uint8_t> read_program_file(Interpreter& in, std::string_view spec);

// Write `bytes` as program file `spec` on channel 0 and close it. `binary`: no byte is
// translated and no Ctrl-Z is added (a tokenized file); otherwise the file ends in Ctrl-Z
// as every sequential text file does.
void write_program_file(Interpreter& in, std::string_view spec, std::span<const uint8_t> bytes,
                        bool binary);

// RUN file$ [,R] after RUN: the program is loaded and run (LOAD's errors). Entry: the text
// pointer on the file name; exit: before the first line of the new program.
void run_program_file(Interpreter& in);

// The program named on the command line, run as RUN "name" would run it. Until the file
// is open an error ends the interpreter (as every error of start-up does); after that
// errors are reported as usual. Returns when the interpreter is back in direct mode.
void run_startup_program(Interpreter& in, const std::string& name);

// SAVE file$ [,A]: the tokenized form, or with A the ASCII form. Raises "Syntax error" for
// any other option; file errors from the channel.
void stmt_save(Interpreter& in);
// LOAD file$ [,R]: LOAD prints "Ok" and returns to direct mode; with R the program runs and
// open files stay open.
void stmt_load(Interpreter& in);
// MERGE file$: nothing may follow the name.
void stmt_merge(Interpreter& in);
// CHAIN [MERGE] file$ [, [line] [, ALL] [, DELETE range]]
void stmt_chain(Interpreter& in);

} // namespace dravelin
