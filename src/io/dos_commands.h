#pragma once
// The statements that reach the disk system and the environment without a channel: FILES,
// KILL, NAME, CHDIR, MKDIR, RMDIR, ENVIRON and ENVIRON$, SHELL.
//
// File specifications are built into DOS paths as OPEN builds them (io/dos_paths.h, without
// a default extension) and resolved on the host's files; a specification that names a
// device ("LPT1:", "KYBD:") is "Device Unavailable". Host failures not named below are
// mapped by map_dos_error.

#include "core/interpreter.h"
#include "io/environment_state.h"
#include "io/host_names.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace dravelin {

// Room for the environment copy: every entry with its terminating 0, and the final 0.
constexpr size_t environment_bytes = 4096;

// "?" in `pattern` matches any character of `name` (both in the padded DOS form).
bool matches_pattern(const std::array<uint8_t, 11>& pattern, const std::array<uint8_t, 11>& name);

// The entries of the environment copy (taken from the host on first use).
std::vector<std::string>& environment_entries(Interpreter& in);

// FILES [spec$]: the current directory of the drive, the matching entries (long host names
// under their aliases, io/host_names.h) four to a line
// (8 characters of name, 4 of extension with its dot, "<DIR>" for a directory), then the
// free bytes. No match: "File not found".
void stmt_files(Interpreter& in);
// KILL spec$ (wildcards allowed): deletes every matching file. No match: "File not found";
// an open file: "File already open".
void stmt_kill(Interpreter& in);
// NAME old$ AS new$: renames a file. "File already exists" when the new name exists.
void stmt_name(Interpreter& in);
// CHDIR, MKDIR, RMDIR path$: access denied is "Path/File Access Error", any other failure
// "Path not found".
void stmt_chdir(Interpreter& in);
void stmt_mkdir(Interpreter& in);
void stmt_rmdir(Interpreter& in);
// ENVIRON "name=value": sets, replaces or (with an empty value, or ";") removes an entry.
void stmt_environ(Interpreter& in);
// ENVIRON$(n) or ENVIRON$(name$) in an expression, entered past the ENVIRON token; leaves
// the string in the accumulator.
void fn_environ(Interpreter& in);
// SHELL [command$]: runs the command processor (COMSPEC of the environment copy, /bin/sh
// without one) with "-c" and the command, or interactively without one.
// ERDEV, ERDEV$: the last critical device error. Entry: past the ERDEV token.
void fn_erdev(Interpreter& in);
// IOCTL [#]n, string$ and IOCTL$([#]n): control strings of a device channel. IOCTL$ is
// entered past the IOCTL token.
void stmt_ioctl(Interpreter& in);
void fn_ioctl(Interpreter& in);

void stmt_shell(Interpreter& in);

constexpr uint8_t bsave_file_mark = 0xFD;

// BSAVE spec$, offset, length: the bytes at DEF SEG:offset after a 7-byte header (0xFD,
// segment, offset, length, little-endian). Exactly three arguments ("Syntax error").
void stmt_bsave(Interpreter& in);
// BLOAD spec$ [, offset]: the bytes of a BSAVE file back to the segment and offset stored
// in it, or to DEF SEG:offset. A file without the 0xFD mark is "Bad file mode".
void stmt_bload(Interpreter& in);

} // namespace dravelin
