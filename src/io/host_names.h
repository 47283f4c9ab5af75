#pragma once
// Host file names seen through DOS names.
//
// Host names are UTF-8 and DOS names code page 437: a host name is seen through its code
// page form ("naïve.txt" is NAïVE.TXT, byte 0x8B), and only letters a..z change case, as the
// DOS path builder upper-cases them. A host name that fits the DOS form (at most 8
// characters of name and 3 of extension, one dot, no blanks or control characters) is seen
// as itself in upper case. A name that is not valid UTF-8 or has a character code page 437
// lacks has no such form and is seen under an alias, as a long name is. Every other host
// name (a long name, several dots, a leading dot, blanks) is seen under a short alias made
// the way long names were shortened on later DOS systems: the first six usable characters
// of the name before its last dot, "~", a number, and the first three of the extension, in
// upper case ("44_Hangman__hangman.bas" is 44_HAN~1.BAS). The numbers are handed out in
// byte order of the long names that share a stem, skipping forms that a short name of the
// directory already has, so a directory's aliases stay the same from run to run as long as
// no name is added before them in that order.
//
// These are pure functions of a directory's names: reading the directory is the caller's
// part.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dravelin {

using PaddedName = std::array<uint8_t, 11>;  // 8 + 3 characters, blank-padded

// The DOS form of a host name that fits it; false when it has none (it then needs an alias).
bool dos_form_of_host_name(const std::string& host_name, PaddedName& padded);

// The padded form of a DOS name "NAME.EXT" (or "NAME"), as the path builder writes it.
PaddedName padded_of_dos_name(std::string_view dos_name);

struct DosEntryName {
    std::string host_name;
    PaddedName padded{};  // its own DOS form, or its alias
    bool alias = false;
};

// Every entry of a directory with the DOS name it is seen under, in the order given.
std::vector<DosEntryName> dos_names_of_entries(const std::vector<std::string>& names);

// The entry of `names` that a program means by the DOS name `dos_name` ("NAME.EXT", upper
// case), which it wrote as `written` before it was cut to 8.3: first (when it was cut) an
// entry whose whole name is `written`, then one whose name is the DOS name, each ignoring
// case (the exact spelling wins, else the first in byte order), then one whose alias it is.
// Both DOS names are code page 437; the entry returned is the host's name. Empty when none is.
std::string find_host_entry(const std::vector<std::string>& names, std::string_view dos_name,
                            std::string_view written);

} // namespace dravelin
