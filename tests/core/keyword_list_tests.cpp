/*
 * Damages copies of the dispatch rows and checks that dispatch_rows_problem names the fault, then
 * compares the keyword lists and name lookups with their expected contents. The real rows are
 * never altered: all_rows copies them into a vector that each test can change. An empty result
 * from the check means the rows are sound, and any other text is compared word for word, so
 * rewording a message in the checker means changing it here too.
 */
#include "core/dispatch_tables.h"
#include "core/tokens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dravelin {
namespace {

std::vector<DispatchRow> all_rows()
{
    auto rows = dispatch_rows();
    return {rows.begin(), rows.end()};
}

// The dispatch tables are built only from rows that pass this check (a static_assert), so
// a row deleted from the keyword list, or a handler written into the wrong column, stops the
// build instead of leaving a hole in a table.
TEST(KeywordList, LosingAnyRowIsRefused)
{
    std::vector<DispatchRow> rows = all_rows();
    // The complete list must pass first; otherwise the refusals below could come from some other
    // fault.
    ASSERT_EQ(dispatch_rows_problem(rows), "");
    for (size_t i = 0; i < rows.size(); ++i) {
        // Copying afresh each time leaves exactly one row missing, so the check must notice every
        // single row and not just a wrong total.
        std::vector<DispatchRow> fewer = rows;
        fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(i));
        EXPECT_EQ(dispatch_rows_problem(fewer), "a code without a row")
            << "row " << i << " code " << int{rows[i].code};
    }
}

TEST(KeywordList, MisplacedHandlersAreRefused)
{
    // The result refers into the vector, so a change writes to the row itself; adding or removing
    // rows would invalidate it. A missing row throws and ends the test instead of letting a case
    // pass without its change.
    auto find = [](std::vector<DispatchRow>& rows, KeywordKind kind, uint8_t code) -> DispatchRow& {
        for (DispatchRow& row : rows)
            if (row.kind == kind && row.code == code)
                return row;
        throw std::logic_error("no row");
    };
    // Serves only as a non-null handler to put in a column.
    auto stub = [](Interpreter&) {};
    struct Case {
        const char* what;
        // A plain function pointer accepts only lambdas without captures, so the row finder and
        // the stub handler come in as parameters.
        void (*change)(std::vector<DispatchRow>&, decltype(find)&, HandlerFunction);
        std::string_view problem;
    };
    const Case cases[] = {
        {"a doubled row",
         [](auto& rows, auto&, HandlerFunction) { rows.push_back(rows.front()); },
         "a code with two rows"},
        {"a function handler in a statement column",
         [](auto& rows, auto& f, HandlerFunction) {
             // Only the name changes and the handler pointer stays, so the refusal must come from
             // the prefix of the name.
             f(rows, KeywordKind::OneByte, Token::Print).statement_name = "fn_print";
         },
         "a statement column that names no stmt_ handler"},
        {"a statement handler as an operand",
         [](auto& rows, auto& f, HandlerFunction) {
             f(rows, KeywordKind::OneByte, Token::Varptr).other_name = "stmt_varptr";
         },
         "a function or operand column that names no fn_ handler"},
        {"a function without its handler",
         [](auto& rows, auto& f, HandlerFunction) {
             DispatchRow& row = f(rows, KeywordKind::Function, Function::Sqr);
             // Pointer and name are cleared together, so the row is consistent in itself and lacks
             // only the handler that a function needs.
             row.other = nullptr;
             row.other_name = "none";
         },
         "a function row without a function handler"},
        {"an FD token as a statement",
         [](auto& rows, auto& f, HandlerFunction h) {
             // The handler is present and its name has the proper stmt_ prefix, so only the kind
             // of the row can give it away.
             DispatchRow& row = f(rows, KeywordKind::ExtendedFunction, ExtFunction::Cvi);
             row.statement = h;
             row.statement_name = "stmt_cvi";
         },
         "an FD row with a statement handler"},
        {"an operator as a statement",
         [](auto& rows, auto& f, HandlerFunction h) {
             // The name is well formed here too; what is wrong is a statement handler on a token
             // that lies above the statement range.
             DispatchRow& row = f(rows, KeywordKind::OneByte, Token::To);
             row.statement = h;
             row.statement_name = "stmt_to";
         },
         "a one-byte token above the statements with a statement handler"},
        {"a code past its table",
         [](auto& rows, auto&, HandlerFunction) {
             rows.push_back({KeywordKind::ExtendedFunction, 0x8F, nullptr, nullptr, "none", "none"});
         },
         "a function row without a function handler"},
    };
    for (const Case& c : cases) {
        // Each case starts from undamaged rows, so the reported problem belongs to its own change.
        std::vector<DispatchRow> rows = all_rows();
        c.change(rows, find, stub);
        EXPECT_EQ(dispatch_rows_problem(rows), c.problem) << c.what;
    }
}

// Joins the names with commas in stored order. A letter without keywords gives an empty string,
// matching the empty entries in the tables below.
std::string names(std::span<const KeywordEntry> list)
{
    std::string out;
    for (const KeywordEntry& e : list)
        out += (out.empty() ? "" : ",") + std::string(e.name);
    return out;
}

// The stored order decides which spelling the tokenizer takes, which one the lister prints
// and which keyword Alt and a letter types, so it is checked letter by letter.
TEST(KeywordList, ListsKeepTheirStoredOrder)
{
    // Indexed by letter, A to Z. A longer word stands before a shorter one that it begins with,
    // such as DEFSTR before DEF, INPUT before INP and LOCATE before LOC; a search that takes the
    // first match would otherwise stop at the short word.
    const char* const one_byte[26] = {
        "AUTO,AND,ABS,ATN,ASC", "BSAVE,BLOAD,BEEP",
        "COLOR,CLOSE,CONT,CLEAR,CSRLIN,CINT,CSNG,CDBL,COS,CHR$,CALL,CLS",
        "DELETE,DATA,DIM,DEFSTR,DEFINT,DEFSNG,DEFDBL,DEF",
        "ELSE,END,ERASE,EDIT,ERROR,ERL,ERR,EXP,EOF,EQV", "FOR,FN,FRE,FIX", "GOTO,GO TO,GOSUB",
        "HEX$", "INPUT,IF,INSTR,INT,INP,IMP,INKEY$", "", "KEY",
        "LOCATE,LPRINT,LLIST,LPOS,LET,LINE,LOAD,LIST,LOG,LOC,LEN,LEFT$,LOF", "MOTOR,MERGE,MOD,MID$",
        "NEXT,NEW,NOT", "OPEN,OUT,ON,OR,OCT$,OPTION,OFF",
        "PRINT,POKE,POS,PEEK,PSET,PRESET,POINT,PEN", "",
        "RUN,RETURN,READ,RESTORE,REM,RESUME,RIGHT$,RND,RENUM,RANDOMIZE",
        "SCREEN,STOP,SWAP,SAVE,SPC(,STEP,SGN,SQR,SIN,STR$,STRING$,SPACE$,SOUND,STICK,STRIG",
        "THEN,TRON,TROFF,TAB(,TO,TAN", "USING,USR", "VAL,VARPTR", "WIDTH,WAIT,WHILE,WEND,WRITE",
        "XOR", "", ""};
    // These words are kept in separate lists, but the same rule shows in COMMON before COM.
    const char* const extended[26] = {
        "", "", "CHAIN,CVI,CVS,CVD,COMMON,COM,CIRCLE,CALLS,CHDIR", "DATE$,DRAW",
        "ERDEV,ENVIRON,EXTERR", "FIELD,FILES", "GET", "", "IOCTL", "", "KILL", "LSET,LCOPY,LOCK",
        "MKI$,MKS$,MKD$,MKDIR", "NAME", "", "PUT,PAINT,PLAY,PMAP,PALETTE,PCOPY", "",
        "RSET,RESET,RMDIR", "SYSTEM,SHELL", "TIME$,TIMER", "UNLOCK", "VIEW", "WINDOW", "", "", ""};
    for (int i = 0; i < 26; ++i) {
        char letter = static_cast<char>('A' + i);
        EXPECT_EQ(names(keyword_list(letter)), one_byte[i]) << letter;
        EXPECT_EQ(names(extended_keyword_list(letter)), extended[i]) << letter;
    }
    EXPECT_EQ(names(operator_table()), "+,-,*,/,^,\\,',>,=,<");
    // GOTO and GO TO are both in the list for G, and the name given back for the token is the one
    // stored first.
    EXPECT_EQ(keyword_name(Token::Goto), "GOTO");
    // Two-byte tokens are looked up by prefix and code together.
    EXPECT_EQ(keyword_name(function_prefix, Function::Lof), "LOF");
    EXPECT_EQ(keyword_name(extended_function_prefix, ExtFunction::Exterr), "EXTERR");
    // A code that has no keyword gives an empty name, not an error.
    EXPECT_EQ(keyword_name(extended_statement_prefix, ExtStatement::UnusedA4), "");
}

} // namespace
} // namespace dravelin
