#include "platform/key_decoder.h"

#include <cstring>
#include <iterator>
#include <string_view>

#include "platform/cp437.h"

namespace platform::keys {
namespace {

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

Keystroke extended(KeyId id, int modifier)
{
    const ExtendedKey& k = extended_keys[id];
    const int bits = modifier > 1 ? modifier - 1 : 0;
    const std::uint8_t scan = (bits & 4) ? k.ctrl : (bits & 10) ? k.alt : (bits & 1) ? k.shift : k.plain;
    return {0, scan};
}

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

const FinalKey* find_final(const FinalKey* table, int count, int final)
{
    for (int i = 0; i < count; ++i)
        if (table[i].final == final) return &table[i];
    return nullptr;
}

template <std::size_t N>
const FinalKey* find_final(const FinalKey (&table)[N], int final)
{
    return find_final(table, static_cast<int>(N), final);
}

// --- Parts of a sequence -------------------------------------------------------

// The input ran out inside a sequence: wait for the rest while it may come,
// otherwise take the sequence as it stands.
Decoded ran_out(ByteInput& in, int start, Decoded as_it_stands)
{
    if (in.more_may_come) {
        in.position = start;
        return Decoded::wait;
    }
    return as_it_stands;
}

Decoded give(Keystroke& out, Keystroke key)
{
    out = key;
    return Decoded::key;
}

// The numbers of a sequence: "1;5" gives fields {1} and {5}; "97:65;3:1u"
// gives {97, 65} and {3, 1}, sub-values after colons. A private marker
// ('?', '>', '<', '=') may open it; anything else among the parameter bytes
// (a marker later on, more fields than a key has) makes it one we do not know.
struct Parameters {
    static constexpr int fields = 3;
    static constexpr int sub_values = 3;
    int values[fields][sub_values] = {};
    int count = 0;  // fields given; 0 for none at all
    int marker = 0;
    bool unknown = false;

    int value(int field, int sub = 0) const { return values[field][sub]; }
};

// Reads parameter bytes from c on; returns the first byte after them (or -1).
// Returns too_long, with the parameter bytes so far taken, once the sequence
// is longer than any key's.
constexpr int too_long = -2;

int read_parameters(ByteInput& in, int start, int c, Parameters& p)
{
    if (c >= 0x3C && c <= 0x3F) {
        p.marker = c;
        c = next_byte(in);
    }
    int field = 0;
    int sub = 0;
    while (c >= 0x30 && c <= 0x3F) {
        if (in.position - start > longest_key_sequence) return too_long;
        if (c >= '0' && c <= '9') {
            if (p.count == 0) p.count = 1;
            int& v = p.values[field][sub];
            if (v < 10000000) v = v * 10 + (c - '0');
        } else if (c == ';' || c == ':') {
            if (p.count == 0) p.count = 1;
            if (c == ';') {
                sub = 0;
                if (field + 1 < Parameters::fields)
                    p.count = ++field + 1;
                else
                    p.unknown = true;
            } else if (sub + 1 < Parameters::sub_values) {
                ++sub;
            } else {
                p.unknown = true;
            }
        } else {
            p.unknown = true;
        }
        c = next_byte(in);
    }
    return c;
}

// The modifier of a letter key: ESC [ 1 ; 5 A, or the older ESC [ 5 A.
int letter_modifier(const Parameters& p)
{
    if (p.count >= 2) return p.value(1);
    if (p.count == 1 && p.value(0) > 1) return p.value(0);
    return modifier_none;
}

// The keyboard protocol tells key releases apart (event type 3 after the
// modifier); only presses and repeats are keys.
bool released(const Parameters& p) { return p.count >= 2 && p.value(1, 1) == 3; }

// The C1 controls: 80..9F as bytes, or U+0080..U+009F in UTF-8. A byte
// 80..9F is one only where a key begins: after a lead byte it belongs to the
// character that the lead begins, broken or not.
constexpr bool c1_control(int c) { return c >= 0x80 && c <= 0x9F; }
constexpr int c1_dcs = 0x90, c1_sos = 0x98, c1_csi = 0x9B, c1_st = 0x9C, c1_osc = 0x9D, c1_pm = 0x9E,
              c1_apc = 0x9F, c1_ss3 = 0x8F;

// A byte that breaks off a sequence before its end and begins the next one.
constexpr bool begins_next_sequence(int c) { return c == 27 || c1_control(c); }

Decoded eight_bit_control(ByteInput& in, int start, int control);
Decoded string_if_whole(ByteInput& in, int start);

Decoded utf8_character(ByteInput& in, int lead, int start, Keystroke& out)
{
    // Continuation bytes without a lead, and leads that only start overlong
    // or out-of-range forms, are broken input.
    if (lead < 0xC2 || lead > 0xF4) return Decoded::dropped;
    const int following = lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    char32_t c = static_cast<char32_t>(lead & (0x3F >> following));
    for (int i = 0; i < following; ++i) {
        const int b = next_byte(in);
        if (b < 0) return ran_out(in, start, Decoded::dropped);
        if ((b & 0xC0) != 0x80) {
            put_back(in);  // the start of the next key
            return Decoded::dropped;
        }
        c = (c << 6) | static_cast<char32_t>(b & 0x3F);
    }
    constexpr char32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    if (c < smallest[following] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return Decoded::dropped;
    if (c1_control(static_cast<int>(c))) return eight_bit_control(in, start, static_cast<int>(c));
    const int code = cp437_from_unicode(c);
    if (code < 0) return Decoded::dropped;
    return give(out, {static_cast<std::uint8_t>(code), 0});
}

// ESC [ [ A..E: the linux console's F1..F5.
Decoded linux_function_key(ByteInput& in, int start, Keystroke& out)
{
    const int c = next_byte(in);
    if (c < 0) return ran_out(in, start, Decoded::dropped);
    if (c >= 'A' && c <= 'E') return give(out, extended(static_cast<KeyId>(f1 + (c - 'A')), modifier_none));
    if (begins_next_sequence(c)) put_back(in);
    return Decoded::dropped;
}

// --- The keyboard protocol's keys ------------------------------------------------

// CSI code ; modifier u: the key's Unicode code (or one of the protocol's
// own numbers for keys without one), with the modifier as xterm counts it.
constexpr int modifier_bits_shift = 1, modifier_bits_alt = 2, modifier_bits_ctrl = 4;
constexpr int modifier_bits_super = 8 | 16;  // super and hyper
constexpr int modifier_bits_meta = 32;       // read as Alt, as xterm's meta is
constexpr int modifier_bits_locks = 64 | 128;

// The keypad's own numbers: its characters and Enter, then its grey keys.
constexpr int keypad_first_code = 57399;  // KP_0; 57399..57416 are the keypad's characters
constexpr char keypad_code_characters[] = "0123456789./*-+\r=,";
// Then right, up, down, page up, page down, home, end, insert, delete.
constexpr int keypad_left_code = 57417;
constexpr KeyId keypad_grey_keys[] = {left, right, up, down, pgup, pgdn, home, end, ins, del};

// Ctrl with a key of the main block gives the control code that its legacy
// form sends: letters their 1..26, and the five after them.
int control_code(int c)
{
    if (c >= 'a' && c <= 'z') return c - 'a' + 1;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 1;
    // clang-format off
    switch (c) {
    case '@': case ' ': case '2': return 0;
    case '[': return 27;
    case '\\': return 28;
    case ']': return 29;
    case '^': case '6': return 30;
    case '_': case '-': return 31;
    default: return -1;
    }
    // clang-format on
}

// What a legacy byte of a key gives: the control codes as decode_key reads them.
Decoded legacy_byte(int b, Keystroke& out)
{
    const std::uint8_t byte = static_cast<std::uint8_t>(b);
    ByteInput in;
    in.bytes = &byte;
    in.length = 1;
    return decode_key(in, out);
}

Decoded protocol_key(const Parameters& p, Keystroke& out)
{
    if (p.unknown || p.count > 3 || released(p)) return Decoded::dropped;
    int code = p.value(0);
    const int modifier = p.count >= 2 && p.value(1) > 0 ? p.value(1) : modifier_none;
    const int bits = (modifier - 1) & ~modifier_bits_locks;
    if (bits & modifier_bits_super) return Decoded::dropped;
    const bool shift = bits & modifier_bits_shift;
    const bool alt = bits & (modifier_bits_alt | modifier_bits_meta);
    const bool ctrl = bits & modifier_bits_ctrl;

    if (code >= keypad_left_code && code < keypad_left_code + static_cast<int>(std::size(keypad_grey_keys)))
        return give(out, extended(keypad_grey_keys[code - keypad_left_code], modifier));
    if (code >= keypad_first_code && code < keypad_left_code)
        code = keypad_code_characters[code - keypad_first_code];
    switch (code) {
    case 27:
        return give(out, esc_key);
    case 13:
        return give(out, alt ? Keystroke{0, 28} : enter_key);
    case 9:
        if (alt || ctrl) return Decoded::dropped;
        return give(out, shift ? extended(shift_tab, modifier_none) : tab_key);
    case 127:
    case 8:
        return give(out, alt ? Keystroke{0, 14} : backspace_key);
    default:
        break;
    }
    if (alt && ctrl) return Decoded::dropped;
    if (alt) {
        if (code >= 128) return Decoded::dropped;
        const std::uint8_t scan = alt_scan_codes[static_cast<std::size_t>(code)];
        if (scan == 0) return Decoded::dropped;
        return give(out, {0, scan});
    }
    if (ctrl) {
        const int c = control_code(code);
        if (c < 0) return Decoded::dropped;
        return legacy_byte(c, out);
    }
    // A character key, which the protocol sends this way only with flags we
    // never push: the shifted form when the terminal gave it.
    if (shift) {
        if (p.value(0, 1) > 0)
            code = p.value(0, 1);
        else if (code >= 'a' && code <= 'z')
            code -= 'a' - 'A';
    }
    if (code < 32 || code == 127 || (code >= 0xE000 && code <= 0xF8FF))
        return Decoded::dropped;  // the protocol's own key numbers
    const int c = cp437_from_unicode(static_cast<char32_t>(code));
    if (c < 0) return Decoded::dropped;
    return give(out, {static_cast<std::uint8_t>(c), 0});
}

// --- Control sequences ---------------------------------------------------------

// Bytes that end a control sequence.
constexpr bool final_byte(int c) { return c >= 0x40 && c <= 0x7E; }

// The paste markers count only as terminals send them. Spelt any other way
// (ESC [ 201 : ~, ESC [ 0201 ~) they are no markers, so that text that a
// terminal lets through, having taken out the markers it knows, can never
// end a paste.
constexpr std::string_view paste_start_marker = "\x1b[200~";
constexpr std::string_view paste_end_marker = "\x1b[201~";

bool spelt_as(const ByteInput& in, int start, std::string_view marker)
{
    const int length = in.position - start;
    return length == static_cast<int>(marker.size()) &&
           std::memcmp(in.bytes + start, marker.data(), marker.size()) == 0;
}

Decoded tilde_key(const Parameters& p, int final, Keystroke& out)
{
    for (const TildeFinal& t : tilde_finals) {
        if (t.final != final) continue;
        if (p.count > 2 || released(p)) return Decoded::dropped;
        for (const NumberKey& k : tilde_keys) {
            if (k.number == p.value(0)) {
                const int modifier = p.count == 2 ? p.value(1) : t.modifier;
                return give(out, extended(k.key, modifier));
            }
        }
        return Decoded::dropped;
    }
    return Decoded::dropped;
}

const FunctionKey* find_function(const Parameters& p, int final)
{
    const int number = p.count == 0 ? 0 : p.count == 1 ? p.value(0) : -1;
    for (const FunctionKey& k : editing_function_keys)
        if (k.final == final && k.number == number) return &k;
    return nullptr;
}

// CSI ? mode ; state $ y: the answer to DECRQM. The '$' is taken already.
Decoded mode_report(ByteInput& in, int start, const Parameters& p)
{
    const int c = next_byte(in);
    if (c < 0) return ran_out(in, start, Decoded::dropped);
    if (c != 'y' || p.count != 2) {
        if (begins_next_sequence(c)) put_back(in);
        return Decoded::dropped;
    }
    in.answer = {p.value(0), p.value(1)};
    return Decoded::mode_report;
}

Decoded control_sequence(ByteInput& in, int start, Keystroke& out)
{
    int c = next_byte(in);
    if (c < 0) return ran_out(in, start, give(out, alt_bracket_key));
    if (c == '[') return linux_function_key(in, start, out);
    Parameters p;
    c = read_parameters(in, start, c, p);
    if (c == too_long) return Decoded::long_sequence;
    if (c < 0) return ran_out(in, start, Decoded::dropped);
    // '$' would be an intermediate byte, but rxvt ends shifted keys with it.
    if (c != '$' && !final_byte(c)) {
        while (c >= 0x20 && c <= 0x2F) {  // intermediates of a sequence we never asked for
            if (in.position - start > longest_key_sequence) return Decoded::long_sequence;
            c = next_byte(in);
        }
        if (c < 0) return ran_out(in, start, Decoded::dropped);
        if (begins_next_sequence(c)) put_back(in);  // a broken sequence, then the next one
        return Decoded::dropped;
    }
    if (p.marker == '?' && c == 'u') return Decoded::protocol_flags;
    if (p.marker == '?' && c == 'c') return Decoded::device_attributes;
    if (p.marker == '?' && c == '$') return mode_report(in, start, p);
    if (p.marker != 0 || p.unknown) return Decoded::dropped;
    if (c == 'u') return protocol_key(p, out);
    if (spelt_as(in, start, paste_start_marker)) return Decoded::paste_start;
    if (spelt_as(in, start, paste_end_marker)) return Decoded::paste_end;
    if (c == '~' || c == '$' || c == '^' || c == '@') return tilde_key(p, c, out);
    if (p.count > 2 || released(p)) return Decoded::dropped;
    // With the keyboard protocol CSI P is F1.
    if (!(in.keyboard_protocol && c == 'P')) {
        if (const FunctionKey* k = find_function(p, c)) return give(out, extended(k->key, k->modifier));
    }
    if (const FinalKey* k = find_final(letter_keys, c))
        return give(out, extended(k->key, letter_modifier(p)));
    if (const FinalKey* k = find_final(rxvt_arrow_keys, c))
        return give(out, extended(k->key, modifier_shift));
    return Decoded::dropped;
}

Decoded single_shift(ByteInput& in, int start, Keystroke& out)
{
    int c = next_byte(in);
    if (c < 0) return ran_out(in, start, give(out, alt_o_key));
    if (c < 0x20 || c == 127) {
        put_back(in);  // Alt-O, then a control key
        return give(out, alt_o_key);
    }
    Parameters p;
    c = read_parameters(in, start, c, p);
    if (c == too_long) return Decoded::long_sequence;
    if (c < 0) return ran_out(in, start, Decoded::dropped);
    if (p.unknown || p.marker != 0 || p.count > 2) {
        if (begins_next_sequence(c)) put_back(in);  // a broken sequence, then the next one
        return Decoded::dropped;
    }
    if (const FinalKey* k = find_final(letter_keys, c))
        return give(out, extended(k->key, letter_modifier(p)));
    if (const FinalKey* k = find_final(rxvt_arrow_keys, c)) return give(out, extended(k->key, modifier_ctrl));
    if (c == 'M') return give(out, enter_key);
    if (const FinalKey* k = find_final(keypad_editing_keys, c))
        return give(out, extended(k->key, letter_modifier(p)));
    for (const KeypadCharacter& k : keypad_characters)
        if (k.final == c) return give(out, {static_cast<std::uint8_t>(k.character), 0});
    if (begins_next_sequence(c)) put_back(in);
    return Decoded::dropped;
}

// --- Eight-bit controls ----------------------------------------------------------

// No terminal sends keys with C1 controls, and kova never asks for eight-bit
// answers: whatever one starts is swallowed whole and gives no key, no paste
// marker and no answer, so that no text (a clipboard's above all) can pass
// for them. CSI and SS3 start a sequence; DCS, SOS, OSC, PM and APC a string
// up to its end; the rest are dropped alone.
Decoded eight_bit_control(ByteInput& in, int start, int control)
{
    // A string opener without the rest of its string is a key's (Ctrl-Alt-]
    // where Alt sets the eighth bit): dropped alone, the keys after it typed.
    if (control == c1_dcs || control == c1_sos || control == c1_osc || control == c1_pm || control == c1_apc)
        return string_if_whole(in, start);
    if (control != c1_csi && control != c1_ss3) return Decoded::dropped;
    Keystroke ignored;
    const Decoded d =
        control == c1_csi ? control_sequence(in, start, ignored) : single_shift(in, start, ignored);
    return d == Decoded::wait || d == Decoded::long_sequence ? d : Decoded::dropped;
}

// The Alt form of a cursor, editing or function key, as rxvt sends it: the
// key's sequence after one more ESC.
bool alt_form(Keystroke key, Keystroke& out)
{
    if (key.ch != 0) return false;
    for (const ExtendedKey& k : extended_keys) {
        if (key.scan == k.plain || key.scan == k.shift || key.scan == k.ctrl || key.scan == k.alt) {
            out = {0, k.alt};
            return true;
        }
    }
    return false;
}

// ESC ESC: Esc, then another key, unless a cursor or editing key's sequence
// follows (ESC ESC [ A), which is that key with Alt.
Decoded escape_escape(ByteInput& in, int start, Keystroke& out)
{
    const int second = in.position - 1;
    const int c = next_byte(in);
    if (c < 0 && in.more_may_come) {
        in.position = start;
        return Decoded::wait;
    }
    if (c == '[' || c == 'O') {
        in.position = second;
        Keystroke inner;
        const Decoded d = decode_key(in, inner);
        if (d == Decoded::wait) {
            in.position = start;
            return Decoded::wait;
        }
        if (d == Decoded::key && alt_form(inner, out)) return Decoded::key;
    }
    in.position = second;  // Esc; the second ESC starts the next key
    return give(out, esc_key);
}

// --- Strings ---------------------------------------------------------------------

// ESC ] (OSC), ESC P (DCS), ESC X (SOS), ESC ^ (PM) and ESC _ (APC) open a
// string, and the same bytes are Alt with that key. The one string the
// program asks for, the answer to DECRQSS, is taken as a string however it
// arrives; any other only where it arrives whole, as a terminal sends one:
// its end among the bytes at hand, or more of it than the buffer holds.
// Otherwise the opener is the Alt key and what follows it is typed.
constexpr bool string_opening(int c) { return c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_'; }

// Whether b, the next byte of a string, is its eight-bit ST: 9C as a byte
// outside a UTF-8 character, or U+009C. Keeps count of the character under
// way (its lead byte, and how many of its bytes are still due), whose bytes
// may be 80..9F too.
bool eight_bit_terminator(std::uint8_t& lead, std::uint8_t& due, int b)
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

enum class StringEnd : std::uint8_t { found, not_yet, broken_off };

// Looks for the end of the string whose text begins at in.position: BEL or
// ST, or CAN or SUB, which cancel it. An ESC before anything but '\\' breaks
// it off.
StringEnd find_string_end(const ByteInput& in)
{
    std::uint8_t lead = 0;
    std::uint8_t due = 0;
    for (int i = in.position; i < in.length; ++i) {
        const int b = in.bytes[i];
        if (eight_bit_terminator(lead, due, b)) return StringEnd::found;
        if (b == 7 || b == 0x18 || b == 0x1A) return StringEnd::found;
        if (b == 27) {
            if (i + 1 == in.length) return StringEnd::not_yet;
            return in.bytes[i + 1] == '\\' ? StringEnd::found : StringEnd::broken_off;
        }
    }
    return StringEnd::not_yet;
}

// A string whose opener (from start) was just taken: a string where it
// arrives whole, a wait while its end may still come, and dropped where it
// is no string but typed keys.
Decoded string_if_whole(ByteInput& in, int start)
{
    const StringEnd end = find_string_end(in);
    // More than the buffer holds at once is no typing.
    if (end == StringEnd::found || (end == StringEnd::not_yet && in.full && start == 0))
        return Decoded::string;
    if (end == StringEnd::not_yet && in.more_may_come) {
        in.position = start;
        return Decoded::wait;
    }
    return Decoded::dropped;
}

// The answer to DECRQSS begins ESC P 1 $ r (0 $ r for a request the
// terminal does not know); in.position stands after the P.
bool status_report_begins(const ByteInput& in)
{
    const int i = in.position;
    return i + 2 < in.length && (in.bytes[i] == '0' || in.bytes[i] == '1') && in.bytes[i + 1] == '$' &&
           in.bytes[i + 2] == 'r';
}

// ESC P 1 $ r Ps SP q ST: the cursor's style. Whole, it gives the style; cut
// short or of another form, the rest is passed over up to its end.
Decoded status_report(ByteInput& in, int start)
{
    const bool known = in.bytes[in.position] == '1';
    in.position += 3;
    const int text = in.position;
    int style = 0;
    int digits = 0;
    int c = next_byte(in);
    for (; c >= '0' && c <= '9' && digits < 2; c = next_byte(in), ++digits) style = style * 10 + (c - '0');
    const bool whole = known && digits > 0 && c == ' ' && next_byte(in) == 'q' && next_byte(in) == 27 &&
                       next_byte(in) == '\\';
    if (whole) {
        in.answer = {0, style};
        return Decoded::cursor_style;
    }
    if (in.position >= in.length && in.more_may_come) {
        in.position = start;
        return Decoded::wait;
    }
    in.position = text;
    return Decoded::string;
}

Decoded escape(ByteInput& in, int start, Keystroke& out)
{
    const int c = next_byte(in);
    if (c < 0) return ran_out(in, start, give(out, esc_key));
    if (c == '[') return control_sequence(in, start, out);
    if (c == 'O') return single_shift(in, start, out);
    if (c == 27) return escape_escape(in, start, out);
    if (c == 127 || c == 8) return give(out, {0, 14});  // Alt-Backspace
    if (c < 0x20) {
        // Esc, then another key (Enter, ...).
        put_back(in);
        return give(out, esc_key);
    }
    if (c >= 0x80) {
        // Alt with a character beyond ASCII has no PC code: drop the character
        // whole. An ESC before an eight-bit control goes with it.
        Keystroke ignored;
        const Decoded d =
            c1_control(c) ? eight_bit_control(in, start, c) : utf8_character(in, c, start, ignored);
        if (d == Decoded::wait || d == Decoded::long_sequence || d == Decoded::string) return d;
        return Decoded::dropped;
    }
    const std::uint8_t scan = alt_scan_codes[static_cast<std::size_t>(c)];
    if (string_opening(c)) {
        if (c == 'P' && status_report_begins(in)) return status_report(in, start);
        if (const Decoded d = string_if_whole(in, start); d != Decoded::dropped) return d;
    }
    if (scan == 0) return Decoded::dropped;
    return give(out, {0, scan});
}

}  // namespace

// --- Byte input ------------------------------------------------------------

int next_byte(ByteInput& in)
{
    if (in.position >= in.length) return -1;
    return in.bytes[in.position++];
}

void put_back(ByteInput& in)
{
    if (in.position > 0) --in.position;
}

Decoded decode_key(ByteInput& in, Keystroke& out)
{
    const int start = in.position;
    const int b = next_byte(in);
    if (b < 0) return Decoded::empty;
    switch (b) {
    case 27:
        return escape(in, start, out);
    case 13: {
        // A CR LF pair is one Enter; a CR alone does not wait for an LF.
        const int c = next_byte(in);
        if (c >= 0 && c != 10) put_back(in);
        return give(out, enter_key);
    }
    case 10:
        return give(out, enter_key);
    case 8:
    case 127:
        return give(out, backspace_key);
    case 9:
        return give(out, tab_key);
    case 0:
        return give(out, ctrl_at_key);
    default:
        if (b < 0x80) return give(out, {static_cast<std::uint8_t>(b), 0});
        if (c1_control(b)) return eight_bit_control(in, start, b);
        return utf8_character(in, b, start, out);
    }
}

// --- Keys waiting to be read ------------------------------------------------

bool queue_full(const KeyQueue& q) { return q.count == static_cast<int>(q.keys.size()); }
bool no_room(const KeyQueue& q)
{
    return queue_full(q) || q.paste_count == static_cast<int>(q.pastes.size());
}

bool push_key(KeyQueue& q, Keystroke key)
{
    if (queue_full(q)) return false;
    const int size = static_cast<int>(q.keys.size());
    q.keys[(q.head + q.count) % size] = key;
    ++q.count;
    return true;
}

bool pop_key(KeyQueue& q, Keystroke& out)
{
    if (q.count == 0) return false;
    out = q.keys[q.head];
    q.head = (q.head + 1) % static_cast<int>(q.keys.size());
    --q.count;
    return true;
}

bool push_paste(KeyQueue& q, const PastedText& text)
{
    const int size = static_cast<int>(q.pastes.size());
    if (no_room(q)) return false;
    q.pastes[(q.paste_head + q.paste_count) % size] = text;
    ++q.paste_count;
    push_key(q, paste_keystroke);
    return true;
}

bool pop_paste(KeyQueue& q, PastedText& out)
{
    if (q.paste_count == 0) return false;
    out = q.pastes[q.paste_head];
    q.paste_head = (q.paste_head + 1) % static_cast<int>(q.pastes.size());
    --q.paste_count;
    return true;
}

void clear_keys(KeyQueue& q)
{
    q.head = 0;
    q.count = 0;
    q.paste_head = 0;
    q.paste_count = 0;
}

// --- Bytes received but not yet decoded -------------------------------------

int free_space(const PendingInput& p) { return static_cast<int>(p.bytes.size()) - p.length; }

int add_bytes(PendingInput& p, const std::uint8_t* bytes, int count, std::int64_t now_ms)
{
    const int taken = count < free_space(p) ? count : free_space(p);
    if (taken <= 0) return 0;
    std::memcpy(p.bytes.data() + p.length, bytes, static_cast<std::size_t>(taken));
    p.length += taken;
    p.last_byte_ms = now_ms;
    p.idle_since_ms = -1;
    return taken;
}

void waiting_for_input(PendingInput& p, std::int64_t now_ms)
{
    if (p.idle_since_ms < 0) p.idle_since_ms = now_ms;
}

namespace {

// Passes over the rest of a long control sequence or a string. False when
// the bytes ran out before its end.
bool pass_over(PendingInput& p, ByteInput& in)
{
    for (;;) {
        if (p.passed_over >= longest_passed_over) {
            p.passing_over = PassingOver::nothing;  // never ended: what follows is keys
            return true;
        }
        const int b = next_byte(in);
        if (b < 0) return false;
        ++p.passed_over;
        if (p.passing_over == PassingOver::control_sequence) {
            if (b >= 0x20 && b <= 0x3F) continue;
            // The final byte ends it; a byte that no sequence holds breaks it off.
            if (begins_next_sequence(b)) put_back(in);
        } else if (!eight_bit_terminator(p.string_character_lead, p.string_character_due, b)) {
            // BEL or ST (ESC \, or the eight-bit ST) ends a string; CAN and
            // SUB cancel it; an ESC before anything else breaks it off and
            // starts the next sequence.
            if (b != 7 && b != 0x18 && b != 0x1A && b != 27) continue;
            if (b == 27) {
                const int c = next_byte(in);
                if (c < 0) {
                    put_back(in);
                    if (in.more_may_come) return false;
                    next_byte(in);  // a string cut off after its ESC: the ESC was its end
                } else if (c != '\\') {
                    put_back(in);
                    put_back(in);
                }
            }
        }
        p.passing_over = PassingOver::nothing;
        return true;
    }
}

void finish_paste(PendingInput& p, KeyQueue& q)
{
    p.pasting = false;
    p.paste_depth = 0;
    push_paste(q, p.paste);  // a paste that finds no room is left out whole
    p.paste.length = 0;
}

// The count of start markers inside one paste stops here (6 MB of markers)
// rather than overflow; the starts past it need no end.
constexpr int deepest_paste = 1 << 20;

// A paste types characters only; keys and sequences in it are left out.
void add_to_paste(PendingInput& p, Keystroke key)
{
    if (key.scan != 0 || key.ch < 32 || key.ch == 255) return;
    if (p.paste.length < p.paste.chars.size()) p.paste.chars[p.paste.length++] = key.ch;
}

// The queries' answers count only while they are due: up to the attributes
// answer, which the terminal sends after all the others, and never from
// inside a paste. Text that reads as one (a clipboard's above all) changes
// nothing, neither the keyboard's modes nor what the ending gives back.
bool answer_due(const PendingInput& p) { return !p.attributes_answered && !p.pasting; }

// What one decoded piece means for the input as a whole.
void take_decoded(PendingInput& p, KeyQueue& q, Decoded d, Keystroke key, const QueryAnswer& answer)
{
    const bool due = answer_due(p);
    switch (d) {
    case Decoded::key:
        if (p.pasting)
            add_to_paste(p, key);
        else
            push_key(q, key);
        break;
    case Decoded::long_sequence:
        p.passing_over = PassingOver::control_sequence;
        p.passed_over = 0;
        break;
    case Decoded::string:
        p.passing_over = PassingOver::string;
        p.passed_over = 0;
        p.string_character_due = 0;
        break;
    case Decoded::protocol_flags:
        if (due) p.speaks_keyboard_protocol = true;
        break;
    case Decoded::device_attributes:
        if (due) p.attributes_answered = true;
        break;
    case Decoded::mode_report:
        if (due && answer.mode == cursor_blink_mode_number) p.cursor_blink_mode = answer.value;
        if (due && answer.mode == meta_escape_mode_number) p.meta_escape_mode = answer.value;
        break;
    case Decoded::cursor_style:
        if (due) p.cursor_style = answer.value;
        break;
    case Decoded::paste_start:
        // A start inside a paste types nothing and wants an end of its own.
        if (!p.pasting) {
            p.pasting = true;
            p.paste.length = 0;
        }
        if (p.paste_depth < deepest_paste) ++p.paste_depth;
        break;
    case Decoded::paste_end:
        if (p.pasting && --p.paste_depth == 0) finish_paste(p, q);
        break;
    case Decoded::dropped:
    case Decoded::wait:
    case Decoded::empty:
        break;
    }
}

// How long the rest of what is under way may take to come: a paste's and
// a string's as long as a paste may pause, a key's sequence the escape wait;
// at the end of the run, everything's as long as a paste's.
int rest_wait_ms(const PendingInput& p)
{
    return p.pasting || p.passing_over == PassingOver::string || p.ending ? paste_wait_ms : escape_wait_ms;
}

}  // namespace

int decode_pending(PendingInput& p, KeyQueue& q, std::int64_t now_ms)
{
    ByteInput in;
    in.bytes = p.bytes.data();
    in.length = p.length;
    if (p.ended_with_cr && p.length > 0) {
        if (p.bytes[0] == 10 && p.last_byte_ms - p.cr_ms < escape_wait_ms) in.position = 1;
        p.ended_with_cr = false;
    }
    in.full = free_space(p) == 0;
    const auto more_may_come = [&](int wait) {
        return p.idle_since_ms < 0 || now_ms - p.idle_since_ms < wait;
    };
    in.more_may_come = more_may_come(rest_wait_ms(p));
    bool waiting = false;
    while (!no_room(q)) {
        if (p.passing_over != PassingOver::nothing) {
            if (pass_over(p, in)) continue;
            if (in.more_may_come) {
                waiting = true;
                break;
            }
            // The rest of it does not come: what follows is keys again.
            p.passing_over = PassingOver::nothing;
            continue;
        }
        Keystroke key;
        in.keyboard_protocol = p.speaks_keyboard_protocol;
        const Decoded d = decode_key(in, key);
        take_decoded(p, q, d, key, in.answer);
        if (d == Decoded::wait) waiting = true;
        if (d == Decoded::empty && p.pasting) {
            // A paste whose end marker does not come is what arrived.
            if (more_may_come(paste_wait_ms))
                waiting = true;
            else
                finish_paste(p, q);
        }
        if (d == Decoded::wait || d == Decoded::empty) break;
        in.more_may_come = more_may_come(rest_wait_ms(p));
    }
    if (in.position > 0 && in.position == in.length && p.bytes[in.position - 1] == 13) {
        p.ended_with_cr = true;
        p.cr_ms = p.last_byte_ms;
    }
    p.length -= in.position;
    std::memmove(p.bytes.data(), p.bytes.data() + in.position, static_cast<std::size_t>(p.length));
    if (!waiting) return -1;
    const int wait = rest_wait_ms(p);
    if (p.idle_since_ms < 0) return wait;
    const std::int64_t left = wait - (now_ms - p.idle_since_ms);
    return left < 1 ? 1 : static_cast<int>(left);
}

void clear_pending(PendingInput& p)
{
    p.length = 0;
    p.idle_since_ms = -1;
    p.ended_with_cr = false;
    p.passing_over = PassingOver::nothing;
    p.pasting = false;
    p.paste_depth = 0;
    p.paste.length = 0;
}

}  // namespace platform::keys
