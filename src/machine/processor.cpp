#include "machine/processor.h"

#include "console/keyboard.h"
#include "core/interpreter.h"
#include "events/machine_clock.h"
#include "machine/bios_services.h"

// libx86emu defines short macros (u8, u16, ...): it comes last and only here.
#include <x86emu.h>

#include <algorithm>

namespace dravelin {

struct Emulator {
    x86emu_t* emu = nullptr;
};

void EmulatorDeleter::operator()(Emulator* e) const
{
    if (e != nullptr && e->emu != nullptr)
        x86emu_done(e->emu);
    delete e;
}

namespace {

constexpr uint32_t rom_address = uint32_t{machine_rom_segment} << 4;
constexpr uint32_t interrupt_stubs_address = rom_address + interrupt_stubs_offset;
// Instructions between looks at the keyboard and the clock.
constexpr uint64_t slice_instructions = 16384;

constexpr uint8_t op_hlt = 0xF4;
constexpr uint8_t op_retf = 0xCB;
constexpr uint8_t op_iret = 0xCF;

// Exceptions that end a routine rather than being answered as services.
bool is_exception_vector(int n)
{
    return n == 0x00 || n == 0x06 || n == 0x07 || n == 0x0C || n == 0x0D;
}

// What the callbacks of one run reach through the emulator's private pointer.
struct RunContext {
    Interpreter& in;
    bool fetch_outside_memory = false;  // the code check stopped an instruction fetch
};

Interpreter& interpreter_of(x86emu_t* emu)
{
    return static_cast<RunContext*>(emu->_private)->in;
}

// Memory reads and writes go to the memory map, I/O to the port table. Addresses wrap at
// 1 MB byte by byte, as the 8086's 20 address lines do; the machine's code segment is ROM.
unsigned memory_io(x86emu_t* emu, u32 address, u32* value, unsigned type)
{
    Interpreter& in = interpreter_of(emu);
    unsigned width = type & 0xFF;
    unsigned bytes = width == X86EMU_MEMIO_16 ? 2 : width == X86EMU_MEMIO_32 ? 4 : 1;
    switch (type & ~0xFFu) {
    case X86EMU_MEMIO_W:
        for (unsigned i = 0; i < bytes; ++i) {
            uint32_t a = MemoryMap::wrap(address + i);
            if (a < rom_address)
                in.memory.set_byte(a, static_cast<uint8_t>(*value >> (8 * i)));
            // A front end may draw while the routine waits for a key.
            if (in_display_memory(a))
                ++in.screen.generation;
        }
        return 0;
    case X86EMU_MEMIO_I: {
        uint32_t v = 0;
        for (unsigned i = 0; i < bytes; ++i)
            v |= uint32_t{in.ports.read(static_cast<uint16_t>(address + i))} << (8 * i);
        *value = v;
        return 0;
    }
    case X86EMU_MEMIO_O:
        for (unsigned i = 0; i < bytes; ++i)
            in.ports.write(static_cast<uint16_t>(address + i), static_cast<uint8_t>(*value >> (8 * i)));
        return 0;
    default: {  // reads, instruction fetches
        uint32_t v = 0;
        for (unsigned i = 0; i < bytes; ++i)
            v |= uint32_t{in.memory.byte(address + i)} << (8 * i);
        *value = v;
        return 0;
    }
    }
}

// Before every instruction: a fetch where the machine has no memory stops the run.
int check_fetch(x86emu_t* emu)
{
    uint32_t at = MemoryMap::wrap(emu->x86.R_CS_BASE + emu->x86.R_IP);
    if (processor_memory_present(at))
        return 0;
    static_cast<RunContext*>(emu->_private)->fetch_outside_memory = true;
    return 1;
}

x86emu_t* emulator_for(Interpreter& in)
{
    ProcessorState& p = in.processor;
    if (!p.emulator) {
        p.emulator.reset(new Emulator);
        x86emu_t* emu = x86emu_new(X86EMU_PERM_RWX, X86EMU_PERM_RW);
        x86emu_set_memio_handler(emu, memory_io);
        x86emu_set_code_handler(emu, check_fetch);
        p.emulator->emu = emu;
    }
    return p.emulator->emu;
}

void load_registers(x86emu_t* emu, const CpuRegisters& r)
{
    x86emu_regs_t& x = emu->x86;
    x.R_EAX = r.ax;
    x.R_EBX = r.bx;
    x.R_ECX = r.cx;
    x.R_EDX = r.dx;
    x.R_ESI = r.si;
    x.R_EDI = r.di;
    x.R_EBP = r.bp;
    x.R_ESP = r.sp;
    x.R_EIP = r.ip;
    x.R_EFLG = (r.flags & 0x0FD5u) | 0x0002u;
    x86emu_set_seg_register(emu, x.R_CS_SEL, r.cs);
    x86emu_set_seg_register(emu, x.R_DS_SEL, r.ds);
    x86emu_set_seg_register(emu, x.R_ES_SEL, r.es);
    x86emu_set_seg_register(emu, x.R_SS_SEL, r.ss);
    x86emu_set_seg_register(emu, x.R_FS_SEL, 0);
    x86emu_set_seg_register(emu, x.R_GS_SEL, 0);
    x.mode = 0;
}

CpuRegisters saved_registers(const x86emu_t* emu)
{
    const x86emu_regs_t& x = emu->x86;
    CpuRegisters r;
    r.ax = x.R_AX;
    r.bx = x.R_BX;
    r.cx = x.R_CX;
    r.dx = x.R_DX;
    r.si = x.R_SI;
    r.di = x.R_DI;
    r.bp = x.R_BP;
    r.sp = x.R_SP;
    r.ip = x.R_IP;
    r.cs = x.R_CS;
    r.ds = x.R_DS;
    r.es = x.R_ES;
    r.ss = x.R_SS;
    r.flags = static_cast<uint16_t>(x.R_FLG);
    return r;
}

// Registers a service changed, back into the processor (segment registers included).
void restore_registers(x86emu_t* emu, const CpuRegisters& r)
{
    uint32_t mode = emu->x86.mode;
    load_registers(emu, r);
    emu->x86.mode = mode & ~static_cast<uint32_t>(_MODE_HALTED);
}

void write_rom(Interpreter& in)
{
    MemoryMap& m = in.memory;
    m.set_byte(rom_address + return_stub_offset, op_hlt);
    for (uint16_t offset : {service_to_integer_offset, service_from_integer_offset}) {
        m.set_byte(rom_address + offset, op_hlt);
        m.set_byte(rom_address + offset + 1u, op_retf);
    }
    for (uint32_t n = 0; n < 256; ++n) {
        m.set_byte(interrupt_stubs_address + 4 * n, op_hlt);
        m.set_byte(interrupt_stubs_address + 4 * n + 1, op_iret);
    }
}

// The processor stopped on the HLT at `at`, one of the machine's stubs: does its work and
// says whether the routine goes on (false: it has returned, or met an exception).
bool serve_stub(Interpreter& in, x86emu_t* emu, uint32_t at, ServiceEntry services,
                CpuStop& stop)
{
    if (at == rom_address + return_stub_offset) {
        stop = CpuStop::Returned;
        return false;
    }
    CpuRegisters r = saved_registers(emu);
    if (at == rom_address + service_to_integer_offset || at == rom_address + service_from_integer_offset) {
        if (services != nullptr)
            services(in, at == rom_address + service_to_integer_offset ? 0 : 1, r);
        restore_registers(emu, r);
        return true;
    }
    uint32_t index = at - interrupt_stubs_address;
    if (at < interrupt_stubs_address || index >= 4 * 256 || index % 4 != 0) {
        stop = CpuStop::Halted;
        return false;
    }
    int n = static_cast<int>(index / 4);
    if (is_exception_vector(n)) {
        stop = n == 0x06 ? CpuStop::InvalidOpcode : CpuStop::Exception;
        return false;
    }
    // The interrupt pushed the flags, CS and IP; the IRET after the stub restores them, so
    // the service's flags go into the pushed word.
    uint32_t flags_at = linear_address(r.ss, static_cast<uint16_t>(r.sp + 4));
    r.flags = in.memory.word(flags_at);
    machine_interrupt(in, static_cast<uint8_t>(n), r);
    in.memory.set_word(flags_at, r.flags);
    restore_registers(emu, r);
    return true;
}

} // namespace

bool processor_memory_present(uint32_t address)
{
    if (address < 0xA0000)
        return true;  // 640 KB of RAM
    if (address >= mono_display_address && address < mono_display_address + mono_display_bytes)
        return true;
    if (address >= color_display_address && address < color_display_address + color_display_bytes)
        return true;
    return address >= rom_address;
}

void processor_install_stubs(Interpreter& in)
{
    write_rom(in);
    for (uint32_t n = 0; n < 256; ++n) {
        in.memory.set_word(4 * n, static_cast<uint16_t>(interrupt_stubs_offset + 4 * n));
        in.memory.set_word(4 * n + 2, machine_rom_segment);
    }
}

CpuStop processor_run(Interpreter& in, CpuRegisters& regs, ServiceEntry services)
{
    write_rom(in);  // a POKE may have spoiled the stubs; the return path must hold
    x86emu_t* emu = emulator_for(in);
    RunContext context{in};
    emu->_private = &context;
    load_registers(emu, regs);
    emu->x86.R_TSC = 0;
    ProcessorState& p = in.processor;
    const uint64_t budget = p.instruction_budget;
    CpuStop stop = CpuStop::Returned;
    for (;;) {
        uint64_t done = emu->x86.R_TSC;
        emu->max_instr = std::min(done + slice_instructions, budget);
        unsigned result = x86emu_run(emu, X86EMU_RUN_MAX_INSTR);
        if (context.fetch_outside_memory) {
            stop = CpuStop::OutsideMemory;
            break;
        }
        if (emu->x86.mode & _MODE_HALTED) {
            uint32_t at = MemoryMap::wrap(emu->x86.R_CS_BASE + emu->x86.R_IP - 1);
            if (!serve_stub(in, emu, at, services, stop))
                break;
            continue;
        }
        if (result & X86EMU_RUN_MAX_INSTR) {
            if (emu->x86.R_TSC >= budget) {
                stop = CpuStop::Budget;
                break;
            }
            // The keyboard and the clock go on while a routine runs.
            keyboard_fetch(in);
            advance_machine_clock(in);
            if (in.slow_flags->any(SlowFlags::Break)) {
                stop = CpuStop::Break;
                break;
            }
            continue;
        }
        stop = CpuStop::Halted;  // the emulator stopped for a reason of its own
        break;
    }
    p.instructions = emu->x86.R_TSC;
    regs = saved_registers(emu);
    return stop;
}

} // namespace dravelin
