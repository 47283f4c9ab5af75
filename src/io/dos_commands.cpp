/*
 * Carries out the BASIC statements and functions for directories, files, the environment, host
 * commands and memory images. A statement evaluates its operands and checks that nothing follows
 * them before it touches a host file. Most file specifications go through build_dos_path to a
 * drive and an 11-byte padded name, then through resolve_host_path to a path for HostFiles. CHDIR
 * stores its result per drive in in.channels.names, where relative directory paths and the heading
 * of FILES read it. The environment statements and SHELL share one list, built at first use.
 * raise_error does not return, so code after a check relies on it.
 */
#include "io/dos_commands.h"

#include "sound/sound.h"

#include "core/char_classes.h"
#include "core/errors.h"
#include "core/scanner.h"
#include "core/statement_loop.h"
#include "io/channels.h"
#include "io/device_table.h"
#include "io/disk_files.h"
#include "io/dos_paths.h"
#include "io/host_names.h"
#include "numeric/number_text.h"
#include "output/program_files.h"
#include "graphics/screen_driver.h"
#include "platform/cp437.h"
#include "values/memory_access.h"
#include "values/expression.h"
#include "values/string_space.h"

#include <algorithm>
#include <cstring>

namespace dravelin {
namespace {

// A longer command is refused with "Illegal function call"; it is not cut to fit.
constexpr size_t max_shell_command = 127;
// Used when the program's environment has no COMSPEC entry with a value.
constexpr const char* default_command_processor = "/bin/sh";

// Both slashes separate components in a specification from the program. Host paths, as in
// parent_of and join, use only '/'.
bool is_separator(char c)
{
    return c == '\\' || c == '/';
}


// The host may offer no file access at all. The null check is made here, so callers get a
// reference they can use at once.
HostFiles& host_files(Interpreter& in)
{
    HostFiles* files = in.host.files();
    if (files == nullptr)
        raise_error(in, ErrorCode::DeviceUnavailable);
    return *files;
}

// Only disk files make sense here: a device name is "Device Unavailable".
void require_disk(Interpreter& in, const std::string& spec)
{
    if (device_of_spec(in, spec) < 0)
        raise_error(in, ErrorCode::DeviceUnavailable);
}

// The result is never empty, which join relies on: "/a/b" gives "/a", while "/a" and a name
// without a slash both give "/".
std::string parent_of(const std::string& host)
{
    size_t slash = host.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        return "/";
    return host.substr(0, slash);
}

// `directory` must not be empty, because back() is read from it. The root already ends in '/', so
// no second one is added.
std::string join(const std::string& directory, const std::string& name)
{
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

// A directory specification for CHDIR, MKDIR and RMDIR: its drive, its components from
// the drive's root (".." and "." applied, in the DOS form), and the host directory.
struct DirectoryPath {
    // 1 is A, 2 is B and so on; arrays indexed by drive use drive - 1.
    uint8_t drive = 0;
    // Empty means the root of the drive, which MKDIR and RMDIR test for.
    std::vector<std::string> components;
    std::string host;
};

// Works on the text of the path only and does not check that the directory exists; the callers do
// that or leave it to the host. With the current directory of C being "A\B", the specification
// "C:..\X" starts as A, B, loses B to "..", gains X, and is resolved as "C:\A\X".
DirectoryPath resolve_directory(Interpreter& in, std::string spec)
{
    require_disk(in, spec);
    DosNames& names = in.channels.names;
    DirectoryPath result;
    result.drive = names.current_drive;
    if (spec.size() >= 2 && spec[1] == ':') {
        uint8_t letter = to_upper(static_cast<uint8_t>(spec[0]));
        if (letter < 'A' || letter > 'Z')
            raise_error(in, ErrorCode::BadFileName);
        // '@' is the character before 'A', so 'A' gives 1 and 'C' gives 3.
        result.drive = static_cast<uint8_t>(letter - '@');
        spec.erase(0, 2);
    }
    // Nothing at all, or a drive alone such as "C:", names no directory.
    if (spec.empty())
        raise_error(in, ErrorCode::PathNotFound);
    // A relative path starts from the current directory of the drive it names, which need not be
    // the current drive. With a leading separator the component list stays empty, which is the
    // root.
    if (!is_separator(spec[0])) {
        const std::string& current = names.current[static_cast<size_t>(result.drive - 1)];
        size_t start = 0;
        // The stored text has no leading backslash and is empty at the root, so this loop adds
        // nothing there. "A\B" is cut into "A" and "B".
        while (start < current.size()) {
            size_t end = current.find('\\', start);
            if (end == std::string::npos)
                end = current.size();
            result.components.push_back(current.substr(start, end - start));
            start = end + 1;
        }
    }
    size_t start = 0;
    // Leading, doubled and trailing separators give empty parts, which are skipped like ".";
    // "A\\B\" yields only A and B. The last part ends at spec.size(), so start becomes size + 1
    // and the loop stops.
    while (start <= spec.size()) {
        size_t end = start;
        while (end < spec.size() && !is_separator(spec[end]))
            ++end;
        std::string part = spec.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            // Going above the root is an error rather than staying at the root.
            if (result.components.empty())
                raise_error(in, ErrorCode::PathNotFound);
            result.components.pop_back();
            continue;
        }
        // The component in its DOS form (8.3, upper case), through the path builder.
        DosPath one = build_dos_path(in, part, false);
        if (one.wildcard)
            raise_error(in, ErrorCode::PathNotFound);
        result.components.push_back(one.name);
    }
    // Without components there is no name for the path builder to work on, so the host directory
    // of the drive itself is taken.
    if (result.components.empty()) {
        result.host = drive_root(in, result.drive);
        return result;
    }
    // The path is rebuilt with its drive and from the root, so the current directory, already
    // applied above, cannot be applied a second time.
    std::string dos(1, static_cast<char>('@' + result.drive));
    dos += ":";
    for (const std::string& c : result.components)
        dos += "\\" + c;
    result.host = resolve_host_path(in, build_dos_path(in, dos, false));
    return result;
}

// The host failure of CHDIR, MKDIR or RMDIR as its error.
[[noreturn]] void raise_directory_error(Interpreter& in, HostError e)
{
    raise_error(in, e == HostError::AccessDenied ? ErrorCode::PathFileAccessError
                                                 : ErrorCode::PathNotFound);
}

// An open disk channel holds the file with this drive and DOS name.
bool file_is_open(Interpreter& in, uint8_t drive, const std::array<uint8_t, 11>& padded)
{
    for (Fcb f : open_blocks(in))
        if (f.is_disk() && f.byte(FcbField::Drive) == drive &&
            std::memcmp(f.bytes(FcbField::Name), padded.data(), padded.size()) == 0)
            return true;
    return false;
}

// One row for FILES or one candidate for KILL: the DOS name to match, sort and print, and the host
// name to act on.
struct DirectoryEntry {
    // Eight name bytes and three extension bytes, filled with spaces and without the dot.
    std::array<uint8_t, 11> padded{};
    // Stays empty for "." and ".."; the sort below counts those entries by this.
    std::string host_name;
    bool directory = false;
};

// The entries of `directory` that match `pattern`, sorted by their DOS names. With
// `dot_entries`, "." and ".." are included as DOS lists them in a subdirectory.
std::vector<DirectoryEntry> matching_entries(HostFiles& files, const std::string& directory,
                                             const std::array<uint8_t, 11>& pattern,
                                             bool dot_entries, bool& listed)
{
    std::vector<DirectoryEntry> result;
    std::vector<std::string> names;
    // `listed` tells a directory that could not be read from one without a match, since both
    // return an empty list. KILL gives the two cases different errors.
    listed = files.list_directory(directory, names);
    if (!listed)
        return result;
    if (dot_entries) {
        for (const char* dots : {".", ".."}) {
            DirectoryEntry e;
            e.padded.fill(' ');
            // The dots overwrite the first one or two of eleven spaces, so these entries go
            // through the same pattern test as other names.
            std::memcpy(e.padded.data(), dots, std::strlen(dots));
            e.directory = true;
            if (matches_pattern(pattern, e.padded))
                result.push_back(e);
        }
    }
    // Every host name takes part: long ones under their aliases.
    for (const DosEntryName& name : dos_names_of_entries(names)) {
        DirectoryEntry e;
        e.padded = name.padded;
        // The name is tested first, so the host is asked for the kind of matching entries only.
        if (!matches_pattern(pattern, e.padded))
            continue;
        EntryKind kind = files.entry_kind(join(directory, name.host_name));
        // Whatever is neither a file nor a directory is left out, so FILES does not show it and
        // KILL does not find it here.
        if (kind != EntryKind::File && kind != EntryKind::Directory)
            continue;
        e.host_name = name.host_name;
        e.directory = kind == EntryKind::Directory;
        result.push_back(e);
    }
    // "." and ".." stay first, as DOS keeps them.
    size_t dots = static_cast<size_t>(std::count_if(
        result.begin(), result.end(), [](const DirectoryEntry& e) { return e.host_name.empty(); }));
    // Sorting begins after the dot entries. Names compare byte by byte over the padded form, and
    // as a space is lower than a letter, "A" comes before "AB".
    std::stable_sort(result.begin() + static_cast<long>(dots), result.end(),
                     [](const DirectoryEntry& a, const DirectoryEntry& b) {
                         return a.padded < b.padded;
                     });
    return result;
}

// A 32-bit count as a single, rounded to 24 bits of mantissa.
SingleValue single_from_unsigned(uint32_t value)
{
    // Zero has no leading one bit, and __builtin_clz is undefined for it.
    if (value == 0)
        return SingleValue{};
    // The number of significant bits, which becomes the exponent with a bias of 128. For 1 the
    // width is 1 and the mantissa is shifted up to 0x800000, giving 0x81000000.
    int width = 32 - __builtin_clz(value);
    uint64_t mantissa = value;
    if (width > 24) {
        int shift = width - 24;
        // Adding half of the last kept bit rounds to nearest, with halves going up. The carry can
        // make a 25th bit: 0xFFFFFFFF becomes 0x1000000, is halved to 0x800000, and the width
        // grows to 33. The 64-bit type keeps the sum from overflowing.
        mantissa = (mantissa + (uint64_t{1} << (shift - 1))) >> shift;
        if (mantissa >> 24) {
            mantissa >>= 1;
            ++width;
        }
    } else {
        mantissa <<= 24 - width;
    }
    // Bit 23 of the mantissa is set by now and is masked off, because the format implies it and
    // keeps the sign in its place. A clear bit there means positive, so 0xFFFFFFFF ends as
    // 0xA1000000, which is 2^32.
    return SingleValue{(static_cast<uint32_t>(128 + width) << 24) |
                       (static_cast<uint32_t>(mantissa) & 0x7FFFFF)};
}

} // namespace

bool matches_pattern(const std::array<uint8_t, 11>& pattern, const std::array<uint8_t, 11>& name)
{
    for (size_t i = 0; i < pattern.size(); ++i)
        if (pattern[i] != '?' && pattern[i] != name[i])
            return false;
    return true;
}

// Returns the interpreter's own list, not a copy. The host is read once, so later calls see what
// ENVIRON has changed.
std::vector<std::string>& environment_entries(Interpreter& in)
{
    EnvironmentState& env = in.environment;
    if (!env.ready) {
        env.ready = true;
        // A sandboxed program sees none of the host's variables (paths, names, secrets),
        // only what --env gives it; --env entries replace host entries of the same name.
        if (in.options.sandbox_dir.empty())
            env.entries = in.host.environment();
        for (const std::string& entry : in.options.environment) {
            // The name is kept with its '=', so "PATH=/x" removes entries that begin with "PATH="
            // but leaves "PATHEXT=..." alone. When two options set one name, the later one
            // replaces the earlier.
            std::string_view name(entry.data(), entry.find('=') + 1);
            std::erase_if(env.entries, [&](const std::string& e) { return e.starts_with(name); });
            env.entries.push_back(entry);
        }
    }
    return env.entries;
}

// The specification is resolved as if it named one file: its last component becomes the pattern
// and the parent of its host path is the directory to list.
void stmt_files(Interpreter& in)
{
    std::string spec = "*.*";
    if (!is_end_of_statement(current_char(in))) {
        spec = eval_string_text(in);
        require_disk(in, spec);
        // Only a drive or a directory: every file in it.
        bool no_name = spec.empty() || is_separator(spec.back()) ||
                       (spec.size() == 2 && spec[1] == ':');
        if (no_name)
            spec += "*.*";
    }
    require_end_of_statement(in);
    DosPath path = build_dos_path(in, spec, false);
    HostFiles& files = host_files(in);
    std::string directory = parent_of(resolve_host_path(in, path));

    const std::string& current = in.channels.names.current[static_cast<size_t>(path.drive - 1)];
    // The heading shows the current directory of the drive, whichever directory is listed. With
    // WORK current, FILES "C:\TMP\*.*" still prints "C:\WORK".
    output_char(in, static_cast<uint8_t>('@' + path.drive));
    output_text(in, ":\\");
    output_text(in, current);
    output_new_line(in);

    // Only a subdirectory shows "." and "..". Both paths are compared in canonical form, so two
    // spellings of the root count as the same.
    bool at_root = files.canonical_path(directory) == files.canonical_path(drive_root(in, path.drive));
    bool listed = false;
    std::vector<DirectoryEntry> entries =
        matching_entries(files, directory, path.padded, !at_root, listed);
    // A directory that cannot be read and one without a match give the same error here.
    if (!listed || entries.empty())
        raise_error(in, ErrorCode::FileNotFound);
    for (const DirectoryEntry& e : entries) {
        // The padding is printed too, so each entry takes 8 + 1 + 3 + 5 = 17 columns and the
        // columns line up.
        output_text(in, std::string_view(reinterpret_cast<const char*>(e.padded.data()), 8));
        bool has_extension = e.padded[8] != ' ' || e.padded[9] != ' ' || e.padded[10] != ' ';
        output_char(in, has_extension ? '.' : ' ');
        output_text(in, std::string_view(reinterpret_cast<const char*>(e.padded.data()) + 8, 3));
        output_text(in, e.directory ? "<DIR>" : "     ");
        // 18 is the space between entries and the 17 columns of the next one. At width 80 the
        // entries end at columns 17, 35, 53 and 71; 71 + 18 passes 80, so four fit on a line. At
        // width 40 two fit.
        if (current_column(in) + 18 >= channel_width(in)) {
            output_new_line(in);
            // A long listing runs within one statement, so Break is looked for at each full line.
            if (in.slow_flags->any(SlowFlags::Break))
                poll_between_statements(in);
        } else {
            output_char(in, ' ');
        }
    }
    // Ends a last line that was not filled; after a full one the column is already 0.
    if (current_column(in) != 0)
        output_new_line(in);

    // The host may hold more than 32 bits of free bytes; the count stops at the largest.
    uint64_t free_bytes = 0;
    // The listing is already on the screen, so a failed query prints 0 instead of raising an
    // error.
    if (files.free_bytes(directory, free_bytes) != HostError::None)
        free_bytes = 0;
    NumericState number;
    load_single(number, single_from_unsigned(static_cast<uint32_t>(
                            std::min<uint64_t>(free_bytes, 0xFFFFFFFFu))));
    output_text(in, number_to_text(number).view());
    output_text(in, " Bytes free");
    output_new_line(in);
    output_new_line(in);
}

// Collects the matches, then removes the directories from them, so a pattern that fits only
// directories ends in "File not found".
void stmt_kill(Interpreter& in)
{
    std::string spec = eval_string_text(in);
    require_end_of_statement(in);
    require_disk(in, spec);
    DosPath path = build_dos_path(in, spec, false);
    HostFiles& files = host_files(in);
    std::string directory = parent_of(resolve_host_path(in, path));
    bool listed = false;
    std::vector<DirectoryEntry> entries =
        matching_entries(files, directory, path.padded, false, listed);
    if (!listed)
        raise_error(in, ErrorCode::PathNotFound);
    std::erase_if(entries, [](const DirectoryEntry& e) { return e.directory; });
    // Long host names are listed under aliases, so the name as written may match no entry even
    // though its resolved host path is a file. A pattern is not tried this way.
    if (entries.empty() && !path.wildcard) {
        // A long host name written out in full.
        std::string host = resolve_host_path(in, path);
        if (files.entry_kind(host) == EntryKind::File) {
            if (file_is_open(in, path.drive, path.padded))
                raise_error(in, ErrorCode::FileAlreadyOpen);
            HostError error = files.remove_file(host);
            if (error != HostError::None)
                raise_error(in, error == HostError::AccessDenied ? ErrorCode::PathFileAccessError
                                                                 : map_dos_error(error));
            return;
        }
    }
    if (entries.empty())
        raise_error(in, ErrorCode::FileNotFound);
    // Every match is checked before the first is deleted.
    for (const DirectoryEntry& e : entries)
        if (file_is_open(in, path.drive, e.padded))
            raise_error(in, ErrorCode::FileAlreadyOpen);
    // A failure stops the loop, and files deleted before it stay deleted.
    for (const DirectoryEntry& e : entries) {
        HostError error = files.remove_file(join(directory, e.host_name));
        if (error == HostError::AccessDenied)
            raise_error(in, ErrorCode::PathFileAccessError);
        if (error != HostError::None)
            raise_error(in, map_dos_error(error));
    }
}

void stmt_name(Interpreter& in)
{
    std::string old_spec = eval_string_text(in);
    // The word AS is matched as two plain characters in the program text, not as a token. The cast
    // keeps the look-ahead within the 16-bit address range.
    if (current_char(in) != 'A' || in.data.bytes[static_cast<uint16_t>(in.text_pointer + 1)] != 'S')
        raise_error(in, ErrorCode::SyntaxError);
    in.text_pointer = static_cast<uint16_t>(in.text_pointer + 2);
    std::string new_spec = eval_string_text(in);
    require_end_of_statement(in);

    DosPath paths[2];
    std::string hosts[2];
    const std::string* specs[2] = {&old_spec, &new_spec};
    // Both names pass all these checks before the host is asked to do anything, so an open file
    // under the new name stops the statement as well.
    for (int i = 0; i < 2; ++i) {
        require_disk(in, *specs[i]);
        paths[i] = build_dos_path(in, *specs[i], false);
        if (paths[i].wildcard)
            raise_error(in, ErrorCode::BadFileName);
        if (file_is_open(in, paths[i].drive, paths[i].padded))
            raise_error(in, ErrorCode::FileAlreadyOpen);
        hosts[i] = resolve_host_path(in, paths[i]);
    }
    HostFiles& files = host_files(in);
    int handle = -1;
    // Opening for reading tests that the old file is there and gives a precise error if not. The
    // handle is closed before the rename.
    HostError error = files.open(hosts[0], FileAccess::Read, false, handle);
    if (error != HostError::None)
        raise_error(in, map_dos_error(error));
    files.close(handle);
    // An entry of any kind blocks the new name, a directory included. A POSIX rename would replace
    // an existing file without notice.
    if (files.entry_kind(hosts[1]) != EntryKind::Missing)
        raise_error(in, ErrorCode::FileAlreadyExists);
    // Tested after both names were looked up, so a missing old file or an existing new one is
    // reported first.
    if (paths[0].drive != paths[1].drive)
        raise_error(in, ErrorCode::RenameAcrossDisks);
    error = files.rename_file(hosts[0], hosts[1]);
    // The host can refuse the move even when both names have the same drive letter; this failure
    // gets the same error as two different letters.
    if (error == HostError::InvalidAccess)
        raise_error(in, ErrorCode::RenameAcrossDisks);
    if (error != HostError::None)
        raise_error(in, ErrorCode::PathFileAccessError);
}

// Changes only the interpreter's record for the drive in the path. Neither the current drive nor
// the working directory of the host process is changed here.
void stmt_chdir(Interpreter& in)
{
    std::string spec = eval_string_text(in);
    require_end_of_statement(in);
    DirectoryPath path = resolve_directory(in, spec);
    if (host_files(in).entry_kind(path.host) != EntryKind::Directory)
        raise_error(in, ErrorCode::PathNotFound);
    // Components are joined without a leading backslash, so A and B give "A\B" and the root gives
    // "". resolve_directory splits this same form.
    std::string current;
    for (const std::string& c : path.components)
        current += (current.empty() ? "" : "\\") + c;
    in.channels.names.current[static_cast<size_t>(path.drive - 1)] = current;
}

void stmt_mkdir(Interpreter& in)
{
    std::string spec = eval_string_text(in);
    require_end_of_statement(in);
    DirectoryPath path = resolve_directory(in, spec);
    // The root always exists, so it cannot be made.
    if (path.components.empty())
        raise_error(in, ErrorCode::PathFileAccessError);
    HostError error = host_files(in).make_directory(path.host);
    if (error != HostError::None)
        raise_directory_error(in, error);
}

void stmt_rmdir(Interpreter& in)
{
    std::string spec = eval_string_text(in);
    require_end_of_statement(in);
    DirectoryPath path = resolve_directory(in, spec);
    HostFiles& files = host_files(in);
    // The root, and the current directory of its drive, cannot go.
    std::string current;
    // Built in the form CHDIR stores, so the two texts can be compared directly.
    for (const std::string& c : path.components)
        current += (current.empty() ? "" : "\\") + c;
    if (path.components.empty() ||
        in.channels.names.current[static_cast<size_t>(path.drive - 1)] == current)
        raise_error(in, ErrorCode::PathFileAccessError);
    if (files.entry_kind(path.host) != EntryKind::Directory)
        raise_error(in, ErrorCode::PathNotFound);
    HostError error = files.remove_directory(path.host);
    if (error != HostError::None)
        raise_directory_error(in, error);
}

// Edits a copy of the list and puts it in place at the end, so a failed statement leaves the
// environment as it was.
void stmt_environ(Interpreter& in)
{
    std::string entry = eval_string_text(in);
    require_end_of_statement(in);
    size_t equals = entry.find('=');
    if (equals == std::string::npos || equals == 0)
        raise_error(in, ErrorCode::IllegalFunctionCall);
    std::string name = entry.substr(0, equals);
    std::string value = entry.substr(equals + 1);
    // Both "NAME=" and "NAME=;" delete the variable: the old entry is erased and no new one is
    // added.
    if (value == ";")
        value.clear();

    std::vector<std::string> entries = environment_entries(in);
    std::erase_if(entries, [&](const std::string& e) {
        // The '=' is part of the comparison, so setting PATH does not remove PATHEXT. Case
        // matters.
        return e.compare(0, name.size() + 1, name + "=") == 0;
    });
    // A changed variable moves to the end of the list, which can shift the numbers that
    // ENVIRON$(n) counts by.
    if (!value.empty())
        entries.push_back(entry);
    // Each entry counts one byte more than its text, and the list one more at its end: "A=1" and
    // "BC=2" take 1 + 4 + 5 = 10. A total of exactly environment_bytes still fits.
    size_t bytes = 1;
    for (const std::string& e : entries)
        bytes += e.size() + 1;
    if (bytes > environment_bytes)
        raise_error(in, ErrorCode::OutOfMemory);
    in.environment.entries = std::move(entries);
}

// A string argument looks up a variable and returns its value; a number returns the whole
// "NAME=value" entry at that place. Nothing found gives an empty string.
void fn_environ(Interpreter& in)
{
    if (current_char(in) != '$')
        raise_error(in, ErrorCode::SyntaxError);
    next_char(in);
    eval_parenthesized(in);
    const std::vector<std::string>& entries = environment_entries(in);
    std::string result;
    if (in.numeric.value_type == ValueType::String) {
        // The name is copied out of string space before the result is allocated there, so the
        // lookup does not depend on the argument's bytes staying in place.
        uint16_t d = release_temporary(in, string_in_accumulator(in));
        std::string name(reinterpret_cast<const char*>(&in.data.bytes[descriptor_address(in, d)]),
                         descriptor_length(in, d));
        if (name.find('=') != std::string::npos)
            raise_error(in, ErrorCode::IllegalFunctionCall);
        for (const std::string& e : entries)
            if (e.compare(0, name.size() + 1, name + "=") == 0) {
                result = e.substr(name.size() + 1);
                break;
            }
    } else {
        uint16_t n = to_address(in);
        // Entries are numbered from 1, so 0 is an error, while a number from 1 to 255 beyond the
        // last entry gives "".
        if (n == 0 || n > 255)
            raise_error(in, ErrorCode::IllegalFunctionCall);
        if (n <= entries.size())
            result = entries[n - 1];
    }
    // Must come before the cast to a byte, which would turn a length of 256 into 0.
    if (result.size() > 255)
        raise_error(in, ErrorCode::StringTooLong);
    uint8_t length = static_cast<uint8_t>(result.size());
    uint16_t address = allocate_result(in, length);
    std::memcpy(&in.data.bytes[address], result.data(), length);
    push_temporary(in);
}

void fn_erdev(Interpreter& in)
{
    // ERDEV (FE 95) or ERDEV$: the record of the last critical device error. This platform
    // reports every device failure as a BASIC error at once, so no critical error is ever
    // recorded: ERDEV is 0 and ERDEV$ is "".
    if (current_char(in) == '$') {
        next_char(in);
        push_string(in, 0, 0);
        return;
    }
    load_integer(in.numeric, IntegerValue{static_cast<int16_t>(in.channels.critical_error_value)});
}

namespace {

// The file number of IOCTL and IOCTL$: [#]n, which must be open.
void require_open_file(Interpreter& in)
{
    if (current_char(in) == '#')
        next_char(in);
    uint8_t n = eval_byte(in);
    // Called only for its error; the channel it finds is not used.
    channel_or_error(in, n, ErrorCode::BadFileNumber);
}

} // namespace

// No device of this platform takes control strings (the disk files, the console devices
// and the LPRINT stream have no control channel), so an open file gives "Illegal function
// call", as a DOS device without IOCTL support does.
void stmt_ioctl(Interpreter& in)
{
    // The operands are still read in full, so a syntax error or an unopened file number is
    // reported before the refusal.
    require_open_file(in);
    expect_char(in, ',');
    eval_string_text(in);
    require_end_of_statement(in);
    raise_error(in, ErrorCode::IllegalFunctionCall);
}

void fn_ioctl(Interpreter& in)
{
    if (current_char(in) != '$')
        raise_error(in, ErrorCode::SyntaxError);
    next_char(in);
    expect_char(in, '(');
    require_open_file(in);
    expect_char(in, ')');
    raise_error(in, ErrorCode::IllegalFunctionCall);
}

namespace {

// A command's output, UTF-8 from the host, written to the console in code page 437: a line
// feed (or CR LF) ends a line, a lone carriage return goes back to the line's start.
class ScreenSink final : public Host::OutputSink {
public:
    explicit ScreenSink(Interpreter& in) : in_(in) {}
    // Output arrives in pieces that may end inside a UTF-8 character. The decoder is a member and
    // keeps its state between calls. The screen is refreshed after every piece, so a slow command
    // shows its progress.
    void take(const uint8_t* data, size_t length) override
    {
        for (size_t i = 0; i < length; ++i) {
            uint8_t decoded[4];
            int n = decoder_.feed(data[i], decoded);
            for (int k = 0; k < n; ++k)
                put(decoded[k]);
        }
        screen_present(in_);
    }
    // Call after the command's last output: it writes what the decoder still holds and ends an
    // unfinished line, so BASIC continues at column 0.
    void finish()
    {
        uint8_t rest[4];
        int n = decoder_.flush(rest);
        for (int k = 0; k < n; ++k)
            put(rest[k]);
        if (current_column(in_) != 0)
            output_new_line(in_);
        screen_present(in_, true);
    }

private:
    // A carriage return does nothing, so CR LF makes one new line and not two. Control bytes other
    // than tab and line feed are dropped; everything from the space up, including 128 to 255, is
    // printed.
    void put(uint8_t c)
    {
        if (c == '\n') {
            output_new_line(in_);
        } else if (c == '\r') {
            // Left for the line feed that usually follows.
        } else if (c == '\t' || c >= ' ') {
            output_char(in_, c);
        }
    }
    Interpreter& in_;
    Utf8ToCp437 decoder_;
};

} // namespace

// A command runs through the processor's "-c" option; without one the processor starts with no
// arguments. The child receives the program's own environment, ENVIRON changes included.
void stmt_shell(Interpreter& in)
{
    std::string command;
    if (!is_end_of_statement(current_char(in)))
        command = eval_string_text(in);
    require_end_of_statement(in);
    stop_sound(in);
    // In a sandbox the user's files are all a program may reach: no commands.
    if (command.size() > max_shell_command || !in.options.sandbox_dir.empty())
        raise_error(in, ErrorCode::IllegalFunctionCall);
    const std::vector<std::string>& entries = environment_entries(in);
    std::string processor = default_command_processor;
    // "COMSPEC=" is 8 characters, so an entry without a value is passed over. The loop does not
    // stop at a match, and the last one counts.
    for (const std::string& e : entries)
        if (e.compare(0, 8, "COMSPEC=") == 0 && e.size() > 8)
            processor = e.substr(8);
    std::vector<std::string> arguments;
    if (!command.empty())
        arguments = {"-c", command};
    // Text that BASIC has already written must leave the buffer before the child writes to the
    // same output.
    in.host.flush_stdout();
    HostError error = HostError::None;
    // Output is captured only for a command under a front end. A bare SHELL, or a run without a
    // front end, uses run_program without a sink.
    if (in.host.front_end() != nullptr && !command.empty()) {
        // What the command prints appears on the BASIC screen and stays there.
        ScreenSink sink(in);
        error = in.host.run_command(processor, arguments, entries, sink);
        // Runs before the error check, so partial output is completed on the screen even when the
        // command failed to run.
        sink.finish();
    } else {
        error = in.host.run_program(processor, arguments, entries);
    }
    if (error == HostError::FileNotFound || error == HostError::PathNotFound)
        raise_error(in, ErrorCode::FileNotFound);
    if (error != HostError::None)
        raise_error(in, ErrorCode::InternalError);
}

} // namespace dravelin

namespace dravelin {
namespace {

// The memory image files are named without a default extension: a final name without a
// dot gets an empty extension, which keeps channel 0 from adding ".BAS".
std::string without_default_extension(Interpreter& in, std::string spec)
{
    if (device_of_spec(in, spec) < 0)
        return spec;
    // The search for a dot starts after the last separator, so one in a directory name does not
    // count: "A.B\PIC" becomes "A.B\PIC.", while "PIC.BIN" stays as it is.
    size_t name = spec.find_last_of("\\/:");
    name = name == std::string::npos ? 0 : name + 1;
    if (spec.find('.', name) == std::string::npos)
        spec += '.';
    return spec;
}

// segment:offset + i as a segment and offset that name the same byte of the 1 MB space.
void memory_position(uint16_t segment, uint16_t offset, uint32_t i, uint16_t& s, uint16_t& o)
{
    // An offset that passes 64 KB moves the segment up by 0x1000 paragraphs, which is also 64 KB.
    // 0x1000:0xFFFF plus 1 gives 0x2000:0x0000. The segment wraps at 16 bits, so the position
    // after 0xF000:0xFFFF is 0x0000:0x0000.
    uint32_t at = uint32_t{offset} + i;
    s = static_cast<uint16_t>(segment + ((at >> 16) << 12));
    o = static_cast<uint16_t>(at & 0xFFFF);
}

} // namespace

// The image is a 7-byte header followed by `length` bytes from the segment in force for memory
// access. BLOAD reads the same layout.
void stmt_bsave(Interpreter& in)
{
    std::string spec = eval_string_text(in);
    expect_char(in, ',');
    uint16_t offset = eval_address(in);
    expect_char(in, ',');
    uint16_t length = eval_address(in);
    require_end_of_statement(in);
    uint16_t segment = in.memory_access.segment_for_memory;
    // The mark, then segment, offset and length, each with its low byte first.
    std::vector<uint8_t> image{bsave_file_mark,
                               static_cast<uint8_t>(segment), static_cast<uint8_t>(segment >> 8),
                               static_cast<uint8_t>(offset), static_cast<uint8_t>(offset >> 8),
                               static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
    image.reserve(image.size() + length);
    for (uint32_t i = 0; i < length; ++i) {
        uint16_t s = 0;
        uint16_t o = 0;
        memory_position(segment, offset, i, s, o);
        image.push_back(peek_memory(in, s, o));
    }
    write_program_file(in, without_default_extension(in, spec), image, true);
}

// With an offset given, the data goes to that offset in the segment in force for memory access.
// Without one, both segment and offset come from the header.
void stmt_bload(Interpreter& in)
{
    std::string spec = eval_string_text(in);
    bool offset_given = false;
    uint16_t offset = 0;
    if (current_char(in) == ',') {
        next_char(in);
        offset = eval_address(in);
        offset_given = true;
    }
    require_end_of_statement(in);
    std::vector<uint8_t> file = read_program_file(in, without_default_extension(in, spec));
    if (file.empty() || file[0] != bsave_file_mark)
        raise_error(in, ErrorCode::BadFileMode);
    // Bytes past the end of the file read as 0, so a file cut off inside its header needs no
    // separate check and loads nothing.
    auto header_word = [&](size_t at) -> uint16_t {
        uint16_t low = at < file.size() ? file[at] : 0;
        uint16_t high = at + 1 < file.size() ? file[at + 1] : 0;
        return static_cast<uint16_t>(low | (high << 8));
    };
    uint16_t segment = header_word(1);
    if (offset_given)
        segment = in.memory_access.segment_for_memory;
    else
        offset = header_word(3);
    uint32_t length = header_word(5);
    // A file shorter than its header says loads what it holds.
    size_t available = file.size() > 7 ? file.size() - 7 : 0;
    // With a length of 100 in the header and 10 bytes in the file, 10 - 7 = 3 bytes are loaded.
    length = std::min<uint32_t>(length, static_cast<uint32_t>(available));
    for (uint32_t i = 0; i < length; ++i) {
        uint16_t s = 0;
        uint16_t o = 0;
        memory_position(segment, offset, i, s, o);
        poke_memory(in, s, o, file[7 + i]);
    }
}

} // namespace dravelin
