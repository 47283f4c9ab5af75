#include "machine/machine.h"

#include "core/interpreter.h"
#include "events/clock.h"
#include "events/machine_clock.h"
#include "machine/bios_data_area.h"
#include "machine/processor.h"

namespace dravelin {
namespace {

// The BIOS's own tick handler runs after the music's, unless the music spent most of the
// tick waiting out the end of a note.
void bios_tick_service(Interpreter& in)
{
    if (in.machine_clock.chain_previous)
        bios_tick(in.memory);
}

// Timer ticks since midnight at the interpreter's time of day.
uint32_t ticks_since_midnight(Interpreter& in)
{
    LocalDateTime t = clock_now(in);
    int64_t hundredths = ((int64_t{t.hour} * 60 + t.minute) * 60 + t.second) * 100 + t.hundredths;
    return static_cast<uint32_t>(hundredths * timer_input_hz / (int64_t{ticks_divisor} * 100));
}

} // namespace

void machine_init(Interpreter& in)
{
    bios_data_area_init(in.memory);
    in.memory.set_word(data_segment_record_address, data_segment_paragraph);
    bios_set_tick_count(in.memory, ticks_since_midnight(in));
    add_tick_service(in, TickOrder::BiosTickCount, bios_tick_service);
    processor_install_stubs(in);
}

} // namespace dravelin
