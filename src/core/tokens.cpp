#include "core/tokens.h"

#include "core/char_classes.h"

#include <array>

namespace dravelin {
namespace {

using K = KeywordKind;

// Every row of the keyword list as a keyword entry, in list order (rows without a spelling
// included; `select_table` drops them).
#define DRAVELIN_ONE_ENTRY(Name, code, spelling, ...) KeywordEntry{spelling, code, K::OneByte},
#define DRAVELIN_FN_ENTRY(Name, code, spelling, ...) \
    KeywordEntry{spelling, static_cast<uint8_t>((code) & 0x7F), K::Function},
#define DRAVELIN_XS_ENTRY(Name, code, spelling, ...) \
    KeywordEntry{spelling, code, K::ExtendedStatement},
#define DRAVELIN_XF_ENTRY(Name, code, spelling, ...) \
    KeywordEntry{spelling, static_cast<uint8_t>((code) & 0x7F), K::ExtendedFunction},
#define DRAVELIN_ALIAS_ENTRY(Name, spelling) KeywordEntry{spelling, Token::Name, K::OneByte},
constexpr KeywordEntry all_rows[] = {DRAVELIN_KEYWORDS(DRAVELIN_ONE_ENTRY, DRAVELIN_FN_ENTRY,
                                                       DRAVELIN_XS_ENTRY, DRAVELIN_XF_ENTRY,
                                                       DRAVELIN_ALIAS_ENTRY)};
#undef DRAVELIN_ONE_ENTRY
#undef DRAVELIN_FN_ENTRY
#undef DRAVELIN_XS_ENTRY
#undef DRAVELIN_XF_ENTRY
#undef DRAVELIN_ALIAS_ENTRY

constexpr bool in_extended_table(const KeywordEntry& e)
{
    return e.kind == K::ExtendedStatement || e.kind == K::ExtendedFunction;
}

constexpr size_t table_size(bool extended)
{
    size_t n = 0;
    for (const KeywordEntry& e : all_rows)
        if (!e.name.empty() && in_extended_table(e) == extended)
            ++n;
    return n;
}

// `keyword_table` (one-byte tokens and FF functions, then the operators) or
// `extended_keyword_table`, in stored order.
template <bool Extended>
constexpr auto select_table()
{
    std::array<KeywordEntry, table_size(Extended)> table{};
    size_t n = 0;
    for (const KeywordEntry& e : all_rows)
        if (!e.name.empty() && in_extended_table(e) == Extended)
            table[n++] = e;
    return table;
}

constexpr auto keyword_table = select_table<false>();
constexpr auto extended_keyword_table = select_table<true>();

// Where each letter's list starts and ends in a table; the operators follow the last letter.
struct LetterIndex {
    std::array<size_t, 27> start{};  // start[26]: the first entry after the Z list
};

// The index of a table whose rows come letter by letter (and, in `keyword_table`, then the
// operators); a table out of that order gives an index with `start[26]` past its end, which
// `well_ordered` rejects.
template <size_t N>
constexpr LetterIndex index_letters(const std::array<KeywordEntry, N>& table)
{
    LetterIndex index;
    size_t i = 0;
    for (int letter = 0; letter < 26; ++letter) {
        index.start[static_cast<size_t>(letter)] = i;
        while (i < N && table[i].name[0] == 'A' + letter)
            ++i;
    }
    index.start[26] = i;
    return index;
}

template <size_t N>
constexpr bool well_ordered(const std::array<KeywordEntry, N>& table, bool operators_follow)
{
    size_t rest = index_letters(table).start[26];
    for (size_t i = rest; i < N; ++i)
        if (!operators_follow || is_capital(static_cast<uint8_t>(table[i].name[0])) || table[i].name.size() != 1)
            return false;
    return true;
}

// The rows of a keyword table must come letter by letter, the operators last.
static_assert(well_ordered(keyword_table, true));
static_assert(well_ordered(extended_keyword_table, false));

constexpr LetterIndex keyword_index = index_letters(keyword_table);
constexpr LetterIndex extended_index = index_letters(extended_keyword_table);

template <size_t N>
constexpr std::span<const KeywordEntry> letter_list(const std::array<KeywordEntry, N>& table,
                                                    const LetterIndex& index, size_t letter)
{
    return std::span<const KeywordEntry>(table).subspan(
        index.start[letter], index.start[letter + 1] - index.start[letter]);
}

// Reverse lookup tables built once from the lists in walk order, so the lister never
// searches. Index: the token byte (one-byte tokens and FE second bytes) or 0x80 + n.
struct ReverseNames {
    std::array<std::string_view, 256> one_byte{};
    std::array<std::string_view, 256> function{};
    std::array<std::string_view, 256> extended_statement{};
    std::array<std::string_view, 256> extended_function{};

    ReverseNames()
    {
        auto take = [](std::string_view& slot, std::string_view name) {
            if (slot.empty())
                slot = name;
        };
        auto walk = [&](std::span<const KeywordEntry> list) {
            for (const KeywordEntry& e : list) {
                switch (e.kind) {
                case K::OneByte: take(one_byte[e.token], e.name); break;
                case K::Function: take(function[0x80 | e.token], e.name); break;
                case K::ExtendedStatement: take(extended_statement[e.token], e.name); break;
                case K::ExtendedFunction: take(extended_function[0x80 | e.token], e.name); break;
                }
            }
        };
        walk(keyword_table);
        walk(extended_keyword_table);
    }
};

const ReverseNames& reverse_names()
{
    static const ReverseNames names;
    return names;
}

} // namespace

std::span<const KeywordEntry> keyword_list(char letter)
{
    if (letter < 'A' || letter > 'Z')
        return {};
    return letter_list(keyword_table, keyword_index, static_cast<size_t>(letter - 'A'));
}

std::span<const KeywordEntry> extended_keyword_list(char letter)
{
    if (letter < 'A' || letter > 'Z')
        return {};
    return letter_list(extended_keyword_table, extended_index, static_cast<size_t>(letter - 'A'));
}

std::span<const KeywordEntry> operator_table()
{
    return std::span<const KeywordEntry>(keyword_table).subspan(keyword_index.start[26]);
}

std::string_view keyword_name(uint8_t first, uint8_t second)
{
    const ReverseNames& names = reverse_names();
    switch (first) {
    case function_prefix: return names.function[second];
    case extended_statement_prefix: return names.extended_statement[second];
    case extended_function_prefix: return names.extended_function[second];
    default: return names.one_byte[first];
    }
}

EncodedToken encode_keyword(const KeywordEntry& entry)
{
    switch (entry.kind) {
    case K::OneByte: return {{entry.token, 0}, 1};
    case K::Function: return {{function_prefix, static_cast<uint8_t>(0x80 | entry.token)}, 2};
    case K::ExtendedStatement: return {{extended_statement_prefix, entry.token}, 2};
    case K::ExtendedFunction:
        return {{extended_function_prefix, static_cast<uint8_t>(0x80 | entry.token)}, 2};
    }
    return {{0, 0}, 0};
}

} // namespace dravelin
