// Machine code on the emulated processor: routines assembled with nasm when the test runs,
// put into memory by POKE, BLOAD or directly, and called with CALL, CALLS and USR. They
// check the calling conventions byte for byte, the services routines reach through INT,
// and that every way a routine can go wrong ends as a BASIC error.

#include "core/startup.h"
#include "graphics/screen_modes.h"
#include "machine/bios_data_area.h"
#include "machine/ports.h"
#include "machine/processor.h"
#include "support/interpreter_fixture.h"
#include "values/memory_access.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace dravelin {
namespace {

using testing::FakeHost;
using testing::TestInterpreter;
using Bytes = std::vector<uint8_t>;

bool have_nasm()
{
    static const bool found = std::system("command -v nasm >/dev/null 2>&1") == 0;
    return found;
}

// `source` (16-bit code, origin 0) assembled by nasm into flat bytes.
Bytes assemble(const std::string& source)
{
    char dir[] = "/tmp/dravelin-nasm-XXXXXX";
    if (mkdtemp(dir) == nullptr)
        return {};
    std::string base = dir;
    {
        std::ofstream out(base + "/r.asm");
        out << "bits 16\norg 0\n" << source << '\n';
    }
    std::string command = "nasm -f bin -o " + base + "/r.bin " + base + "/r.asm";
    Bytes bytes;
    if (std::system(command.c_str()) == 0) {
        std::ifstream in(base + "/r.bin", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::remove((base + "/r.asm").c_str());
    std::remove((base + "/r.bin").c_str());
    rmdir(dir);
    return bytes;
}

#define ASSEMBLE(var, source)                                      \
    if (!have_nasm())                                              \
        GTEST_SKIP() << "nasm is not installed";                   \
    const Bytes var = assemble(source);                            \
    ASSERT_FALSE(var.empty()) << "nasm failed on:\n" << (source)

constexpr uint16_t code_segment = 0x2000;

void load(Interpreter& in, const Bytes& code, uint16_t segment = code_segment)
{
    for (size_t i = 0; i < code.size(); ++i)
        in.memory.set_byte(linear_address(segment, static_cast<uint16_t>(i)), code[i]);
}

// BASIC lines that POKE `code` to 2000:0000 (lines 1 to 3), for whole sessions.
std::string poke_lines(const Bytes& code)
{
    std::string data;
    for (uint8_t b : code)
        data += (data.empty() ? "" : ",") + std::to_string(b);
    return "1 DEF SEG = &H2000: FOR I = 0 TO " + std::to_string(code.size() - 1) +
           ": READ B: POKE I, B: NEXT: DEF SEG\n2 DATA " + data + "\n";
}

int int_of(TestInterpreter& t, const std::string& name)
{
    uint16_t a = t.address_of(name);
    return static_cast<int16_t>(t.in->data.word(a));
}

TEST(MachineCode, CallDoublesAnIntegerArgumentPokedByTheProgram)
{
    ASSEMBLE(code, R"(
        push bp
        mov bp, sp
        mov bx, [bp+6]      ; the argument's offset in the data segment
        shl word [bx], 1
        pop bp
        retf 2)");
    std::string out = TestInterpreter::session(
        poke_lines(code) + "10 DEF SEG = &H2000: X% = 21: R = 0: CALL R(X%): PRINT X%\n"
                           "20 X% = -300: CALL R(X%): PRINT X%\nRUN\n");
    EXPECT_NE(out.find(" 42 \n-600 \n"), std::string::npos) << out;
}

// Arguments are pushed in order, so the last lies nearest the return address; CALL pushes
// one word per argument and CALLS two, and the routine's far return removes them.
TEST(MachineCode, CallPushesArgumentOffsetsInOrder)
{
    ASSEMBLE(code, R"(
        push bp
        mov bp, sp
        mov [cs:0x100], sp   ; where the stack stood on entry (after push bp)
        mov bx, [bp+10]
        mov word [bx], 1     ; first argument
        mov bx, [bp+8]
        mov word [bx], 2
        mov bx, [bp+6]
        mov word [bx], 3     ; last argument
        mov ax, [bp+6]
        mov [cs:0x102], ax
        pop bp
        retf 6)");
    TestInterpreter t;
    load(*t.in, code);
    ASSERT_EQ(t.run("DEF SEG = &H2000: R = 0: CALL R(X%, Y%, Z%)"), ErrorCode::None);
    EXPECT_EQ(int_of(t, "X%"), 1);
    EXPECT_EQ(int_of(t, "Y%"), 2);
    EXPECT_EQ(int_of(t, "Z%"), 3);
    EXPECT_EQ(t.in->memory.word(linear_address(code_segment, 0x102)), t.address_of("Z%"));
    // Three words of arguments, the far return address and BP below the interpreter's stack.
    EXPECT_EQ(t.in->memory.word(linear_address(code_segment, 0x100)),
              t.in->data.stack_pointer - 6 - 4 - 2);
}

TEST(MachineCode, CallsWritesThroughFarAddresses)
{
    ASSEMBLE(code, R"(
        push bp
        mov bp, sp
        mov [cs:0x100], sp
        les di, [bp+10]     ; the first argument: offset, then segment
        mov word [es:di], 2222
        les di, [bp+6]
        mov word [es:di], 1111
        mov ax, es
        mov [cs:0x102], ax
        pop bp
        retf 8)");
    TestInterpreter t;
    load(*t.in, code);
    ASSERT_EQ(t.run("DEF SEG = &H2000: R = 0: DIM A%(3): CALLS R(B%, A%(2))"), ErrorCode::None);
    EXPECT_EQ(t.in->memory.word(linear_address(code_segment, 0x102)), data_segment_paragraph);
    EXPECT_EQ(t.in->memory.word(linear_address(code_segment, 0x100)),
              t.in->data.stack_pointer - 8 - 4 - 2);
    EXPECT_EQ(int_of(t, "B%"), 2222);
    ASSERT_EQ(t.run("PRINT A%(2)"), ErrorCode::None);
    EXPECT_NE(t.host.output.find(" 1111 "), std::string::npos) << t.host.output;
}

TEST(MachineCode, UsrDoublesItsArgumentThroughTheServiceEntries)
{
    ASSEMBLE(code, R"(
        call far [bp+0]     ; entry 0: the argument as an integer in BX
        add bx, bx
        call far [bp+4]     ; entry 1: BX back as the integer result
        retf)");
    TestInterpreter t;
    load(*t.in, code);
    ASSERT_EQ(t.run("DEF SEG = &H2000: DEF USR3 = 0"), ErrorCode::None);
    struct Case {
        const char* argument;
        const char* printed;
    };
    const Case cases[] = {{"21", " 42 "}, {"2.6", " 6 "}, {"-7#", "-14 "}, {"20000", "-25536 "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        t.host.output.clear();
        ASSERT_EQ(t.run(std::string("PRINT USR3(") + c.argument + ")"), ErrorCode::None);
        EXPECT_EQ(t.host.output, std::string(c.printed) + "\nOk\n");
    }
    EXPECT_EQ(t.run("PRINT USR3(40000)"), ErrorCode::Overflow);
    EXPECT_EQ(t.run("PRINT USR3(\"A\")"), ErrorCode::TypeMismatch);
}

// BX points at the accumulator's single (for a double its upper half, the sign bit in the
// same place); AL has the type. The routine flips the sign in place and the value comes
// back with its own type.
TEST(MachineCode, UsrReadsTheAccumulatorThroughBx)
{
    ASSEMBLE(code, R"(
        mov [cs:0x100], al
        xor byte [bx+2], 0x80
        retf)");
    TestInterpreter t;
    load(*t.in, code);
    ASSERT_EQ(t.run("DEF SEG = &H2000: DEF USR = 0"), ErrorCode::None);
    struct Case {
        const char* statement;
        const char* printed;
        int type;
    };
    const Case cases[] = {
        {"PRINT USR(1.5)", "-1.5 ", 4},
        {"PRINT USR(-2.25#) / 3", " .75 ", 8},
        {"X! = 1E+10: PRINT USR(X!)", "-1E+10 ", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        t.host.output.clear();
        ASSERT_EQ(t.run(c.statement), ErrorCode::None);
        EXPECT_EQ(t.host.output, std::string(c.printed) + "\nOk\n");
        EXPECT_EQ(t.in->memory.byte(linear_address(code_segment, 0x100)), c.type);
    }
}

// Display memory written directly and through the BIOS teletype: both show in SCREEN(),
// and the teletype's text also in the console output, as PRINT's would.
TEST(MachineCode, RoutinesWriteTheScreenDirectlyAndThroughTheBios)
{
    ASSEMBLE(direct, R"(
        mov ax, 0xB800
        mov es, ax
        mov word [es:2*(80*4+9)], 0x1F41   ; "A" in row 5, column 10, white on blue
        retf)");
    ASSEMBLE(teletype, R"(
        mov si, text
    next:
        mov al, [cs:si]
        or al, al
        jz done
        mov ah, 0x0E
        int 0x10
        inc si
        jmp next
    done:
        retf
    text: db "HI", 0)");
    TestInterpreter t;
    load(*t.in, direct);
    load(*t.in, teletype, 0x2100);
    ASSERT_EQ(t.run("CLS: DEF SEG = &H2000: R = 0: CALL R"), ErrorCode::None);
    ASSERT_EQ(t.run("PRINT SCREEN(5, 10); SCREEN(5, 10, 1)"), ErrorCode::None);
    EXPECT_NE(t.host.output.find(" 65  31 "), std::string::npos) << t.host.output;
    t.host.output.clear();
    ASSERT_EQ(t.run("LOCATE 8, 1: DEF SEG = &H2100: CALL R: PRINT \"!\""), ErrorCode::None);
    EXPECT_EQ(t.host.output, "HI!\nOk\n");
    ASSERT_EQ(t.run("PRINT CHR$(SCREEN(8, 1)); CHR$(SCREEN(8, 2)); CHR$(SCREEN(8, 3))"), ErrorCode::None);
    EXPECT_NE(t.host.output.find("HI!\n"), std::string::npos) << t.host.output;
}

// A front end may draw while a routine runs (it waits for a key through INT 16h), so each
// write the routine makes to display memory moves the screen's generation at once.
TEST(MachineCode, DisplayWritesOfARoutineMoveTheScreensGeneration)
{
    struct Case {
        const char* source;
        bool moves;
    };
    const Case cases[] = {
        {"mov ax, 0xB800\nmov es, ax\nmov byte [es:0x3FFF], 1\nretf", true},
        {"mov ax, 0xB000\nmov es, ax\nmov word [es:0], 0x0741\nretf", true},
        {"mov ax, 0x9000\nmov es, ax\nmov word [es:0], 0x0741\nretf", false},
        {"mov ax, 0xB800\nmov es, ax\nmov al, [es:0]\nretf", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        ASSEMBLE(code, c.source);
        TestInterpreter t;
        load(*t.in, code);
        CpuRegisters regs;
        regs.cs = code_segment;
        regs.ss = regs.ds = data_segment_paragraph;
        regs.sp = static_cast<uint16_t>(t.in->data.stack_pointer - 4);
        t.in->data.set_word(regs.sp, return_stub_offset);
        t.in->data.set_word(static_cast<uint16_t>(regs.sp + 2), machine_rom_segment);
        uint32_t before = screen_view(*t.in).generation;
        ASSERT_EQ(processor_run(*t.in, regs), CpuStop::Returned);
        EXPECT_EQ(screen_view(*t.in).generation != before, c.moves);
    }
}

TEST(MachineCode, Int16ReadsAKeyFromRedirectedInput)
{
    ASSEMBLE(code, R"(
        push bp
        mov bp, sp
        mov ah, 1
        int 0x16            ; a key waiting: ZF clear, the key left there
        jz none
        mov ah, 0
        int 0x16
        mov bx, [bp+6]
        mov [bx], ax        ; character and scan code
    none:
        pop bp
        retf 2)");
    std::string out = TestInterpreter::session(
        poke_lines(code) + "10 DEF SEG = &H2000: R = 0: CALL R(K%): PRINT CHR$(K% AND 255)\nRUN\nq");
    EXPECT_NE(out.find("RUN\nq\n"), std::string::npos) << out;
}

// A port that raises Ctrl-C after some writes, as a user pressing it while a routine runs.
class BreakingPort final : public PortDevice {
public:
    explicit BreakingPort(FakeHost& h) : host(h) {}
    uint8_t read_port(uint16_t) override { return 0; }
    void write_port(uint16_t, uint8_t) override
    {
        if (++writes == 50000)
            host.slow.set(SlowFlags::Break);
    }
    FakeHost& host;
    int writes = 0;
};

TEST(MachineCode, AnEndlessLoopEndsAtTheBudgetOrAtCtrlBreak)
{
    ASSEMBLE(code, R"(
        mov dx, 0x300
    again:
        out dx, al
        jmp again)");
    {
        TestInterpreter t;
        load(*t.in, code);
        t.in->processor.instruction_budget = 100000;
        EXPECT_EQ(t.run("DEF SEG = &H2000: R = 0: CALL R"), ErrorCode::IllegalFunctionCall);
        EXPECT_EQ(t.in->processor.instructions, 100000u);
    }
    FakeHost host(poke_lines(code) + "10 DEF SEG = &H2000: R = 0\n20 CALL R\n30 PRINT \"not reached\"\nRUN\n");
    auto in = make_interpreter(host);
    BreakingPort port(host);
    PortRegistration owned(in->ports, 0x300, 0x300, port);
    start(*in, "");
    // With standard input redirected a break ends the session; the line goes to stderr.
    size_t run = host.output.find("RUN\n");
    ASSERT_NE(run, std::string::npos) << host.output;
    EXPECT_EQ(host.output.substr(run, 10), "RUN\nBreak\n");
    EXPECT_EQ(host.output.find("not reached", run), std::string::npos) << host.output;
    // Seen within one slice of the processor's run (two instructions a write).
    EXPECT_GE(port.writes, 50000);
    EXPECT_LT(port.writes, 50000 + 8192);
}

// Every way a routine can fail to come back stops the processor with its reason, and the
// statement with "Illegal function call"; the interpreter goes on.
TEST(MachineCode, RoutinesThatDoNotReturnAreStoppedWithTheirReason)
{
    if (!have_nasm())
        GTEST_SKIP() << "nasm is not installed";
    struct Case {
        const char* name;
        const char* source;
        CpuStop stop;
    };
    const Case cases[] = {
        {"a plain return", "retf", CpuStop::Returned},
        {"garbage bytes", "db 0x0F, 0xFF, 0xFF, 0xFF", CpuStop::InvalidOpcode},
        {"HLT", "hlt", CpuStop::Halted},
        {"a jump where no memory is", "jmp 0xC000:0x0000", CpuStop::OutsideMemory},
        {"a division by zero", "xor cx, cx\n div cx", CpuStop::Exception},
        {"running off into zeros", "jmp 0x3000:0x0000", CpuStop::Budget},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestInterpreter t;
        Bytes code = assemble(c.source);
        ASSERT_FALSE(code.empty());
        load(*t.in, code);
        t.in->processor.instruction_budget = 200000;
        CpuRegisters regs;
        regs.cs = code_segment;
        regs.ss = regs.ds = data_segment_paragraph;
        regs.sp = static_cast<uint16_t>(t.in->data.stack_pointer - 4);
        t.in->data.set_word(regs.sp, return_stub_offset);
        t.in->data.set_word(static_cast<uint16_t>(regs.sp + 2), machine_rom_segment);
        EXPECT_EQ(processor_run(*t.in, regs), c.stop);
        ErrorCode expected = c.stop == CpuStop::Returned ? ErrorCode::None : ErrorCode::IllegalFunctionCall;
        EXPECT_EQ(t.run("DEF SEG = &H2000: R = 0: CALL R"), expected);
        EXPECT_EQ(t.run("PRINT 1"), ErrorCode::None);
    }
}

// The services answer through the registers and the carry flag; the routine stores what
// it got at CS:0100 and on.
TEST(MachineCode, DosAndClockServicesAndUnansweredInterrupts)
{
    ASSEMBLE(code, R"(
        push ds
        mov ax, cs
        mov ds, ax
        mov dx, text
        mov ah, 0x09
        int 0x21            ; "OK$"
        mov dl, '!'
        mov ah, 0x02
        int 0x21
        mov ah, 0x30
        int 0x21
        mov [0x100], ax     ; version
        mov ah, 0x2C
        int 0x21
        mov [0x102], cx     ; hour, minute
        mov [0x104], dx     ; second, hundredths
        mov ah, 0x2A
        int 0x21
        mov [0x106], cx     ; year
        mov [0x108], dx     ; month, day
        mov [0x10A], al     ; day of the week
        mov ah, 0x00
        int 0x1A
        mov [0x10C], dx     ; ticks, low word
        mov [0x10E], cx
        mov ah, 0x4C        ; not answered: carry and AX = 1
        clc
        int 0x21
        pushf
        pop word [0x110]
        mov [0x112], ax
        clc
        int 0x60            ; nobody's interrupt: carry
        pushf
        pop word [0x114]
        pop ds
        retf
    text: db "OK$")");
    TestInterpreter t;
    load(*t.in, code);
    uint32_t ticks = bios_tick_count(t.in->memory);
    ASSERT_EQ(t.run("DEF SEG = &H2000: R = 0: CALL R"), ErrorCode::None);
    EXPECT_EQ(t.host.output, "OK!\nOk\n");
    auto word = [&](uint16_t offset) { return t.in->memory.word(linear_address(code_segment, offset)); };
    EXPECT_EQ(word(0x100), 0x1E03);
    // The fake clock shows 2024-05-17 (a Friday) 13:45:30.25.
    EXPECT_EQ(word(0x102), 13 * 256 + 45);
    EXPECT_EQ(word(0x104), 30 * 256 + 25);
    EXPECT_EQ(word(0x106), 2024);
    EXPECT_EQ(word(0x108), 5 * 256 + 17);
    EXPECT_EQ(t.in->memory.byte(linear_address(code_segment, 0x10A)), 5);
    EXPECT_EQ(word(0x10C) | uint32_t{word(0x10E)} << 16, ticks);
    EXPECT_EQ(word(0x110) & CpuFlag::Carry, CpuFlag::Carry);
    EXPECT_EQ(word(0x112), 1);
    EXPECT_EQ(word(0x114) & CpuFlag::Carry, CpuFlag::Carry);
}

// A routine can take an interrupt over through the vector table and chain to the
// machine's handler.
TEST(MachineCode, AnInterruptVectorOfTheProgramsOwnIsFollowed)
{
    ASSEMBLE(code, R"(
        push ds
        xor ax, ax
        mov ds, ax
        mov ax, [0x10*4]
        mov [cs:old], ax
        mov ax, [0x10*4+2]
        mov [cs:old+2], ax
        mov word [0x10*4], handler
        mov [0x10*4+2], cs
        mov ax, 0x0E41
        int 0x10            ; the handler counts, then chains to the machine's teletype
        mov ax, [cs:old]
        mov [0x10*4], ax
        mov ax, [cs:old+2]
        mov [0x10*4+2], ax
        pop ds
        retf
    handler:
        inc byte [cs:count]
        pushf
        call far [cs:old]
        iret
    old: dd 0
    count: db 0)");
    TestInterpreter t;
    load(*t.in, code);
    uint32_t vector = t.in->memory.long_word(0x10 * 4);
    ASSERT_EQ(t.run("DEF SEG = &H2000: R = 0: CALL R"), ErrorCode::None);
    EXPECT_EQ(t.host.output, "A\nOk\n");
    EXPECT_EQ(t.in->memory.byte(linear_address(code_segment, static_cast<uint16_t>(code.size() - 1))), 1);
    EXPECT_EQ(t.in->memory.long_word(0x10 * 4), vector);
}

TEST(MachineCode, BloadedRoutineWithInAndOutOnThePortTable)
{
    ASSEMBLE(code, R"(
        mov dx, 0x301
        in al, dx
        inc al
        inc dx
        out dx, al
        retf)");
    struct EchoPort final : PortDevice {
        uint8_t read_port(uint16_t port) override { return static_cast<uint8_t>(port); }
        void write_port(uint16_t port, uint8_t value) override { last = port * 256 + value; }
        int last = 0;
    };
    TestInterpreter t;
    EchoPort port;
    PortRegistration owned(t.in->ports, 0x301, 0x302, port);
    Bytes image = {0xFD, 0x00, 0x30, 0x10, 0x00, static_cast<uint8_t>(code.size()), 0};
    image.insert(image.end(), code.begin(), code.end());
    t.host.fake_files.files["/R.BIN"] = image;
    ASSERT_EQ(t.run("BLOAD \"R.BIN\": DEF SEG = &H3000: R = &H10: CALL R"), ErrorCode::None);
    EXPECT_EQ(port.last, 0x302 * 256 + 0x02);
}

} // namespace
} // namespace dravelin
