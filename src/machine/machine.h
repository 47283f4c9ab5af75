#pragma once
// The machine at power-on: what the memory map holds before the interpreter's own
// start-up runs, and the machine's share of the timer tick.

namespace dravelin {

struct Interpreter;

// The BIOS data area at power-on, the data segment's record at 0000:0510, the tick count
// set from the time of day and the tick service that counts it on, the interrupt vectors
// and the machine's code stubs (machine/processor.h).
void machine_init(Interpreter& in);

} // namespace dravelin
