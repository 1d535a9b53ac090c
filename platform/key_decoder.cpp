#include "platform/key_decoder.h"

#include <cstring>
#include <iterator>
#include <string_view>

#include "platform/cp437.h"
#include "platform/key_tables.h"
#include "platform/pending_input.h"

namespace platform::keys {
namespace {

using namespace tables;

Keystroke extended(KeyId id, int modifier)
{
    const ExtendedKey& k = extended_keys[id];
    const int bits = modifier > 1 ? modifier - 1 : 0;
    const std::uint8_t scan = (bits & 4) ? k.ctrl : (bits & 10) ? k.alt : (bits & 1) ? k.shift : k.plain;
    return {0, scan};
}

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

}  // namespace platform::keys
