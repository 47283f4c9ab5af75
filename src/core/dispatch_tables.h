#pragma once
// The tables through which statement, function and operand tokens reach their handlers, all
// made from the keyword list (core/keyword_list.h).

#include "core/interpreter.h"
#include "core/tokens.h"

#include <array>
#include <span>
#include <string_view>

namespace dravelin {

using HandlerFunction = void (*)(Interpreter&);

// A statement handler is entered with the text pointer on the first item after its token
// and leaves it on the first item it did not consume.
struct StatementHandler {
    HandlerFunction run = nullptr;
};
// A function handler (FF and FD tokens) finds its argument evaluated in the accumulator and
// leaves its result there.
struct FunctionHandler {
    HandlerFunction run = nullptr;
};
// An operand handler reads its operand from the text and leaves the value in the
// accumulator: a one-byte token's is entered on its token, an FE token's past it.
struct OperandHandler {
    HandlerFunction run = nullptr;
};

extern const std::array<StatementHandler, statement_count> statement_table;  // 0x81..0xCA
extern const std::array<FunctionHandler, function_count> function_table;     // FF 81..FF A5
extern const std::array<StatementHandler, extended_statement_count>
    extended_statement_table;                                                 // FE 81..FE AB
extern const std::array<FunctionHandler, extended_function_count>
    extended_function_table;                                                  // FD 81..FD 8E
// FF tokens that begin a statement (PEN, STRIG, MID$); an empty entry is "Syntax error".
extern const std::array<StatementHandler, function_count> function_statement_table;
// FE tokens met as operands (DATE$, TIMER, ERDEV, ...); an empty entry is "Syntax error".
extern const std::array<OperandHandler, extended_statement_count> extended_operand_table;
// One-byte tokens met as operands, indexed by token - 0x80; an empty entry leaves the token
// to the evaluator.
extern const std::array<OperandHandler, 128> operand_table;

// One row of the keyword list as the dispatch tables see it, with the handlers' names as
// written in the list.
struct DispatchRow {
    KeywordKind kind;
    uint8_t code;
    HandlerFunction statement;
    HandlerFunction other;  // the function or operand handler
    std::string_view statement_name;
    std::string_view other_name;

    // Told by the names: a sanitizing build cannot compare handler addresses at compile time.
    constexpr bool has_statement() const { return statement_name != "none"; }
    constexpr bool has_other() const { return other_name != "none"; }
};

// Every row of the keyword list, in list order.
std::span<const DispatchRow> dispatch_rows();

// What is wrong with a set of rows as the source of the dispatch tables, or empty: every
// code of every table needs exactly one row; a one-byte token above 0xCA is never a
// statement; every FF and FD row has a function handler and no FD row a statement; a
// statement column names a `stmt_` handler and the other column an `fn_` one. The tables
// are built only from rows that pass (a compile-time check in dispatch_tables.cpp).
constexpr std::string_view dispatch_rows_problem(std::span<const DispatchRow> rows)
{
    struct Range {
        KeywordKind kind;
        int first;
        int count;
    };
    constexpr Range ranges[] = {{KeywordKind::OneByte, 0x81, 0xFC - 0x81 + 1},
                                {KeywordKind::Function, 0x81, function_count},
                                {KeywordKind::ExtendedStatement, 0x81, extended_statement_count},
                                {KeywordKind::ExtendedFunction, 0x81, extended_function_count}};
    for (const DispatchRow& row : rows) {
        if (row.code < 0x81)
            return "a code below 0x81";
        if (row.statement_name != "none" && !row.statement_name.starts_with("stmt_"))
            return "a statement column that names no stmt_ handler";
        if (row.other_name != "none" && !row.other_name.starts_with("fn_"))
            return "a function or operand column that names no fn_ handler";
        bool function = row.kind == KeywordKind::Function ||
                        row.kind == KeywordKind::ExtendedFunction;
        if (function && !row.has_other())
            return "a function row without a function handler";
        if (row.kind == KeywordKind::ExtendedFunction && row.has_statement())
            return "an FD row with a statement handler";
        if (row.kind == KeywordKind::OneByte && row.code > 0x80 + statement_count &&
            row.has_statement())
            return "a one-byte token above the statements with a statement handler";
    }
    for (const Range& range : ranges) {
        for (int code = range.first; code < range.first + range.count; ++code) {
            int found = 0;
            for (const DispatchRow& row : rows)
                found += row.kind == range.kind && row.code == code;
            if (found > 1)
                return "a code with two rows";
            if (found == 0)
                return "a code without a row";
        }
        for (const DispatchRow& row : rows)
            if (row.kind == range.kind && row.code >= range.first + range.count)
                return "a code past the end of its table";
    }
    return {};
}

// The entry of every statement and function that is not built: "Syntax error".
void stmt_not_built(Interpreter& in);
void fn_not_built(Interpreter& in);

// Codes without a keyword.
void stmt_no_keyword(Interpreter& in);          // "Syntax error"
void fn_no_keyword(Interpreter& in);            // "Syntax error"
void stmt_device_unavailable(Interpreter& in);  // MOTOR and FE A4: "Device Unavailable"
void stmt_advanced_feature(Interpreter& in);    // FE A6: "Advanced Feature"

// Statements reached through a function token or without a keyword.
void stmt_implicit_let(Interpreter& in);     // an assignment without LET
void stmt_mid_assignment(Interpreter& in);   // MID$(...) = ... (values/string_functions)

} // namespace dravelin
