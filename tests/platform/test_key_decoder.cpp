// Terminal bytes to PC keystrokes: the sequences real terminals send, Alt
// keys, typed UTF-8, broken input, and the short wait for the rest of a sequence.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/key_decoder.h"

using platform::Keystroke;
using platform::PastedText;
using namespace platform::keys;

namespace {

// Feeds byte strings to decode_key and compares the keystrokes that come out with the expected
// ones. The table tests pass their rows to expect_cases, which decodes each row to its end and
// compares both key lists as text. In those runs no more bytes can come, so an unfinished sequence
// must be settled at once. The last test goes through decode_once instead, to see the answer to a
// single call and how far the position moved. Each decoding starts from a new ByteInput, so
// nothing carries over between rows.
std::vector<Keystroke> decode_all(std::string_view bytes)
{
    ByteInput in;
    in.bytes = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // The length comes from the view, not from a terminating zero, so a zero byte can be decoded
    // like any other.
    in.length = static_cast<int>(bytes.size());
    // With false the end of the bytes is final: a lone 1B is the Esc key here, where true would
    // give Decoded::wait.
    in.more_may_come = false;
    std::vector<Keystroke> keys;
    // decode_key moves in.position forward, and that is what ends the loop. A result that is
    // neither a key nor one of the two stops just goes round again, so a swallowed sequence does
    // not hide the keys behind it.
    for (;;) {
        Keystroke k;
        const Decoded d = decode_key(in, k);
        if (d == Decoded::key) keys.push_back(k);
        // Decoded::wait takes no bytes, so going on after it would ask the same question for ever.
        if (d == Decoded::empty || d == Decoded::wait) break;
    }
    return keys;
}

// Comparing text makes a failure readable: Up prints as (0,72), and an empty list as an empty
// string.
std::string show(const std::vector<Keystroke>& keys)
{
    std::string s;
    for (const Keystroke& k : keys) s += "(" + std::to_string(k.ch) + "," + std::to_string(k.scan) + ")";
    return s;
}

// An empty keys list is a real expectation: the bytes must be used up without giving a key. The
// bytes are only a view, which is fine for the literals in the tables, as they last as long as the
// program.
struct DecodeCase {
    const char* what;
    std::string_view bytes;
    std::vector<Keystroke> keys;
};

// A PC extended key has character 0 and is told apart by its scan code alone.
constexpr Keystroke ext(std::uint8_t scan) { return {0, scan}; }
// Scan code 0 is part of the expectation: the keypad's plus must come out as (43,0), with no scan
// code of its own.
constexpr Keystroke chr(std::uint8_t ch) { return {ch, 0}; }
constexpr Keystroke up = ext(72), down = ext(80), left = ext(75), right = ext(77);
constexpr Keystroke home = ext(71), end = ext(79), pgup = ext(73), pgdn = ext(81), ins = ext(82),
                    del = ext(83);
// These carry both a character and a scan code, so a decoded CR has to be (13,28); a bare (13,0)
// would fail.
constexpr Keystroke enter{13, 28}, esc{27, 1}, backspace{8, 14}, tab{9, 15};

void expect_cases(const std::vector<DecodeCase>& cases)
{
    // EXPECT, not ASSERT, lets the remaining rows run after a failure, and c.what names the row
    // that failed.
    for (const DecodeCase& c : cases) EXPECT_EQ(show(decode_all(c.bytes)), show(c.keys)) << c.what;
}

TEST(KeyDecoder, CursorAndEditingKeysAsTerminalsSendThem)
{
    // One key has several spellings: Home arrives as final H, or as number 1 or 7 before a tilde.
    // The last row checks that each sequence takes exactly its own bytes, as a byte too many or
    // too few would spoil the next arrow.
    expect_cases({
        {"xterm/VTE up", "\x1b[A", {up}},
        {"xterm/VTE down", "\x1b[B", {down}},
        {"xterm/VTE right", "\x1b[C", {right}},
        {"xterm/VTE left", "\x1b[D", {left}},
        {"xterm application-mode up", "\x1bOA", {up}},
        {"xterm application-mode left", "\x1bOD", {left}},
        {"xterm/VTE home", "\x1b[H", {home}},
        {"xterm/VTE end", "\x1b[F", {end}},
        {"application-mode home", "\x1bOH", {home}},
        {"application-mode end", "\x1bOF", {end}},
        {"vt220/tmux/linux home", "\x1b[1~", {home}},
        {"vt220/tmux/linux end", "\x1b[4~", {end}},
        {"rxvt home", "\x1b[7~", {home}},
        {"rxvt end", "\x1b[8~", {end}},
        {"insert", "\x1b[2~", {ins}},
        {"delete", "\x1b[3~", {del}},
        {"page up", "\x1b[5~", {pgup}},
        {"page down", "\x1b[6~", {pgdn}},
        {"keys in a row", "\x1b[A\x1b[B\x1bOC", {up, down, right}},
    });
}

// Every form of the editing keys that st, urxvt, xterm and mlterm send, with
// the keypad in either mode (the program asks for application mode; the
// keypad's forms are with Num Lock off, as with it on they send digits).
TEST(KeyDecoder, EditingKeysOfStUrxvtAndXtermInBothKeypadModes)
{
    // The Ctrl codes follow no single offset: Delete goes from 83 to 147 and Insert from 82 to
    // 146, both 64 up, but Home goes from 71 to 119.
    constexpr Keystroke ctrl_del = ext(147), ctrl_ins = ext(146), ctrl_home = ext(119), ctrl_end = ext(117);
    // The Alt codes here lie 80 above the plain ones: 83 becomes 163 and 71 becomes 151.
    constexpr Keystroke alt_del = ext(163), alt_home = ext(151);
    // The number alone does not name the key: 4 means Insert before h or l, but End before a
    // tilde. In urxvt's forms the final byte holds the modifier, ^ for Ctrl and $ for Shift, and a
    // second ESC in front means Alt. Shift gives the plain key's code, and the keypad's middle key
    // gives nothing.
    expect_cases({
        {"st delete", "\x1b[P", {del}},
        {"st insert", "\x1b[4h", {ins}},
        {"st ctrl-delete", "\x1b[M", {ctrl_del}},
        {"st shift-delete", "\x1b[2K", {del}},
        {"st ctrl-insert", "\x1b[L", {ctrl_ins}},
        {"st shift-insert", "\x1b[4l", {ins}},
        {"st shift-home", "\x1b[2J", {home}},
        {"st ctrl-end", "\x1b[J", {ctrl_end}},
        {"st shift-end", "\x1b[K", {end}},
        {"st home, end", "\x1b[H\x1b[4~", {home, end}},
        {"st keypad 5", "\x1b[E", {}},
        {"st application: delete, insert, home, end", "\x1b[3~\x1b[2~\x1b[1~\x1b[4~", {del, ins, home, end}},
        {"st application: ctrl-delete, shift-home, ctrl-end",
         "\x1b[3;5~\x1b[1;2H\x1b[1;5F",
         {ctrl_del, home, ctrl_end}},
        {"st application: the keypad's arrows", "\x1bOx\x1bOt\x1bOr\x1bOv", {up, left, down, right}},
        {"urxvt home, end", "\x1b[7~\x1b[8~", {home, end}},
        {"urxvt ctrl and shift", "\x1b[3^\x1b[2^\x1b[7^\x1b[8$", {ctrl_del, ctrl_ins, ctrl_home, end}},
        {"urxvt alt-delete, alt-home", "\x1b\x1b[3~\x1b\x1b[7~", {alt_del, alt_home}},
        {"urxvt application keypad: delete, insert", "\x1bOn\x1bOp", {del, ins}},
        {"urxvt application keypad: home, end, page up, page down",
         "\x1bOw\x1bOq\x1bOy\x1bOs",
         {home, end, pgup, pgdn}},
        {"urxvt application keypad: arrows", "\x1bOx\x1bOr\x1bOt\x1bOv", {up, down, left, right}},
        {"urxvt application keypad: the middle key", "\x1bOu", {}},
        {"mlterm application keypad: ctrl-delete", "\x1bO0;5n", {ctrl_del}},
        {"xterm delete, insert, home, end", "\x1b[3~\x1b[2~\x1b[H\x1b[F", {del, ins, home, end}},
        {"xterm ctrl-delete, shift-delete, alt-delete",
         "\x1b[3;5~\x1b[3;2~\x1b[3;3~",
         {ctrl_del, del, alt_del}},
        {"xterm ctrl-insert, ctrl-home, shift-end, alt-home",
         "\x1b[2;5~\x1b[1;5H\x1b[1;2F\x1b[1;3H",
         {ctrl_ins, ctrl_home, end, alt_home}},
        {"xterm keypad 5", "\x1b[E\x1bOE", {}},
        {"xterm application: home, end", "\x1bOH\x1bOF", {home, end}},
    });
}

// CSI P is Delete from st, and F1 from a terminal that speaks the keyboard
// protocol (which the decoder learns from the answers to its queries).
TEST(KeyDecoder, CsiPIsF1OnlyInTheKeyboardProtocol)
{
    for (const bool protocol : {false, true}) {
        // Only the bare P depends on the flag. With parameter 2 it is Shift-F1, code 84, in both
        // runs, which also shows that the first sequence ended in the right place.
        const std::string_view bytes = "\x1b[P\x1b[1;2P";
        ByteInput in;
        in.bytes = reinterpret_cast<const std::uint8_t*>(bytes.data());
        in.length = static_cast<int>(bytes.size());
        in.keyboard_protocol = protocol;
        std::vector<Keystroke> keys;
        Keystroke k;
        while (decode_key(in, k) == Decoded::key) keys.push_back(k);
        EXPECT_EQ(show(keys), show({protocol ? ext(59) : del, ext(84)}))
            << (protocol ? "protocol" : "legacy");
    }
}

TEST(KeyDecoder, ModifiersGiveThePcCodesOfThatCombination)
{
    // The second parameter is 1 plus a sum of Shift 1, Alt 2 and Ctrl 4. So 5 is Ctrl, and 6 is
    // Ctrl with Shift, where Ctrl decides and Left gives 115. Shift leaves the arrows alone but
    // changes F1 from 59 to 84 and gives Tab the extended code 15.
    expect_cases({
        {"shift leaves the grey keys alone", "\x1b[1;2A", {up}},
        {"rxvt shift arrow", "\x1b[a", {up}},
        {"rxvt shift delete", "\x1b[3$", {del}},
        {"ctrl-left", "\x1b[1;5D", {ext(115)}},
        {"ctrl-right", "\x1b[1;5C", {ext(116)}},
        {"ctrl-home", "\x1b[1;5H", {ext(119)}},
        {"ctrl-page-up", "\x1b[5;5~", {ext(132)}},
        {"rxvt ctrl-page-up", "\x1b[5^", {ext(132)}},
        {"rxvt ctrl-left", "\x1bOd", {ext(115)}},
        {"alt-up", "\x1b[1;3A", {ext(152)}},
        {"ctrl wins over shift", "\x1b[1;6D", {ext(115)}},
        {"shift-F1", "\x1b[1;2P", {ext(84)}},
        {"ctrl-F5", "\x1b[15;5~", {ext(98)}},
        {"alt-F10", "\x1b[21;3~", {ext(113)}},
        {"shift-tab", "\x1b[Z", {ext(15)}},
    });
}

TEST(KeyDecoder, FunctionKeys)
{
    // The numbers before the tilde have gaps, so one subtraction cannot map them: 15 is F5 with
    // code 63, but F6 is 17 with code 64.
    expect_cases({
        {"xterm F1", "\x1bOP", {ext(59)}},
        {"xterm F4", "\x1bOS", {ext(62)}},
        {"rxvt F1", "\x1b[11~", {ext(59)}},
        {"rxvt F4", "\x1b[14~", {ext(62)}},
        {"linux console F1", "\x1b[[A", {ext(59)}},
        {"linux console F5", "\x1b[[E", {ext(63)}},
        {"F5", "\x1b[15~", {ext(63)}},
        {"F6", "\x1b[17~", {ext(64)}},
        {"F9", "\x1b[20~", {ext(67)}},
        {"F10", "\x1b[21~", {ext(68)}},
    });
}

TEST(KeyDecoder, PlainBytes)
{
    // An LF is dropped only straight after a CR, so LF CR stays two Enters. The zero byte needs an
    // explicit length of 1, because a view made from the bare literal would stop at the zero and
    // be empty.
    expect_cases({
        {"DEL is backspace", "\x7f", {backspace}},
        {"BS is backspace", "\b", {backspace}},
        {"CR is enter", "\r", {enter}},
        {"LF is enter", "\n", {enter}},
        {"a CR LF pair is one enter", "\r\n", {enter}},
        {"two CRs are two", "\r\r", {enter, enter}},
        {"LF CR is two", "\n\r", {enter, enter}},
        {"tab", "\t", {tab}},
        {"ctrl-c is the character 3", "\x03", {chr(3)}},
        {"ctrl-s and ctrl-q are characters", "\x13\x11", {chr(19), chr(17)}},
        {"ctrl-z is a character", "\x1a", {chr(26)}},
        {"ctrl-@ is the extended code 3, not ctrl-break", std::string_view("\0", 1), {ext(3)}},
        {"text", "Hi |", {chr('H'), chr('i'), chr(' '), chr('|')}},
        {"the keypad's operators and enter in application mode",
         "\x1bOk\x1bOj\x1bOo\x1bOm\x1bOM",
         {chr('+'), chr('*'), chr('/'), chr('-'), enter}},
    });
}

// Alt codes follow the place of the key on the keyboard, not the alphabet: Q to P run from 16 to
// 25, A starts at 30 and Z at 44. ESC [ and ESC O are Alt keys only because nothing follows them.
// Some literals are split because a hex escape takes in all hex digits after it: 1b followed
// directly by e would be read as one number.
TEST(KeyDecoder, EscAndAltKeys)
{
    // clang-format off
    expect_cases({
        {"lone esc", "\x1b", {esc}},
        {"esc esc is two presses", "\x1b\x1b", {esc, esc}},
        {"esc then enter", "\x1b\r", {esc, enter}},
        {"alt-n", "\x1bn", {ext(49)}},
        {"alt-shift-n is alt-n", "\x1bN", {ext(49)}},
        {"alt-e", "\x1b" "e", {ext(18)}},
        {"alt-r", "\x1br", {ext(19)}},
        {"alt-u", "\x1bu", {ext(22)}},
        {"alt-d", "\x1b" "d", {ext(32)}},
        {"alt-q starts the top row", "\x1bq", {ext(16)}},
        {"alt-p ends it", "\x1bp", {ext(25)}},
        {"alt-a", "\x1b" "a", {ext(30)}},
        {"alt-l", "\x1bl", {ext(38)}},
        {"alt-z", "\x1bz", {ext(44)}},
        {"alt-m", "\x1bm", {ext(50)}},
        {"alt-1", "\x1b" "1", {ext(120)}},
        {"alt-9", "\x1b" "9", {ext(128)}},
        {"alt-0", "\x1b" "0", {ext(129)}},
        {"alt-o with nothing after", "\x1bO", {ext(24)}},
        {"alt-[ with nothing after", "\x1b[", {ext(26)}},
        {"alt with a key that has no PC code", "\x1b!", {}},
    });
    // clang-format on
}

TEST(KeyDecoder, UnknownAndBrokenSequencesAreSwallowedWhole)
{
    // A broken sequence ends where the next ESC begins, so the arrow after it survives. A control
    // byte that breaks one off goes with it: the CR after 12 gives no Enter, only x remains. At
    // this level the paste markers vanish and the text between them comes out as ordinary keys.
    expect_cases({
        {"unknown ~ number", "\x1b[99~", {}},
        {"bracketed paste markers", "\x1b[200~ok\x1b[201~", {chr('o'), chr('k')}},
        {"device attributes answer", "\x1b[?1;2c", {}},
        {"modifyOtherKeys form", "\x1b[27;5;13~", {}},
        {"too many parameters", "\x1b[1;2;3A", {}},
        {"keypad 5 on the linux console", "\x1b[G", {}},
        {"cut short at the end", "\x1b[1;5", {}},
        {"cut short, then a whole one", "\x1b[1;5\x1b[A", {up}},
        {"cut short by a control byte", "\x1b[12\rx", {chr('x')}},
        {"a broken one between keys", "a\x1b[3;\x1b[Db", {chr('a'), left, chr('b')}},
        {"unknown SS3", "\x1bO~", {}},
        {"SS3 with too many parameters, then a whole one", "\x1bO1;2;3\x1b[Ax", {up, chr('x')}},
        {"linux F-key form with a wrong letter", "\x1b[[Z", {}},
    });
}

// Characters are looked up by their glyph in code page 437, so U+00E9 becomes 130. What has no
// glyph there, or is malformed, is dropped as a unit without touching the next character: the A
// after a lone C3 is still typed. U+263A is the glyph of code 1, which as a keystroke would be
// Ctrl-A, so it must give nothing.
TEST(KeyDecoder, TypedUtf8BecomesCodePage437)
{
    // clang-format off
    expect_cases({
        {"box drawing single", "\u2500\u2502\u250C", {chr(196), chr(179), chr(218)}},
        {"box drawing double", "\u2550\u2554", {chr(205), chr(201)}},
        {"accented letters", "\u00E9\u00FC\u00C7", {chr(130), chr(129), chr(128)}},
        {"shades and blocks", "\u2591\u2588", {chr(176), chr(219)}},
        {"greek and maths", "\u03B1\u00B1", {chr(224), chr(241)}},
        {"no-break space", "\u00A0", {chr(255)}},
        {"a character without a glyph is dropped", "a\u20ACb", {chr('a'), chr('b')}},
        {"a four-byte character without a glyph", "\xF0\x9F\x98\x80" "x", {chr('x')}},
        {"the glyphs of control codes are not typed", "\u263A", {}},
        {"a lead byte cut short at the end", "\xC3", {}},
        {"a lead byte then ASCII", "\xC3" "A", {chr('A')}},
        {"a stray continuation byte", "\x80" "z", {chr('z')}},
        {"an overlong form", "\xC0\xAF" "z", {chr('z')}},
        {"a surrogate", "\xED\xA0\x80" "z", {chr('z')}},
        {"alt with an accented letter", "\x1b\u00E9" "z", {chr('z')}},
    });
    // clang-format on
}

// --- The wait for the rest of a sequence ----------------------------------------------

Decoded decode_once(std::string_view bytes, bool more_may_come, int& position, Keystroke& key)
{
    ByteInput in;
    in.bytes = reinterpret_cast<const std::uint8_t*>(bytes.data());
    in.length = static_cast<int>(bytes.size());
    // The position goes in and comes back out through the reference, so the caller can see what
    // one call consumed.
    in.position = position;
    in.more_may_come = more_may_come;
    const Decoded d = decode_key(in, key);
    position = in.position;
    return d;
}

TEST(KeyDecoder, AnUnfinishedSequenceWaitsWhileMoreMayCome)
{
    struct WaitCase {
        const char* what;
        std::string_view bytes;
    };
    // Each row is the beginning of something longer. E2 announces three bytes, for example, so E2
    // 94 still lacks its last one.
    const WaitCase cases[] = {
        {"lone esc", "\x1b"},
        {"esc [", "\x1b["},
        {"esc O", "\x1bO"},
        {"parameters without a final", "\x1b[1;5"},
        {"linux F-key prefix", "\x1b[["},
        {"half a UTF-8 character", "\xE2\x94"},
    };
    for (const WaitCase& c : cases) {
        int position = 0;
        Keystroke key;
        EXPECT_EQ(decode_once(c.bytes, true, position, key), Decoded::wait) << c.what;
        // The bytes must stay where they are, since the next call has to read the sequence again
        // from its ESC once the rest has been added.
        EXPECT_EQ(position, 0) << c.what << ": nothing taken";
    }
    int position = 0;
    Keystroke key;
    // Waiting here would hold back Enter until another byte came, so the CR is a key at once even
    // though an LF may follow.
    EXPECT_EQ(decode_once("\r", true, position, key), Decoded::key) << "a CR does not wait for an LF";
    EXPECT_EQ(key, enter);
}

}  // namespace
