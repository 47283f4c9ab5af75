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
#include "graphics/screen_statements.h"
#include "io/channels.h"
#include "io/disk_files.h"
#include "io/dos_commands.h"
#include "output/print.h"
#include "output/program_files.h"
#include "output/records.h"
#include "values/arrays.h"
#include "values/expression.h"
#include "values/memory_access.h"
#include "values/numeric_functions.h"
#include "values/string_functions.h"
#include "values/string_space.h"
#include "values/variables.h"

namespace dravelin {

// One entry per token, in token order; the comment names the keyword.
const StatementHandler statement_table[statement_count] = {
    stmt_end,                 // 81 END
    stmt_for,                 // 82 FOR
    stmt_next,                // 83 NEXT
    stmt_data,                // 84 DATA
    stmt_input,               // 85 INPUT
    stmt_dim,                 // 86 DIM
    stmt_read,                // 87 READ
    stmt_let,                 // 88 LET
    stmt_goto,                // 89 GOTO
    stmt_run,                 // 8A RUN
    stmt_if,                  // 8B IF
    stmt_restore,             // 8C RESTORE
    stmt_gosub,               // 8D GOSUB
    stmt_return,              // 8E RETURN
    stmt_rem,                 // 8F REM
    stmt_stop,                // 90 STOP
    stmt_print,               // 91 PRINT
    stmt_clear,               // 92 CLEAR
    stmt_list,                // 93 LIST
    stmt_new,                 // 94 NEW
    stmt_on,                  // 95 ON
    stmt_wait,                // 96 WAIT
    stmt_def,                 // 97 DEF
    stmt_poke,                // 98 POKE
    stmt_cont,                // 99 CONT
    stmt_no_keyword,          // 9A (none)
    stmt_no_keyword,          // 9B (none)
    stmt_out,                 // 9C OUT
    stmt_lprint,              // 9D LPRINT
    stmt_llist,               // 9E LLIST
    stmt_no_keyword,          // 9F (none)
    stmt_width,               // A0 WIDTH
    stmt_else,                // A1 ELSE
    stmt_tron,                // A2 TRON
    stmt_troff,               // A3 TROFF
    stmt_swap,                // A4 SWAP
    stmt_erase,               // A5 ERASE
    stmt_edit,                // A6 EDIT
    stmt_error,               // A7 ERROR
    stmt_resume,              // A8 RESUME
    stmt_delete,              // A9 DELETE
    stmt_auto,                // AA AUTO
    stmt_renum,               // AB RENUM
    stmt_defstr,              // AC DEFSTR
    stmt_defint,              // AD DEFINT
    stmt_defsng,              // AE DEFSNG
    stmt_defdbl,              // AF DEFDBL
    stmt_line,                // B0 LINE
    stmt_while,               // B1 WHILE
    stmt_wend,                // B2 WEND
    stmt_not_built,           // B3 CALL
    stmt_no_keyword,          // B4 (none)
    stmt_no_keyword,          // B5 (none)
    stmt_no_keyword,          // B6 (none)
    stmt_write,               // B7 WRITE
    stmt_option,              // B8 OPTION
    stmt_randomize,           // B9 RANDOMIZE
    stmt_open,                // BA OPEN
    stmt_close,               // BB CLOSE
    stmt_load,                // BC LOAD
    stmt_merge,               // BD MERGE
    stmt_save,                // BE SAVE
    stmt_color,               // BF COLOR
    stmt_cls,                 // C0 CLS
    stmt_device_unavailable,  // C1 MOTOR
    stmt_bsave,               // C2 BSAVE
    stmt_bload,               // C3 BLOAD
    stmt_not_built,           // C4 SOUND
    stmt_not_built,           // C5 BEEP
    stmt_not_built,           // C6 PSET
    stmt_not_built,           // C7 PRESET
    stmt_screen,              // C8 SCREEN
    stmt_key,                 // C9 KEY
    stmt_locate,              // CA LOCATE
};

const FunctionHandler function_table[function_count] = {
    fn_left,                  // FF 81 LEFT$
    fn_right,                 // FF 82 RIGHT$
    fn_mid,                   // FF 83 MID$
    fn_sgn,                   // FF 84 SGN
    fn_int,                   // FF 85 INT
    fn_abs,                   // FF 86 ABS
    fn_sqr,                   // FF 87 SQR
    fn_rnd,                   // FF 88 RND
    fn_sin,                   // FF 89 SIN
    fn_log,                   // FF 8A LOG
    fn_exp,                   // FF 8B EXP
    fn_cos,                   // FF 8C COS
    fn_tan,                   // FF 8D TAN
    fn_atn,                   // FF 8E ATN
    fn_fre,                   // FF 8F FRE
    fn_inp,                   // FF 90 INP
    fn_pos,                   // FF 91 POS
    fn_len,                   // FF 92 LEN
    fn_str,                   // FF 93 STR$
    fn_val,                   // FF 94 VAL
    fn_asc,                   // FF 95 ASC
    fn_chr,                   // FF 96 CHR$
    fn_peek,                  // FF 97 PEEK
    fn_space,                 // FF 98 SPACE$
    fn_oct,                   // FF 99 OCT$
    fn_hex,                   // FF 9A HEX$
    fn_lpos,                  // FF 9B LPOS
    fn_cint,                  // FF 9C CINT
    fn_csng,                  // FF 9D CSNG
    fn_cdbl,                  // FF 9E CDBL
    fn_fix,                   // FF 9F FIX
    fn_not_built,             // FF A0 PEN
    fn_not_built,             // FF A1 STICK
    fn_not_built,             // FF A2 STRIG
    fn_eof,                   // FF A3 EOF
    fn_loc,                   // FF A4 LOC
    fn_lof,                   // FF A5 LOF
};

const StatementHandler extended_statement_table[extended_statement_count] = {
    stmt_files,               // FE 81 FILES
    stmt_field,               // FE 82 FIELD
    stmt_system,              // FE 83 SYSTEM
    stmt_name,                // FE 84 NAME
    stmt_lset,                // FE 85 LSET
    stmt_rset,                // FE 86 RSET
    stmt_kill,                // FE 87 KILL
    stmt_put,                 // FE 88 PUT
    stmt_get,                 // FE 89 GET
    stmt_reset,               // FE 8A RESET
    stmt_common,              // FE 8B COMMON
    stmt_chain,               // FE 8C CHAIN
    stmt_date,                // FE 8D DATE$
    stmt_time,                // FE 8E TIME$
    stmt_not_built,           // FE 8F PAINT
    stmt_com,                 // FE 90 COM
    stmt_not_built,           // FE 91 CIRCLE
    stmt_not_built,           // FE 92 DRAW
    stmt_not_built,           // FE 93 PLAY
    stmt_timer,               // FE 94 TIMER
    stmt_not_built,           // FE 95 ERDEV
    stmt_ioctl,               // FE 96 IOCTL
    stmt_chdir,               // FE 97 CHDIR
    stmt_mkdir,               // FE 98 MKDIR
    stmt_rmdir,               // FE 99 RMDIR
    stmt_shell,               // FE 9A SHELL
    stmt_environ,             // FE 9B ENVIRON
    stmt_view,                // FE 9C VIEW
    stmt_not_built,           // FE 9D WINDOW
    stmt_not_built,           // FE 9E PMAP
    stmt_palette,             // FE 9F PALETTE
    stmt_lcopy,               // FE A0 LCOPY
    stmt_not_built,           // FE A1 CALLS
    stmt_no_keyword,          // FE A2 (none)
    stmt_no_keyword,          // FE A3 (none)
    stmt_device_unavailable,  // FE A4 (none)
    stmt_pcopy,               // FE A5 PCOPY
    stmt_advanced_feature,    // FE A6 (none)
    stmt_lock,                // FE A7 LOCK
    stmt_unlock,              // FE A8 UNLOCK
    stmt_no_keyword,          // FE A9 (none)
    stmt_no_keyword,          // FE AA (none)
    stmt_no_keyword,          // FE AB (none)
};

const FunctionHandler extended_function_table[extended_function_count] = {
    fn_cvi,                   // FD 81 CVI
    fn_cvs,                   // FD 82 CVS
    fn_cvd,                   // FD 83 CVD
    fn_mki,                   // FD 84 MKI$
    fn_mks,                   // FD 85 MKS$
    fn_mkd,                   // FD 86 MKD$
    stmt_no_keyword,          // FD 87 (none)
    stmt_no_keyword,          // FD 88 (none)
    stmt_no_keyword,          // FD 89 (none)
    stmt_no_keyword,          // FD 8A (none)
    fn_exterr,                // FD 8B EXTERR
    stmt_no_keyword,          // FD 8C (none)
    stmt_no_keyword,          // FD 8D (none)
    stmt_no_keyword,          // FD 8E (none)
};

void stmt_not_built(Interpreter& in)
{
    raise_error(in, ErrorCode::SyntaxError);
}

void fn_not_built(Interpreter& in)
{
    raise_error(in, ErrorCode::SyntaxError);
}

void stmt_no_keyword(Interpreter& in)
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
