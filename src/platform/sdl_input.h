#pragma once
// The window's input as the PC reports it: SDL's key, text, mouse and joystick events
// turned into the key strokes of the keyboard driver (character, scan code, shift flags),
// the game port's sticks and buttons, and the light pen.
//
// Pure translation: nothing here calls SDL (the library is loaded at run time by the
// window); only SDL's event structures and constants are read.
//
// Keys. SDL reports a printable key twice, as SDL_KEYDOWN (the physical key, the layout's
// key code and the modifiers) and as SDL_TEXTINPUT (the character the keyboard layout and
// the input method made of it, after dead keys and AltGr). Each key reaches the program
// once:
// - A printable key without Ctrl or Alt is typed by its SDL_TEXTINPUT, so every layout
//   and input method types what it shows; the window keeps SDL's text input on. The
//   scan code is that of the key the character has on a US keyboard (as the terminal
//   reports it); characters above 127 become their code page 437 byte with scan code 0,
//   and characters the code page lacks are dropped.
// - Every other key (function keys, the edit and cursor keys, the keypad, Enter, Esc,
//   Tab, Backspace, and Ctrl or Alt with a printable key) is translated from its
//   SDL_KEYDOWN; the text SDL may send directly after a keypad key or a Ctrl or Alt
//   combination is its echo and is dropped.
// - Right Alt is AltGr on many layouts: a printable key with it waits for the next event.
//   When that is text other than the key's own character, the text is typed (AltGr+Q
//   is "@" on a German layout); otherwise the key is Alt + the key.
// Ctrl and Alt with a letter use the letter the layout puts on the key, so Alt+P types
// PRINT whatever the layout; with other keys they use the key's place on the keyboard
// (Alt+1 .. Alt+= are the keys of the top row).
// The keypad follows Num Lock (Shift inverts it) and gives the keypad's own scan codes;
// Alt held while typing keypad digits types the character of that code when Alt is
// released. Ins toggles the Insert bit of the shift flags. Ctrl+Pause, Ctrl+ScrollLock
// and Ctrl+C are Ctrl-Break. Keys the PC's keyboard services do not report (F11, Alt+Tab,
// Ctrl+1, keypad 5 without Num Lock, ...) give nothing.
//
// Joysticks: the raw joystick events of the first two attached joysticks (axis 0 x, axis
// 1 y, button 0 the first button, button 1 the second; the first hat, a game pad's
// direction pad, moves the stick to its limits). A game controller opened by the
// window sends these as well; SDL_CONTROLLER* events are not read, so nothing counts
// twice.
//
// Light pen: the left mouse button over the screen area. The pen is down only while the
// button is held with the pointer on the screen itself: over the border or outside the
// window the pen sees no character cell, so it is up there.

#include "platform/host.h"

#include <SDL.h>

#include <cstdint>
#include <vector>

namespace dravelin {

// Where the screen (border excluded) lies in the window, in SDL's mouse coordinates.
struct ScreenArea {
    int x = 0, y = 0, width = 1, height = 1;
};

class SdlInput {
public:
    // What one event meant: the keys typed, in order, and whether it was Ctrl-Break
    // (Ctrl+Pause, Ctrl+ScrollLock, or Ctrl+C), which the front end turns into the break bit
    // of the host's slow flags instead of a key.
    struct Result {
        std::vector<KeyStroke> keys;
        bool break_key = false;
    };

    // Feed one event of any type (keyboard, text input, mouse, joystick); events that are
    // not input are ignored. Appends to `result`. Calls no SDL function. A key held back
    // to see whether AltGr made text of it comes out with the next event of any kind.
    void handle(const SDL_Event& event, Result& result);

    // A joystick the window has opened (on SDL_JOYDEVICEADDED), by its instance id: the
    // first becomes joystick A, the second B. SDL_JOYDEVICEREMOVED events passed to
    // handle() detach; a later joystick takes the first free place.
    void attach_joystick(SDL_JoystickID id);

    void set_screen_area(ScreenArea area);             // the window calls this on every resize
    void set_locks(bool caps, bool num, bool scroll);  // start-up state, when known
    uint8_t shift_flags() const;                       // KeyStroke::shift bits now, locks included
    GamePortInput game_port() const;
    PenInput light_pen() const;

private:
    void handle_key_down(const SDL_KeyboardEvent& key, Result& result);
    void handle_key_up(const SDL_KeyboardEvent& key, Result& result);
    void handle_text(const char* text, Result& result);
    void handle_mouse(int x, int y, bool left_down);
    void take_modifiers(uint16_t mod);
    void emit(Result& result, uint8_t character, uint8_t scan);
    void expect_echo(char32_t character);
    int joystick_slot(SDL_JoystickID id) const;

    // Modifier keys held (SDL's KMOD_ bits of the latest key event) and the lock states.
    uint16_t modifiers_ = 0;
    bool caps_lock_ = false, num_lock_ = false, scroll_lock_ = false, insert_ = false;

    // The next SDL_TEXTINPUT may be the echo of a key already translated: drop it when it
    // is `echo_` (any text when 0). Only keys that type text have an echo (the keypad,
    // Ctrl or Alt with a main-block key), so text an input method delivers late after a
    // function key is still typed.
    bool drop_text_ = false;
    char32_t echo_ = 0;
    // A printable key pressed with right Alt, waiting for the next event: typed as its Alt
    // code (`deferred_key`, when it has one) unless text other than `deferred_echo`
    // (the key's character, either case) follows.
    bool deferred_ = false;
    bool deferred_has_key_ = false;
    KeyStroke deferred_key_;
    char32_t deferred_echo_ = 0;
    // The code being typed with Alt and keypad digits, or -1.
    int alt_code_ = -1;

    struct Joystick {
        bool attached = false;
        SDL_JoystickID id = 0;
        int16_t x = 0, y = 0;
        bool button1 = false, button2 = false;
    };
    Joystick joysticks_[2];

    ScreenArea area_;
    int mouse_x_ = 0, mouse_y_ = 0;
    bool mouse_left_ = false;
    bool mouse_in_window_ = true;
};

} // namespace dravelin
