#include "platform/sdl_input.h"

#include "platform/cp437.h"
#include "platform/pc_keys.h"

#include <algorithm>
#include <cmath>

namespace dravelin {
namespace {

// The character a key of the main block types unshifted on a US keyboard, by its physical
// place; 0 for a key outside the main block.
char us_character(SDL_Scancode code)
{
    if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z)
        return static_cast<char>('a' + (code - SDL_SCANCODE_A));
    if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_9)
        return static_cast<char>('1' + (code - SDL_SCANCODE_1));
    switch (code) {
    case SDL_SCANCODE_0: return '0';
    case SDL_SCANCODE_SPACE: return ' ';
    case SDL_SCANCODE_MINUS: return '-';
    case SDL_SCANCODE_EQUALS: return '=';
    case SDL_SCANCODE_LEFTBRACKET: return '[';
    case SDL_SCANCODE_RIGHTBRACKET: return ']';
    case SDL_SCANCODE_BACKSLASH: return '\\';
    case SDL_SCANCODE_NONUSHASH: return '\\';
    case SDL_SCANCODE_SEMICOLON: return ';';
    case SDL_SCANCODE_APOSTROPHE: return '\'';
    case SDL_SCANCODE_GRAVE: return '`';
    case SDL_SCANCODE_COMMA: return ',';
    case SDL_SCANCODE_PERIOD: return '.';
    case SDL_SCANCODE_SLASH: return '/';
    default: return 0;
    }
}

bool is_letter(char32_t c)
{
    return c >= 'a' && c <= 'z';
}

// The character that picks the Ctrl or Alt code of a main-block key: the letter the layout
// puts on it, or for the other keys the US character of its place (0 when a letter's
// place carries a punctuation mark on this layout: it has no such code).
char base_character(const SDL_Keysym& keysym)
{
    char us = us_character(keysym.scancode);
    SDL_Keycode sym = keysym.sym;
    if (sym >= 'a' && sym <= 'z')
        return static_cast<char>(sym);
    if (is_letter(static_cast<char32_t>(us)))
        return (sym >= 0 && sym < 128) ? 0 : us;  // a letter key of a non-Latin layout
    return us;
}

bool is_modifier_key(SDL_Scancode code)
{
    switch (code) {
    case SDL_SCANCODE_LSHIFT: case SDL_SCANCODE_RSHIFT: case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL: case SDL_SCANCODE_LALT: case SDL_SCANCODE_RALT:
    case SDL_SCANCODE_LGUI: case SDL_SCANCODE_RGUI: case SDL_SCANCODE_MODE:
    case SDL_SCANCODE_CAPSLOCK: case SDL_SCANCODE_NUMLOCKCLEAR: case SDL_SCANCODE_SCROLLLOCK:
        return true;
    default:
        return false;
    }
}

// An edit or cursor key: its scan code, and its code with Ctrl (0: none of its own, the
// key keeps its code with the Ctrl bit set).
struct EditKey {
    uint8_t scan;
    uint8_t ctrl_scan;
};

bool edit_key(SDL_Scancode code, EditKey& key)
{
    switch (code) {
    case SDL_SCANCODE_HOME: key = {Scan::Home, Scan::CtrlHome}; return true;
    case SDL_SCANCODE_UP: key = {Scan::Up, 0}; return true;
    case SDL_SCANCODE_PAGEUP: key = {Scan::PageUp, Scan::CtrlPageUp}; return true;
    case SDL_SCANCODE_LEFT: key = {Scan::Left, Scan::CtrlLeft}; return true;
    case SDL_SCANCODE_RIGHT: key = {Scan::Right, Scan::CtrlRight}; return true;
    case SDL_SCANCODE_END: key = {Scan::End, Scan::CtrlEnd}; return true;
    case SDL_SCANCODE_DOWN: key = {Scan::Down, 0}; return true;
    case SDL_SCANCODE_PAGEDOWN: key = {Scan::PageDown, Scan::CtrlPageDown}; return true;
    case SDL_SCANCODE_INSERT: key = {Scan::Insert, 0}; return true;
    case SDL_SCANCODE_DELETE: key = {Scan::Delete, 0}; return true;
    default: return false;
    }
}

// The keypad's digit keys and the point: the digit, and the edit key the key is without
// Num Lock (none for 5).
struct KeypadKey {
    char digit;
    SDL_Scancode edit;
};

bool keypad_key(SDL_Scancode code, KeypadKey& key)
{
    switch (code) {
    case SDL_SCANCODE_KP_7: key = {'7', SDL_SCANCODE_HOME}; return true;
    case SDL_SCANCODE_KP_8: key = {'8', SDL_SCANCODE_UP}; return true;
    case SDL_SCANCODE_KP_9: key = {'9', SDL_SCANCODE_PAGEUP}; return true;
    case SDL_SCANCODE_KP_4: key = {'4', SDL_SCANCODE_LEFT}; return true;
    case SDL_SCANCODE_KP_5: key = {'5', SDL_SCANCODE_UNKNOWN}; return true;
    case SDL_SCANCODE_KP_6: key = {'6', SDL_SCANCODE_RIGHT}; return true;
    case SDL_SCANCODE_KP_1: key = {'1', SDL_SCANCODE_END}; return true;
    case SDL_SCANCODE_KP_2: key = {'2', SDL_SCANCODE_DOWN}; return true;
    case SDL_SCANCODE_KP_3: key = {'3', SDL_SCANCODE_PAGEDOWN}; return true;
    case SDL_SCANCODE_KP_0: key = {'0', SDL_SCANCODE_INSERT}; return true;
    case SDL_SCANCODE_KP_PERIOD: key = {'.', SDL_SCANCODE_DELETE}; return true;
    default: return false;
    }
}

// The keypad's scan codes, in the order of the keys 7 8 9 - 4 5 6 + 1 2 3 0 .
uint8_t keypad_scan(char digit)
{
    switch (digit) {
    case '7': return 71; case '8': return 72; case '9': return 73;
    case '4': return 75; case '5': return 76; case '6': return 77;
    case '1': return 79; case '2': return 80; case '3': return 81;
    case '0': return 82; default: return 83;  // '.'
    }
}

// The Ctrl code of a main-block key on the PC: Ctrl+letter its control character, a few
// punctuation keys the rest of the control characters. False when it has none.
bool ctrl_code(char base, uint8_t& character, uint8_t& scan)
{
    if (is_letter(static_cast<char32_t>(base))) {
        character = static_cast<uint8_t>(base - 'a' + 1);
        scan = scan_code_for_letter(static_cast<uint8_t>(base));
        return true;
    }
    switch (base) {
    case '[': character = 27; break;
    case '\\': character = 28; break;
    case ']': character = 29; break;
    case '6': character = 30; break;
    case '-': character = 31; break;
    case '2': character = 0; break;  // the NUL character, reported as an extended key
    case ' ': character = ' '; break;
    default: return false;
    }
    scan = scan_code_for_char(static_cast<uint8_t>(base));
    return true;
}

// The Alt code of a main-block key: Alt+letter and Alt+1 .. Alt+= are extended keys,
// Alt+Space is a space. False when it has none.
bool alt_code(char base, uint8_t& character, uint8_t& scan)
{
    character = 0;
    if (is_letter(static_cast<char32_t>(base))) {
        scan = scan_code_for_letter(static_cast<uint8_t>(base));
        return true;
    }
    if (base == ' ') {
        character = ' ';
        scan = Scan::Space;
        return true;
    }
    uint8_t top = scan_code_for_char(static_cast<uint8_t>(base));
    if (top >= 2 && top <= 13) {  // 1 .. 0, -, =
        scan = static_cast<uint8_t>(top + 118);
        return true;
    }
    return false;
}

// One character of UTF-8 text at `text[i]`, advancing `i`; 0xFFFD for a broken sequence.
char32_t next_code_point(const unsigned char* text, size_t& i)
{
    unsigned char lead = text[i++];
    if (lead < 0x80)
        return lead;
    int length = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0)
        return 0xFFFD;
    char32_t cp = lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        if ((text[i] & 0xC0) != 0x80)
            return 0xFFFD;
        cp = (cp << 6) | (text[i++] & 0x3F);
    }
    return cp;
}

bool alt_held(uint16_t mod)
{
    return (mod & (KMOD_ALT | KMOD_MODE)) != 0;
}

bool right_alt_held(uint16_t mod)
{
    return (mod & (KMOD_RALT | KMOD_MODE)) != 0;
}

} // namespace

void SdlInput::handle(const SDL_Event& event, Result& result)
{
    if (deferred_ && event.type != SDL_TEXTINPUT) {
        // No text came of the key pressed with right Alt: it was Alt + the key.
        deferred_ = false;
        if (deferred_has_key_)
            result.keys.push_back(deferred_key_);
    }
    bool drop_text = drop_text_;
    char32_t echo = echo_;
    drop_text_ = false;
    switch (event.type) {
    case SDL_KEYDOWN:
        handle_key_down(event.key, result);
        break;
    case SDL_KEYUP:
        handle_key_up(event.key, result);
        break;
    case SDL_TEXTINPUT:
        if (deferred_) {
            deferred_ = false;
            size_t i = 0;
            const auto* text = reinterpret_cast<const unsigned char*>(event.text.text);
            char32_t first = text[0] ? next_code_point(text, i) : 0;
            bool is_echo = text[i] == 0 && first != 0 &&
                        (first == deferred_echo_ ||
                         (first >= 'A' && first <= 'Z' && first + 32 == deferred_echo_));
            if (is_echo) {
                if (deferred_has_key_)
                    result.keys.push_back(deferred_key_);
                break;
            }
        } else if (drop_text && (echo == 0 || (static_cast<unsigned char>(event.text.text[0]) == echo &&
                                               event.text.text[1] == 0))) {
            break;
        }
        handle_text(event.text.text, result);
        break;
    case SDL_MOUSEMOTION:
        handle_mouse(event.motion.x, event.motion.y, (event.motion.state & SDL_BUTTON_LMASK) != 0);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (event.button.button == SDL_BUTTON_LEFT)
            handle_mouse(event.button.x, event.button.y, event.type == SDL_MOUSEBUTTONDOWN);
        else
            handle_mouse(event.button.x, event.button.y, mouse_left_);
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_LEAVE)
            mouse_in_window_ = false;
        else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            mouse_left_ = false;
            alt_code_ = -1;
        }
        break;
    case SDL_JOYAXISMOTION: {
        int slot = joystick_slot(event.jaxis.which);
        if (slot >= 0 && event.jaxis.axis == 0)
            joysticks_[slot].x = event.jaxis.value;
        else if (slot >= 0 && event.jaxis.axis == 1)
            joysticks_[slot].y = event.jaxis.value;
        break;
    }
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP: {
        int slot = joystick_slot(event.jbutton.which);
        bool down = event.type == SDL_JOYBUTTONDOWN;
        if (slot >= 0 && event.jbutton.button == 0)
            joysticks_[slot].button1 = down;
        else if (slot >= 0 && event.jbutton.button == 1)
            joysticks_[slot].button2 = down;
        break;
    }
    case SDL_JOYHATMOTION: {
        // A hat (the direction pad of many game pads) moves the stick to its limits.
        int slot = joystick_slot(event.jhat.which);
        if (slot >= 0 && event.jhat.hat == 0) {
            uint8_t hat = event.jhat.value;
            joysticks_[slot].x = (hat & SDL_HAT_LEFT) ? -32768 : (hat & SDL_HAT_RIGHT) ? 32767 : 0;
            joysticks_[slot].y = (hat & SDL_HAT_UP) ? -32768 : (hat & SDL_HAT_DOWN) ? 32767 : 0;
        }
        break;
    }
    case SDL_JOYDEVICEREMOVED: {
        int slot = joystick_slot(event.jdevice.which);
        if (slot >= 0)
            joysticks_[slot] = Joystick{};
        break;
    }
    default:
        break;
    }
}

void SdlInput::take_modifiers(uint16_t mod)
{
    modifiers_ = mod;
    caps_lock_ = (mod & KMOD_CAPS) != 0;
    num_lock_ = (mod & KMOD_NUM) != 0;
    scroll_lock_ = (mod & KMOD_SCROLL) != 0;
}

void SdlInput::expect_echo(char32_t character)
{
    drop_text_ = true;
    echo_ = character;
}

void SdlInput::emit(Result& result, uint8_t character, uint8_t scan)
{
    result.keys.push_back(KeyStroke{character, scan, shift_flags()});
}

void SdlInput::handle_key_down(const SDL_KeyboardEvent& key, Result& result)
{
    take_modifiers(key.keysym.mod);
    SDL_Scancode code = key.keysym.scancode;
    uint16_t mod = modifiers_;
    bool ctrl = (mod & KMOD_CTRL) != 0;
    bool alt = alt_held(mod);
    bool shift = (mod & KMOD_SHIFT) != 0;

    bool pause = code == SDL_SCANCODE_PAUSE || key.keysym.sym == SDLK_PAUSE;
    if (ctrl && !alt && (pause || code == SDL_SCANCODE_SCROLLLOCK)) {
        result.break_key = true;
        return;
    }
    if (is_modifier_key(code))
        return;

    // Alt and keypad digits: the code of the character to type when Alt is released.
    KeypadKey pad;
    if (alt && keypad_key(code, pad)) {
        expect_echo(static_cast<char32_t>(pad.digit));
        if (pad.digit != '.')
            alt_code_ = ((alt_code_ < 0 ? 0 : alt_code_) * 10 + (pad.digit - '0')) % 256;
        return;
    }
    alt_code_ = -1;

    if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F10) {
        int n = code - SDL_SCANCODE_F1;
        uint8_t first = alt ? Scan::AltF1 : ctrl ? Scan::CtrlF1 : shift ? Scan::ShiftF1 : Scan::F1;
        emit(result, 0, static_cast<uint8_t>(first + n));
        return;
    }

    if (keypad_key(code, pad)) {
        expect_echo(static_cast<char32_t>(pad.digit));
        if (ctrl || num_lock_ == shift) {
            code = pad.edit;  // an edit key, as the gray one
        } else {
            emit(result, static_cast<uint8_t>(pad.digit), keypad_scan(pad.digit));
            return;
        }
        if (code == SDL_SCANCODE_UNKNOWN)
            return;  // keypad 5 without Num Lock
    }

    EditKey edit;
    if (edit_key(code, edit)) {
        if (code == SDL_SCANCODE_INSERT) {
            if (key.repeat)
                return;  // held down, Ins does not repeat
            insert_ = !insert_;
        }
        emit(result, 0, ctrl && edit.ctrl_scan != 0 ? edit.ctrl_scan : edit.scan);
        return;
    }

    switch (code) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
        if (!alt)
            emit(result, ctrl ? 10 : 13, Scan::Enter);
        return;
    case SDL_SCANCODE_ESCAPE:
        if (!alt && !ctrl)
            emit(result, 27, Scan::Escape);
        return;
    case SDL_SCANCODE_TAB:
        if (!alt && !ctrl)
            emit(result, shift ? 0 : 9, Scan::Tab);  // Shift+Tab is the back tab
        return;
    case SDL_SCANCODE_BACKSPACE:
        if (!alt)
            emit(result, ctrl ? 127 : 8, Scan::Backspace);
        return;
    case SDL_SCANCODE_KP_DIVIDE:
        expect_echo('/');
        if (!alt && !ctrl)
            emit(result, '/', 53);
        return;
    case SDL_SCANCODE_KP_MULTIPLY:
        expect_echo('*');
        if (!alt && !ctrl)
            emit(result, '*', Scan::PrtSc);
        return;
    case SDL_SCANCODE_KP_MINUS:
        expect_echo('-');
        if (!alt && !ctrl)
            emit(result, '-', 74);
        return;
    case SDL_SCANCODE_KP_PLUS:
        expect_echo('+');
        if (!alt && !ctrl)
            emit(result, '+', 78);
        return;
    case SDL_SCANCODE_PRINTSCREEN:
        // Ctrl+PrtSc switches the printer echo; the key alone prints the screen, which
        // this machine has no printer service for.
        if (ctrl && !alt)
            emit(result, 0, Scan::PrtSc);
        return;
    case SDL_SCANCODE_PAUSE:
    case SDL_SCANCODE_APPLICATION:
    case SDL_SCANCODE_MENU:
        return;
    default:
        if (code == SDL_SCANCODE_F11 || code == SDL_SCANCODE_F12 ||
            (code >= SDL_SCANCODE_F13 && code <= SDL_SCANCODE_F24))
            return;  // beyond the PC's ten function keys
        break;
    }

    // A key of the main block, or one SDL knows no better: it types its text.
    char combo = base_character(key.keysym);
    uint8_t character = 0, scan = 0;
    if (right_alt_held(mod)) {
        // Maybe AltGr: the next event decides.
        deferred_ = true;
        deferred_has_key_ = alt_code(combo, character, scan);
        deferred_key_ = KeyStroke{character, scan, shift_flags()};
        SDL_Keycode sym = key.keysym.sym;
        deferred_echo_ = (sym > 0 && sym < 0x110000) ? static_cast<char32_t>(sym) : 0;
        return;
    }
    if (alt) {
        expect_echo(0);
        if (alt_code(combo, character, scan))
            emit(result, character, scan);
        return;
    }
    if (ctrl) {
        expect_echo(0);
        if (combo == 'c') {
            result.break_key = true;
            return;
        }
        if (ctrl_code(combo, character, scan))
            emit(result, character, scan);
    }
}

void SdlInput::handle_key_up(const SDL_KeyboardEvent& key, Result& result)
{
    take_modifiers(key.keysym.mod);
    if (alt_code_ >= 0 && !alt_held(modifiers_)) {
        // The character typed with Alt and the keypad; code 0 types nothing.
        if (alt_code_ != 0)
            emit(result, static_cast<uint8_t>(alt_code_), 0);
        alt_code_ = -1;
    }
}

void SdlInput::handle_text(const char* text, Result& result)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (bytes[i] != 0) {
        char32_t cp = next_code_point(bytes, i);
        if (cp >= 32 && cp < 127) {
            emit(result, static_cast<uint8_t>(cp), scan_code_for_char(static_cast<uint8_t>(cp)));
        } else if (cp >= 128) {
            int mapped = cp437_from_unicode(cp);
            if (mapped >= 0)
                emit(result, static_cast<uint8_t>(mapped), 0);
        }
    }
}

void SdlInput::handle_mouse(int x, int y, bool left_down)
{
    mouse_x_ = x;
    mouse_y_ = y;
    mouse_left_ = left_down;
    mouse_in_window_ = true;
}

int SdlInput::joystick_slot(SDL_JoystickID id) const
{
    for (int i = 0; i < 2; ++i) {
        if (joysticks_[i].attached && joysticks_[i].id == id)
            return i;
    }
    return -1;
}

void SdlInput::attach_joystick(SDL_JoystickID id)
{
    if (joystick_slot(id) >= 0)
        return;
    for (Joystick& stick : joysticks_) {
        if (!stick.attached) {
            stick = Joystick{};
            stick.attached = true;
            stick.id = id;
            return;
        }
    }
}

void SdlInput::set_screen_area(ScreenArea area)
{
    area.width = std::max(area.width, 1);
    area.height = std::max(area.height, 1);
    area_ = area;
}

void SdlInput::set_locks(bool caps, bool num, bool scroll)
{
    caps_lock_ = caps;
    num_lock_ = num;
    scroll_lock_ = scroll;
}

uint8_t SdlInput::shift_flags() const
{
    uint8_t flags = 0;
    if (modifiers_ & KMOD_RSHIFT)
        flags |= ShiftBit::RightShift;
    if (modifiers_ & KMOD_LSHIFT)
        flags |= ShiftBit::LeftShift;
    if (modifiers_ & KMOD_CTRL)
        flags |= ShiftBit::Ctrl;
    if (alt_held(modifiers_))
        flags |= ShiftBit::Alt;
    if (scroll_lock_)
        flags |= ShiftBit::ScrollLock;
    if (num_lock_)
        flags |= ShiftBit::NumLock;
    if (caps_lock_)
        flags |= ShiftBit::CapsLock;
    if (insert_)
        flags |= ShiftBit::Insert;
    return flags;
}

GamePortInput SdlInput::game_port() const
{
    GamePortInput port;
    for (int i = 0; i < 2; ++i) {
        const Joystick& stick = joysticks_[i];
        if (!stick.attached)
            continue;
        port.sticks |= static_cast<uint8_t>(1 << i);
        port.axes[2 * i] = stick.x;
        port.axes[2 * i + 1] = stick.y;
        if (stick.button1)
            port.buttons |= static_cast<uint8_t>(1 << i);
        if (stick.button2)
            port.buttons |= static_cast<uint8_t>(4 << i);
    }
    return port;
}

PenInput SdlInput::light_pen() const
{
    // The centre of the mouse's unit as a fraction of the screen: at any scale it lies
    // inside a pixel the unit covers, away from the pixel's edges.
    float fx = (static_cast<float>(mouse_x_ - area_.x) + 0.5f) / static_cast<float>(area_.width);
    float fy = (static_cast<float>(mouse_y_ - area_.y) + 0.5f) / static_cast<float>(area_.height);
    bool on_screen = mouse_in_window_ && fx >= 0 && fx < 1 && fy >= 0 && fy < 1;
    constexpr float below_one = 0x1.fffffep-1f;
    PenInput pen;
    pen.down = mouse_left_ && on_screen;
    pen.x = std::clamp(fx, 0.0f, below_one);
    pen.y = std::clamp(fy, 0.0f, below_one);
    return pen;
}

} // namespace dravelin
