/*
 * Turns the keyword list into constant lookup tables at compile time, so that a token's code alone
 * selects its handler. The list is expanded once into rows, the rows are checked, and build_table
 * then picks one handler column of one keyword kind for each table. The small functions at the end
 * are handlers themselves, most of which only raise an error.
 */
#include "core/dispatch_tables.h"

#include "core/control_flow.h"
#include "core/data_input.h"
#include "console/console_devices.h"
#include "core/editing_commands.h"
#include "core/errors.h"
#include "core/listing.h"
#include "core/statement_loop.h"
#include "events/event_traps.h"
#include "events/clock.h"
#include "events/game_port.h"
#include "graphics/coordinates.h"
#include "graphics/drawing.h"
#include "graphics/screen_statements.h"
#include "io/channels.h"
#include "io/disk_files.h"
#include "io/dos_commands.h"
#include "numeric/machine_calls.h"
#include "output/print.h"
#include "output/program_files.h"
#include "output/records.h"
#include "sound/sound.h"
#include "values/arrays.h"
#include "values/expression.h"
#include "values/memory_access.h"
#include "values/numeric_functions.h"
#include "values/string_functions.h"
#include "values/string_space.h"
#include "values/user_functions.h"
#include "values/variables.h"

namespace dravelin {

namespace {

// The list writes `none` for an absent handler. It has to be a constant and not a macro: a macro
// would be expanded on its way into DRAVELIN_ROW, and the stringized name would no longer be
// "none", which has_statement and has_other compare against.
constexpr HandlerFunction none = nullptr;

#define DRAVELIN_ROW(kind, code, statement, other) \
    DispatchRow{kind, code, statement, other, #statement, #other},
#define DRAVELIN_ONE_ROW(Name, code, spelling, statement, other) \
    DRAVELIN_ROW(KeywordKind::OneByte, code, statement, other)
#define DRAVELIN_FN_ROW(Name, code, spelling, statement, other) \
    DRAVELIN_ROW(KeywordKind::Function, code, statement, other)
#define DRAVELIN_XS_ROW(Name, code, spelling, statement, other) \
    DRAVELIN_ROW(KeywordKind::ExtendedStatement, code, statement, other)
#define DRAVELIN_XF_ROW(Name, code, spelling, statement, other) \
    DRAVELIN_ROW(KeywordKind::ExtendedFunction, code, statement, other)
// Expands to nothing, so an alias adds no row and its code is not counted twice by the check.
#define DRAVELIN_ALIAS_ROW(Name, spelling)
constexpr DispatchRow rows[] = {DRAVELIN_KEYWORDS(DRAVELIN_ONE_ROW, DRAVELIN_FN_ROW,
                                                  DRAVELIN_XS_ROW, DRAVELIN_XF_ROW,
                                                  DRAVELIN_ALIAS_ROW)};
#undef DRAVELIN_ROW
#undef DRAVELIN_ONE_ROW
#undef DRAVELIN_FN_ROW
#undef DRAVELIN_XS_ROW
#undef DRAVELIN_XF_ROW
#undef DRAVELIN_ALIAS_ROW

// Every code of every table has exactly one row of the keyword list, with handlers of the
// right kind; dispatch_rows_problem(dispatch_rows()) names the fault when this fails.
static_assert(dispatch_rows_problem(rows).empty(), "the keyword list does not fill the tables");

// The `Handler` column of `kind`'s rows, indexed by code - `first`, with `missing` where a
// row has none.
template <class Handler, size_t N>
constexpr std::array<Handler, N> build_table(KeywordKind kind, int first, bool statement_column,
                                             HandlerFunction missing)
{
    // Every entry gets `missing` first and matching rows then overwrite it, so a row without a
    // handler in this column needs no case of its own.
    std::array<Handler, N> table{};
    for (Handler& h : table)
        h.run = missing;
    for (const DispatchRow& row : rows) {
        bool present = statement_column ? row.has_statement() : row.has_other();
        // With first 0x81, code 0x84 lands at index 3. The bounds test below matters because
        // one-byte rows run past the statements: 0xD0 gives index 79, outside the 74 entries for
        // 0x81 to 0xCA.
        int index = row.code - first;
        if (row.kind == kind && index >= 0 && index < static_cast<int>(N) && present)
            table[static_cast<size_t>(index)].run = statement_column ? row.statement : row.other;
    }
    return table;
}

} // namespace

// The extern declarations in the header give these constexpr arrays external linkage; without them
// each would be local to this source file. Gaps are filled with stmt_no_keyword, so a code in
// range can be called without a null test.
constexpr std::array<StatementHandler, statement_count> statement_table =
    build_table<StatementHandler, statement_count>(KeywordKind::OneByte, 0x81, true,
                                                   stmt_no_keyword);
// The null filler never survives here or in extended_function_table, since the row check demands a
// function handler for each of their codes.
constexpr std::array<FunctionHandler, function_count> function_table =
    build_table<FunctionHandler, function_count>(KeywordKind::Function, 0x81, false, nullptr);
constexpr std::array<StatementHandler, extended_statement_count> extended_statement_table =
    build_table<StatementHandler, extended_statement_count>(KeywordKind::ExtendedStatement, 0x81,
                                                            true, stmt_no_keyword);
constexpr std::array<FunctionHandler, extended_function_count> extended_function_table =
    build_table<FunctionHandler, extended_function_count>(KeywordKind::ExtendedFunction, 0x81,
                                                          false, nullptr);
// Built from the same rows as function_table but from the statement column, so one keyword can
// serve both ways. Most codes may lack a statement form, and a caller must test for null before
// calling.
constexpr std::array<StatementHandler, function_count> function_statement_table =
    build_table<StatementHandler, function_count>(KeywordKind::Function, 0x81, true, nullptr);
constexpr std::array<OperandHandler, extended_statement_count> extended_operand_table =
    build_table<OperandHandler, extended_statement_count>(KeywordKind::ExtendedStatement, 0x81,
                                                          false, nullptr);
// The base is 0x80 here, not 0x81, so token 0xFC is at index 124. Index 0 stays null because no
// row has a code below 0x81, and so do the last three entries, because the check accepts no
// one-byte row above 0xFC.
constexpr std::array<OperandHandler, 128> operand_table =
    build_table<OperandHandler, 128>(KeywordKind::OneByte, 0x80, false, nullptr);

// The span views a static array, so it stays valid for the whole run.
std::span<const DispatchRow> dispatch_rows()
{
    return rows;
}

void stmt_not_built(Interpreter& in)
{
    raise_error(in, ErrorCode::SyntaxError);
}

// Behaves like stmt_not_built, but a separate function is needed because the row check accepts
// only fn_ names in the function and operand column.
void fn_not_built(Interpreter& in)
{
    raise_error(in, ErrorCode::SyntaxError);
}

void stmt_no_keyword(Interpreter& in)
{
    raise_error(in, ErrorCode::SyntaxError);
}

void fn_no_keyword(Interpreter& in)
{
    raise_error(in, ErrorCode::SyntaxError);
}

void stmt_device_unavailable(Interpreter& in)
{
    raise_error(in, ErrorCode::DeviceUnavailable);
}

void stmt_advanced_feature(Interpreter& in)
{
    raise_error(in, ErrorCode::AdvancedFeature);
}

void stmt_implicit_let(Interpreter& in)
{
    assign_variable(in);
}


} // namespace dravelin
