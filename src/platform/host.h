#pragma once
// The host services the interpreter reaches the outside world through.
//
// The interpreter never calls the operating system directly: standard streams, the break
// signal, the display and the keyboard (as they are added, files and clock too) all come
// through a Host. One Linux implementation serves the real program; tests use an in-memory
// fake.
//
// Threading: every call comes from the interpreter's one thread. The only exception is the
// break bit of the slow flags, which a signal handler may set at any time.

#include "platform/display_view.h"
#include "platform/serial_line.h"
#include "platform/slow_flags.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dravelin {

// One key as the keyboard reports it: the character (0 for an extended key), the scan
// code, and the shift state (bits: 1 right shift, 2 left shift, 4 Ctrl, 8 Alt, 16 Scroll
// Lock, 32 Num Lock, 64 Caps Lock, 128 Insert).
struct KeyStroke {
    uint8_t character = 0;
    uint8_t scan = 0;
    uint8_t shift = 0;
};

// The game port as a front end sees it.
struct GamePortInput {
    uint8_t sticks = 0;               // bit 0: joystick A is there, bit 1: joystick B
    int16_t axes[4] = {0, 0, 0, 0};   // A x, A y, B x, B y: -32768 left/up .. 32767 right/down
    uint8_t buttons = 0;              // held down: bit 0 A button 1, 1 B button 1,
                                      // 2 A button 2, 3 B button 2
};

// The light pen (the mouse over a window): the trigger, and where it points as a fraction
// of the screen's width and height (border excluded), 0 <= x, y < 1.
struct PenInput {
    bool down = false;
    float x = 0;
    float y = 0;
};

// A screen and keyboard the user sits at (a terminal, a window, or a scripted stand-in in
// tests). While a front end is present the console draws into display memory and reads
// keys from here instead of using standard input and output.
class FrontEnd {
public:
    virtual ~FrontEnd() = default;

    // The next key typed, without waiting. False when none is waiting. A front end that
    // sees the break key (Ctrl-C) sets the break bit of the host's slow flags instead of
    // returning it.
    virtual bool take_key(KeyStroke& key) = 0;

    // Read whatever input the front end has without waiting, so that a Ctrl-C typed
    // behind a full type-ahead buffer still sets the break bit.
    virtual void pump() {}

    // Wait until a key may be waiting or `timeout_ms` have passed (it may return early).
    virtual void wait_for_key(int timeout_ms) = 0;

    // Bring the visible screen up to date with `view`. Called often (after output, between
    // statements, in every key wait); a front end draws at most at its own frame rate and
    // only what changed. `now` draws at once, whatever the rate.
    virtual void show(const DisplayView& view, bool now) = 0;

    // Sound the bell.
    virtual void bell() = 0;

    // Give the terminal back to another program (SHELL) and take it again afterwards:
    // suspend leaves the screen and the terminal modes as they were before the front end
    // took them; resume takes them again and redraws everything at the next show.
    virtual void suspend() {}
    virtual void resume() {}

    // True when the script of keys has run out and nothing more will ever come (the
    // scripted front end of tests); a real front end always says false.
    virtual bool keys_exhausted() const { return false; }

    // True when the user asked the front end itself to end the session (a terminal too
    // small to show the screen offers "q" and Ctrl-C for it).
    virtual bool quit_requested() const { return false; }

    // The joysticks and the light pen; a front end without them reports them idle.
    virtual GamePortInput game_port() { return {}; }
    virtual PenInput light_pen() { return {}; }
};

// The host's sound output: 16-bit mono samples played at the rate it was opened with.
// Calls come from the interpreter's thread only and never fail; a device that stops
// working simply plays nothing.
class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    // Queue samples to be played after those queued already; returns at once.
    virtual void play(const int16_t* samples, size_t count) = 0;
    // Samples queued and not yet played.
    virtual size_t queued() = 0;
    // Drop everything queued.
    virtual void clear() = 0;
};

// A civil date and time of day as the host's local clock shows it.
struct LocalDateTime {
    int year = 1980;      // 1..9999
    int month = 1;        // 1..12
    int day = 1;          // 1..31
    int hour = 0;         // 0..23
    int minute = 0;       // 0..59
    int second = 0;       // 0..59
    int hundredths = 0;   // 0..99
};

// The host's clock. The interpreter never sets it: DATE$ and TIME$ keep their own offset
// from what it reports. Calls come from the interpreter's thread only and never fail.
class HostClock {
public:
    virtual ~HostClock() = default;

    // The current local date and time.
    virtual LocalDateTime now_local() = 0;

    // Milliseconds from an arbitrary start; never goes backward.
    virtual uint64_t monotonic_ms() = 0;

    // Give the processor away for about `ms` milliseconds (busy loops such as WAIT call
    // it now and then). It may return early. A virtual clock does not wait: it moves its
    // monotonic time on by `ms` instead.
    virtual void sleep_ms(int ms) = 0;

    // The clock moves only when sleep_ms moves it (a fixed clock for reproducible runs).
    virtual bool is_virtual() const { return false; }
};

// Why a file operation failed, in the terms the disk driver reports to programs. The host
// implementation decides the reason from what its operating system said (files_linux.cpp
// documents the errno table); map_dos_error (src/io/disk_files.h) turns it into a BASIC error.
enum class HostError : uint8_t {
    None,
    FileNotFound,      // the file does not exist
    PathNotFound,      // a directory on the way does not exist, or is not a directory
    TooManyFiles,      // no handle or descriptor left
    AccessDenied,      // permissions, a read-only file system, a directory where a file belongs
    CannotMakeEntry,   // the directory entry cannot be created
    SharingViolation,  // the file is in use in a way that excludes this access
    LockViolation,     // a region is locked by another process
    InvalidAccess,     // the access requested is not possible on this object
    DiskFull,          // no space left, or the file size limit was reached
    IoError,           // anything else
};

enum class FileAccess : uint8_t { Read, Write, ReadWrite };

// What a name refers to on the host.
enum class EntryKind : uint8_t { Missing, File, Directory, Other };

// Files on the host: open, create, read, write, seek, lock and close by handle, and the
// directory queries that the DOS name resolution needs. Handles are small non-negative
// integers (they are kept in 16-bit fields of the file control blocks).
//
// Every call returns at once with a HostError; no call raises. Positions and sizes are 32
// bits: a file of 4 GB or more is refused at open with IoError. Threading: the interpreter's
// one thread only.
class HostFiles {
public:
    virtual ~HostFiles() = default;

    // Open `path` with `access`. With `create`, a missing file is created empty (an existing
    // one is opened as it is, never truncated). On success `handle` is set.
    virtual HostError open(const std::string& path, FileAccess access, bool create, int& handle) = 0;
    // Close a handle; data written through it is in the file system afterwards (it survives
    // the end of the process, however the process ends).
    virtual HostError close(int handle) = 0;
    // Read up to `length` bytes at the handle's position; `done` is the count read (0 at the
    // end of the file).
    virtual HostError read(int handle, uint8_t* data, size_t length, size_t& done) = 0;
    // Write `length` bytes at the handle's position; `done` is the count written. A short
    // count with DiskFull means the space or the size limit ran out.
    virtual HostError write(int handle, const uint8_t* data, size_t length, size_t& done) = 0;
    virtual HostError seek(int handle, uint32_t position) = 0;
    virtual HostError size(int handle, uint32_t& bytes) = 0;
    // Cut the file to `bytes`.
    virtual HostError truncate(int handle, uint32_t bytes) = 0;
    // Lock (or unlock) `length` bytes from `offset` against other processes (and other
    // handles). A region held by someone else gives LockViolation at once, without waiting.
    virtual HostError lock(int handle, uint32_t offset, uint32_t length, bool lock) = 0;
    // The handle is a character device (a terminal, /dev/null), not a regular file.
    virtual bool is_character_device(int handle) = 0;
    // The last-modification stamp in the DOS form (date: year-1980 << 9 | month << 5 | day;
    // time: hour << 11 | minute << 5 | second / 2).
    virtual void file_stamp(int handle, uint16_t& date, uint16_t& time) = 0;
    // Push every written byte to the storage device.
    virtual void sync_all() = 0;

    virtual EntryKind entry_kind(const std::string& path) = 0;
    // The names in directory `path` (without "." and ".."); false when it cannot be read.
    virtual bool list_directory(const std::string& path, std::vector<std::string>& names) = 0;
    // `path` made absolute with every symbolic link and "." or ".." of its existing part
    // resolved; a part that does not exist is appended as written.
    virtual std::string canonical_path(const std::string& path) = 0;
    // The process's current directory, absolute.
    virtual std::string current_directory() = 0;

    // Directory changes for KILL, NAME, MKDIR and RMDIR. remove_file refuses a directory
    // (AccessDenied); rename_file refuses an existing target and a move to another file
    // system (InvalidAccess); remove_directory refuses one that is not empty (AccessDenied).
    virtual HostError remove_file(const std::string& path) = 0;
    virtual HostError rename_file(const std::string& from, const std::string& to) = 0;
    virtual HostError make_directory(const std::string& path) = 0;
    virtual HostError remove_directory(const std::string& path) = 0;
    // The bytes an unprivileged user may still write on the file system holding `path`.
    virtual HostError free_bytes(const std::string& path, uint64_t& bytes) = 0;
    // The path of the host's null device (writes vanish, reads find the end at once), which
    // open takes even in a confined directory; "" when the host has none.
    virtual std::string null_device() { return {}; }
};

// A printer the interpreter writes to (LPT1..LPT3): a file or a command's standard input.
// Bytes may be held until flush; flush hands them over (the device layer flushes at the end
// of every line and page, at CLOSE and before each prompt). Errors: DiskFull when the
// device or file system is full, IoError for anything else (the command went away, a write
// failed). Threading: the interpreter's one thread only.
class HostPrinter {
public:
    virtual ~HostPrinter() = default;
    virtual HostError write(const uint8_t* data, size_t length) = 0;
    virtual HostError flush() = 0;
};

class Host {
public:
    virtual ~Host() = default;

    // Standard input and output are terminals (false means redirected to a file or pipe).
    // Decided once, at start-up.
    virtual bool stdin_is_terminal() const = 0;
    virtual bool stdout_is_terminal() const = 0;

    // Read one byte of standard input, waiting for it. Returns -1 at the end of input, and
    // -2 when the wait was interrupted by Ctrl-C (the break bit is then set).
    virtual int read_stdin_byte() = 0;
    // The byte read_stdin_byte would return next, without taking it (same results).
    virtual int peek_stdin_byte() = 0;

    // Write bytes to standard output. Output may be buffered until flush_stdout, the next
    // read of standard input, or the end of the process.
    virtual void write_stdout(const uint8_t* data, size_t length) = 0;
    virtual void flush_stdout() = 0;

    // Printer `index` (0 for LPT1 .. 2 for LPT3), or null when no printer is attached there.
    virtual HostPrinter* printer(int index)
    {
        (void)index;
        return nullptr;
    }

    // Serial adapter `index` (0 for COM1, 1 for COM2), or null when the machine has none
    // there.
    virtual SerialLine* serial_line(int index)
    {
        (void)index;
        return nullptr;
    }

    // The interpreter's slow flags (platform/slow_flags.h). The host sets the break bit (from
    // a signal handler) when the user presses Ctrl-C, the Ctrl-Break of this platform; the
    // interpreter tests it between statements and clears it, and keeps its own bits there.
    virtual SlowFlags* slow_flags() = 0;

    // The exit status the host wants the session to end with, as SYSTEM ends it (files
    // closed, the terminal given back), or -1 while nothing asks for an end. A request
    // (SIGTERM or SIGHUP: 128 + the signal; standard output gone or failing) also sets the
    // break bit, so that the interpreter looks at once; every place that takes a
    // Ctrl-C asks here first.
    virtual int session_end_status() { return -1; }

    // The date and time of day.
    virtual HostClock& clock() = 0;

    // The screen and keyboard, or null when the console is standard input and output only.
    virtual FrontEnd* front_end() { return nullptr; }

    // Open the sound output at `rate` samples per second (once; later calls return the same
    // device), or null when the host has none.
    virtual AudioDevice* open_audio(int rate)
    {
        (void)rate;
        return nullptr;
    }

    // The host's files, or null when this host has none (every disk operation then fails
    // with "Device Unavailable").
    virtual HostFiles* files() { return nullptr; }

    // The process environment, "NAME=value" entries in order (the interpreter keeps its
    // own copy from start-up on).
    virtual std::vector<std::string> environment() { return {}; }

    // Run `program` with `arguments` and `environment` and wait for it, the terminal given
    // to it meanwhile (a front end suspends its screen and takes it back afterwards).
    // FileNotFound when the program cannot be started because it does not exist, IoError
    // for any other failure to start it; the program's own exit status does not matter.
    virtual HostError run_program(const std::string& program,
                                  const std::vector<std::string>& arguments,
                                  const std::vector<std::string>& environment)
    {
        (void)program;
        (void)arguments;
        (void)environment;
        return HostError::IoError;
    }

    // Receives what a command run by run_command wrote, as it comes.
    class OutputSink {
    public:
        virtual ~OutputSink() = default;
        virtual void take(const uint8_t* data, size_t length) = 0;
    };

    // Run a command as run_program does, but with its standard output and standard error
    // given to `sink` (its standard input is empty), for a front end whose screen is to
    // show what it printed. A Ctrl-C meanwhile interrupts the command. The default runs
    // it with the terminal, as run_program.
    virtual HostError run_command(const std::string& program,
                                  const std::vector<std::string>& arguments,
                                  const std::vector<std::string>& environment, OutputSink& sink)
    {
        (void)sink;
        return run_program(program, arguments, environment);
    }
};

} // namespace dravelin
