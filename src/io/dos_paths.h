#pragma once
// DOS file names and their host files.
//
// A file specification is turned into a DOS path the way the disk system of the machine
// did it: a drive, the directories in upper case, and a final name of at most 8 characters
// with an extension of at most 3, blank-padded to 11 for comparisons. The DOS path is then
// resolved on the host: each drive letter stands for a host directory, "\" and "/" both
// separate directories, and every part matches an existing host name case-insensitively, so
// "game.bas" on disk answers GAME.BAS. Long host names are reachable too (io/host_names.h):
// a final name that was cut to 8.3 still finds the existing host file whose whole name is
// what the program wrote, and a short alias such as 44_HAN~1.BAS finds the long name it
// stands for. A name that matches nothing is used in upper case, so new files get their
// 8.3 upper-case name.
//
// Without a sandbox, ".." and symbolic links may lead anywhere, as on DOS. With one, a path
// whose real location is outside the sandbox directory is refused.

#include "core/interpreter.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace dravelin {

struct DosPath {
    uint8_t drive = 0;                 // 1..26
    std::string directory;             // upper case, "\" separators, "\" first when absolute;
                                       // empty or ending in "\"
    std::string name;                  // "NAME.EXT", or "NAME" without an extension
    std::array<uint8_t, 11> padded{};  // name and extension, each blank-padded (8 + 3)
    bool wildcard = false;             // a "*" or "?" in the name
    std::string written;               // the final name as the program wrote it, before it
                                       // was cut to 8.3 (with ".BAS" when that was added)
};

// Build the DOS path of `spec` (a disk specification: an optional one-letter drive and a
// colon, then the path). `add_bas`: append ".BAS" when the final name has no dot (the
// program-file statements). Raises "Bad file name" for a control character, an empty final
// name, a drive that is not a letter, or a path longer than 127 characters. A wildcard is
// only marked; OPEN refuses it.
DosPath build_dos_path(Interpreter& in, std::string_view spec, bool add_bas);

// DOS's reserved device names ("NUL", "CON", "PRN", "AUX", "CLOCK$", "COM1".."COM4",
// "LPT1".."LPT4") name devices in every directory and with any extension. Here "NUL" is the
// host's null device; the others have their own names with a colon ("CONS:", "LPT1:",
// "COM1:") and are refused, never taken for file names.
enum class ReservedDevice : uint8_t { None, Null, Other };
ReservedDevice reserved_device(const DosPath& path);

// The host path of `path`. Raises "Path/File Access Error" when a sandbox is set and the
// path leaves it, and "Device Unavailable" when the host has no files or the name is a
// reserved device name.
std::string resolve_host_path(Interpreter& in, const DosPath& path);

// The host directory that drive 1..26 stands for (from --drive, else the sandbox, else the
// current directory when the interpreter first needed it).
const std::string& drive_root(Interpreter& in, uint8_t drive);

} // namespace dravelin
