#pragma once
// The processor: machine-code routines that programs POKE or BLOAD into memory run on an
// emulated 8086 (real mode), through the libx86emu library.
//
// The processor sees the machine's memory map byte for byte (addresses wrap at 1 MB as on
// the 8086) and the port table for IN and OUT. The machine's own code lives in segment
// 0xF000 (machine_rom_segment) as tiny stubs, each a HLT followed by the return its caller
// expects; reaching one stops the emulator, the machine does the stub's work in C++ and
// lets the routine go on:
//
//   F000:0000  HLT             the far return address of every call: the routine is done
//   F000:0010  HLT, RETF       USR service entry 0: the accumulator to an integer in BX
//   F000:0020  HLT, RETF       USR service entry 1: BX into the accumulator as an integer
//   F000:0100  HLT, IRET       interrupt n's handler at F000:0100 + 4n, for n = 0..255;
//                              the interrupt vectors at 0000:0000 point here at power-on
//
// So a software interrupt goes through the real vector table: a routine can install its
// own handler and chain to the machine's. The machine answers the video, keyboard, clock
// and DOS services (bios_services.h); processor exceptions (divide error, invalid opcode,
// segment overrun, no coprocessor) end the routine.
//
// A run ends at the return stub, or is stopped: after `instruction_budget` instructions,
// at Ctrl-Break, at a HLT of the routine's own, at an exception, or when the processor
// would fetch an instruction where the machine has no memory (0xA0000-0xAFFFF, beside the
// display adapters' memory, 0xC0000-0xEFFFF). Every few thousand instructions the keyboard
// is looked at and the machine clock runs its ticks.

#include <cstdint>
#include <memory>

namespace dravelin {

struct Interpreter;

constexpr uint16_t machine_rom_segment = 0xF000;
constexpr uint16_t return_stub_offset = 0x0000;
constexpr uint16_t service_to_integer_offset = 0x0010;
constexpr uint16_t service_from_integer_offset = 0x0020;
constexpr uint16_t interrupt_stubs_offset = 0x0100;

// About a second of the emulated processor on a current host.
constexpr uint64_t default_instruction_budget = 20'000'000;

// Flag bits the services set and test.
struct CpuFlag {
    enum : uint16_t { Carry = 0x0001, Zero = 0x0040, Interrupt = 0x0200 };
};

// The registers of the processor as the machine hands them to a routine and a service.
struct CpuRegisters {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
    uint16_t si = 0, di = 0, bp = 0, sp = 0;
    uint16_t cs = 0, ds = 0, es = 0, ss = 0;
    uint16_t ip = 0;
    uint16_t flags = CpuFlag::Interrupt;

    uint8_t al() const { return static_cast<uint8_t>(ax); }
    uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
    uint8_t bl() const { return static_cast<uint8_t>(bx); }
    uint8_t bh() const { return static_cast<uint8_t>(bx >> 8); }
    uint8_t cl() const { return static_cast<uint8_t>(cx); }
    uint8_t ch() const { return static_cast<uint8_t>(cx >> 8); }
    uint8_t dl() const { return static_cast<uint8_t>(dx); }
    uint8_t dh() const { return static_cast<uint8_t>(dx >> 8); }
    void set_al(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00) | v); }
    void set_ah(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FF) | (v << 8)); }
    void set_bh(uint8_t v) { bx = static_cast<uint16_t>((bx & 0x00FF) | (v << 8)); }
};

// Why a run ended.
enum class CpuStop : uint8_t {
    Returned,        // the routine returned far to the return stub
    Budget,          // it ran `instruction_budget` instructions
    Break,           // Ctrl-Break (the break bit of the slow flags) while it ran
    Halted,          // a HLT of its own
    InvalidOpcode,   // an instruction the processor does not have
    Exception,       // divide error, segment overrun or a coprocessor instruction
    OutsideMemory,   // an instruction fetch where the machine has no memory
};

struct Emulator;  // libx86emu's state, kept out of every header
struct EmulatorDeleter {
    void operator()(Emulator* e) const;
};

struct ProcessorState {
    std::unique_ptr<Emulator, EmulatorDeleter> emulator;  // made at the first call
    uint64_t instruction_budget = default_instruction_budget;
    uint64_t instructions = 0;  // executed by the last run
};

// The work of USR's service entries (entry 0 or 1), done when the routine reaches their
// stubs; the registers are the routine's, to read and change.
using ServiceEntry = void (*)(Interpreter& in, int entry, CpuRegisters& regs);

// Run the routine at regs.cs:regs.ip with the given registers. The caller has pushed what
// the routine expects, ending with a far return address to the return stub. The services
// the routine reaches run as it reaches them (`services` for the USR entries; without it
// they return at once); a BASIC error they raise (a USR conversion's "Overflow", the end
// of redirected input) leaves through here as from any statement. On return `regs` holds
// the registers as the routine left them.
CpuStop processor_run(Interpreter& in, CpuRegisters& regs, ServiceEntry services = nullptr);

// The power-on contents of the machine's code segment and of the interrupt vectors.
void processor_install_stubs(Interpreter& in);

// Whether the processor can fetch instructions at this linear address.
bool processor_memory_present(uint32_t address);

} // namespace dravelin
