// The window's input translation: SDL events built by hand, as SDL sends them, turned
// into the keyboard's key strokes, the game port and the light pen; and the strokes read
// back through INKEY$ and the break key of a running program.

#include "platform/sdl_input.h"

#include "console/keyboard.h"
#include "platform/pc_keys.h"
#include "support/screen_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace dravelin::testing {
namespace {

// Builds zeroed SDL events by hand, feeds them to SdlInput and compares the resulting key strokes,
// shift flags, game port and light pen with what a PC would show. SdlInput remembers modifiers,
// locks, attached joysticks and the mouse between events, so the order of events matters and the
// steps inside one test build on each other. The last tests put a front end between the two: it
// turns queued events into strokes only when the interpreter looks for a key, which lets INKEY$
// and a running program be tested without a window.
SDL_Event key_event(uint32_t type, SDL_Scancode code, SDL_Keycode sym, uint16_t mod, bool repeat = false)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = type;
    e.key.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    return e;
}

SDL_Event down(SDL_Scancode code, SDL_Keycode sym, uint16_t mod = 0)
{
    return key_event(SDL_KEYDOWN, code, sym, mod);
}

SDL_Event up(SDL_Scancode code, SDL_Keycode sym, uint16_t mod = 0)
{
    return key_event(SDL_KEYUP, code, sym, mod);
}

// The zeroed event and the limit of one byte less than the array keep the text terminated even
// when strncpy fills all it may; longer text would be cut.
SDL_Event text(const char* utf8)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_TEXTINPUT;
    std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
    return e;
}

// All the events add to one Result, so a test sees the strokes of the whole sequence in order. The
// Result is new on each call, while the state inside input carries on to the next call.
SdlInput::Result feed(SdlInput& input, const std::vector<SDL_Event>& events)
{
    SdlInput::Result result;
    for (const SDL_Event& e : events)
        input.handle(e, result);
    return result;
}

// Gives "(0,59)" for F1 and an empty string for no strokes, so a failed comparison prints readable
// numbers. The shift state is left out; tests that care about it read the stroke's shift field.
std::string describe(const std::vector<KeyStroke>& keys)
{
    std::string s;
    for (const KeyStroke& k : keys)
        s += "(" + std::to_string(k.character) + "," + std::to_string(k.scan) + ")";
    return s;
}

// An expected stroke without its shift state, so that the tables need only two numbers.
struct Key {
    uint8_t character;
    uint8_t scan;
};

std::string describe(const std::vector<Key>& keys)
{
    std::string s;
    for (const Key& k : keys)
        s += "(" + std::to_string(k.character) + "," + std::to_string(k.scan) + ")";
    return s;
}

// Character 0 marks a key known by its scan code alone. For function keys that code moves with the
// modifier: F1 is 59, with Shift 59 + 25 = 84, and F10 with Alt is 68 + 45 = 113. Typed text takes
// the scan code of the key that carries the character on a US keyboard, not of the key pressed:
// "@" made with AltGr+Q gives 3, the code of the 2 key. Text with no such key, like e acute, gives
// scan code 0.
TEST(SdlInput, KeysBecomeTheCharactersAndScanCodesOfThePc)
{
    // The events are listed in the order SDL would send them. A key and its text are separate
    // events, so rows with a text event test either that it is typed once or that it is dropped as
    // the echo of a key already reported.
    struct Case {
        const char* name;
        std::vector<SDL_Event> events;
        std::vector<Key> expected;
    };
    // Shift reverses Num Lock on the keypad: 7 is a digit with exactly one of the two, and Home
    // with both or neither.
    const uint16_t num = KMOD_NUM;
    // Letters with Alt or Ctrl follow the symbol the layout shows, so Ctrl+Z on a German layout
    // gives 26 and scan code 44 though the key is in the place of Y. The Alt digits follow the
    // key's place instead, because a French layout shows & there; a Cyrillic symbol also falls
    // back to the place. Right Alt cannot be decided at the key press: the stroke waits for text,
    // for the release or for the next key. Alt with keypad digits builds a decimal number, ((1 *
    // 10) + 3) * 10 + 0 = 130, typed when Alt is released.
    const Case cases[] = {
        // Function keys, alone and with each shift key.
        {"F1", {down(SDL_SCANCODE_F1, SDLK_F1)}, {{0, 59}}},
        {"F10", {down(SDL_SCANCODE_F10, SDLK_F10)}, {{0, 68}}},
        {"Shift+F1", {down(SDL_SCANCODE_F1, SDLK_F1, KMOD_LSHIFT)}, {{0, 84}}},
        {"Shift+F10", {down(SDL_SCANCODE_F10, SDLK_F10, KMOD_RSHIFT)}, {{0, 93}}},
        {"Ctrl+F5", {down(SDL_SCANCODE_F5, SDLK_F5, KMOD_LCTRL)}, {{0, 98}}},
        {"Alt+F10", {down(SDL_SCANCODE_F10, SDLK_F10, KMOD_LALT)}, {{0, 113}}},
        {"Ctrl+Alt+F2 is Alt", {down(SDL_SCANCODE_F2, SDLK_F2, KMOD_LALT | KMOD_LCTRL)}, {{0, 105}}},
        {"F11 is not a key of the PC", {down(SDL_SCANCODE_F11, SDLK_F11)}, {}},
        // Alt with letters (the echo SDL may send after it is dropped) and the top row.
        {"Alt+P with echo", {down(SDL_SCANCODE_P, 'p', KMOD_LALT), text("p")}, {{0, 25}}},
        {"Alt+P without echo", {down(SDL_SCANCODE_P, 'p', KMOD_LALT)}, {{0, 25}}},
        {"Alt+Shift+P", {down(SDL_SCANCODE_P, 'p', KMOD_LALT | KMOD_LSHIFT), text("P")}, {{0, 25}}},
        {"Alt+1", {down(SDL_SCANCODE_1, '1', KMOD_LALT)}, {{0, 120}}},
        {"Alt+0", {down(SDL_SCANCODE_0, '0', KMOD_LALT)}, {{0, 129}}},
        {"Alt+=", {down(SDL_SCANCODE_EQUALS, '=', KMOD_LALT)}, {{0, 131}}},
        {"Alt+Space", {down(SDL_SCANCODE_SPACE, ' ', KMOD_LALT), text(" ")}, {{' ', 57}}},
        {"Alt+; has no code", {down(SDL_SCANCODE_SEMICOLON, ';', KMOD_LALT), text(";")}, {}},
        {"Alt+A on a French layout (the key of Q)", {down(SDL_SCANCODE_Q, 'a', KMOD_LALT)}, {{0, 30}}},
        {"Alt+1 on a French layout (the key shows &)", {down(SDL_SCANCODE_1, '&', KMOD_LALT)}, {{0, 120}}},
        {"Alt+A on a Cyrillic layout", {down(SDL_SCANCODE_A, 0x444, KMOD_LALT)}, {{0, 30}}},
        // Right Alt: AltGr when it makes other text, Alt otherwise.
        {"AltGr+Q types @", {down(SDL_SCANCODE_Q, 'q', KMOD_RALT), text("@")}, {{'@', 3}}},
        {"AltGr+E types a character code page 437 lacks", {down(SDL_SCANCODE_E, 'e', KMOD_RALT), text("\u20ac")}, {}},
        {"AltGr with Ctrl (Windows) types {", {down(SDL_SCANCODE_7, '7', KMOD_RALT | KMOD_LCTRL), text("{")}, {{'{', 26}}},
        {"Right Alt+P echoing p", {down(SDL_SCANCODE_P, 'p', KMOD_RALT), text("p")}, {{0, 25}}},
        {"Right Alt+P without text, then the release",
         {down(SDL_SCANCODE_P, 'p', KMOD_RALT), up(SDL_SCANCODE_P, 'p', KMOD_RALT)}, {{0, 25}}},
        {"Right Alt+P, then another key",
         {down(SDL_SCANCODE_P, 'p', KMOD_RALT), down(SDL_SCANCODE_F1, SDLK_F1, KMOD_RALT)}, {{0, 25}, {0, 104}}},
        // Cursor and edit keys, and their Ctrl forms.
        {"Up", {down(SDL_SCANCODE_UP, SDLK_UP)}, {{0, 72}}},
        {"Down", {down(SDL_SCANCODE_DOWN, SDLK_DOWN)}, {{0, 80}}},
        {"Left", {down(SDL_SCANCODE_LEFT, SDLK_LEFT)}, {{0, 75}}},
        {"Right", {down(SDL_SCANCODE_RIGHT, SDLK_RIGHT)}, {{0, 77}}},
        {"Home", {down(SDL_SCANCODE_HOME, SDLK_HOME)}, {{0, 71}}},
        {"End", {down(SDL_SCANCODE_END, SDLK_END)}, {{0, 79}}},
        {"PgUp", {down(SDL_SCANCODE_PAGEUP, SDLK_PAGEUP)}, {{0, 73}}},
        {"PgDn", {down(SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN)}, {{0, 81}}},
        {"Ins", {down(SDL_SCANCODE_INSERT, SDLK_INSERT)}, {{0, 82}}},
        {"Del", {down(SDL_SCANCODE_DELETE, SDLK_DELETE)}, {{0, 83}}},
        {"Ctrl+Home", {down(SDL_SCANCODE_HOME, SDLK_HOME, KMOD_LCTRL)}, {{0, 119}}},
        {"Ctrl+End", {down(SDL_SCANCODE_END, SDLK_END, KMOD_RCTRL)}, {{0, 117}}},
        {"Ctrl+Left", {down(SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_LCTRL)}, {{0, 115}}},
        {"Ctrl+Right", {down(SDL_SCANCODE_RIGHT, SDLK_RIGHT, KMOD_LCTRL)}, {{0, 116}}},
        {"Ctrl+PgUp", {down(SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, KMOD_LCTRL)}, {{0, 132}}},
        {"Ctrl+PgDn", {down(SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, KMOD_LCTRL)}, {{0, 118}}},
        {"Ctrl+Up keeps its code", {down(SDL_SCANCODE_UP, SDLK_UP, KMOD_LCTRL)}, {{0, 72}}},
        // The keypad: digits with Num Lock (their echo dropped), edit keys without.
        {"keypad 7 with Num Lock", {down(SDL_SCANCODE_KP_7, SDLK_KP_7, num), text("7")}, {{'7', 71}}},
        {"keypad 0 with Num Lock", {down(SDL_SCANCODE_KP_0, SDLK_KP_0, num), text("0")}, {{'0', 82}}},
        {"keypad point with Num Lock", {down(SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, num), text(".")}, {{'.', 83}}},
        {"keypad 7 without Num Lock", {down(SDL_SCANCODE_KP_7, SDLK_KP_7)}, {{0, 71}}},
        {"keypad 2 without Num Lock", {down(SDL_SCANCODE_KP_2, SDLK_KP_2)}, {{0, 80}}},
        {"keypad 7 with Num Lock and Shift", {down(SDL_SCANCODE_KP_7, SDLK_KP_7, num | KMOD_LSHIFT)}, {{0, 71}}},
        {"keypad 7 without Num Lock, with Shift", {down(SDL_SCANCODE_KP_7, SDLK_KP_7, KMOD_LSHIFT), text("7")}, {{'7', 71}}},
        {"keypad 5 without Num Lock", {down(SDL_SCANCODE_KP_5, SDLK_KP_5)}, {}},
        {"Ctrl+keypad 7", {down(SDL_SCANCODE_KP_7, SDLK_KP_7, num | KMOD_LCTRL)}, {{0, 119}}},
        {"keypad point without Num Lock", {down(SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD)}, {{0, 83}}},
        {"keypad +", {down(SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS), text("+")}, {{'+', 78}}},
        {"keypad -", {down(SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS), text("-")}, {{'-', 74}}},
        {"keypad *", {down(SDL_SCANCODE_KP_MULTIPLY, SDLK_KP_MULTIPLY), text("*")}, {{'*', 55}}},
        {"keypad Enter", {down(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER)}, {{13, 28}}},
        {"Alt and keypad 1 3 0 types 130 on the release of Alt",
         {down(SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT | num), down(SDL_SCANCODE_KP_1, SDLK_KP_1, KMOD_LALT | num),
          text("1"), down(SDL_SCANCODE_KP_3, SDLK_KP_3, KMOD_LALT | num),
          down(SDL_SCANCODE_KP_0, SDLK_KP_0, KMOD_LALT | num), up(SDL_SCANCODE_LALT, SDLK_LALT, num)},
         {{130, 0}}},
        {"Alt and keypad 0 types nothing",
         {down(SDL_SCANCODE_KP_0, SDLK_KP_0, KMOD_LALT), up(SDL_SCANCODE_LALT, SDLK_LALT)}, {}},
        // Enter, Esc, Tab, Backspace.
        {"Enter", {down(SDL_SCANCODE_RETURN, SDLK_RETURN)}, {{13, 28}}},
        {"Ctrl+Enter", {down(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LCTRL)}, {{10, 28}}},
        {"Esc", {down(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE)}, {{27, 1}}},
        {"Tab", {down(SDL_SCANCODE_TAB, SDLK_TAB)}, {{9, 15}}},
        {"Shift+Tab", {down(SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LSHIFT)}, {{0, 15}}},
        {"Backspace", {down(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE)}, {{8, 14}}},
        {"Ctrl+Backspace", {down(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, KMOD_LCTRL)}, {{127, 14}}},
        // Ctrl with letters and punctuation.
        {"Ctrl+A", {down(SDL_SCANCODE_A, 'a', KMOD_LCTRL)}, {{1, 30}}},
        {"Ctrl+Z", {down(SDL_SCANCODE_Z, 'z', KMOD_RCTRL)}, {{26, 44}}},
        {"Ctrl+Shift+B", {down(SDL_SCANCODE_B, 'b', KMOD_LCTRL | KMOD_LSHIFT)}, {{2, 48}}},
        {"Ctrl+[", {down(SDL_SCANCODE_LEFTBRACKET, '[', KMOD_LCTRL)}, {{27, 26}}},
        {"Ctrl+6", {down(SDL_SCANCODE_6, '6', KMOD_LCTRL)}, {{30, 7}}},
        {"Ctrl+2 is NUL", {down(SDL_SCANCODE_2, '2', KMOD_LCTRL)}, {{0, 3}}},
        {"Ctrl+1 has no code", {down(SDL_SCANCODE_1, '1', KMOD_LCTRL)}, {}},
        {"Ctrl+Z on a German layout (the key of Y)", {down(SDL_SCANCODE_Y, 'z', KMOD_LCTRL)}, {{26, 44}}},
        // Printable keys come from their text, once.
        {"a", {down(SDL_SCANCODE_A, 'a'), text("a")}, {{'a', 30}}},
        {"Shift+a", {down(SDL_SCANCODE_A, 'a', KMOD_LSHIFT), text("A")}, {{'A', 30}}},
        {"Shift+1", {down(SDL_SCANCODE_1, '1', KMOD_LSHIFT), text("!")}, {{'!', 2}}},
        {"Caps Lock and a", {down(SDL_SCANCODE_A, 'a', KMOD_CAPS), text("A")}, {{'A', 30}}},
        {"Caps Lock and Ctrl+A", {down(SDL_SCANCODE_A, 'a', KMOD_CAPS | KMOD_LCTRL)}, {{1, 30}}},
        {"Caps Lock and Alt+A", {down(SDL_SCANCODE_A, 'a', KMOD_CAPS | KMOD_LALT), text("A")}, {{0, 30}}},
        {"a key without its text types nothing", {down(SDL_SCANCODE_A, 'a')}, {}},
        {"text from an input method", {text("a\u00e9")}, {{'a', 30}, {130, 0}}},
        {"repeated key", {down(SDL_SCANCODE_X, 'x'), text("x"), key_event(SDL_KEYDOWN, SDL_SCANCODE_X, 'x', 0, true), text("x")},
         {{'x', 45}, {'x', 45}}},
        {"text an input method sends late, after a function key",
         {down(SDL_SCANCODE_A, 'a'), down(SDL_SCANCODE_F1, SDLK_F1), text("a")}, {{0, 59}, {'a', 30}}},
        {"text after a keypad key that is not its echo",
         {down(SDL_SCANCODE_KP_7, SDLK_KP_7, num), text("x")}, {{'7', 71}, {'x', 45}}},
        {"text after a key's release is typed", {down(SDL_SCANCODE_F1, SDLK_F1), up(SDL_SCANCODE_F1, SDLK_F1), text("x")},
         {{0, 59}, {'x', 45}}},
        {"e acute", {text("\u00e9")}, {{130, 0}}},
        {"one half", {text("\u00bd")}, {{171, 0}}},
        {"a character code page 437 lacks", {text("\u0416")}, {}},
        {"control characters in text", {text("\x7f")}, {}},
        // Keys that give nothing by themselves.
        {"modifier keys", {down(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT), down(SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK, KMOD_CAPS),
                           up(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_CAPS)}, {}},
        {"Pause", {down(SDL_SCANCODE_PAUSE, SDLK_PAUSE)}, {}},
        {"Ctrl+PrtSc", {down(SDL_SCANCODE_PRINTSCREEN, SDLK_PRINTSCREEN, KMOD_LCTRL)}, {{0, 55}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new SdlInput for each row keeps a waiting right Alt key or a half-typed Alt number
        // from reaching the next row.
        SdlInput input;
        SdlInput::Result result = feed(input, c.events);
        std::vector<Key> got;
        for (const KeyStroke& k : result.keys)
            got.push_back({k.character, k.scan});
        EXPECT_EQ(describe(got), describe(c.expected));
        // This holds for every row, so neither the other Ctrl letters nor Pause without Ctrl may
        // raise the break.
        EXPECT_FALSE(result.break_key);
    }
}

// The break is found by the place of the key or by its symbol, since the rows include a Pause
// symbol with an unknown place and a C symbol on the place of I. Locks held at the same time do
// not hide it.
TEST(SdlInput, CtrlBreakFormsSetTheBreakAndTypeNothing)
{
    const std::vector<SDL_Event> breaks[] = {
        {down(SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_LCTRL)},
        {down(SDL_SCANCODE_SCROLLLOCK, SDLK_SCROLLLOCK, KMOD_RCTRL)},
        {down(SDL_SCANCODE_UNKNOWN, SDLK_PAUSE, KMOD_LCTRL)},  // a Break key SDL has no place for
        {down(SDL_SCANCODE_C, 'c', KMOD_LCTRL)},
        {down(SDL_SCANCODE_C, 'c', KMOD_LCTRL | KMOD_CAPS | KMOD_NUM)},
        {down(SDL_SCANCODE_I, 'c', KMOD_LCTRL)},  // the key that shows C on a Dvorak layout
    };
    for (const auto& events : breaks) {
        SCOPED_TRACE(events[0].key.keysym.scancode);
        SdlInput input;
        SdlInput::Result result = feed(input, events);
        EXPECT_TRUE(result.break_key);
        EXPECT_EQ(describe(result.keys), "");
    }
    // With Alt down as well, Ctrl+C is no break, as Alt wins over Ctrl for the function keys too.
    // Plain c is only a letter.
    SdlInput input;
    EXPECT_FALSE(feed(input, {down(SDL_SCANCODE_C, 'c', KMOD_LALT | KMOD_LCTRL)}).break_key);
    EXPECT_FALSE(feed(input, {down(SDL_SCANCODE_C, 'c'), text("c")}).break_key);
}

TEST(SdlInput, ShiftFlagsFollowTheModifiersTheLocksAndInsert)
{
    SdlInput input;
    EXPECT_EQ(input.shift_flags(), 0);
    // The locks may already be on before the first key event arrives, so they can be set directly.
    input.set_locks(true, false, true);
    EXPECT_EQ(input.shift_flags(), ShiftBit::CapsLock | ShiftBit::ScrollLock);

    // Each key event carries SDL's view of the modifiers and locks, which then holds.
    auto r = feed(input, {down(SDL_SCANCODE_A, 'a', KMOD_RSHIFT | KMOD_NUM), text("A")});
    // The event's modifiers replace the earlier flags rather than adding to them: Caps Lock and
    // Scroll Lock, set above, are gone because this event does not carry them.
    ASSERT_EQ(r.keys.size(), 1u);
    EXPECT_EQ(r.keys[0].shift, ShiftBit::RightShift | ShiftBit::NumLock);
    feed(input, {down(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT | KMOD_LCTRL | KMOD_RALT | KMOD_CAPS | KMOD_SCROLL)});
    EXPECT_EQ(input.shift_flags(), ShiftBit::LeftShift | ShiftBit::Ctrl | ShiftBit::Alt |
                                       ShiftBit::CapsLock | ShiftBit::ScrollLock);
    // The release carries no modifiers, so Ctrl, Alt and the locks are cleared along with Shift,
    // although no release of theirs was sent.
    feed(input, {up(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, 0)});
    EXPECT_EQ(input.shift_flags(), 0);

    // Ins toggles the Insert bit, and its stroke carries the new state; a held Ins does
    // not repeat.
    r = feed(input, {down(SDL_SCANCODE_INSERT, SDLK_INSERT), up(SDL_SCANCODE_INSERT, SDLK_INSERT)});
    // SDL's modifiers have no Insert state, so SdlInput keeps this bit itself; it stays on between
    // events that carry no modifiers.
    ASSERT_EQ(r.keys.size(), 1u);
    EXPECT_EQ(r.keys[0].shift, ShiftBit::Insert);
    r = feed(input, {down(SDL_SCANCODE_INSERT, SDLK_INSERT), key_event(SDL_KEYDOWN, SDL_SCANCODE_INSERT, SDLK_INSERT, 0, true)});
    // The second press turns Insert off, so its stroke carries 0. The repeat gives no stroke and
    // must not toggle either, or the flags below would show Insert on again.
    ASSERT_EQ(r.keys.size(), 1u);
    EXPECT_EQ(r.keys[0].shift, 0);
    EXPECT_EQ(input.shift_flags(), 0);
}

SDL_Event joystick_axis(SDL_JoystickID id, uint8_t axis, int16_t value)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_JOYAXISMOTION;
    e.jaxis.which = id;
    e.jaxis.axis = axis;
    e.jaxis.value = value;
    return e;
}

SDL_Event joystick_button(SDL_JoystickID id, uint8_t button, bool down)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = down ? SDL_JOYBUTTONDOWN : SDL_JOYBUTTONUP;
    e.jbutton.which = id;
    e.jbutton.button = button;
    e.jbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
    return e;
}

// For a removal SDL puts the joystick's instance id in jdevice.which, the same id that axis and
// button events carry.
SDL_Event joystick_removed(SDL_JoystickID id)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_JOYDEVICEREMOVED;
    e.jdevice.which = id;
    return e;
}

// The sticks value is a bit mask, 1 for A and 2 for B. Axes 0 and 1 are A's x and y, axes 2 and 3
// are B's.
std::string describe(const GamePortInput& port)
{
    return "sticks " + std::to_string(port.sticks) + " axes " + std::to_string(port.axes[0]) + " " +
           std::to_string(port.axes[1]) + " " + std::to_string(port.axes[2]) + " " +
           std::to_string(port.axes[3]) + " buttons " + std::to_string(port.buttons);
}

// Places are given in order of attaching, not by id: joystick 7 becomes A and joystick 3 becomes
// B. The button bits alternate between the sticks: A's first is 1, B's first 2, A's second 4 and
// B's second 8.
TEST(SdlInput, JoysticksAreTheGamePortsTwoSticks)
{
    SdlInput input;
    EXPECT_EQ(describe(input.game_port()), "sticks 0 axes 0 0 0 0 buttons 0");
    // Events of a joystick the window has not attached change nothing.
    feed(input, {joystick_axis(7, 0, 1000), joystick_button(7, 0, true)});
    EXPECT_EQ(describe(input.game_port()), "sticks 0 axes 0 0 0 0 buttons 0");

    input.attach_joystick(7);
    input.attach_joystick(7);  // the same one again: still joystick A only
    EXPECT_EQ(describe(input.game_port()), "sticks 1 axes 0 0 0 0 buttons 0");
    input.attach_joystick(3);
    // Joystick 7's third axis and its button 5 have no place on the game port and are ignored. A's
    // first button and B's second remain: 1 + 8 = 9.
    feed(input, {joystick_axis(7, 0, -32768), joystick_axis(7, 1, 32767), joystick_axis(7, 2, 555),
                 joystick_axis(3, 0, 12), joystick_axis(3, 1, -40), joystick_button(7, 0, true),
                 joystick_button(3, 1, true), joystick_button(7, 5, true)});
    EXPECT_EQ(describe(input.game_port()), "sticks 3 axes -32768 32767 12 -40 buttons 9");
    // A's second button and B's first go down and A's first comes up, which gives 4 + 2 + 8 = 14.
    feed(input, {joystick_button(7, 1, true), joystick_button(7, 0, false), joystick_button(3, 0, true)});
    EXPECT_EQ(describe(input.game_port()), "sticks 3 axes -32768 32767 12 -40 buttons 14");

    // A removed joystick leaves its place idle; B stays B, and the next one takes A's place.
    feed(input, {joystick_removed(7)});
    // Removing A clears its axes and its bit 4, so 14 becomes 10 and only B's two buttons stay
    // down.
    EXPECT_EQ(describe(input.game_port()), "sticks 2 axes 0 0 12 -40 buttons 10");
    // The old id no longer belongs to a stick, so a late event from it is ignored.
    feed(input, {joystick_axis(7, 0, 99)});
    EXPECT_EQ(describe(input.game_port()), "sticks 2 axes 0 0 12 -40 buttons 10");
    // The new joystick fills the free first place, starting from idle axes rather than from the
    // values the removed one left.
    input.attach_joystick(9);
    feed(input, {joystick_axis(9, 1, 300)});
    EXPECT_EQ(describe(input.game_port()), "sticks 3 axes 0 300 12 -40 buttons 10");

    // A direction pad reported as a hat moves the stick to its limits, and back.
    SDL_Event hat;
    std::memset(&hat, 0, sizeof hat);
    hat.type = SDL_JOYHATMOTION;
    hat.jhat.which = 3;
    hat.jhat.value = SDL_HAT_LEFTDOWN;
    feed(input, {hat});
    // The hat overwrites both of B's axes: left is -32768 in x and down is 32767 in y. The earlier
    // 12 and -40 are lost.
    EXPECT_EQ(describe(input.game_port()), "sticks 3 axes 0 300 -32768 32767 buttons 10");
    hat.jhat.value = SDL_HAT_UP;
    feed(input, {hat});
    // Up alone also returns x to 0, because each hat event states the whole position.
    EXPECT_EQ(describe(input.game_port()), "sticks 3 axes 0 300 0 -32768 buttons 10");
    hat.jhat.value = SDL_HAT_CENTERED;
    feed(input, {hat});
    EXPECT_EQ(describe(input.game_port()), "sticks 3 axes 0 300 0 0 buttons 10");
}

// A motion event carries the buttons held at that moment, so it can put the pen down or lift it
// without a button event.
SDL_Event mouse_motion(int x, int y, bool left)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    e.motion.state = left ? SDL_BUTTON_LMASK : 0;
    return e;
}

// Unlike a motion event, this one names the single button that changed.
SDL_Event mouse_button(int x, int y, uint8_t button, bool down)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.x = x;
    e.button.y = y;
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    return e;
}

SDL_Event window_event(SDL_WindowEventID id)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_WINDOWEVENT;
    e.window.event = static_cast<uint8_t>(id);
    return e;
}

TEST(SdlInput, ThePenIsTheLeftButtonOverTheScreen)
{
    SdlInput input;
    EXPECT_FALSE(input.light_pen().down);
    // The area is x, y, width and height in mouse units, and the pen's position is a fraction of
    // it.
    input.set_screen_area({40, 30, 1280, 800});  // 640 x 200 pixels at 2 x 4, a border around
    feed(input, {mouse_motion(40 + 640, 30 + 400, false)});
    EXPECT_FALSE(input.light_pen().down);
    feed(input, {mouse_button(40 + 640, 30 + 400, SDL_BUTTON_LEFT, true)});
    PenInput pen = input.light_pen();
    EXPECT_TRUE(pen.down);
    EXPECT_EQ(static_cast<int>(pen.x * 640), 320);
    EXPECT_EQ(static_cast<int>(pen.y * 200), 100);
    feed(input, {mouse_motion(40 + 1279, 30 + 799, true)});
    pen = input.light_pen();
    EXPECT_TRUE(pen.down);
    EXPECT_EQ(static_cast<int>(pen.x * 640), 639);
    EXPECT_EQ(static_cast<int>(pen.y * 200), 199);

    // Over the border or outside the window the pen is up; its position stays on the screen.
    for (auto [x, y] : {std::pair{39, 100}, std::pair{40 + 1280, 100}, std::pair{100, 29},
                        std::pair{100, 30 + 800}, std::pair{-5, -5}}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        // The area's far edge is exclusive: x runs from 40 to 1319 and y from 30 to 829, so four
        // of these points are one unit outside, one on each side.
        feed(input, {mouse_motion(x, y, true)});
        pen = input.light_pen();
        EXPECT_FALSE(pen.down);
        EXPECT_TRUE(pen.x >= 0 && pen.x < 1 && pen.y >= 0 && pen.y < 1);
    }
    // Coming back with the button still held puts the pen down again without a new press.
    feed(input, {mouse_motion(100, 100, true)});
    EXPECT_TRUE(input.light_pen().down);
    feed(input, {window_event(SDL_WINDOWEVENT_LEAVE)});
    EXPECT_FALSE(input.light_pen().down);
    // The motion puts the pen down once more, so that the check tests the loss of focus and not
    // the state left by the leave event.
    feed(input, {mouse_motion(100, 100, true), window_event(SDL_WINDOWEVENT_FOCUS_LOST)});
    EXPECT_FALSE(input.light_pen().down);

    // Only the left button is the pen's trigger.
    feed(input, {mouse_button(100, 100, SDL_BUTTON_RIGHT, true)});
    EXPECT_FALSE(input.light_pen().down);
    // Releasing the right button must not lift a pen that the left one holds down.
    feed(input, {mouse_button(100, 100, SDL_BUTTON_LEFT, true), mouse_button(100, 100, SDL_BUTTON_RIGHT, false)});
    EXPECT_TRUE(input.light_pen().down);
    feed(input, {mouse_button(100, 100, SDL_BUTTON_LEFT, false)});
    EXPECT_FALSE(input.light_pen().down);
}

TEST(SdlInput, EveryMouseUnitPointsAtThePixelUnderIt)
{
    // Whole-number scales and others: the pixel is one the pointer's unit covers, never a
    // neighbour by rounding.
    for (int pixels : {320, 640}) {
        // The sizes cover whole scales of 1, 2 and 3 and the fractional scales 2.5 and 1.75, where
        // pixel edges fall inside a mouse unit.
        for (int units : {pixels, 2 * pixels, 3 * pixels, pixels * 5 / 2, pixels * 7 / 4}) {
            SdlInput input;
            input.set_screen_area({3, 0, units, 200});
            for (int u = 0; u < units; ++u) {
                feed(input, {mouse_motion(3 + u, 0, true)});
                int pixel = static_cast<int>(input.light_pen().x * static_cast<float>(pixels));
                // The pixels the unit overlaps (one at a whole-number scale).
                int first = u * pixels / units, last = ((u + 1) * pixels - 1) / units;
                // Unit u covers the span from u * pixels / units up to, but not including, (u + 1)
                // * pixels / units; the - 1 keeps a pixel that starts exactly at the end from
                // counting. With 320 pixels over 560 units, unit 1 gives 320 / 560 = 0 and 639 /
                // 560 = 1, so either pixel is right. With 640 units it gives 0 and 639 / 640 = 0,
                // a single pixel. The assertion stops at the first wrong unit.
                ASSERT_TRUE(pixel >= first && pixel <= last)
                    << "unit " << u << " of " << units << " over " << pixels << " pixels: " << pixel;
            }
        }
    }
}

// A front end whose keys come from SDL events through SdlInput, as the window's do; the
// screen is the interpreter's display memory. Each event is handled when the interpreter
// looks for a key and none is left; an SDL_USEREVENT waits for `code` looks first.
class EventFrontEnd final : public FrontEnd {
public:
    // The flags belong to the caller and must outlive this front end's use, since pump reads and
    // sets them.
    explicit EventFrontEnd(SlowFlags* slow_flags) : slow_flags_(slow_flags) {}

    void push(const std::vector<SDL_Event>& events) { events_.insert(events_.end(), events.begin(), events.end()); }

    // Pumping comes first, so an event is translated only once the strokes before it have been
    // taken. False means no key at this look, not the end of the input.
    bool take_key(KeyStroke& key) override
    {
        pump();
        if (keys_.empty())
            return false;
        key = keys_.front();
        keys_.pop_front();
        return true;
    }

    void pump() override
    {
        // Handling stops as soon as one event has given strokes or a break. While Break is still
        // set, later events stay queued until the interpreter has dealt with it.
        while (keys_.empty() && !events_.empty() && !slow_flags_->any(SlowFlags::Break)) {
            SDL_Event& e = events_.front();
            // The count is lowered in the queued event itself, through the reference. With code 2,
            // two looks return here and the third finds 0, lets the event through and goes on to
            // the one behind it in the same look.
            if (e.type == SDL_USEREVENT && e.user.code-- > 0)
                return;
            SdlInput::Result result;
            // The reference e points into the queue, so the event must be handled before it is
            // popped.
            input.handle(e, result);
            events_.pop_front();
            keys_.insert(keys_.end(), result.keys.begin(), result.keys.end());
            if (result.break_key) {
                // A break key gives no stroke; it raises the flag the interpreter watches, as the
                // break of a real window would.
                slow_flags_->set(SlowFlags::Break);
                ++breaks;
            }
        }
    }

    // Returns at once, so an interpreter that waits for a key simply looks again.
    void wait_for_key(int) override {}
    void show(const DisplayView&, bool) override {}
    void bell() override {}
    // Events not yet translated count as input to come; otherwise a session could end before a
    // delayed break key is reached.
    bool keys_exhausted() const override { return events_.empty() && keys_.empty(); }

    SdlInput input;
    int breaks = 0;  // interrupts raised by break keys

private:
    SlowFlags* slow_flags_;
    std::deque<SDL_Event> events_;
    std::deque<KeyStroke> keys_;
};

// Holds back the events behind it for this many looks, which gives a program time to start
// running.
SDL_Event wait_looks(int looks)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_USEREVENT;
    e.user.code = looks;
    return e;
}

// Events that type `s` (capitals, digits, spaces and carriage returns) as SDL sends them.
std::vector<SDL_Event> typing(const std::string& s)
{
    // Each character but the carriage return becomes a key press followed by its text, the pair
    // SDL sends. Return is a key press alone.
    std::vector<SDL_Event> events;
    for (char c : s) {
        if (c == '\r') {
            events.push_back(down(SDL_SCANCODE_RETURN, SDLK_RETURN));
            continue;
        }
        // SDL numbers the letters from A to Z and the digits from 1 to 9 in a row, with 0 after 9,
        // so 0 needs its own case. Characters outside the listed set would get a meaningless key.
        SDL_Scancode code = c == ' ' ? SDL_SCANCODE_SPACE
                            : c >= 'A' && c <= 'Z' ? static_cast<SDL_Scancode>(SDL_SCANCODE_A + (c - 'A'))
                            : c == '0' ? SDL_SCANCODE_0
                                       : static_cast<SDL_Scancode>(SDL_SCANCODE_1 + (c - '1'));
        // The symbol is the unshifted one, so a letter is lowered: G, 71, becomes 103, g. The
        // character typed comes from the text event, which is why digits and spaces can carry
        // Shift too.
        events.push_back(down(code, static_cast<SDL_Keycode>(c >= 'A' && c <= 'Z' ? c + 32 : c), KMOD_LSHIFT));
        char t[2] = {c, 0};
        events.push_back(text(t));
    }
    return events;
}

TEST(SdlInput, InkeyReadsTheWindowsKeys)
{
    struct Case {
        const char* name;
        std::vector<SDL_Event> events;
        std::string expected;
    };
    // INKEY$ gives a key without a character as two bytes, NUL and the scan code: Up is 72, the
    // letter H, and Shift+F1 is 84, the letter T. Those strings need an explicit length, as the
    // leading NUL would end them at once. F1 alone is expanded to its soft key text, of which one
    // INKEY$ reads only the first letter.
    const Case cases[] = {
        {"F1 types its soft key", {down(SDL_SCANCODE_F1, SDLK_F1)}, "L"},
        {"Shift+F1", {down(SDL_SCANCODE_F1, SDLK_F1, KMOD_LSHIFT)}, std::string("\0T", 2)},
        {"Alt+P", {down(SDL_SCANCODE_P, 'p', KMOD_LALT), text("p")}, std::string("\0\x19", 2)},
        {"Up", {down(SDL_SCANCODE_UP, SDLK_UP)}, std::string("\0H", 2)},
        {"Right", {down(SDL_SCANCODE_RIGHT, SDLK_RIGHT)}, std::string("\0M", 2)},
        {"Ctrl+Home", {down(SDL_SCANCODE_HOME, SDLK_HOME, KMOD_LCTRL)}, std::string("\0w", 2)},
        {"PgDn", {down(SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN)}, std::string("\0Q", 2)},
        {"keypad 7 with Num Lock", {down(SDL_SCANCODE_KP_7, SDLK_KP_7, KMOD_NUM), text("7")}, "7"},
        {"keypad 7 without Num Lock", {down(SDL_SCANCODE_KP_7, SDLK_KP_7)}, std::string("\0G", 2)},
        {"Ctrl+B", {down(SDL_SCANCODE_B, 'b', KMOD_LCTRL)}, "\x02"},
        {"Alt and keypad 1 3 0",
         {down(SDL_SCANCODE_KP_1, SDLK_KP_1, KMOD_LALT), down(SDL_SCANCODE_KP_3, SDLK_KP_3, KMOD_LALT),
          down(SDL_SCANCODE_KP_0, SDLK_KP_0, KMOD_LALT), up(SDL_SCANCODE_LALT, SDLK_LALT)},
         "\x82"},
        {"e acute", {text("\u00e9")}, "\x82"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new interpreter for each row also drops the rest of a soft key's text, which would
        // otherwise be read by the next one.
        ScreenFixture s;
        EventFrontEnd front(&s.host.slow);
        s.host.front = &front;
        s.in->current_line_number = 100;  // a running program: Alt letters are not typed out
        front.push(c.events);
        std::string got;
        // An INKEY$ that finds nothing returns an empty string, so a few looks are allowed; the
        // limit ends the loop when the events give no key at all.
        for (int i = 0; i < 8 && got.empty(); ++i)
            got = inkey(*s.in);
        EXPECT_EQ(got, c.expected);
    }
}

// The whole path is covered: typed text enters and starts the program, the break key raises the
// flag, and the endless loop ends with its message.
TEST(SdlInput, CtrlBreakStopsARunningProgram)
{
    const std::vector<SDL_Event> breaks[] = {
        {down(SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_LCTRL)},
        {down(SDL_SCANCODE_C, 'c', KMOD_LCTRL)},
    };
    for (const auto& break_key : breaks) {
        ScreenFixture s;
        EventFrontEnd front(&s.host.slow);
        s.host.front = &front;
        front.push(typing("10 GOTO 10\rRUN\r"));
        front.push({wait_looks(20)});
        front.push(break_key);
        // The session gets no text of its own; all its input comes from the events in the front
        // end.
        s.run_session("");
        std::string screen;
        for (int row = 1; row <= 25; ++row)
            screen += s.row(row) + "\n";
        // Exactly one break shows that the key was handled once and that typing the program raised
        // none.
        EXPECT_EQ(front.breaks, 1);
        EXPECT_NE(screen.find("RUN\nBreak in 10\nOk"), std::string::npos) << screen;
    }
}

} // namespace
} // namespace dravelin::testing
