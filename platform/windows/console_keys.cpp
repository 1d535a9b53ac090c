#include "platform/windows/console_keys.h"

namespace platform::console_keys {
namespace {

// The xterm sequences of the keys that a console reports by key code alone.
// A modified key takes the xterm parameter 1 + (1 shift, 2 alt, 4 ctrl).
struct VirtualKey {
    WORD code;
    const char* plain;     // the sequence without modifiers
    const char* modified;  // printf-like: the parameter goes where '%' stands
};

constexpr VirtualKey virtual_keys[] = {
    {VK_UP, "\x1b[A", "\x1b[1;%A"},
    {VK_DOWN, "\x1b[B", "\x1b[1;%B"},
    {VK_RIGHT, "\x1b[C", "\x1b[1;%C"},
    {VK_LEFT, "\x1b[D", "\x1b[1;%D"},
    {VK_HOME, "\x1b[H", "\x1b[1;%H"},
    {VK_END, "\x1b[F", "\x1b[1;%F"},
    {VK_INSERT, "\x1b[2~", "\x1b[2;%~"},
    {VK_DELETE, "\x1b[3~", "\x1b[3;%~"},
    {VK_PRIOR, "\x1b[5~", "\x1b[5;%~"},
    {VK_NEXT, "\x1b[6~", "\x1b[6;%~"},
    {VK_F1, "\x1bOP", "\x1b[1;%P"},
    {VK_F2, "\x1bOQ", "\x1b[1;%Q"},
    {VK_F3, "\x1bOR", "\x1b[1;%R"},
    {VK_F4, "\x1bOS", "\x1b[1;%S"},
    {VK_F5, "\x1b[15~", "\x1b[15;%~"},
    {VK_F6, "\x1b[17~", "\x1b[17;%~"},
    {VK_F7, "\x1b[18~", "\x1b[18;%~"},
    {VK_F8, "\x1b[19~", "\x1b[19;%~"},
    {VK_F9, "\x1b[20~", "\x1b[20;%~"},
    {VK_F10, "\x1b[21~", "\x1b[21;%~"},
    {VK_F11, "\x1b[23~", "\x1b[23;%~"},
    {VK_F12, "\x1b[24~", "\x1b[24;%~"},
    // Keys that Wine's console gives without their character.
    {VK_ESCAPE, "\x1b", "\x1b"},
    {VK_RETURN, "\r", "\r"},
    {VK_BACK, "\x7f", "\x7f"},
    {VK_TAB, "\t", "\x1b[Z"},
};

constexpr DWORD alt_keys = LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED;
constexpr DWORD ctrl_keys = LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED;

int modifier_parameter(DWORD state_bits)
{
    int parameter = 1;
    if (state_bits & SHIFT_PRESSED) parameter += 1;
    if (state_bits & alt_keys) parameter += 2;
    if (state_bits & ctrl_keys) parameter += 4;
    return parameter;
}

void add_byte(RecordBytes& out, int byte) { out.bytes[out.length++] = static_cast<std::uint8_t>(byte); }

void add_utf8(RecordBytes& out, char32_t c)
{
    if (c < 0x80) {
        add_byte(out, static_cast<int>(c));
    } else if (c < 0x800) {
        add_byte(out, 0xC0 | static_cast<int>(c >> 6));
        add_byte(out, 0x80 | static_cast<int>(c & 0x3F));
    } else if (c < 0x10000) {
        add_byte(out, 0xE0 | static_cast<int>(c >> 12));
        add_byte(out, 0x80 | static_cast<int>((c >> 6) & 0x3F));
        add_byte(out, 0x80 | static_cast<int>(c & 0x3F));
    } else {
        add_byte(out, 0xF0 | static_cast<int>(c >> 18));
        add_byte(out, 0x80 | static_cast<int>((c >> 12) & 0x3F));
        add_byte(out, 0x80 | static_cast<int>((c >> 6) & 0x3F));
        add_byte(out, 0x80 | static_cast<int>(c & 0x3F));
    }
}

void add_sequence(RecordBytes& out, const VirtualKey& key, DWORD state_bits)
{
    const int parameter = modifier_parameter(state_bits);
    const char* form = parameter == 1 ? key.plain : key.modified;
    for (const char* p = form; *p != 0; ++p) {
        if (*p == '%')
            add_byte(out, '0' + parameter);
        else
            add_byte(out, *p);
    }
}

}  // namespace

RecordBytes bytes_of_key(const KEY_EVENT_RECORD& key, RecordState& state)
{
    RecordBytes out;
    if (!key.bKeyDown) return out;
    const wchar_t unit = key.uChar.UnicodeChar;
    // Shift-Tab comes with the Tab character; a terminal sends CSI Z.
    if (key.wVirtualKeyCode == VK_TAB && (key.dwControlKeyState & SHIFT_PRESSED) != 0) {
        for (const char* p = "\x1b[Z"; *p != 0; ++p) add_byte(out, *p);
        return out;
    }
    if (unit != 0) {
        char32_t c = unit;
        if (unit >= 0xD800 && unit < 0xDC00) {
            state.high_surrogate = unit;
            return out;
        }
        if (unit >= 0xDC00 && unit < 0xE000) {
            if (state.high_surrogate == 0) return out;
            c = 0x10000 + ((static_cast<char32_t>(state.high_surrogate) - 0xD800) << 10) + (unit - 0xDC00);
        }
        state.high_surrogate = 0;
        // A record without a key code is a byte of a sequence that the
        // console passes on whole. Alt with a key is ESC before the key, as a
        // terminal sends it; AltGr (Ctrl with Alt) types characters of its own.
        const DWORD bits = key.dwControlKeyState;
        if (key.wVirtualKeyCode != 0 && (bits & alt_keys) != 0 && (bits & ctrl_keys) == 0 && c != 27)
            add_byte(out, 27);
        add_utf8(out, c);
        return out;
    }
    for (const VirtualKey& v : virtual_keys) {
        if (v.code == key.wVirtualKeyCode) {
            add_sequence(out, v, key.dwControlKeyState);
            break;
        }
    }
    return out;
}

}  // namespace platform::console_keys
