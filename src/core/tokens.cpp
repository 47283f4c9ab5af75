#include "core/tokens.h"

#include <array>

namespace dravelin {
namespace {

using K = KeywordKind;

constexpr KeywordEntry one(std::string_view name, uint8_t token)
{
    return {name, token, K::OneByte};
}
constexpr KeywordEntry fn(std::string_view name, uint8_t number)
{
    return {name, number, K::Function};
}
constexpr KeywordEntry xs(std::string_view name, uint8_t second)
{
    return {name, second, K::ExtendedStatement};
}
constexpr KeywordEntry xf(std::string_view name, uint8_t number)
{
    return {name, number, K::ExtendedFunction};
}

// `keyword_table`, each letter's list in stored order.
constexpr KeywordEntry list_a[] = {one("AUTO", 0xAA), one("AND", 0xEE), fn("ABS", 0x06),
                                   fn("ATN", 0x0E), fn("ASC", 0x15)};
constexpr KeywordEntry list_b[] = {one("BSAVE", 0xC2), one("BLOAD", 0xC3), one("BEEP", 0xC5)};
constexpr KeywordEntry list_c[] = {
    one("COLOR", 0xBF), one("CLOSE", 0xBB), one("CONT", 0x99), one("CLEAR", 0x92),
    one("CSRLIN", 0xDB), fn("CINT", 0x1C),  fn("CSNG", 0x1D),  fn("CDBL", 0x1E),
    fn("COS", 0x0C),    fn("CHR$", 0x16),   one("CALL", 0xB3), one("CLS", 0xC0)};
constexpr KeywordEntry list_d[] = {one("DELETE", 0xA9), one("DATA", 0x84),   one("DIM", 0x86),
                                   one("DEFSTR", 0xAC), one("DEFINT", 0xAD), one("DEFSNG", 0xAE),
                                   one("DEFDBL", 0xAF), one("DEF", 0x97)};
constexpr KeywordEntry list_e[] = {one("ELSE", 0xA1),  one("END", 0x81), one("ERASE", 0xA5),
                                   one("EDIT", 0xA6),  one("ERROR", 0xA7), one("ERL", 0xD4),
                                   one("ERR", 0xD5),   fn("EXP", 0x0B),  fn("EOF", 0x23),
                                   one("EQV", 0xF1)};
constexpr KeywordEntry list_f[] = {one("FOR", 0x82), one("FN", 0xD1), fn("FRE", 0x0F),
                                   fn("FIX", 0x1F)};
constexpr KeywordEntry list_g[] = {one("GOTO", 0x89), one("GO TO", 0x89), one("GOSUB", 0x8D)};
constexpr KeywordEntry list_h[] = {fn("HEX$", 0x1A)};
constexpr KeywordEntry list_i[] = {one("INPUT", 0x85), one("IF", 0x8B), one("INSTR", 0xD8),
                                   fn("INT", 0x05),    fn("INP", 0x10), one("IMP", 0xF2),
                                   one("INKEY$", 0xDE)};
constexpr KeywordEntry list_k[] = {one("KEY", 0xC9)};
constexpr KeywordEntry list_l[] = {
    one("LOCATE", 0xCA), one("LPRINT", 0x9D), one("LLIST", 0x9E), fn("LPOS", 0x1B),
    one("LET", 0x88),    one("LINE", 0xB0),   one("LOAD", 0xBC),  one("LIST", 0x93),
    fn("LOG", 0x0A),     fn("LOC", 0x24),     fn("LEN", 0x12),    fn("LEFT$", 0x01),
    fn("LOF", 0x25)};
constexpr KeywordEntry list_m[] = {one("MOTOR", 0xC1), one("MERGE", 0xBD), one("MOD", 0xF3),
                                   fn("MID$", 0x03)};
constexpr KeywordEntry list_n[] = {one("NEXT", 0x83), one("NEW", 0x94), one("NOT", 0xD3)};
constexpr KeywordEntry list_o[] = {one("OPEN", 0xBA), one("OUT", 0x9C),    one("ON", 0x95),
                                   one("OR", 0xEF),   fn("OCT$", 0x19),    one("OPTION", 0xB8),
                                   one("OFF", 0xDD)};
constexpr KeywordEntry list_p[] = {one("PRINT", 0x91), one("POKE", 0x98),   fn("POS", 0x11),
                                   fn("PEEK", 0x17),   one("PSET", 0xC6),   one("PRESET", 0xC7),
                                   one("POINT", 0xDC), fn("PEN", 0x20)};
constexpr KeywordEntry list_r[] = {one("RUN", 0x8A),    one("RETURN", 0x8E), one("READ", 0x87),
                                   one("RESTORE", 0x8C), one("REM", 0x8F),   one("RESUME", 0xA8),
                                   fn("RIGHT$", 0x02),  fn("RND", 0x08),     one("RENUM", 0xAB),
                                   one("RANDOMIZE", 0xB9)};
constexpr KeywordEntry list_s[] = {
    one("SCREEN", 0xC8), one("STOP", 0x90), one("SWAP", 0xA4),    one("SAVE", 0xBE),
    one("SPC(", 0xD2),   one("STEP", 0xCF), fn("SGN", 0x04),      fn("SQR", 0x07),
    fn("SIN", 0x09),     fn("STR$", 0x13),  one("STRING$", 0xD6), fn("SPACE$", 0x18),
    one("SOUND", 0xC4),  fn("STICK", 0x21), fn("STRIG", 0x22)};
constexpr KeywordEntry list_t[] = {one("THEN", 0xCD), one("TRON", 0xA2), one("TROFF", 0xA3),
                                   one("TAB(", 0xCE), one("TO", 0xCC),   fn("TAN", 0x0D)};
constexpr KeywordEntry list_u[] = {one("USING", 0xD7), one("USR", 0xD0)};
constexpr KeywordEntry list_v[] = {fn("VAL", 0x14), one("VARPTR", 0xDA)};
constexpr KeywordEntry list_w[] = {one("WIDTH", 0xA0), one("WAIT", 0x96), one("WHILE", 0xB1),
                                   one("WEND", 0xB2),  one("WRITE", 0xB7)};
constexpr KeywordEntry list_x[] = {one("XOR", 0xF0)};

constexpr KeywordEntry operators[] = {one("+", 0xE9), one("-", 0xEA), one("*", 0xEB),
                                      one("/", 0xEC), one("^", 0xED), one("\\", 0xF4),
                                      one("'", 0xD9), one(">", 0xE6), one("=", 0xE7),
                                      one("<", 0xE8)};

// `extended_keyword_table`.
constexpr KeywordEntry ext_c[] = {xs("CHAIN", 0x8C), xf("CVI", 0x01),    xf("CVS", 0x02),
                                  xf("CVD", 0x03),   xs("COMMON", 0x8B), xs("COM", 0x90),
                                  xs("CIRCLE", 0x91), xs("CALLS", 0xA1), xs("CHDIR", 0x97)};
constexpr KeywordEntry ext_d[] = {xs("DATE$", 0x8D), xs("DRAW", 0x92)};
constexpr KeywordEntry ext_e[] = {xs("ERDEV", 0x95), xs("ENVIRON", 0x9B), xf("EXTERR", 0x0B)};
constexpr KeywordEntry ext_f[] = {xs("FIELD", 0x82), xs("FILES", 0x81)};
constexpr KeywordEntry ext_g[] = {xs("GET", 0x89)};
constexpr KeywordEntry ext_i[] = {xs("IOCTL", 0x96)};
constexpr KeywordEntry ext_k[] = {xs("KILL", 0x87)};
constexpr KeywordEntry ext_l[] = {xs("LSET", 0x85), xs("LCOPY", 0xA0), xs("LOCK", 0xA7)};
constexpr KeywordEntry ext_m[] = {xf("MKI$", 0x04), xf("MKS$", 0x05), xf("MKD$", 0x06),
                                  xs("MKDIR", 0x98)};
constexpr KeywordEntry ext_n[] = {xs("NAME", 0x84)};
constexpr KeywordEntry ext_p[] = {xs("PUT", 0x88),  xs("PAINT", 0x8F),   xs("PLAY", 0x93),
                                  xs("PMAP", 0x9E), xs("PALETTE", 0x9F), xs("PCOPY", 0xA5)};
constexpr KeywordEntry ext_r[] = {xs("RSET", 0x86), xs("RESET", 0x8A), xs("RMDIR", 0x99)};
constexpr KeywordEntry ext_s[] = {xs("SYSTEM", 0x83), xs("SHELL", 0x9A)};
constexpr KeywordEntry ext_t[] = {xs("TIME$", 0x8E), xs("TIMER", 0x94)};
constexpr KeywordEntry ext_u[] = {xs("UNLOCK", 0xA8)};
constexpr KeywordEntry ext_v[] = {xs("VIEW", 0x9C)};
constexpr KeywordEntry ext_w[] = {xs("WINDOW", 0x9D)};

constexpr std::span<const KeywordEntry> empty_list{};
constexpr std::array<std::span<const KeywordEntry>, 26> keyword_lists = {
    list_a, list_b, list_c,     list_d, list_e, list_f, list_g,     list_h, list_i,
    empty_list, list_k, list_l, list_m, list_n, list_o, list_p, empty_list, list_r,
    list_s, list_t, list_u,     list_v, list_w, list_x, empty_list, empty_list};

constexpr std::array<std::span<const KeywordEntry>, 26> extended_lists = {
    empty_list,  empty_list, ext_c, ext_d, ext_e, ext_f, ext_g, empty_list,  ext_i, empty_list,  ext_k, ext_l, ext_m,
    ext_n, empty_list, ext_p, empty_list,  ext_r, ext_s, ext_t, ext_u, ext_v, ext_w, empty_list,  empty_list,  empty_list};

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
        for (auto list : keyword_lists)
            walk(list);
        walk(operators);
        for (auto list : extended_lists)
            walk(list);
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
    return keyword_lists[static_cast<size_t>(letter - 'A')];
}

std::span<const KeywordEntry> extended_keyword_list(char letter)
{
    if (letter < 'A' || letter > 'Z')
        return {};
    return extended_lists[static_cast<size_t>(letter - 'A')];
}

std::span<const KeywordEntry> operator_table()
{
    return operators;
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
