#pragma once
// The BIOS and DOS services a machine-code routine reaches with INT, answered by the
// machine through the interpreter's own drivers, so that what a routine does shows on the
// screen, in the console's output and in the keyboard buffer exactly as the program's own
// statements would.
//
//   INT 10h  video: 00h set mode, 01h cursor shape, 02h set and 03h read the cursor,
//            05h select page, 06h/07h scroll a window up/down, 08h read and 09h write
//            character and attribute, 0Ah write character, 0Bh background and palette,
//            0Ch/0Dh write/read a pixel, 0Eh teletype, 0Fh read the mode
//   INT 16h  keyboard: 00h read a key (waits), 01h key available (ZF set when none, the
//            key left in the buffer), 02h shift flags
//   INT 1Ah  clock: 00h read and 01h set the tick count
//   INT 21h  DOS: 02h character output, 09h string output (up to "$"), 2Ah/2Bh get/set
//            date, 2Ch/2Dh get/set time, 30h version (3.30); any other function returns
//            with the carry flag set and AX = 1 ("invalid function")
// Any other interrupt, and any other function of these, returns with the carry flag set
// and the registers otherwise unchanged. Rows and columns are counted from 0 here, as the
// BIOS counts them.

#include "machine/processor.h"

#include <cstdint>

namespace dravelin {

struct Interpreter;

// Answer software interrupt `number` with the routine's registers at the INT; the
// registers (flags included) become what the interrupt returns.
void machine_interrupt(Interpreter& in, uint8_t number, CpuRegisters& regs);

} // namespace dravelin
