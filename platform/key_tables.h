// The decoder's tables: the PC codes of the keys, the sequences that
// terminals send for them, and the classes of bytes that the decoder and
// the pending input share. Included by the key decoder's own sources only.
#pragma once

#include <array>
#include <cstdint>

#include "platform/backend.h"

namespace platform::keys::tables {

// --- PC codes of the keys ----------------------------------------------------

constexpr Keystroke enter_key{13, 28};
constexpr Keystroke backspace_key{8, 14};
constexpr Keystroke tab_key{9, 15};
constexpr Keystroke esc_key{27, 1};
// Ctrl-@ gives no character on the PC but the extended code 3; a character
// code 0 with scan 0 would read as Ctrl-Break.
constexpr Keystroke ctrl_at_key{0, 3};
constexpr Keystroke alt_bracket_key{0, 26};
constexpr Keystroke alt_o_key{0, 24};

// The extended keys with the scan code each modifier gives on the PC. Shift
// leaves the grey keys as they are and gives the function keys codes of
// their own.
struct ExtendedKey {
    std::uint8_t plain, shift, ctrl, alt;
};

// clang-format off
enum KeyId : std::uint8_t {
    up, down, right, left, home, end, ins, del, pgup, pgdn,
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, shift_tab,
};
// clang-format on

// clang-format off
constexpr ExtendedKey extended_keys[] = {
    {72, 72, 141, 152},   // up
    {80, 80, 145, 160},   // down
    {77, 77, 116, 157},   // right
    {75, 75, 115, 155},   // left
    {71, 71, 119, 151},   // home
    {79, 79, 117, 159},   // end
    {82, 82, 146, 162},   // ins
    {83, 83, 147, 163},   // del
    {73, 73, 132, 153},   // pgup
    {81, 81, 118, 161},   // pgdn
    {59, 84, 94, 104},    // f1
    {60, 85, 95, 105},    // f2
    {61, 86, 96, 106},    // f3
    {62, 87, 97, 107},    // f4
    {63, 88, 98, 108},    // f5
    {64, 89, 99, 109},    // f6
    {65, 90, 100, 110},   // f7
    {66, 91, 101, 111},   // f8
    {67, 92, 102, 112},   // f9
    {68, 93, 103, 113},   // f10
    {133, 135, 137, 139}, // f11
    {134, 136, 138, 140}, // f12
    {15, 15, 15, 15},     // shift-tab
};
// clang-format on
static_assert(sizeof(extended_keys) / sizeof(extended_keys[0]) == shift_tab + 1);

// The xterm modifier parameter: 1 + (1 shift, 2 alt, 4 ctrl, 8 meta).
constexpr int modifier_none = 1;
constexpr int modifier_shift = 2;
constexpr int modifier_ctrl = 5;
constexpr int modifier_ctrl_shift = 6;

// Alt plus a key gives no character and the scan code of that key's place on
// the keyboard: the letter rows, the digit row (Alt-1..Alt-0 are 120..129)
// and the punctuation beside them.
constexpr std::array<std::uint8_t, 128> make_alt_scan_codes()
{
    std::array<std::uint8_t, 128> table{};
    struct Row {
        const char* keys;
        std::uint8_t first_scan;
    };
    // clang-format off
    constexpr Row rows[] = {
        {"qwertyuiop[]", 16}, {"asdfghjkl;'`", 30}, {"\\zxcvbnm,./", 43}, {"1234567890-=", 120},
    };
    // clang-format on
    for (const Row& row : rows) {
        for (int i = 0; row.keys[i] != 0; ++i) {
            const char c = row.keys[i];
            const auto scan = static_cast<std::uint8_t>(row.first_scan + i);
            table[static_cast<unsigned char>(c)] = scan;
            if (c >= 'a' && c <= 'z') table[static_cast<unsigned char>(c - 'a' + 'A')] = scan;
        }
    }
    return table;
}
constexpr std::array<std::uint8_t, 128> alt_scan_codes = make_alt_scan_codes();
static_assert(alt_scan_codes['e'] == 18 && alt_scan_codes['R'] == 19 && alt_scan_codes['u'] == 22);
static_assert(alt_scan_codes['d'] == 32 && alt_scan_codes['n'] == 49 && alt_scan_codes['m'] == 50);
static_assert(alt_scan_codes['1'] == 120 && alt_scan_codes['0'] == 129 && alt_scan_codes['z'] == 44);

// --- Sequence tables -----------------------------------------------------------

// CSI (ESC [) and SS3 (ESC O) sequences that end in a letter.
struct FinalKey {
    char final;
    KeyId key;
};
// clang-format off
constexpr FinalKey letter_keys[] = {
    {'A', up}, {'B', down}, {'C', right}, {'D', left}, {'H', home}, {'F', end},
    {'P', f1}, {'Q', f2}, {'R', f3}, {'S', f4}, {'Z', shift_tab},
};
// clang-format on
// rxvt: ESC [ a..d are the shifted arrows, ESC O a..d the ctrl ones.
constexpr FinalKey rxvt_arrow_keys[] = {{'a', up}, {'b', down}, {'c', right}, {'d', left}};

// ESC [ number ~ (vt220, linux console, rxvt, tmux, xterm).
struct NumberKey {
    int number;
    KeyId key;
};
// clang-format off
constexpr NumberKey tilde_keys[] = {
    {1, home}, {2, ins}, {3, del}, {4, end}, {5, pgup}, {6, pgdn}, {7, home}, {8, end},
    {11, f1}, {12, f2}, {13, f3}, {14, f4}, {15, f5}, {17, f6}, {18, f7}, {19, f8},
    {20, f9}, {21, f10}, {23, f11}, {24, f12},
};
// clang-format on

// rxvt ends the ~ keys with another byte to tell a modifier.
struct TildeFinal {
    char final;
    int modifier;
};
// clang-format off
constexpr TildeFinal tilde_finals[] = {
    {'~', modifier_none}, {'$', modifier_shift}, {'^', modifier_ctrl}, {'@', modifier_ctrl_shift},
};
// clang-format on

// st without the application keypad sends the editing keys as the editing
// functions they stand for: Delete as DCH (ESC [ P), Insert as IRM (ESC [ 4 h),
// their Ctrl and Shift forms as the line and erase functions. A number of 0
// is a sequence without parameters.
struct FunctionKey {
    int number;
    char final;
    KeyId key;
    int modifier;
};
constexpr FunctionKey editing_function_keys[] = {
    {0, 'P', del, modifier_none},   {0, 'M', del, modifier_ctrl}, {2, 'K', del, modifier_shift},
    {4, 'h', ins, modifier_none},   {0, 'L', ins, modifier_ctrl}, {4, 'l', ins, modifier_shift},
    {2, 'J', home, modifier_shift}, {0, 'J', end, modifier_ctrl}, {0, 'K', end, modifier_shift},
};

// The numeric keypad in application mode, ESC O j..y. With Num Lock on, xterm,
// st, urxvt, mlterm, kitty and alacritty send its digits as digits; these
// forms come with Num Lock off, where its digit keys are the editing keys
// printed on them (urxvt, st and mlterm send them so). ESC O u is the middle
// key, which does nothing on the PC; the operators stay characters.
constexpr FinalKey keypad_editing_keys[] = {
    {'n', del},  {'p', ins},   {'q', end},  {'r', down}, {'s', pgdn},
    {'t', left}, {'v', right}, {'w', home}, {'x', up},   {'y', pgup},
};
struct KeypadCharacter {
    char final;
    char character;
};
constexpr KeypadCharacter keypad_characters[] = {
    {'j', '*'}, {'k', '+'}, {'l', ','}, {'m', '-'}, {'o', '/'}, {'X', '='},
};

// --- Classes of bytes --------------------------------------------------------

// The C1 controls: 80..9F as bytes, or U+0080..U+009F in UTF-8. A byte
// 80..9F is one only where a key begins: after a lead byte it belongs to the
// character that the lead begins, broken or not.
constexpr bool c1_control(int c) { return c >= 0x80 && c <= 0x9F; }
constexpr int c1_dcs = 0x90, c1_sos = 0x98, c1_csi = 0x9B, c1_st = 0x9C, c1_osc = 0x9D, c1_pm = 0x9E,
              c1_apc = 0x9F, c1_ss3 = 0x8F;

// A byte that breaks off a sequence before its end and begins the next one.
constexpr bool begins_next_sequence(int c) { return c == 27 || c1_control(c); }

// Whether b, the next byte of a string, is its eight-bit ST: 9C as a byte
// outside a UTF-8 character, or U+009C. Keeps count of the character under
// way (its lead byte, and how many of its bytes are still due), whose bytes
// may be 80..9F too.
inline bool eight_bit_terminator(std::uint8_t& lead, std::uint8_t& due, int b)
{
    if (due > 0 && (b & 0xC0) == 0x80) {
        --due;
        return lead == 0xC2 && b == c1_st;
    }
    due = 0;
    if (b >= 0xC2 && b <= 0xF4) {
        lead = static_cast<std::uint8_t>(b);
        due = static_cast<std::uint8_t>(b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3);
        return false;
    }
    return b == c1_st;
}

}  // namespace platform::keys::tables
