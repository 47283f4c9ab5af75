/*
 * Text from a program passes through two stages here. build_dos_path only parses, giving a DosPath
 * without looking at the host's files, and resolve_host_path then walks that path one directory at
 * a time, matching each part against the host's listing. Both share the DosNames state in the
 * interpreter's channels: the current drive, a current directory per drive, and the drive roots
 * and sandbox, which are worked out once and kept. Errors leave through raise_error.
 */
#include "io/dos_paths.h"

#include "core/char_classes.h"
#include "core/errors.h"
#include "io/host_names.h"
#include "platform/cp437.h"

#include <algorithm>
#include <vector>

namespace dravelin {
namespace {

constexpr size_t max_dos_path = 127;

bool is_separator(uint8_t c)
{
    return c == '\\' || c == '/';
}

// One part of the final name: up to `room` characters from `text` at `pos` until a dot or
// the end; the characters beyond the room are skipped. "*" fills the rest with "?".
void take_name_part(std::string_view text, size_t& pos, size_t room, uint8_t* padded,
                    std::string& out, bool& wildcard)
{
    size_t n = 0;
    for (; pos < text.size() && text[pos] != '.'; ++pos) {
        uint8_t c = to_upper(static_cast<uint8_t>(text[pos]));
        if (c == '*') {
            wildcard = true;
            while (n < room) {
                padded[n++] = '?';
                out += '?';
            }
            continue;
        }
        if (c == '?')
            wildcard = true;
        if (n < room) {
            padded[n++] = c;
            out += static_cast<char>(c);
        }
    }
}

void ready_names(Interpreter& in)
{
    DosNames& names = in.channels.names;
    if (names.ready)
        return;
    // Later calls return at once, so the sandbox keeps the location found on first use. It is
    // stored in canonical form because inside() compares plain text.
    names.ready = true;
    HostFiles* files = in.host.files();
    if (files != nullptr && !in.options.sandbox_dir.empty())
        names.sandbox = files->canonical_path(in.options.sandbox_dir);
}

// The host name in `directory` that `part` names (`written` before it was cut to 8.3):
// find_host_entry's choice, else `part` itself in UTF-8 (a new file of a program's name).
std::string match_host_name(HostFiles& files, const std::string& directory, const std::string& part,
                            const std::string& written)
{
    std::vector<std::string> entries;
    // A directory that can't be listed is not an error here; the name is passed on as the program
    // gave it.
    if (!files.list_directory(directory.empty() ? std::string("/") : directory, entries))
        return utf8_of_cp437_name(part);
    std::string found = find_host_entry(entries, part, written);
    return found.empty() ? utf8_of_cp437_name(part) : found;
}

std::string join(const std::string& directory, const std::string& part)
{
    if (directory.empty() || directory.back() == '/')
        return directory + part;
    return directory + "/" + part;
}

// Both paths must be canonical. The character after the root has to be "/", otherwise "/srv/box2"
// would count as inside "/srv/box".
bool inside(const std::string& path, const std::string& root)
{
    if (root == "/")
        return true;
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            path[root.size()] == '/');
}

} // namespace

DosPath build_dos_path(Interpreter& in, std::string_view spec, bool add_bas)
{
    DosPath result;
    result.drive = in.channels.names.current_drive;
    if (spec.size() >= 2 && spec[1] == ':') {
        uint8_t letter = to_upper(static_cast<uint8_t>(spec[0]));
        // "@" comes just before "A", so subtracting it gives A = 1 and Z = 26. "@:" itself is
        // accepted and keeps the current drive.
        if (letter < '@' || letter > 'Z')
            raise_error(in, ErrorCode::BadFileName);
        if (letter != '@')
            result.drive = static_cast<uint8_t>(letter - '@');
        spec.remove_prefix(2);
    }
    size_t last_separator = std::string_view::npos;
    for (size_t i = 0; i < spec.size(); ++i) {
        uint8_t c = static_cast<uint8_t>(spec[i]);
        if (c < 32)
            raise_error(in, ErrorCode::BadFileName);
        if (is_separator(c))
            last_separator = i;
    }
    size_t name_start = last_separator == std::string_view::npos ? 0 : last_separator + 1;
    // Directory parts are not cut to 8.3. The last separator is kept, so "games/new" leaves
    // "GAMES\" here and "new" for the final name.
    for (size_t i = 0; i < name_start; ++i) {
        uint8_t c = to_upper(static_cast<uint8_t>(spec[i]));
        if (c == '*' || c == '?')
            result.wildcard = true;
        result.directory += is_separator(c) ? '\\' : static_cast<char>(c);
    }

    std::string_view final_part = spec.substr(name_start);
    // The blanks must be in place first: take_name_part writes only the characters it finds, and
    // reserved_device looks for a blank to end the name.
    result.padded.fill(' ');
    size_t pos = 0;
    take_name_part(final_part, pos, 8, result.padded.data(), result.name, result.wildcard);
    bool has_dot = pos < final_part.size();
    // A final part that starts with a dot has no name, so ".." is accepted only as a directory, as
    // in "..\GAME".
    if (result.name.empty())
        raise_error(in, ErrorCode::BadFileName);
    std::string extension;
    if (has_dot) {
        ++pos;
        // Further dots are skipped with the other characters beyond the room.
        std::string rest;
        // take_name_part stops at a dot, so the others are removed first: "A.B.C" becomes "A.BC".
        for (size_t i = pos; i < final_part.size(); ++i)
            if (final_part[i] != '.')
                rest += final_part[i];
        size_t p = 0;
        take_name_part(rest, p, 3, result.padded.data() + 8, extension, result.wildcard);
    } else if (add_bas) {
        // Only a missing dot brings this default. "GAME." has a dot and stays "GAME" with a blank
        // extension.
        extension = "BAS";
        std::copy(extension.begin(), extension.end(), result.padded.begin() + 8);
    }
    if (!extension.empty())
        result.name += "." + extension;
    result.written = std::string(final_part);
    if (!has_dot && add_bas)
        result.written += ".BAS";
    // The name counts as cut to 8.3, not as written. Directory and name may take 125 characters
    // together.
    if (result.directory.size() + result.name.size() + 2 > max_dos_path)
        raise_error(in, ErrorCode::BadFileName);
    return result;
}

// `drive` must be 1..26, as it indexes the table less one. An empty entry means not yet worked
// out; once filled it stays, so a later change of the host's current directory doesn't move the
// drive. A mapped directory takes precedence over the sandbox, but resolve_host_path still checks
// the result against the sandbox.
const std::string& drive_root(Interpreter& in, uint8_t drive)
{
    ready_names(in);
    DosNames& names = in.channels.names;
    std::string& root = names.roots[static_cast<size_t>(drive - 1)];
    if (root.empty()) {
        HostFiles* files = in.host.files();
        const std::string& mapped = in.options.drive_dirs[static_cast<size_t>(drive - 1)];
        if (files == nullptr)
            root = "/";
        else if (!mapped.empty())
            root = files->canonical_path(mapped);
        else if (!names.sandbox.empty())
            root = names.sandbox;
        else
            root = files->current_directory();
    }
    return root;
}

ReservedDevice reserved_device(const DosPath& path)
{
    static const char* const names[] = {"CON", "PRN", "AUX", "CLOCK$", "COM1", "COM2", "COM3",
                                        "COM4", "LPT1", "LPT2", "LPT3", "LPT4"};
    std::string_view base(reinterpret_cast<const char*>(path.padded.data()), 8);
    // The extension starts at byte 8 and is left out, so "NUL.TXT" is still NUL. A name of 8
    // characters has no blank and is taken whole.
    base = base.substr(0, base.find(' '));
    if (base == "NUL")
        return ReservedDevice::Null;
    for (const char* name : names)
        if (base == name)
            return ReservedDevice::Other;
    return ReservedDevice::None;
}

std::string resolve_host_path(Interpreter& in, const DosPath& path)
{
    HostFiles* files = in.host.files();
    // NUL is refused here too, so a caller that wants the null device must ask reserved_device
    // first.
    if (files == nullptr || reserved_device(path) != ReservedDevice::None)
        raise_error(in, ErrorCode::DeviceUnavailable);
    // This call also readies the sandbox through ready_names, so it must come before the sandbox
    // is read below.
    std::string host = drive_root(in, path.drive);
    std::string directory = path.directory;
    // A relative directory continues from the drive's own current directory. Doubled separators
    // from this joining do no harm, since empty parts are skipped below.
    if (directory.empty() || directory.front() != '\\')
        directory = in.channels.names.current[static_cast<size_t>(path.drive - 1)] + "\\" + directory;

    size_t start = 0;
    while (start < directory.size()) {
        size_t end = directory.find('\\', start);
        if (end == std::string::npos)
            end = directory.size();
        std::string part = directory.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        // Each part is looked up in the host directory built so far, so the order matters. ".." is
        // added unmatched and is left for the host to resolve.
        host = join(host, part == ".." ? part : match_host_name(*files, host, part, part));
    }
    host = join(host, match_host_name(*files, host, path.name, path.written));

    const std::string& sandbox = in.channels.names.sandbox;
    // The check comes after the whole path is joined, because a ".." or a link in any part can
    // change where it ends.
    if (!sandbox.empty() && !inside(files->canonical_path(host), sandbox))
        raise_error(in, ErrorCode::PathFileAccessError);
    return host;
}

} // namespace dravelin
