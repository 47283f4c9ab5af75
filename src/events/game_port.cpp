/*
 * Answers STICK, STRIG, PEN and direct accesses to port 0x201 from what the front end reports at
 * that moment or at earlier ticks. Timer ticks sample the buttons and the pen into latches held by
 * `GamePort`, so a press seen by a tick is kept after the button is let go.
 * `poll_game_port_events` moves a latch into the event table when its trap is on; otherwise it
 * stays for STRIG or PEN(0) to take. `game_port_init` must run before the rest, which works on the
 * object it creates.
 */
#include "events/game_port.h"

#include "core/errors.h"
#include "core/interpreter.h"
#include "events/event_traps.h"
#include "events/machine_clock.h"
#include "numeric/arithmetic.h"

namespace dravelin {

namespace {

constexpr uint16_t game_port_address = 0x201;

// Port bits of the buttons, in STRIG order (button 1 of A, of B, button 2 of A, of B).
constexpr std::array<uint8_t, 4> button_bits{0x10, 0x40, 0x20, 0x80};

GamePortInput read_game_port(Interpreter& in)
{
    FrontEnd* front = in.host.front_end();
    return front ? front->game_port() : GamePortInput{};
}

// Axes come in pairs, one bit of `sticks` per joystick: axes 0 and 1 test bit 0, axes 2 and 3 test
// bit 1.
bool axis_present(const GamePortInput& input, int axis)
{
    return (input.sticks & (1u << (axis / 2))) != 0;
}

// The adapter's mode as the pen's raster sees it: pixels across and text columns.
int pen_pixel_width(const Interpreter& in)
{
    if (in.screen.mode == 2)
        return 640;
    if (in.screen.mode == 1)
        return 320;
    return in.screen.columns * 8;
}

void sample_buttons(Interpreter& in)
{
    GamePortInput input = read_game_port(in);
    GamePort& port = *in.game_port;
    uint8_t before = port.button_latches;
    port.button_latches |= static_cast<uint8_t>(input.buttons & 0x0F);
    // The hint is raised only for a newly set latch, so a held button whose latch is still waiting
    // does not raise it at every tick.
    if (port.button_latches != before)
        in.slow_flags->set(SlowFlags::Event);
}

void sample_pen(Interpreter& in)
{
    LightPen& pen = in.game_port->pen;
    FrontEnd* front = in.host.front_end();
    PenInput input = front ? front->light_pen() : PenInput{};
    if (input.down) {
        int width = pen_pixel_width(in);
        int x = static_cast<int>(input.x * width);
        int y = static_cast<int>(input.y * 200);
        // Clamping keeps a position on the far edge inside the screen: at width 640 an x of 1.0
        // scales to 640 and becomes 639, which gives column 639 / 8 + 1 = 80.
        x = x < 0 ? 0 : (x >= width ? width - 1 : x);
        y = y < 0 ? 0 : (y >= 200 ? 199 : y);
        std::array<int16_t, 4> at{static_cast<int16_t>(x), static_cast<int16_t>(y),
                                  static_cast<int16_t>(y / 8 + 1), static_cast<int16_t>(x / 8 + 1)};
        pen.pressed = true;
        in.slow_flags->set(SlowFlags::Event);
        pen.latest = at;
        // `triggered` still holds the previous sample here, so `first` changes only when the pen
        // goes down, while `latest` follows it. Updating `triggered` any earlier would lose the
        // first position.
        if (!pen.triggered)
            pen.first = at;
    }
    pen.triggered = input.down;
}

void button_tick(Interpreter& in)
{
    sample_buttons(in);
}

void pen_tick(Interpreter& in)
{
    if (in.game_port->pen.on)
        sample_pen(in);
}

// The argument arrives in the numeric accumulator, which also carries the function's result, so it
// has to be taken out before anything is loaded.
int16_t function_argument(Interpreter& in, int16_t highest)
{
    to_integer(in.numeric);
    int16_t n = integer_in_accumulator(in.numeric).value;
    if (n < 0 || n > highest)
        raise_error(in, ErrorCode::IllegalFunctionCall);
    return n;
}

void load_flag(Interpreter& in, bool flag)
{
    load_integer(in.numeric, IntegerValue{static_cast<int16_t>(flag ? -1 : 0)});
}

} // namespace

uint8_t stick_value_from_axis(int16_t axis)
{
    // Left or up reads 1, the centre about 100, right or down 200: the range a stick of
    // the time gave at the timer's count divided by 16.
    return static_cast<uint8_t>(1 + (static_cast<int32_t>(axis) + 32768) * 199 / 65535);
}

uint8_t GamePort::read_port(uint16_t)
{
    GamePortInput input = read_game_port(in_);
    uint8_t value = 0;
    // Button bits are inverted: a set bit means the button is up.
    for (int b = 0; b < 4; ++b)
        if ((input.buttons & (1u << b)) == 0)
            value |= button_bits[static_cast<size_t>(b)];
    // Counting before the comparison makes an axis bit stay set for exactly its value in reads. A
    // centred stick has value 100, so reads 1 to 100 after a write see the bit set and read 101
    // sees it clear.
    if (triggered_)
        ++reads_since_trigger_;
    for (int axis = 0; axis < 4; ++axis) {
        bool timing = !axis_present(input, axis) ||
                      (triggered_ && reads_since_trigger_ <= stick_value_from_axis(input.axes[static_cast<size_t>(axis)]));
        if (timing)
            value |= static_cast<uint8_t>(1u << axis);
    }
    return value;
}

void GamePort::write_port(uint16_t, uint8_t)
{
    // Any write fires the four one-shots.
    triggered_ = true;
    reads_since_trigger_ = 0;
}

void game_port_init(Interpreter& in)
{
    in.game_port = std::make_unique<GamePort>(in);
    in.game_port->registration =
        std::make_unique<PortRegistration>(in.ports, game_port_address, game_port_address, *in.game_port);
    add_tick_service(in, TickOrder::GamePort, button_tick);
    add_tick_service(in, TickOrder::LightPen, pen_tick);
}

void poll_game_port_events(Interpreter& in)
{
    GamePort& port = *in.game_port;
    // Only the on bit is tested, so a trap that is on but stopped still takes the latch and keeps
    // it for later.
    if (port.pen.pressed && (event_state(in, pen_event) & 1) != 0) {
        port.pen.pressed = false;
        latch_event(in, pen_event);
    }
    for (int b = 0; b < 4; ++b) {
        uint8_t bit = static_cast<uint8_t>(1u << b);
        if ((port.button_latches & bit) != 0 && (event_state(in, first_strig_event + b) & 1) != 0) {
            port.button_latches = static_cast<uint8_t>(port.button_latches & ~bit);
            latch_event(in, first_strig_event + b);
        }
    }
}

void clear_button_latch(Interpreter& in, int button)
{
    in.game_port->button_latches = static_cast<uint8_t>(in.game_port->button_latches & ~(1u << button));
}

void pen_on(Interpreter& in)
{
    LightPen& pen = in.game_port->pen;
    pen.on = true;
    pen.pressed = false;
    // Sampling at once makes a position available without waiting for a tick. It follows the
    // clearing of `pressed`, so a pen already down counts as a press.
    sample_pen(in);
}

void pen_off(Interpreter& in)
{
    in.game_port->pen.on = false;
}

void fn_stick(Interpreter& in)
{
    int16_t n = function_argument(in, 3);
    GamePort& port = *in.game_port;
    // Only STICK(0) measures; it stores all four axes, and STICK(1) to STICK(3) return what it
    // stored, or 0 if it has not run yet.
    if (n == 0) {
        // A measurement starts on a timer tick.
        machine_wait(in, ms_until_next_tick(in));
        GamePortInput input = read_game_port(in);
        for (int axis = 0; axis < 4; ++axis)
            port.stick_values[static_cast<size_t>(axis)] =
                axis_present(input, axis) ? stick_value_from_axis(input.axes[static_cast<size_t>(axis)]) : 0;
    }
    load_integer(in.numeric, IntegerValue{port.stick_values[static_cast<size_t>(n)]});
}

void fn_strig(Interpreter& in)
{
    int16_t n = function_argument(in, 7);
    int button = n / 2;
    // Odd arguments give the button's present state and leave the latches alone: STRIG(5) looks at
    // button 2, the same one whose latch STRIG(4) reads.
    if (n % 2 == 1) {
        load_flag(in, (read_game_port(in).buttons & (1u << button)) != 0);
        return;
    }
    int entry = first_strig_event + button;
    // With the trap on, the poll moves presses into the event table, so the answer is taken from
    // there.
    if ((event_state(in, entry) & 1) != 0) {
        load_flag(in, take_latch(in, entry));
        return;
    }
    // The latch a tick set, and a press that has not been seen by a tick yet.
    sample_buttons(in);
    GamePort& port = *in.game_port;
    bool pressed = (port.button_latches & (1u << button)) != 0;
    clear_button_latch(in, button);
    load_flag(in, pressed);
}

void fn_pen(Interpreter& in)
{
    int16_t n = function_argument(in, 9);
    LightPen& pen = in.game_port->pen;
    if (!pen.on) {
        load_flag(in, true);
        return;
    }
    switch (n) {
    case 0:
        if ((event_state(in, pen_event) & 1) != 0) {
            load_flag(in, take_latch(in, pen_event));
        } else {
            load_flag(in, pen.pressed);
            pen.pressed = false;
        }
        return;
    case 3:
        load_flag(in, pen.triggered);
        return;
    case 1: case 2: case 6: case 7:
        // The arrays hold x, y, row, column, so 6 and 7 map to indices 2 and 3 here, and 8 and 9
        // do the same for `latest` below.
        load_integer(in.numeric, IntegerValue{pen.first[static_cast<size_t>(n == 1 ? 0 : n == 2 ? 1 : n - 4)]});
        return;
    default:
        load_integer(in.numeric, IntegerValue{pen.latest[static_cast<size_t>(n == 4 ? 0 : n == 5 ? 1 : n - 6)]});
        return;
    }
}

} // namespace dravelin
