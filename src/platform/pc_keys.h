#pragma once
// Scan codes of the PC keyboard, as front ends report keys: a front end that reads
// characters (a terminal) gives each one the scan code its key has on a US keyboard, so
// trapping by scan code sees the keys a program expects.

#include "platform/host.h"

#include <cstdint>

namespace dravelin {

struct Scan {
    enum : uint8_t {
        Escape = 1, Backspace = 14, Tab = 15, Enter = 28, Ctrl = 29, PrtSc = 55,
        Space = 57, F1 = 59, F10 = 68, ScrollLock = 70, Home = 71, Up = 72, PageUp = 73,
        Left = 75, Right = 77, End = 79, Down = 80, PageDown = 81, Insert = 82, Delete = 83,
        ShiftF1 = 84, CtrlF1 = 94, AltF1 = 104, CtrlLeft = 115, CtrlRight = 116,
        CtrlEnd = 117, CtrlPageDown = 118, CtrlHome = 119, CtrlPageUp = 132,
        // F11 and F12 are no keys of the machine's keyboard: a front end that decodes them
        // acts on them itself (F12 takes a screenshot) and never passes them on.
        F11 = 133, F12 = 134,
    };
};

// Shift-state bits of KeyStroke::shift.
struct ShiftBit {
    enum : uint8_t {
        RightShift = 1, LeftShift = 2, Ctrl = 4, Alt = 8, ScrollLock = 16, NumLock = 32,
        CapsLock = 64, Insert = 128,
    };
};

// The scan code of the key that types ASCII character `c` (letters either case, digits,
// punctuation, control characters as Ctrl+letter); 0 when there is none.
uint8_t scan_code_for_char(uint8_t c);

// The key stroke of a character typed on its own: scan code and the shift bits it needs.
KeyStroke key_for_char(uint8_t c);

// The scan code of Alt + letter (the letter's key), or 0 for a non-letter.
uint8_t scan_code_for_letter(uint8_t letter);

} // namespace dravelin
