#pragma once
// Every token of the program text, in one list: its name in code, its code, its spelling
// and its handlers. The token constants (`Token::Print`, `Function::Left`, ...), the keyword
// lists of the tokenizer and the lister, and every dispatch table are made from this list,
// and a compile-time check (core/dispatch_tables.cpp) refuses a table with a code that has
// no row or two rows. To build a keyword, put its handler in its row.
//
// A row is
//     ONE(Name, code, "SPELLING", statement, operand)    a one-byte token (0x81..0xFC)
//     FN(Name, code, "SPELLING", statement, function)    FF code: a function
//     XS(Name, code, "SPELLING", statement, operand)     FE code: an extended statement
//     XF(Name, code, "SPELLING", statement, function)    FD code: an extended function
//     ALIAS(Name, "SPELLING")                            a second spelling of the row above
// with `code` the token byte, or the byte after the prefix of a two-byte token. Token codes
// are part of the saved-program format: they never change. An empty spelling is a code
// without a keyword.
//
// The handlers (`none` where the token has no such use):
//   statement  runs where the token begins a statement; entered past the token, on the
//              first item of its arguments ("Syntax error" for `none`).
//   function   (FF, FD) the function's value from its argument: entered with the argument
//              already evaluated into the accumulator (LEFT$, RIGHT$, MID$ and RND read their
//              own arguments; see call_function in values/expression.cpp).
//   operand    (one-byte and FE tokens) reads the operand from the text itself. A one-byte
//              operand is entered on its token, an FE operand past its two bytes. `none`
//              leaves the token to the evaluator (operators, NOT).
// A statement or function that is not built yet has `stmt_not_built` / `fn_not_built`
// ("Syntax error").
//
// The rows of each keyword table come in their stored order, letter by letter: within a
// letter the first spelling that matches wins when tokenizing (DEFSTR before DEF, ERROR
// before ERR) and the first row of a code names it when listing (GOTO, not "GO TO"). The
// one-character operators follow the Z keywords, as the lister expects.

// clang-format off
#define DRAVELIN_KEYWORDS(ONE, FN, XS, XF, ALIAS) \
    /* The keyword table: one-byte tokens and FF functions. */ \
    ONE(Auto, 0xAA, "AUTO", stmt_auto, none) \
    ONE(And, 0xEE, "AND", none, none) \
    FN(Abs, 0x86, "ABS", none, fn_abs) \
    FN(Atn, 0x8E, "ATN", none, fn_atn) \
    FN(Asc, 0x95, "ASC", none, fn_asc) \
    ONE(Bsave, 0xC2, "BSAVE", stmt_bsave, none) \
    ONE(Bload, 0xC3, "BLOAD", stmt_bload, none) \
    ONE(Beep, 0xC5, "BEEP", stmt_beep, none) \
    ONE(Color, 0xBF, "COLOR", stmt_color, none) \
    ONE(Close, 0xBB, "CLOSE", stmt_close, none) \
    ONE(Cont, 0x99, "CONT", stmt_cont, none) \
    ONE(Clear, 0x92, "CLEAR", stmt_clear, none) \
    ONE(Csrlin, 0xDB, "CSRLIN", none, fn_csrlin) \
    FN(Cint, 0x9C, "CINT", none, fn_cint) \
    FN(Csng, 0x9D, "CSNG", none, fn_csng) \
    FN(Cdbl, 0x9E, "CDBL", none, fn_cdbl) \
    FN(Cos, 0x8C, "COS", none, fn_cos) \
    FN(Chr, 0x96, "CHR$", none, fn_chr) \
    ONE(Call, 0xB3, "CALL", stmt_call, none) \
    ONE(Cls, 0xC0, "CLS", stmt_cls, none) \
    ONE(Delete, 0xA9, "DELETE", stmt_delete, none) \
    ONE(Data, 0x84, "DATA", stmt_data, none) \
    ONE(Dim, 0x86, "DIM", stmt_dim, none) \
    ONE(Defstr, 0xAC, "DEFSTR", stmt_defstr, none) \
    ONE(Defint, 0xAD, "DEFINT", stmt_defint, none) \
    ONE(Defsng, 0xAE, "DEFSNG", stmt_defsng, none) \
    ONE(Defdbl, 0xAF, "DEFDBL", stmt_defdbl, none) \
    ONE(Def, 0x97, "DEF", stmt_def, none) \
    ONE(Else, 0xA1, "ELSE", stmt_else, none) \
    ONE(End, 0x81, "END", stmt_end, none) \
    ONE(Erase, 0xA5, "ERASE", stmt_erase, none) \
    ONE(Edit, 0xA6, "EDIT", stmt_edit, none) \
    ONE(Error, 0xA7, "ERROR", stmt_error, none) \
    ONE(Erl, 0xD4, "ERL", none, fn_erl) \
    ONE(Err, 0xD5, "ERR", none, fn_err) \
    FN(Exp, 0x8B, "EXP", none, fn_exp) \
    FN(Eof, 0xA3, "EOF", none, fn_eof) \
    ONE(Eqv, 0xF1, "EQV", none, none) \
    ONE(For, 0x82, "FOR", stmt_for, none) \
    ONE(Fn, 0xD1, "FN", none, fn_user_function) \
    FN(Fre, 0x8F, "FRE", none, fn_fre) \
    FN(Fix, 0x9F, "FIX", none, fn_fix) \
    ONE(Goto, 0x89, "GOTO", stmt_goto, none) \
    ALIAS(Goto, "GO TO") \
    ONE(Gosub, 0x8D, "GOSUB", stmt_gosub, none) \
    FN(Hex, 0x9A, "HEX$", none, fn_hex) \
    ONE(Input, 0x85, "INPUT", stmt_input, fn_input) \
    ONE(If, 0x8B, "IF", stmt_if, none) \
    ONE(Instr, 0xD8, "INSTR", none, fn_instr) \
    FN(Int, 0x85, "INT", none, fn_int) \
    FN(Inp, 0x90, "INP", none, fn_inp) \
    ONE(Imp, 0xF2, "IMP", none, none) \
    ONE(Inkey, 0xDE, "INKEY$", none, fn_inkey) \
    ONE(Key, 0xC9, "KEY", stmt_key, none) \
    ONE(Locate, 0xCA, "LOCATE", stmt_locate, none) \
    ONE(Lprint, 0x9D, "LPRINT", stmt_lprint, none) \
    ONE(Llist, 0x9E, "LLIST", stmt_llist, none) \
    FN(Lpos, 0x9B, "LPOS", none, fn_lpos) \
    ONE(Let, 0x88, "LET", stmt_let, none) \
    ONE(Line, 0xB0, "LINE", stmt_line, none) \
    ONE(Load, 0xBC, "LOAD", stmt_load, none) \
    ONE(List, 0x93, "LIST", stmt_list, none) \
    FN(Log, 0x8A, "LOG", none, fn_log) \
    FN(Loc, 0xA4, "LOC", none, fn_loc) \
    FN(Len, 0x92, "LEN", none, fn_len) \
    FN(Left, 0x81, "LEFT$", none, fn_left) \
    FN(Lof, 0xA5, "LOF", none, fn_lof) \
    ONE(Motor, 0xC1, "MOTOR", stmt_device_unavailable, none) \
    ONE(Merge, 0xBD, "MERGE", stmt_merge, none) \
    ONE(Mod, 0xF3, "MOD", none, none) \
    FN(Mid, 0x83, "MID$", stmt_mid_assignment, fn_mid) \
    ONE(Next, 0x83, "NEXT", stmt_next, none) \
    ONE(New, 0x94, "NEW", stmt_new, none) \
    ONE(Not, 0xD3, "NOT", none, none) \
    ONE(Open, 0xBA, "OPEN", stmt_open, none) \
    ONE(Out, 0x9C, "OUT", stmt_out, none) \
    ONE(On, 0x95, "ON", stmt_on, none) \
    ONE(Or, 0xEF, "OR", none, none) \
    FN(Oct, 0x99, "OCT$", none, fn_oct) \
    ONE(Option, 0xB8, "OPTION", stmt_option, none) \
    ONE(Off, 0xDD, "OFF", none, none) \
    ONE(Print, 0x91, "PRINT", stmt_print, none) \
    ONE(Poke, 0x98, "POKE", stmt_poke, none) \
    FN(Pos, 0x91, "POS", none, fn_pos) \
    FN(Peek, 0x97, "PEEK", none, fn_peek) \
    ONE(Pset, 0xC6, "PSET", stmt_pset, none) \
    ONE(Preset, 0xC7, "PRESET", stmt_preset, none) \
    ONE(Point, 0xDC, "POINT", none, fn_point) \
    FN(Pen, 0xA0, "PEN", stmt_pen, fn_pen) \
    ONE(Run, 0x8A, "RUN", stmt_run, none) \
    ONE(Return, 0x8E, "RETURN", stmt_return, none) \
    ONE(Read, 0x87, "READ", stmt_read, none) \
    ONE(Restore, 0x8C, "RESTORE", stmt_restore, none) \
    ONE(Rem, 0x8F, "REM", stmt_rem, none) \
    ONE(Resume, 0xA8, "RESUME", stmt_resume, none) \
    FN(Right, 0x82, "RIGHT$", none, fn_right) \
    FN(Rnd, 0x88, "RND", none, fn_rnd) \
    ONE(Renum, 0xAB, "RENUM", stmt_renum, none) \
    ONE(Randomize, 0xB9, "RANDOMIZE", stmt_randomize, none) \
    ONE(Screen, 0xC8, "SCREEN", stmt_screen, fn_screen) \
    ONE(Stop, 0x90, "STOP", stmt_stop, none) \
    ONE(Swap, 0xA4, "SWAP", stmt_swap, none) \
    ONE(Save, 0xBE, "SAVE", stmt_save, none) \
    ONE(Spc, 0xD2, "SPC(", none, none) \
    ONE(Step, 0xCF, "STEP", none, none) \
    FN(Sgn, 0x84, "SGN", none, fn_sgn) \
    FN(Sqr, 0x87, "SQR", none, fn_sqr) \
    FN(Sin, 0x89, "SIN", none, fn_sin) \
    FN(Str, 0x93, "STR$", none, fn_str) \
    ONE(String, 0xD6, "STRING$", none, fn_string) \
    FN(Space, 0x98, "SPACE$", none, fn_space) \
    ONE(Sound, 0xC4, "SOUND", stmt_sound, none) \
    FN(Stick, 0xA1, "STICK", none, fn_stick) \
    FN(Strig, 0xA2, "STRIG", stmt_strig, fn_strig) \
    ONE(Then, 0xCD, "THEN", none, none) \
    ONE(Tron, 0xA2, "TRON", stmt_tron, none) \
    ONE(Troff, 0xA3, "TROFF", stmt_troff, none) \
    ONE(Tab, 0xCE, "TAB(", none, none) \
    ONE(To, 0xCC, "TO", none, none) \
    FN(Tan, 0x8D, "TAN", none, fn_tan) \
    ONE(Using, 0xD7, "USING", none, none) \
    ONE(Usr, 0xD0, "USR", none, fn_usr) \
    FN(Val, 0x94, "VAL", none, fn_val) \
    ONE(Varptr, 0xDA, "VARPTR", none, fn_varptr) \
    ONE(Width, 0xA0, "WIDTH", stmt_width, none) \
    ONE(Wait, 0x96, "WAIT", stmt_wait, none) \
    ONE(While, 0xB1, "WHILE", stmt_while, none) \
    ONE(Wend, 0xB2, "WEND", stmt_wend, none) \
    ONE(Write, 0xB7, "WRITE", stmt_write, none) \
    ONE(Xor, 0xF0, "XOR", none, none) \
    ONE(Plus, 0xE9, "+", none, none) \
    ONE(Minus, 0xEA, "-", none, none) \
    ONE(Multiply, 0xEB, "*", none, none) \
    ONE(Divide, 0xEC, "/", none, none) \
    ONE(Power, 0xED, "^", none, none) \
    ONE(IntegerDivide, 0xF4, "\\", none, none) \
    ONE(Apostrophe, 0xD9, "'", none, none) \
    ONE(Greater, 0xE6, ">", none, none) \
    ONE(Equal, 0xE7, "=", none, none) \
    ONE(Less, 0xE8, "<", none, none) \
    /* The extended keyword table: FE statements and FD functions. */ \
    XS(Chain, 0x8C, "CHAIN", stmt_chain, none) \
    XF(Cvi, 0x81, "CVI", none, fn_cvi) \
    XF(Cvs, 0x82, "CVS", none, fn_cvs) \
    XF(Cvd, 0x83, "CVD", none, fn_cvd) \
    XS(Common, 0x8B, "COMMON", stmt_common, none) \
    XS(Com, 0x90, "COM", stmt_com, none) \
    XS(Circle, 0x91, "CIRCLE", stmt_circle, none) \
    XS(Calls, 0xA1, "CALLS", stmt_calls, none) \
    XS(Chdir, 0x97, "CHDIR", stmt_chdir, none) \
    XS(Date, 0x8D, "DATE$", stmt_date, fn_date) \
    XS(Draw, 0x92, "DRAW", stmt_draw, none) \
    XS(Erdev, 0x95, "ERDEV", none, fn_erdev) \
    XS(Environ, 0x9B, "ENVIRON", stmt_environ, fn_environ) \
    XF(Exterr, 0x8B, "EXTERR", none, fn_exterr) \
    XS(Field, 0x82, "FIELD", stmt_field, none) \
    XS(Files, 0x81, "FILES", stmt_files, none) \
    XS(Get, 0x89, "GET", stmt_get, none) \
    XS(Ioctl, 0x96, "IOCTL", stmt_ioctl, fn_ioctl) \
    XS(Kill, 0x87, "KILL", stmt_kill, none) \
    XS(Lset, 0x85, "LSET", stmt_lset, none) \
    XS(Lcopy, 0xA0, "LCOPY", stmt_lcopy, none) \
    XS(Lock, 0xA7, "LOCK", stmt_lock, none) \
    XF(Mki, 0x84, "MKI$", none, fn_mki) \
    XF(Mks, 0x85, "MKS$", none, fn_mks) \
    XF(Mkd, 0x86, "MKD$", none, fn_mkd) \
    XS(Mkdir, 0x98, "MKDIR", stmt_mkdir, none) \
    XS(Name, 0x84, "NAME", stmt_name, none) \
    XS(Put, 0x88, "PUT", stmt_put, none) \
    XS(Paint, 0x8F, "PAINT", stmt_paint, none) \
    XS(Play, 0x93, "PLAY", stmt_play, fn_play) \
    XS(Pmap, 0x9E, "PMAP", none, fn_pmap) \
    XS(Palette, 0x9F, "PALETTE", stmt_palette, none) \
    XS(Pcopy, 0xA5, "PCOPY", stmt_pcopy, none) \
    XS(Rset, 0x86, "RSET", stmt_rset, none) \
    XS(Reset, 0x8A, "RESET", stmt_reset, none) \
    XS(Rmdir, 0x99, "RMDIR", stmt_rmdir, none) \
    XS(System, 0x83, "SYSTEM", stmt_system, none) \
    XS(Shell, 0x9A, "SHELL", stmt_shell, none) \
    XS(Time, 0x8E, "TIME$", stmt_time, fn_time) \
    XS(Timer, 0x94, "TIMER", stmt_timer, fn_timer) \
    XS(Unlock, 0xA8, "UNLOCK", stmt_unlock, none) \
    XS(View, 0x9C, "VIEW", stmt_view, none) \
    XS(Window, 0x9D, "WINDOW", stmt_window, none) \
    /* Codes without a keyword. */ \
    ONE(Unused9A, 0x9A, "", stmt_no_keyword, none) \
    ONE(Unused9B, 0x9B, "", stmt_no_keyword, none) \
    ONE(Unused9F, 0x9F, "", stmt_no_keyword, none) \
    ONE(UnusedB4, 0xB4, "", stmt_no_keyword, none) \
    ONE(UnusedB5, 0xB5, "", stmt_no_keyword, none) \
    ONE(UnusedB6, 0xB6, "", stmt_no_keyword, none) \
    ONE(UnusedCB, 0xCB, "", none, none) \
    ONE(UnusedDF, 0xDF, "", none, none) \
    ONE(UnusedE0, 0xE0, "", none, none) \
    ONE(UnusedE1, 0xE1, "", none, none) \
    ONE(UnusedE2, 0xE2, "", none, none) \
    ONE(UnusedE3, 0xE3, "", none, none) \
    ONE(UnusedE4, 0xE4, "", none, none) \
    ONE(UnusedE5, 0xE5, "", none, none) \
    ONE(UnusedF5, 0xF5, "", none, none) \
    ONE(UnusedF6, 0xF6, "", none, none) \
    ONE(UnusedF7, 0xF7, "", none, none) \
    ONE(UnusedF8, 0xF8, "", none, none) \
    ONE(UnusedF9, 0xF9, "", none, none) \
    ONE(UnusedFA, 0xFA, "", none, none) \
    ONE(UnusedFB, 0xFB, "", none, none) \
    ONE(UnusedFC, 0xFC, "", none, none) \
    XS(UnusedA2, 0xA2, "", stmt_no_keyword, none) \
    XS(UnusedA3, 0xA3, "", stmt_no_keyword, none) \
    XS(UnusedA4, 0xA4, "", stmt_device_unavailable, none) \
    XS(UnusedA6, 0xA6, "", stmt_advanced_feature, none) \
    XS(UnusedA9, 0xA9, "", stmt_no_keyword, none) \
    XS(UnusedAA, 0xAA, "", stmt_no_keyword, none) \
    XS(UnusedAB, 0xAB, "", stmt_no_keyword, none) \
    XF(Unused87, 0x87, "", none, fn_no_keyword) \
    XF(Unused88, 0x88, "", none, fn_no_keyword) \
    XF(Unused89, 0x89, "", none, fn_no_keyword) \
    XF(Unused8A, 0x8A, "", none, fn_no_keyword) \
    XF(Unused8C, 0x8C, "", none, fn_no_keyword) \
    XF(Unused8D, 0x8D, "", none, fn_no_keyword) \
    XF(Unused8E, 0x8E, "", none, fn_no_keyword)

// clang-format on
