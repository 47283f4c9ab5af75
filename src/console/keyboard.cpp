/*
 * Turns keystrokes from a front end or from standard input into the key codes the interpreter
 * reads, and catches trapped keys on the way. With a front end, keyboard_fetch passes a key
 * through keyboard_hook and, unless a trap takes it, stores it in the BIOS type-ahead buffer.
 * read_key then takes it out, translates it and expands it into soft-key or keyword text. Traps
 * work in two stages that share the trap table: the hook only marks an entry pending and raises
 * the Event flag, and poll_keyboard serves it later. keyboard_init must run first, because it
 * fills in the soft keys and the trap table.
 */
#include "console/keyboard.h"

#include "core/char_classes.h"
#include "core/errors.h"
#include "core/interpreter.h"
#include "core/tokens.h"
#include "graphics/screen_driver.h"
#include "machine/bios_data_area.h"
#include "platform/pc_keys.h"
#include "sound/sound.h"

#include <algorithm>

namespace dravelin {
namespace {

// Statements between two looks at the front end while a program runs: small enough that
// Ctrl-C and type-ahead are seen within milliseconds, large enough to cost nothing.

// How long one wait for a key sleeps before the screen is shown again.
constexpr int key_wait_ms = 16;

// Edit keys: scan code to editing code, searched in this order.
struct EditKey {
    uint8_t scan;
    uint8_t code;
};
// Searched in both directions: translate_key goes from scan to code, and key_string goes from code
// and scan back to the two-character form. The codes here are at most 127, while translate_key
// adds 128 or 224 to a control character, so Ctrl-K (11) becomes 139 and is not taken for Home
// (11).
constexpr EditKey edit_keys[] = {
    {Scan::Home, 11},   {Scan::Up, 30},         {Scan::Left, 29},       {Scan::Right, 28},
    {Scan::Down, 31},   {Scan::Insert, 18},     {Scan::Delete, 127},    {Scan::CtrlLeft, 2},
    {Scan::CtrlRight, 6}, {Scan::CtrlEnd, 5},   {Scan::CtrlHome, 12},   {Scan::End, 14},
};

// Control characters typed into the text as characters, never as editing commands.
constexpr uint8_t data_controls[] = {1, 4, 15, 16, 17, 19, 20, 21, 22, 23, 24, 25, 26};

bool is_data_control(uint8_t c)
{
    return std::find(std::begin(data_controls), std::end(data_controls), c) !=
           std::end(data_controls);
}

// The letters of the Alt-letter table, by scan code.
uint8_t alt_letter_for_scan(uint8_t scan)
{
    // Each row's length must match its range of scan codes, since the scan code indexes the string
    // directly: 16 to 25 is ten letters, 30 to 38 nine, 44 to 50 seven. Scan 30 gives row2[0],
    // "A".
    constexpr std::string_view row1 = "QWERTYUIOP";
    constexpr std::string_view row2 = "ASDFGHJKL";
    constexpr std::string_view row3 = "ZXCVBNM";
    if (scan >= 16 && scan <= 25)
        return static_cast<uint8_t>(row1[scan - 16]);
    if (scan >= 30 && scan <= 38)
        return static_cast<uint8_t>(row2[scan - 30]);
    if (scan >= 44 && scan <= 50)
        return static_cast<uint8_t>(row3[scan - 44]);
    // Zero means that the key is no letter; translate_key relies on it to go on to the extended
    // keys.
    return 0;
}

// The scan code the key's make code had at the keyboard port: the BIOS turns a shifted
// function key or a Ctrl+arrow into a code of its own, but trapping sees the key itself.
uint8_t port_scan_code(uint8_t scan)
{
    // Shift, Ctrl and Alt with a function key make three runs of ten codes from 84 on, so the
    // remainder finds the key: Ctrl+F2 is 95, 95 - 84 = 11, 11 % 10 = 1, which gives F2.
    if (scan >= Scan::ShiftF1 && scan <= 113)
        return static_cast<uint8_t>(Scan::F1 + (scan - Scan::ShiftF1) % 10);
    // 120 becomes 2, the make code of the "1" key, and 131 becomes 13, that of "=".
    if (scan >= 120 && scan <= 131)
        return static_cast<uint8_t>(scan - 118);  // Alt + 1..=
    switch (scan) {
    case Scan::CtrlLeft: return Scan::Left;
    case Scan::CtrlRight: return Scan::Right;
    case Scan::CtrlEnd: return Scan::End;
    case Scan::CtrlPageDown: return Scan::PageDown;
    case Scan::CtrlHome: return Scan::Home;
    case Scan::CtrlPageUp: return Scan::PageUp;
    default: return scan;
    }
}

// The keyword Alt + `letter` types: the first of the letter's main list, else of its
// extended list; "" for a letter with neither.
std::string_view alt_keyword(uint8_t letter)
{
    auto list = keyword_list(static_cast<char>(letter));
    if (list.empty())
        list = extended_keyword_list(static_cast<char>(letter));
    return list.empty() ? std::string_view{} : list.front().name;
}

// Replaces whatever was left of an earlier expansion. An empty text is allowed, as it simply
// leaves nothing pending.
void start_expansion(Keyboard& k, std::string text)
{
    k.expansion = std::move(text);
    k.expansion_next = 0;
}

// The expansion must not be empty on entry. A carriage return inside a soft key comes out as a
// plain character 13, as Enter does.
KeyCode expansion_key(Keyboard& k)
{
    KeyCode key;
    key.none = false;
    key.prefix = KeyPrefix::Character;
    key.value = static_cast<uint8_t>(k.expansion[k.expansion_next++]);
    key.from_expansion = true;
    // Clearing after the last character keeps the rule that a non-empty expansion has a character
    // left; read_key and key_available test only empty().
    if (k.expansion_next >= k.expansion.size()) {
        k.expansion.clear();
        k.expansion_next = 0;
    }
    return key;
}

// The next key of the type-ahead buffer (the BIOS data area's).
bool take_buffered(Interpreter& in, KeyStroke& key)
{
    key.shift = bios_shift_flags(in.memory);
    return bios_keyboard_take(in.memory, key.character, key.scan);
}

// A key from redirected standard input; false at a Ctrl-C interrupting the read.
bool read_stdin_key(Interpreter& in, KeyStroke& key)
{
    Keyboard& k = in.keyboard;
    for (;;) {
        int b = in.host.read_stdin_byte();
        if (b == -2) {
            end_session_if_asked(in);
            return false;
        }
        // A zero byte ends the session just as the end of the input does.
        if (b == -1 || b == 0)
            leave_interpreter(in);
        // A CR LF pair counts as one Enter: bytes 13, 10, 65 give the keys 13 and 65. The flag
        // lives in the keyboard state because the two bytes are read in separate calls. A line
        // feed without a carriage return before it is delivered.
        if (b == '\n' && k.stdin_last_cr) {
            k.stdin_last_cr = false;
            continue;
        }
        k.stdin_last_cr = b == '\r';
        key = key_for_char(static_cast<uint8_t>(b));
        return true;
    }
}

// Expansion of function keys and Alt letters; the key itself otherwise.
KeyCode expand(Interpreter& in, KeyCode key)
{
    Keyboard& k = in.keyboard;
    if (key.prefix != KeyPrefix::Special)
        return key;
    // translate_key stores F1 to F10 as 32 to 41, so F3 arrives as 34 and selects soft key 3. A
    // key with no text stays a function key, which key_string later turns into its extended code.
    if (key.value >= 32 && key.value <= 41) {
        std::string text = soft_key_text(in, key.value - 32 + 1);
        if (text.empty())
            return key;
        start_expansion(k, text);
        return expansion_key(k);
    }
    // Alt letters become keywords only in direct mode; in a running program the key stays Special
    // and INKEY$ sees its extended code.
    if (is_capital(key.value) && in.current_line_number == direct_mode_line) {
        std::string_view word = alt_keyword(key.value);
        KeyCode letter;
        letter.none = false;
        letter.prefix = KeyPrefix::Character;
        letter.value = key.value;
        if (word.empty())
            return letter;
        // The letter itself is the key returned now, so only the rest of the word is queued. A
        // blank follows unless the word takes an argument directly: FN returns "F" and queues "N"
        // alone.
        std::string rest(word.substr(1));
        if (word.back() != '(' && word != "FN" && word != "USR")
            rest += ' ';
        start_expansion(k, rest);
        return letter;
    }
    return key;
}

} // namespace

// Discards the whole keyboard state, including pending keys and user-defined traps, before setting
// the defaults.
void keyboard_init(Interpreter& in)
{
    Keyboard& k = in.keyboard;
    k = Keyboard{};
    const char* defaults[soft_key_count] = {"LIST ", "RUN\r", "LOAD\"", "SAVE\"", "CONT\r",
                                            ",\"LPT1:\"\r", "TRON\r", "TROFF\r", "KEY ",
                                            "SCREEN 0,0,0\r"};
    for (int i = 0; i < soft_key_count; ++i)
        set_soft_key(in, i + 1, defaults[i]);
    // The trap table's order is fixed: entry 0 is Ctrl-PrtSc, entry 1 is Break, and KEY(n) is
    // entry n + 1. The first two are enabled from the start; the others wait for KEY(n) ON.
    k.traps[0] = {ShiftBit::Ctrl, Scan::PrtSc, TrapState::Defined | TrapState::Enabled};
    k.traps[1] = {ShiftBit::Ctrl, Scan::ScrollLock, TrapState::Defined | TrapState::Enabled};
    for (int i = 0; i < 10; ++i)
        k.traps[static_cast<size_t>(2 + i)] = {0, static_cast<uint8_t>(Scan::F1 + i), TrapState::Defined};
    // This order gives the arrows their numbers: KEY(11) up, KEY(12) left, KEY(13) right, KEY(14)
    // down.
    const uint8_t arrows[] = {Scan::Up, Scan::Left, Scan::Right, Scan::Down};
    for (int i = 0; i < 4; ++i)
        k.traps[static_cast<size_t>(12 + i)] = {0, arrows[i], TrapState::Defined};
}

// Starts at entry 2 so that printer echo and Break stay enabled. The Defined bit, shift and scan
// code are kept, so a user-defined key can be enabled again without a new definition.
void keyboard_reset_traps(Interpreter& in)
{
    for (int i = 2; i < key_trap_entries; ++i)
        in.keyboard.traps[static_cast<size_t>(i)].state &=
            static_cast<uint8_t>(~(TrapState::Enabled | TrapState::Pending));
    in.keyboard.latched_key_events = 0;
}

// The character decides when there is one; the scan code is consulted only for character 0. The
// scan code is copied in either case, because key_string needs it for extended keys.
KeyCode translate_key(const KeyStroke& stroke)
{
    KeyCode key;
    key.none = false;
    key.scan = stroke.scan;
    uint8_t c = stroke.character;
    if (c != 0) {
        if (c == 128) {
            key.prefix = KeyPrefix::Special;
            key.value = 128;
        } else if (c == 13) {
            // Enter is taken out before the control-character test, which would otherwise make it
            // an editing code.
            key.value = 13;
        } else if (c < 32 || c == 127) {
            key.prefix = KeyPrefix::Editing;
            // The two offsets let key_string tell the kinds apart and undo them: Ctrl-Z (26)
            // becomes 250 and Ctrl-H (8) becomes 136.
            key.value = static_cast<uint8_t>(is_data_control(c) ? 224 + c : c + 128);
        } else {
            key.value = c;
        }
        return key;
    }
    uint8_t scan = stroke.scan;
    if (scan >= Scan::F1 && scan <= Scan::F10) {
        key.prefix = KeyPrefix::Special;
        // F1 (scan 59) becomes 32 and F10 (scan 68) becomes 41, the range that expand and
        // key_string test for.
        key.value = static_cast<uint8_t>(scan - 27);
        return key;
    }
    // Function keys with Shift, Ctrl or Alt, and the Alt keys of the digit row, get no value;
    // key.scan alone identifies them.
    if ((scan >= 84 && scan <= 113) || (scan >= 120 && scan <= 131)) {
        key.prefix = KeyPrefix::Extended;
        return key;
    }
    for (const EditKey& e : edit_keys) {
        if (e.scan == scan) {
            key.prefix = KeyPrefix::Editing;
            key.value = e.code;
            return key;
        }
    }
    if (uint8_t letter = alt_letter_for_scan(scan)) {
        key.prefix = KeyPrefix::Special;
        key.value = letter;
        return key;
    }
    key.prefix = KeyPrefix::Extended;
    return key;
}

// Returns true when a trap has taken the key, which then never reaches the type-ahead buffer.
bool keyboard_hook(Interpreter& in, const KeyStroke& key)
{
    Keyboard& k = in.keyboard;
    // Insert and Scroll Lock play no part in matching, and either Shift key counts as both.
    // define_trap_key widens the Shift bits in the same way, so the two masks can be compared for
    // equality.
    uint8_t shift = key.shift & static_cast<uint8_t>(~(ShiftBit::Insert | ShiftBit::ScrollLock));
    if (shift & (ShiftBit::LeftShift | ShiftBit::RightShift))
        shift |= ShiftBit::LeftShift | ShiftBit::RightShift;
    uint8_t scan = port_scan_code(key.scan);
    if (in.program_running) {
        auto latch = [&](KeyTrap& trap) {
            trap.state |= TrapState::Pending;
            in.slow_flags->set(SlowFlags::Event);
        };
        // Function and arrow keys match on the scan code alone, so Ctrl+F2 also sets off KEY(2).
        // They are tried before the user-defined keys, and the first match ends the search.
        for (int i = 2; i <= 15; ++i) {
            KeyTrap& trap = k.traps[static_cast<size_t>(i)];
            if ((trap.state & TrapState::Enabled) && trap.scan == scan) {
                latch(trap);
                return true;
            }
        }
        // User-defined keys need the exact shift state, Num Lock and Caps Lock included. Defined
        // is tested as well because KEY(n) ON can enable an entry that has no definition yet.
        for (int i = 16; i < key_trap_entries; ++i) {
            KeyTrap& trap = k.traps[static_cast<size_t>(i)];
            if ((trap.state & TrapState::Enabled) && (trap.state & TrapState::Defined) &&
                trap.shift == shift && trap.scan == scan) {
                latch(trap);
                return true;
            }
        }
    }
    // Ctrl-PrtSc works in direct mode too, and whatever the lock keys say. Break is not matched
    // here; it reaches poll_keyboard through the Break flag.
    uint8_t unlocked = shift & static_cast<uint8_t>(~(ShiftBit::NumLock | ShiftBit::CapsLock));
    if (unlocked == k.traps[0].shift && scan == k.traps[0].scan) {
        k.traps[0].state |= TrapState::Pending;
        in.slow_flags->set(SlowFlags::Event);
        return true;
    }
    return false;
}

void keyboard_fetch(Interpreter& in)
{
    FrontEnd* front = in.host.front_end();
    if (front == nullptr)
        return;
    front->pump();
    // Keys stay in the front end's queue until the buffer is empty: a key typed after
    // Ctrl-C comes after the break, as it was typed, and a scripted front end's keys come
    // as the program asks for them.
    KeyStroke key;
    while (bios_keyboard_empty(in.memory) && front->take_key(key)) {
        // Set before the hook runs, so a trapped key updates the shift flags as well.
        bios_set_shift_flags(in.memory, key.shift);
        if (keyboard_hook(in, key))
            continue;
        bios_keyboard_store(in.memory, key.character, key.scan);
    }
}

// Sources are tried in order of age: the key put back, the rest of an expansion, then new input.
// Even with wait set the result can be none, after a break, so callers must test for it.
KeyCode read_key(Interpreter& in, bool wait)
{
    Keyboard& k = in.keyboard;
    for (;;) {
        if (!k.look_ahead.none) {
            KeyCode key = k.look_ahead;
            k.look_ahead = KeyCode{};
            return key;
        }
        if (!k.expansion.empty())
            return expansion_key(k);
        FrontEnd* front = in.host.front_end();
        KeyStroke stroke;
        if (front == nullptr) {
            // Redirected input is read even when wait is false; only input that is not redirected
            // counts as having no key.
            if (!in.stdin_redirected && !wait)
                return KeyCode{};
            if (!read_stdin_key(in, stroke))
                return KeyCode{};
            return expand(in, translate_key(stroke));
        }
        keyboard_fetch(in);
        if (take_buffered(in, stroke))
            return expand(in, translate_key(stroke));
        // Tested after the buffer, so a key already typed is delivered before a break ends the
        // wait.
        if (!wait || in.slow_flags->any(SlowFlags::Break))
            return KeyCode{};
        // The front end has no more keys to give, so waiting on would never end.
        if (front->keys_exhausted())
            leave_interpreter(in);
        screen_present(in);
        front->wait_for_key(key_wait_ms);
        machine_clock_waited(in, key_wait_ms);
    }
}

// Delivers raw keystrokes: unlike read_key it skips the put-back key and any expansion, and
// translates nothing. With take false the key stays where it is.
bool keyboard_bios_key(Interpreter& in, bool wait, bool take, KeyStroke& key)
{
    for (;;) {
        FrontEnd* front = in.host.front_end();
        if (front == nullptr) {
            if (take) {
                if (!in.stdin_redirected && !wait)
                    return false;
                return read_stdin_key(in, key);
            }
            if (!in.stdin_redirected)
                return false;
            int b = in.host.peek_stdin_byte();
            // A peek at the end of the input reports no key; only taking a key there ends the
            // interpreter.
            if (b <= 0)
                return false;
            key = key_for_char(static_cast<uint8_t>(b));
            return true;
        }
        keyboard_fetch(in);
        key.shift = bios_shift_flags(in.memory);
        if (take ? bios_keyboard_take(in.memory, key.character, key.scan)
                 : bios_keyboard_peek(in.memory, key.character, key.scan))
            return true;
        if (!wait || in.slow_flags->any(SlowFlags::Break))
            return false;
        if (front->keys_exhausted())
            leave_interpreter(in);
        screen_present(in);
        front->wait_for_key(key_wait_ms);
        machine_clock_waited(in, key_wait_ms);
    }
}

// Fetches first, so a key that a trap takes is not reported as available.
bool key_available(Interpreter& in)
{
    Keyboard& k = in.keyboard;
    keyboard_fetch(in);
    return !k.look_ahead.none || !k.expansion.empty() || !bios_keyboard_empty(in.memory);
}

bool console_input_ended(Interpreter& in)
{
    if (!in.stdin_redirected || in.host.front_end() != nullptr)
        return false;
    const Keyboard& k = in.keyboard;
    // Keys still pending inside the keyboard state count as input, even when the stream itself is
    // at its end.
    if (!k.look_ahead.none || !k.expansion.empty())
        return false;
    int b = in.host.peek_stdin_byte();
    return b == -1 || b == 0;  // a zero byte ends redirected input as its end does
}

// Serves the pending traps in table order and returns true only for a break. The break returns at
// once, leaving later entries pending and the Event flag set for the next call.
bool poll_keyboard(Interpreter& in)
{
    Keyboard& k = in.keyboard;
    if (in.slow_flags->any(SlowFlags::Break)) {
        end_session_if_asked(in);
        k.traps[1].state |= TrapState::Pending;
    }
    // The comparison is for equality, so an entry that is pending but not enabled, or not defined,
    // is passed over.
    constexpr uint8_t ready = TrapState::Defined | TrapState::Enabled | TrapState::Pending;
    for (;;) {
        int found = -1;
        for (int i = 0; i < key_trap_entries && found < 0; ++i)
            if (k.traps[static_cast<size_t>(i)].state == ready)
                found = i;
        if (found < 0) {
            in.slow_flags->clear(SlowFlags::Event);
            return false;
        }
        k.traps[static_cast<size_t>(found)].state = TrapState::Defined | TrapState::Enabled;
        if (found == 0) {
            k.printer_echo = !k.printer_echo;
        } else if (found == 1) {
            // Trapping goes off so that function keys act as ordinary keys again. The rest of an
            // expansion is dropped, but the type-ahead buffer is kept. The Break flag also ends
            // any wait in read_key.
            trapping_off(in);
            stop_sound(in);
            k.look_ahead = KeyCode{};
            k.expansion.clear();
            k.expansion_next = 0;
            in.slow_flags->set(SlowFlags::Break);
            return true;
        } else {
            // KEY(n) sits in entry n + 1, so its event is bit n: KEY(1) is entry 2 and sets bit 1.
            k.latched_key_events |= 1u << (found - 1);
        }
    }
}

void keyboard_poll_front_end(Interpreter& in)
{
    // Restarted before the front-end test, so the countdown runs on without a front end too.
    in.keyboard.poll_countdown = statements_per_poll;
    if (in.host.front_end() == nullptr)
        return;
    keyboard_fetch(in);
    screen_present(in);
}

// Empties the three places where a typed key can wait: the BIOS buffer, the expansion and the
// put-back key. Trap states are not touched.
void flush_keyboard(Interpreter& in)
{
    Keyboard& k = in.keyboard;
    bios_keyboard_flush(in.memory);
    k.expansion.clear();
    k.expansion_next = 0;
    k.look_ahead = KeyCode{};
}

// The definition is exactly two characters, the shift mask and then the scan code, and goes to
// entry n + 1: KEY 15 fills entry 16. The Enabled bit is kept, so redefining an enabled key leaves
// it enabled.
bool define_trap_key(Interpreter& in, int n, const std::string& definition)
{
    if (n < 15 || n > 20 || definition.size() != 2)
        return false;
    uint8_t shift = static_cast<uint8_t>(definition[0]);
    if (shift & (ShiftBit::LeftShift | ShiftBit::RightShift))
        shift |= ShiftBit::LeftShift | ShiftBit::RightShift;
    KeyTrap& trap = in.keyboard.traps[static_cast<size_t>(n + 1)];
    trap.shift = shift;
    trap.scan = static_cast<uint8_t>(definition[1]);
    trap.state |= TrapState::Defined;
    return true;
}

// 0 stands for KEY(1) to KEY(20) together. Entry i + 1 keeps the first two traps out of reach.
bool enable_trap(Interpreter& in, int n)
{
    if (n > 20)
        return false;
    for (int i = 1; i <= 20; ++i)
        if (n == 0 || n == i)
            in.keyboard.traps[static_cast<size_t>(i + 1)].state |= TrapState::Enabled;
    return true;
}

// Clears Pending too, so a key press not yet served is forgotten; events already moved to
// latched_key_events stay.
bool disable_trap(Interpreter& in, int n)
{
    if (n > 20)
        return false;
    for (int i = 1; i <= 20; ++i)
        if (n == 0 || n == i)
            in.keyboard.traps[static_cast<size_t>(i + 1)].state &=
                static_cast<uint8_t>(~(TrapState::Enabled | TrapState::Pending));
    return true;
}

// The key traps follow the statement loop's own flag: set while the stored program runs.
void trapping_on(Interpreter& in)
{
    in.program_running = true;
}

void trapping_off(Interpreter& in)
{
    in.program_running = false;
}

// n counts from 1 and is not checked here, so the caller must keep it within 1 to soft_key_count.
// Longer text is cut, and zeros fill the rest of the slot.
void set_soft_key(Interpreter& in, int n, const std::string& text)
{
    auto& slot = in.keyboard.soft_keys[static_cast<size_t>(n - 1)];
    slot.fill(0);
    size_t length = std::min<size_t>(text.size(), soft_key_max_chars);
    for (size_t i = 0; i < length; ++i)
        slot[i] = static_cast<uint8_t>(text[i]);
}

// The text ends at the first zero or at the end of a full slot, so a zero inside a soft key hides
// what follows it.
std::string soft_key_text(const Interpreter& in, int n)
{
    const auto& slot = in.keyboard.soft_keys[static_cast<size_t>(n - 1)];
    std::string text;
    for (uint8_t c : slot) {
        if (c == 0)
            break;
        text += static_cast<char>(c);
    }
    return text;
}

std::string inkey(Interpreter& in)
{
    // Polled first so that a break discards a pending expansion before a key is read from it.
    poll_keyboard(in);
    std::string key = key_string(read_key(in, false));
    if (key.empty())
        idle_after_empty_poll(in);
    return key;
}

std::string key_string(const KeyCode& key)
{
    if (key.none)
        return {};
    // Built from a character list because a string literal would end at the leading zero.
    auto extended = [](uint8_t scan) { return std::string{'\0', static_cast<char>(scan)}; };
    switch (key.prefix) {
    case KeyPrefix::Character: return std::string(1, static_cast<char>(key.value));
    case KeyPrefix::Editing:
        if (key.value >= 224)
            return std::string(1, static_cast<char>(key.value - 224));
        // Home (scan 71, code 11) gives a zero and then 71. Control characters match no entry and
        // lose their added 128 below: 136 gives 8.
        for (const EditKey& e : edit_keys)
            if (e.code == key.value && e.scan == key.scan)
                return extended(key.scan);
        return std::string(1, static_cast<char>(key.value & 0x7F));
    case KeyPrefix::Special:
        // Adding 27 restores the scan code, 32 giving 59 for F1. A function key gets this far only
        // when its soft key is empty.
        if (key.value >= 32 && key.value <= 41)
            return extended(static_cast<uint8_t>(key.value + 27));
        if (key.value == 128)
            return std::string(1, static_cast<char>(128));
        return extended(scan_code_for_letter(key.value));
    default: return extended(key.scan);
    }
}

} // namespace dravelin
