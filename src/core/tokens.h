#pragma once
// The token set of tokenized program text and the keyword tables, both made from the one
// keyword list of core/keyword_list.h.
//
// Token byte values are part of the saved-program format, so every constant here is fixed.
// One-byte tokens are 0x81..0xFC. Functions are 0xFF followed by 0x80 + n, extended statements
// 0xFE followed by a second byte, extended functions 0xFD followed by 0x80 + n.

#include "core/keyword_list.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace dravelin {

// The token constants, from the keyword list. One-byte tokens: statements (0x81..0xCA) and
// the keywords and operators used inside them.
#define DRAVELIN_TOKEN_CONSTANT(Name, code, ...) Name = code,
#define DRAVELIN_NOT_THIS_TABLE(...)
struct Token {
    enum : uint8_t {
        DRAVELIN_KEYWORDS(DRAVELIN_TOKEN_CONSTANT, DRAVELIN_NOT_THIS_TABLE, DRAVELIN_NOT_THIS_TABLE,
                          DRAVELIN_NOT_THIS_TABLE, DRAVELIN_NOT_THIS_TABLE)
    };
};

// Prefix bytes of two-byte tokens.
constexpr uint8_t extended_function_prefix = 0xFD;
constexpr uint8_t extended_statement_prefix = 0xFE;
constexpr uint8_t function_prefix = 0xFF;

// Second bytes after 0xFF.
struct Function {
    enum : uint8_t {
        DRAVELIN_KEYWORDS(DRAVELIN_NOT_THIS_TABLE, DRAVELIN_TOKEN_CONSTANT, DRAVELIN_NOT_THIS_TABLE,
                          DRAVELIN_NOT_THIS_TABLE, DRAVELIN_NOT_THIS_TABLE)
    };
};

// Second bytes after 0xFE.
struct ExtStatement {
    enum : uint8_t {
        DRAVELIN_KEYWORDS(DRAVELIN_NOT_THIS_TABLE, DRAVELIN_NOT_THIS_TABLE, DRAVELIN_TOKEN_CONSTANT,
                          DRAVELIN_NOT_THIS_TABLE, DRAVELIN_NOT_THIS_TABLE)
    };
};

// Second bytes after 0xFD.
struct ExtFunction {
    enum : uint8_t {
        DRAVELIN_KEYWORDS(DRAVELIN_NOT_THIS_TABLE, DRAVELIN_NOT_THIS_TABLE, DRAVELIN_NOT_THIS_TABLE,
                          DRAVELIN_TOKEN_CONSTANT, DRAVELIN_NOT_THIS_TABLE)
    };
};
#undef DRAVELIN_TOKEN_CONSTANT
#undef DRAVELIN_NOT_THIS_TABLE

constexpr int statement_count = 74;           // 0x81..0xCA
constexpr int function_count = 37;            // FF 81..FF A5
constexpr int extended_statement_count = 43;  // FE 81..FE AB
constexpr int extended_function_count = 14;   // FD 81..FD 8E

// Codes of the embedded numeric constants.
struct ConstantCode {
    enum : uint8_t {
        Octal = 0x0B,      // 2 bytes, listed as &O
        Hex = 0x0C,        // 2 bytes, listed as &H
        LinePointer = 0x0D,  // 2 bytes: address of the byte before the target line
        LineNumber = 0x0E,   // 2 bytes: unsigned line number
        Byte = 0x0F,         // 1 byte: integers 10..255
        ScanOnConstant = 0x10,  // reserved for the scanner, never stored
        SmallZero = 0x11,    // 0x11..0x1B: integers 0..10, no value bytes
        SmallTen = 0x1B,
        Integer = 0x1C,      // 2 bytes
        Single = 0x1D,       // 4 bytes
        ScanResume = 0x1E,   // reserved for the scanner, never stored
        Double = 0x1F,       // 8 bytes
    };
};

// Length in bytes of the embedded constant (code byte included) that starts with `code`,
// for any code 0x0B..0x1F. The two reserved codes count as one byte so that a walk over
// damaged text still moves forward.
constexpr int constant_length(uint8_t code)
{
    switch (code) {
    case ConstantCode::Octal:
    case ConstantCode::Hex:
    case ConstantCode::LinePointer:
    case ConstantCode::LineNumber:
    case ConstantCode::Integer: return 3;
    case ConstantCode::Byte: return 2;
    case ConstantCode::Single: return 5;
    case ConstantCode::Double: return 9;
    default: return 1;
    }
}

constexpr bool is_constant_code(uint8_t c)
{
    return c >= 0x0B && c <= 0x1F;
}

// Which table a keyword belongs to, and so how its token byte is written.
enum class KeywordKind : uint8_t {
    OneByte,            // a one-byte token 0x81..0xFC
    Function,           // 0xFF, 0x80 + n
    ExtendedStatement,  // 0xFE, second byte
    ExtendedFunction,   // 0xFD, 0x80 + n
};

// One entry of a keyword list: the full keyword and its token byte as stored in the table
// (the token itself, an FE second byte, or a bare function number n).
struct KeywordEntry {
    std::string_view name;
    uint8_t token;
    KeywordKind kind;
};

// The lists of `keyword_table` and `extended_keyword_table` for one initial letter, in the
// stored order that decides which spelling wins (DEFSTR before DEF) and which one the
// lister prints (GOTO before "GO TO"). `letter` is 'A'..'Z'.
std::span<const KeywordEntry> keyword_list(char letter);
std::span<const KeywordEntry> extended_keyword_list(char letter);

// The ten one-character operators that follow the Z list of `keyword_table`.
std::span<const KeywordEntry> operator_table();

// Token to name, walking the lists in stored order (so 0x89 is GOTO, never "GO TO").
// `second` is the byte after a prefix (ignored for one-byte tokens). Empty when the code
// has no keyword.
std::string_view keyword_name(uint8_t first, uint8_t second = 0);

// Encoded bytes of a keyword entry: one byte, or a prefix and a second byte.
struct EncodedToken {
    uint8_t bytes[2];
    uint8_t length;
};
EncodedToken encode_keyword(const KeywordEntry& entry);

} // namespace dravelin
