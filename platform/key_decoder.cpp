#include "platform/key_decoder.h"

#include <cstring>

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

enum KeyId : std::uint8_t {
    up, down, right, left, home, end, ins, del, pgup, pgdn,
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, shift_tab,
};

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
    constexpr Row rows[] = {
        {"qwertyuiop[]", 16}, {"asdfghjkl;'`", 30}, {"\\zxcvbnm,./", 43}, {"1234567890-=", 120},
    };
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
constexpr FinalKey letter_keys[] = {
    {'A', up}, {'B', down}, {'C', right}, {'D', left}, {'H', home}, {'F', end},
    {'P', f1}, {'Q', f2}, {'R', f3}, {'S', f4}, {'Z', shift_tab},
};
// rxvt: ESC [ a..d are the shifted arrows, ESC O a..d the ctrl ones.
constexpr FinalKey rxvt_arrow_keys[] = {{'a', up}, {'b', down}, {'c', right}, {'d', left}};

// ESC [ number ~ (vt220, linux console, rxvt, tmux, xterm).
struct NumberKey {
    int number;
    KeyId key;
};
constexpr NumberKey tilde_keys[] = {
    {1, home}, {2, ins}, {3, del}, {4, end}, {5, pgup}, {6, pgdn}, {7, home}, {8, end},
    {11, f1}, {12, f2}, {13, f3}, {14, f4}, {15, f5}, {17, f6}, {18, f7}, {19, f8},
    {20, f9}, {21, f10}, {23, f11}, {24, f12},
};

// rxvt ends the ~ keys with another byte to tell a modifier.
struct TildeFinal {
    char final;
    int modifier;
};
constexpr TildeFinal tilde_finals[] = {
    {'~', modifier_none}, {'$', modifier_shift}, {'^', modifier_ctrl}, {'@', modifier_ctrl_shift},
};

// The numeric keypad in application mode, ESC O p..y and friends: the
// characters it stands for.
constexpr char keypad_first_final = 'j';
constexpr char keypad_characters[] = "*+,-./0123456789";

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

// The numbers of a sequence: "1;5" gives {1, 5}. Anything else among the
// parameter bytes (private markers, a third number) makes it one we do not know.
struct Parameters {
    int values[2] = {0, 0};
    int count = 0;
    bool unknown = false;
};

// Reads parameter bytes from c on; returns the first byte after them (or -1).
int read_parameters(ByteInput& in, int c, Parameters& p)
{
    int index = 0;
    while (c >= 0x30 && c <= 0x3F) {
        if (c >= '0' && c <= '9') {
            if (p.count == 0) p.count = 1;
            if (index < 2 && p.values[index] < 10000) p.values[index] = p.values[index] * 10 + (c - '0');
        } else if (c == ';') {
            if (p.count == 0) p.count = 1;
            ++index;
            if (index >= 2) p.unknown = true;
            else p.count = index + 1;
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
    if (p.count == 2) return p.values[1];
    if (p.count == 1 && p.values[0] > 1) return p.values[0];
    return modifier_none;
}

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
    if (c == 27) put_back(in);
    return Decoded::dropped;
}

Decoded control_sequence(ByteInput& in, int start, Keystroke& out)
{
    int c = next_byte(in);
    if (c < 0) return ran_out(in, start, give(out, alt_bracket_key));
    if (c == '[') return linux_function_key(in, start, out);
    Parameters p;
    c = read_parameters(in, c, p);
    if (c < 0) return ran_out(in, start, Decoded::dropped);
    // '$' would be an intermediate byte, but rxvt ends shifted keys with it.
    if (c != '$' && (c < 0x40 || c > 0x7E)) {
        while (c >= 0x20 && c <= 0x2F) c = next_byte(in);  // intermediates of a sequence we never asked for
        if (c < 0) return ran_out(in, start, Decoded::dropped);
        if (c < 0x40 || c > 0x7E) {
            if (c == 27) put_back(in);  // a broken sequence, then the next one
        }
        return Decoded::dropped;
    }
    if (p.unknown) return Decoded::dropped;
    for (const TildeFinal& t : tilde_finals) {
        if (t.final != c) continue;
        for (const NumberKey& k : tilde_keys) {
            if (k.number == p.values[0]) {
                const int modifier = p.count == 2 ? p.values[1] : t.modifier;
                return give(out, extended(k.key, modifier));
            }
        }
        return Decoded::dropped;
    }
    if (const FinalKey* k = find_final(letter_keys, c)) return give(out, extended(k->key, letter_modifier(p)));
    if (const FinalKey* k = find_final(rxvt_arrow_keys, c)) return give(out, extended(k->key, modifier_shift));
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
    c = read_parameters(in, c, p);
    if (c < 0) return ran_out(in, start, Decoded::dropped);
    if (p.unknown) return Decoded::dropped;
    if (const FinalKey* k = find_final(letter_keys, c)) return give(out, extended(k->key, letter_modifier(p)));
    if (const FinalKey* k = find_final(rxvt_arrow_keys, c)) return give(out, extended(k->key, modifier_ctrl));
    if (c == 'M') return give(out, enter_key);
    if (c == 'X') return give(out, {'=', 0});
    const int keypad = c - keypad_first_final;
    if (keypad >= 0 && keypad < static_cast<int>(sizeof(keypad_characters)) - 1)
        return give(out, {static_cast<std::uint8_t>(keypad_characters[keypad]), 0});
    if (c == 27) put_back(in);
    return Decoded::dropped;
}

Decoded escape(ByteInput& in, int start, Keystroke& out)
{
    const int c = next_byte(in);
    if (c < 0) return ran_out(in, start, give(out, esc_key));
    if (c == '[') return control_sequence(in, start, out);
    if (c == 'O') return single_shift(in, start, out);
    if (c < 0x20 || c == 127) {
        // Esc, then another key (a second Esc, Enter, ...).
        put_back(in);
        return give(out, esc_key);
    }
    if (c >= 0x80) {
        // Alt with a character beyond ASCII has no PC code: drop the character whole.
        Keystroke ignored;
        if (utf8_character(in, c, start, ignored) == Decoded::wait) return Decoded::wait;
        return Decoded::dropped;
    }
    const std::uint8_t scan = alt_scan_codes[static_cast<std::size_t>(c)];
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
        return utf8_character(in, b, start, out);
    }
}

// --- Keys waiting to be read ------------------------------------------------

bool queue_full(const KeyQueue& q) { return q.count == static_cast<int>(q.keys.size()); }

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

void clear_keys(KeyQueue& q)
{
    q.head = 0;
    q.count = 0;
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
    return taken;
}

int decode_pending(PendingInput& p, KeyQueue& q, std::int64_t now_ms)
{
    const std::int64_t since_last = now_ms - p.last_byte_ms;
    ByteInput in;
    in.bytes = p.bytes.data();
    in.length = p.length;
    if (p.ended_with_cr && p.length > 0) {
        if (p.bytes[0] == 10 && p.last_byte_ms - p.cr_ms < escape_wait_ms) in.position = 1;
        p.ended_with_cr = false;
    }
    // A full buffer cannot take the rest of a sequence: take it as it stands.
    in.more_may_come = since_last < escape_wait_ms && free_space(p) > 0;
    bool waiting = false;
    while (!queue_full(q)) {
        Keystroke key;
        const Decoded d = decode_key(in, key);
        if (d == Decoded::key) push_key(q, key);
        if (d == Decoded::wait) waiting = true;
        if (d == Decoded::wait || d == Decoded::empty) break;
    }
    if (in.position > 0 && in.position == in.length && p.bytes[in.position - 1] == 13) {
        p.ended_with_cr = true;
        p.cr_ms = p.last_byte_ms;
    }
    p.length -= in.position;
    std::memmove(p.bytes.data(), p.bytes.data() + in.position, static_cast<std::size_t>(p.length));
    if (!waiting) return -1;
    return static_cast<int>(escape_wait_ms - since_last);
}

void clear_pending(PendingInput& p)
{
    p.length = 0;
    p.ended_with_cr = false;
}

}  // namespace platform::keys
