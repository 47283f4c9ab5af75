// The BIOS data area: the type-ahead ring as bytes, and the drivers keeping the keyboard,
// video and cursor bytes current so that PEEK (and machine code) read what the machine
// would show.

#include "console/keyboard.h"
#include "events/machine_clock.h"
#include "machine/bios_data_area.h"
#include "support/interpreter_fixture.h"
#include "support/screen_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace dravelin {
namespace {

using testing::ScreenFixture;

TEST(BiosKeyboardBuffer, HoldsFifteenKeysInOrderAcrossTheWrap)
{
    auto memory = std::make_unique<MemoryMap>();
    bios_data_area_init(*memory);
    uint8_t c = 0, scan = 0;
    EXPECT_FALSE(bios_keyboard_take(*memory, c, scan));
    // Three rounds of filling and emptying move head and tail all round the ring.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (int i = 0; i < 15; ++i)
            ASSERT_TRUE(bios_keyboard_store(*memory, static_cast<uint8_t>('a' + i), static_cast<uint8_t>(i)));
        EXPECT_FALSE(bios_keyboard_store(*memory, 'z', 99));
        EXPECT_EQ(bios_keyboard_count(*memory), 15);
        for (int i = 0; i < 15; ++i) {
            ASSERT_TRUE(bios_keyboard_take(*memory, c, scan));
            EXPECT_EQ(c, 'a' + i);
            EXPECT_EQ(scan, i);
        }
        EXPECT_TRUE(bios_keyboard_empty(*memory));
        // One more key so the next round starts one slot further on.
        ASSERT_TRUE(bios_keyboard_store(*memory, '!', 0));
        ASSERT_TRUE(bios_keyboard_take(*memory, c, scan));
    }
    uint16_t head = memory->word(bios::keyboard_head);
    EXPECT_GE(head, bios::keyboard_buffer_start);
    EXPECT_LT(head, bios::keyboard_buffer_end);
}

TEST(BiosKeyboardBuffer, PointersAProgramSpoiledCountAsEmptyUntilTheNextKey)
{
    auto memory = std::make_unique<MemoryMap>();
    bios_data_area_init(*memory);
    ASSERT_TRUE(bios_keyboard_store(*memory, 'a', 30));
    const uint16_t bad[] = {0x1F, 0x3E, 0x00, 0xFFFF};
    for (uint16_t b : bad) {
        SCOPED_TRACE(b);
        memory->set_word(bios::keyboard_head, b);
        uint8_t c = 0, scan = 0;
        EXPECT_TRUE(bios_keyboard_empty(*memory));
        EXPECT_FALSE(bios_keyboard_take(*memory, c, scan));
        ASSERT_TRUE(bios_keyboard_store(*memory, 'b', 48));
        ASSERT_TRUE(bios_keyboard_take(*memory, c, scan));
        EXPECT_EQ(c, 'b');
    }
}

TEST(BiosTicks, CountPassesMidnightBackToZeroWithTheFlag)
{
    auto memory = std::make_unique<MemoryMap>();
    bios_data_area_init(*memory);
    bios_set_tick_count(*memory, bios::ticks_per_day - 2);
    bios_tick(*memory);
    EXPECT_EQ(bios_tick_count(*memory), bios::ticks_per_day - 1);
    EXPECT_EQ(memory->byte(bios::midnight_flag), 0);
    bios_tick(*memory);
    EXPECT_EQ(bios_tick_count(*memory), 0u);
    EXPECT_EQ(memory->byte(bios::midnight_flag), 1);
}

// The count starts at the time of day and runs on with the machine clock's ticks.
TEST(BiosTicks, CountStartsAtTheTimeOfDayAndFollowsTheMachineClock)
{
    testing::TestInterpreter t;
    Interpreter& in = *t.in;
    LocalDateTime now = in.host.clock().now_local();
    double seconds = (now.hour * 60 + now.minute) * 60 + now.second + now.hundredths / 100.0;
    uint32_t start = bios_tick_count(in.memory);
    EXPECT_NEAR(start, seconds * 1193182 / 65536, 1.0);
    machine_wait(in, 1000);
    EXPECT_EQ(bios_tick_count(in.memory) - start, 18u);
}

// Keys typed ahead reach the BIOS ring through the keyboard driver: PEEK sees head, tail
// and the key itself; a program that makes head and tail meet throws the key away.
TEST(BiosDataArea, TypedAheadKeysShowInTheBufferPointers)
{
    ScreenFixture s;
    s.front.type("AB");
    keyboard_fetch(*s.in);
    ASSERT_EQ(s.execute("DEF SEG = &H40: H = PEEK(&H1A): T = PEEK(&H1C): K = PEEK(H): C = PEEK(H + 1)"), 0);
    EXPECT_EQ(s.eval_int("H"), 0x1E);
    EXPECT_EQ(s.eval_int("T"), 0x20);
    EXPECT_EQ(s.eval_int("K"), 'A');
    EXPECT_EQ(s.eval_int("C"), 0x1E);  // the scan code of A
    // Reading A moves the head on; B comes into the next slot.
    EXPECT_EQ(s.eval_string("INKEY$"), "A");
    keyboard_fetch(*s.in);
    EXPECT_EQ(s.eval_int("PEEK(&H1A)"), 0x20);
    EXPECT_EQ(s.eval_int("PEEK(&H1C)"), 0x22);
    EXPECT_EQ(s.eval_int("PEEK(&H20)"), 'B');
    ASSERT_EQ(s.execute("POKE &H1A, PEEK(&H1C)"), 0);
    EXPECT_EQ(s.eval_string("INKEY$"), "");
}

TEST(BiosDataArea, ShiftFlagsFollowTheLastKey)
{
    ScreenFixture s;
    ASSERT_EQ(s.execute("DEF SEG = 0"), 0);
    s.front.type("A");  // typed with the left shift key
    keyboard_fetch(*s.in);
    EXPECT_EQ(s.eval_int("PEEK(&H417)"), 2);
    EXPECT_EQ(s.eval_string("INKEY$"), "A");
    s.front.type("{Ctrl-A}");
    keyboard_fetch(*s.in);
    EXPECT_EQ(s.eval_int("PEEK(&H417)"), 4);
}

// The screen driver writes mode, columns, page and cursor as SCREEN, WIDTH and LOCATE
// change them.
TEST(BiosDataArea, VideoBytesFollowTheScreen)
{
    struct Case {
        const char* statements;
        int mode, columns, page_bytes, page, page_offset;
    };
    // A graphics page is the whole 16 KB of display memory.
    const Case cases[] = {
        {"SCREEN 1", 5, 40, 16384, 0, 0},
        {"SCREEN 1, 0", 4, 40, 16384, 0, 0},
        {"SCREEN 2", 6, 80, 16384, 0, 0},
        {"SCREEN 0, 1: WIDTH 40", 1, 40, 2048, 0, 0},
        {"SCREEN 0, 0: WIDTH 80", 2, 80, 4096, 0, 0},
        {"SCREEN 0, 1, 0, 2", 3, 80, 4096, 2, 2 * 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statements);
        ScreenFixture s;
        ASSERT_EQ(s.execute(c.statements), 0);
        ASSERT_EQ(s.execute("DEF SEG = &H40"), 0);
        EXPECT_EQ(s.eval_int("PEEK(&H49)"), c.mode);
        EXPECT_EQ(s.eval_int("PEEK(&H4A) + 256 * PEEK(&H4B)"), c.columns);
        EXPECT_EQ(s.eval_int("PEEK(&H4C) + 256 * PEEK(&H4D)"), c.page_bytes);
        EXPECT_EQ(s.eval_int("PEEK(&H62)"), c.page);
        EXPECT_EQ(s.eval_int("PEEK(&H4E) + 256 * PEEK(&H4F)"), c.page_offset);
    }
}

TEST(BiosDataArea, CursorPositionOfTheWrittenPage)
{
    ScreenFixture s;
    ASSERT_EQ(s.execute("SCREEN 0, 1, 1, 0: LOCATE 5, 12: DEF SEG = &H40: C = PEEK(&H52): R = PEEK(&H53)"), 0);
    EXPECT_EQ(s.eval_int("C"), 11);  // page 1's word; counted from 0
    EXPECT_EQ(s.eval_int("R"), 4);
}

} // namespace
} // namespace dravelin
