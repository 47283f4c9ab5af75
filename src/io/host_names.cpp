/*
 * Matches the UTF-8 names of a host directory with the 8.3 names DOS programs use, in both
 * directions. dos_names_of_entries gives each entry its own DOS form where dos_form_of_host_name
 * finds one, and a numbered alias otherwise. find_host_entry goes the other way: it compares code
 * page 437 forms, first with the name written in full, then with the cut one, and works out the
 * aliases only when both fail and the name holds a "~". Nothing is kept between calls, so an alias
 * has meaning only for the list of names it was made from.
 */
#include "io/host_names.h"

#include "core/char_classes.h"
#include "platform/cp437.h"

#include <algorithm>
#include <map>
#include <set>

namespace dravelin {
namespace {

// Compares byte by byte, so both texts must be in the same one-byte encoding.
bool same_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (to_upper(static_cast<uint8_t>(a[i])) != to_upper(static_cast<uint8_t>(b[i])))
            return false;
    return true;
}

// The characters of `text` an alias may hold, in upper case: blanks and dots go, and
// characters DOS names cannot hold become "_".
std::string alias_characters(std::string_view text)
{
    static constexpr std::string_view refused = "\"*+,/:;<=>?[\\]|";
    std::string out;
    for (char ch : text) {
        uint8_t c = to_upper(static_cast<uint8_t>(ch));
        if (c == ' ' || c == '.')
            continue;
        // The test sees bytes, not characters: the "ï" of "naïve" is two bytes in UTF-8, so the
        // stem becomes "NA__VE".
        out += (c < 33 || c >= 0x7F || refused.find(static_cast<char>(c)) != std::string_view::npos)
                   ? '_'
                   : static_cast<char>(c);
    }
    return out;
}

PaddedName alias_form(const std::string& stem, const std::string& extension, int number)
{
    std::string tail = "~" + std::to_string(number);
    // The stem gives way to the number: "44_HAN" with 7 gives "44_HAN~7", but with 12 the tail
    // needs three of the eight places and it gives "44_HA~12".
    std::string name = stem.substr(0, 8 - std::min<size_t>(tail.size(), 8)) + tail;
    PaddedName padded;
    padded.fill(' ');
    std::copy(name.begin(), name.end(), padded.begin());
    // The extension must already be cut to 3 characters, or this copy would run past the 11 bytes.
    std::copy(extension.begin(), extension.end(), padded.begin() + 8);
    return padded;
}

} // namespace

// `padded` has meaning only when the result is true: the last check fails after it has been
// filled.
bool dos_form_of_host_name(const std::string& host_name, PaddedName& padded)
{
    std::string name;
    if (!cp437_of_utf8_name(host_name, name))
        return false;
    // The split is at the first dot, so "a.b.c" gives "a" and "b.c", and the dot left in the
    // extension refuses the name below.
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || extension.size() > 3 ||
        extension.find('.') != std::string::npos || (dot != std::string::npos && extension.empty()))
        return false;
    padded.fill(' ');
    for (size_t i = 0; i < base.size(); ++i)
        padded[i] = to_upper(static_cast<uint8_t>(base[i]));
    for (size_t i = 0; i < extension.size(); ++i)
        padded[8 + i] = to_upper(static_cast<uint8_t>(extension[i]));
    for (uint8_t c : padded)
        if (c < 33 && c != ' ')
            return false;
    return true;
}

PaddedName padded_of_dos_name(std::string_view dos_name)
{
    PaddedName padded;
    padded.fill(' ');
    size_t dot = dos_name.find('.');
    // Both parts are cut, not refused: "LONGFILENAME.TEXT" gives "LONGFILE" and "TEX". With no
    // dot, find gives npos and the limit of 8 applies.
    std::string_view base = dos_name.substr(0, std::min<size_t>(dot, 8));
    std::copy(base.begin(), base.end(), padded.begin());
    if (dot != std::string_view::npos) {
        std::string_view extension = dos_name.substr(dot + 1, 3);
        std::copy(extension.begin(), extension.end(), padded.begin() + 8);
    }
    for (uint8_t& c : padded)
        c = to_upper(c);
    return padded;
}

std::vector<DosEntryName> dos_names_of_entries(const std::vector<std::string>& names)
{
    std::vector<DosEntryName> result(names.size());
    std::set<PaddedName> taken;
    std::vector<size_t> long_names;
    // The short names are entered in `taken` before the first alias is made, so an alias cannot
    // take the form of a short name that stands later in the list.
    for (size_t i = 0; i < names.size(); ++i) {
        result[i].host_name = names[i];
        if (dos_form_of_host_name(names[i], result[i].padded))
            taken.insert(result[i].padded);
        else
            long_names.push_back(i);
    }
    // Only the indices are sorted, so numbers follow byte order while `result` keeps the order of
    // `names`.
    std::sort(long_names.begin(), long_names.end(),
              [&](size_t a, size_t b) { return names[a] < names[b]; });
    for (size_t i : long_names) {
        const std::string& name = names[i];
        size_t dot = name.find_last_of('.');
        // A leading dot (".profile") starts no extension.
        if (dot == 0)
            dot = std::string::npos;
        std::string stem = alias_characters(std::string_view(name).substr(0, dot));
        std::string extension =
            dot == std::string::npos ? "" : alias_characters(std::string_view(name).substr(dot + 1));
        // "..txt" has only a dot before its last dot, which leaves no stem; it becomes "_~1.TXT".
        if (stem.empty())
            stem = "_";
        stem.resize(std::min<size_t>(stem.size(), 6));
        extension.resize(std::min<size_t>(extension.size(), 3));
        int number = 1;
        PaddedName padded = alias_form(stem, extension, number);
        // A real file "44_HAN~1.BAS" is already in the set, so the first long name with that stem
        // and extension gets "~2".
        while (taken.count(padded) != 0)
            padded = alias_form(stem, extension, ++number);
        taken.insert(padded);
        result[i].padded = padded;
        result[i].alias = true;
    }
    return result;
}

std::string find_host_entry(const std::vector<std::string>& names, std::string_view dos_name,
                            std::string_view written)
{
    // Host names are compared in their code page form; one without it is reached only by
    // its alias.
    std::vector<std::string> views(names.size());
    std::vector<bool> has_view(names.size());
    for (size_t i = 0; i < names.size(); ++i)
        has_view[i] = cp437_of_utf8_name(names[i], views[i]);
    // With "Readme" wanted, "README" is chosen over "readme" in whatever order they are listed, as
    // "R" sorts before "r". An empty result means no match.
    auto best_match = [&](std::string_view wanted) {
        std::string best;
        std::string best_view;
        for (size_t i = 0; i < names.size(); ++i) {
            if (!has_view[i])
                continue;
            if (views[i] == wanted)
                return names[i];
            if (same_ignoring_case(views[i], wanted) && (best.empty() || views[i] < best_view)) {
                best = names[i];
                best_view = views[i];
            }
        }
        return best;
    };
    // The whole name matters only when it was cut: otherwise a DOS name, in whatever case it
    // was written, means the same files.
    if (!written.empty() && !same_ignoring_case(written, dos_name)) {
        std::string whole = best_match(written);
        if (!whole.empty())
            return whole;
    }
    std::string short_name = best_match(dos_name);
    // Each alias holds a "~", so a name without one is not worth working out the aliases for.
    if (!short_name.empty() || dos_name.find('~') == std::string_view::npos)
        return short_name;
    PaddedName wanted = padded_of_dos_name(dos_name);
    for (const DosEntryName& e : dos_names_of_entries(names))
        if (e.alias && e.padded == wanted)
            return e.host_name;
    return {};
}

} // namespace dravelin
