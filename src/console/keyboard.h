#pragma once
// The keyboard driver: the type-ahead buffer, the translation of keys into the console's
// key codes, the soft keys F1-F10 and Alt+letter keyword typing, the key-trap table and
// Ctrl-Break, and the poll run between statements and in every key wait.
//
// Keys arrive from the front end as KeyStrokes (character, scan code, shift state). Each
// passes the interrupt-time check (trapped keys are withheld, Ctrl-PrtSc latched) and is
// kept in the 15-key type-ahead buffer of the BIOS data area (machine/bios_data_area.h),
// with its shift state in the shift-flags byte; read_key takes them from there and
// translates them.

#include "platform/host.h"

#include <array>
#include <cstdint>
#include <string>

namespace dravelin {

struct Interpreter;

// Key code prefixes (the first byte of the console's two-byte key codes).
struct KeyPrefix {
    enum : uint8_t { Character = 0, Special = 128, Extended = 254, Editing = 255 };
};

// One key as the console sees it.
struct KeyCode {
    bool none = true;        // no key (read_key without waiting)
    uint8_t prefix = 0;      // KeyPrefix
    uint8_t value = 0;       // the character, editing code, 32..41 for F1..F10, or a letter
    uint8_t scan = 0;        // the scan code (edit keys, Extended keys, Alt letters)
    bool from_expansion = false;  // typed out of a soft key or keyword: always a character
};

constexpr int soft_key_count = 10;
constexpr int soft_key_max_chars = 15;
constexpr int key_trap_entries = 22;
constexpr int type_ahead_keys = 15;
// Statements between two looks at the front end and the clock when nothing else asks for one.
constexpr uint16_t statements_per_poll = 256;

// Key-trap state bits.
struct TrapState {
    enum : uint8_t { Defined = 1, Pending = 2, Enabled = 4 };
};

// One entry of the key-trap table: the shift state and scan code that match, and the
// state bits. Entry 0 is Ctrl-PrtSc, 1 Ctrl-Break, 2..21 KEY(1)..KEY(20).
struct KeyTrap {
    uint8_t shift = 0;
    uint8_t scan = 0;
    uint8_t state = 0;
};

struct Keyboard {
    // Soft keys: each a 16-byte slot, the text ended by a 0 byte.
    std::array<std::array<uint8_t, soft_key_max_chars + 1>, soft_key_count> soft_keys{};
    std::array<KeyTrap, key_trap_entries> traps{};
    bool printer_echo = false;
    uint32_t latched_key_events = 0;  // bit n: KEY(n) has happened (for event trapping)

    // An expansion being typed out: a soft key or the rest of a keyword.
    std::string expansion;
    size_t expansion_next = 0;

    // The look-ahead key of EOF and LOC on the keyboard.
    KeyCode look_ahead;

    // Redirected standard input: a line feed right after a carriage return is dropped.
    bool stdin_last_cr = false;
    // Statements until the next look at the front end between statements.
    uint16_t poll_countdown = statements_per_poll;
};

// The keyboard device at start-up: default soft keys and trap table, buffer empty.
void keyboard_init(Interpreter& in);

// The program-state reset: all twenty KEY(n) traps disabled (definitions kept).
void keyboard_reset_traps(Interpreter& in);

// Translate one key stroke into a key code (before soft-key and keyword expansion).
KeyCode translate_key(const KeyStroke& key);

// The interrupt-time check of a key press: trapped keys set their pending bit and are
// withheld (true); Ctrl-PrtSc is latched; everything else goes to the buffer (false).
bool keyboard_hook(Interpreter& in, const KeyStroke& key);

// Move a key from the front end into the type-ahead buffer when it is empty (the front
// end's own queue holds the keys typed ahead).
void keyboard_fetch(Interpreter& in);

// The next key: an expansion in progress first, then the buffer. With `wait` it waits for
// a key, keeping the screen shown; it returns `none` when a break is requested while it
// waits (the break bit is then set). Without a front end the keys come from
// standard input; its end ends the interpreter as SYSTEM does.
KeyCode read_key(Interpreter& in, bool wait);

// The keyboard BIOS service for machine code: the next key stroke of the type-ahead buffer
// as it stands there (character and scan code, untranslated; the interpreter's own soft-key
// expansion and look-ahead are not seen). `take` removes it; with `wait` it waits for one,
// returning false when a break is requested meanwhile. With standard input redirected its
// bytes are the keys (its end ends the interpreter when a key is taken).
bool keyboard_bios_key(Interpreter& in, bool wait, bool take, KeyStroke& key);

// A key is waiting or an expansion is in progress.
bool key_available(Interpreter& in);

// EOF(0): true once redirected standard input is exhausted and no key read from it is
// still waiting. Waits for the next byte of standard input to know; false for a keyboard.
bool console_input_ended(Interpreter& in);

// The key-event poll: serves Ctrl-PrtSc and trapped keys. Returns true when a break is
// requested (Ctrl-Break, or Ctrl-C from the host); the caller takes the break path.
bool poll_keyboard(Interpreter& in);

// The look between statements: every so many statements (or when the break bit is
// set) the front end's keys are fetched and the screen is shown.
void keyboard_poll_front_end(Interpreter& in);

// The type-ahead buffer emptied and any expansion ended.
void flush_keyboard(Interpreter& in);

// Key-trap control. define_trap_key: n 15..20 and a two-byte string (shift, scan).
// enable/disable: n 1..20, 0 for all, nothing for a negative n; false above 20.
bool define_trap_key(Interpreter& in, int n, const std::string& definition);
bool enable_trap(Interpreter& in, int n);
bool disable_trap(Interpreter& in, int n);
void trapping_on(Interpreter& in);
void trapping_off(Interpreter& in);

// Set soft key n (1..10) to `text` cut to 15 characters.
void set_soft_key(Interpreter& in, int n, const std::string& text);
std::string soft_key_text(const Interpreter& in, int n);

// INKEY$: the key as a string ("" for none; CHR$(0) + scan code for extended keys).
std::string inkey(Interpreter& in);

// A key as INKEY$ gives it: "" for none, one character, or CHR$(0) + the scan code.
std::string key_string(const KeyCode& key);

} // namespace dravelin
