#pragma once
// DEF SEG, PEEK, POKE, VARPTR, VARPTR$, INP, OUT, WAIT and EXTERR: a program's direct
// reach into memory and the I/O ports.
//
// Memory is the machine's 1 MB memory map (machine/memory_map.h), the interpreter's data
// area at paragraph data_segment_paragraph, the BIOS data area at segment 0x40 and display
// memory among it, all real bytes. While DEF SEG names the data segment, a few offsets
// answer from the interpreter's state instead (current line, ERL, program and variable
// starts, screen width, text attribute, text window, key waiting). Addresses are
// segment * 16 + offset modulo 1 MB, so no access can leave the space.

#include "core/interpreter.h"

#include <cstdint>

namespace dravelin {

// One byte at segment:offset as PEEK and POKE see it (the compatibility map applies when
// `segment` is the data segment).
uint8_t peek_memory(Interpreter& in, uint16_t segment, uint16_t offset);
void poke_memory(Interpreter& in, uint16_t segment, uint16_t offset, uint8_t value);

// VARPTR(#n): the data-area address of file n's mode byte (channel_block_address); a file
// that is not open is "Bad file number".
uint16_t varptr_file_block(Interpreter& in, uint8_t file_number);

// DEF: DEF FN, DEF SEG, DEF USR. Entry: past DEF.
void stmt_def(Interpreter& in);
// DEF SEG [= address]. Entry: on the S of SEG.
void def_seg(Interpreter& in);

void stmt_poke(Interpreter& in);
void stmt_out(Interpreter& in);
// WAIT port, and_mask [, xor_mask]: reads the port until (value XOR xor_mask) AND and_mask is
// not 0, looking for Ctrl-Break (Ctrl-C) between reads as the statement loop does.
void stmt_wait(Interpreter& in);

// Functions: the argument in the accumulator (PEEK, INP, EXTERR); VARPTR reads its own.
void fn_peek(Interpreter& in);
void fn_inp(Interpreter& in);
void fn_exterr(Interpreter& in);
// VARPTR(name), VARPTR(#n), VARPTR$(name). Entry: the text pointer on the VARPTR token.
void fn_varptr(Interpreter& in);

} // namespace dravelin
