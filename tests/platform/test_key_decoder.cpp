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

std::vector<Keystroke> decode_all(std::string_view bytes)
{
    ByteInput in;
    in.bytes = reinterpret_cast<const std::uint8_t*>(bytes.data());
    in.length = static_cast<int>(bytes.size());
    in.more_may_come = false;
    std::vector<Keystroke> keys;
    for (;;) {
        Keystroke k;
        const Decoded d = decode_key(in, k);
        if (d == Decoded::key) keys.push_back(k);
        if (d == Decoded::empty || d == Decoded::wait) break;
    }
    return keys;
}

std::string show(const std::vector<Keystroke>& keys)
{
    std::string s;
    for (const Keystroke& k : keys) s += "(" + std::to_string(k.ch) + "," + std::to_string(k.scan) + ")";
    return s;
}

struct DecodeCase {
    const char* what;
    std::string_view bytes;
    std::vector<Keystroke> keys;
};

constexpr Keystroke ext(std::uint8_t scan) { return {0, scan}; }
constexpr Keystroke chr(std::uint8_t ch) { return {ch, 0}; }
constexpr Keystroke up = ext(72), down = ext(80), left = ext(75), right = ext(77);
constexpr Keystroke home = ext(71), end = ext(79), pgup = ext(73), pgdn = ext(81), ins = ext(82),
                    del = ext(83);
constexpr Keystroke enter{13, 28}, esc{27, 1}, backspace{8, 14}, tab{9, 15};

void expect_cases(const std::vector<DecodeCase>& cases)
{
    for (const DecodeCase& c : cases) EXPECT_EQ(show(decode_all(c.bytes)), show(c.keys)) << c.what;
}

TEST(KeyDecoder, CursorAndEditingKeysAsTerminalsSendThem)
{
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
    constexpr Keystroke ctrl_del = ext(147), ctrl_ins = ext(146), ctrl_home = ext(119), ctrl_end = ext(117);
    constexpr Keystroke alt_del = ext(163), alt_home = ext(151);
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
        EXPECT_EQ(position, 0) << c.what << ": nothing taken";
    }
    int position = 0;
    Keystroke key;
    EXPECT_EQ(decode_once("\r", true, position, key), Decoded::key) << "a CR does not wait for an LF";
    EXPECT_EQ(key, enter);
}

std::vector<Keystroke> drain(KeyQueue& q)
{
    std::vector<Keystroke> keys;
    Keystroke k;
    while (pop_key(q, k)) keys.push_back(k);
    return keys;
}

void add(PendingInput& p, std::string_view bytes, std::int64_t now)
{
    add_bytes(p, reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<int>(bytes.size()), now);
}

TEST(PendingKeys, ALoneEscIsEscOnceTheWaitHasPassed)
{
    PendingInput p;
    KeyQueue q;
    add(p, "\x1b", 1000);
    EXPECT_EQ(decode_pending(p, q, 1000), escape_wait_ms);
    EXPECT_EQ(decode_pending(p, q, 5000), escape_wait_ms)
        << "the wait has not begun: something is left to read";
    waiting_for_input(p, 1000);
    EXPECT_EQ(decode_pending(p, q, 1010), escape_wait_ms - 10);
    EXPECT_EQ(q.count, 0);
    EXPECT_EQ(decode_pending(p, q, 1000 + escape_wait_ms), -1);
    EXPECT_EQ(show(drain(q)), show({esc}));
    EXPECT_EQ(p.length, 0);
}

TEST(PendingKeys, TheWaitCountsFromTheLastByte)
{
    // A slow link: the sequence trickles in, each byte within the wait.
    PendingInput p;
    KeyQueue q;
    add(p, "\x1b", 0);
    EXPECT_GT(decode_pending(p, q, 20), 0);
    add(p, "[", 20);
    EXPECT_GT(decode_pending(p, q, 40), 0);
    add(p, "A", 40);
    EXPECT_EQ(decode_pending(p, q, 40), -1);
    EXPECT_EQ(show(drain(q)), show({up}));
}

TEST(PendingKeys, ACrLfPairSplitOverTwoReadsIsOneEnter)
{
    PendingInput p;
    KeyQueue q;
    add(p, "a\r", 0);
    decode_pending(p, q, 0);
    add(p, "\nb", 1);
    decode_pending(p, q, 1);
    EXPECT_EQ(show(drain(q)), show({chr('a'), enter, chr('b')}));
    // An LF long after the CR is a key of its own (Ctrl-J).
    add(p, "\r", 100);
    decode_pending(p, q, 100);
    add(p, "\n", 400);
    decode_pending(p, q, 400);
    EXPECT_EQ(show(drain(q)), show({enter, enter}));
}

TEST(PendingKeys, KeysBeforeAnUnfinishedSequenceComeAtOnce)
{
    PendingInput p;
    KeyQueue q;
    add(p, "ab\x1b[1", 0);
    EXPECT_GT(decode_pending(p, q, 0), 0);
    EXPECT_EQ(show(drain(q)), show({chr('a'), chr('b')}));
    EXPECT_EQ(p.length, 3);
    add(p, ";5A", 5);
    decode_pending(p, q, 5);
    EXPECT_EQ(show(drain(q)), show({ext(141)}));
}

TEST(PendingKeys, AFullBufferMakesRoomForTheRestOfASequence)
{
    // The bytes before the unfinished sequence are taken, so its rest fits.
    PendingInput p;
    KeyQueue q;
    add(p, std::string(p.bytes.size() - 3, '\x80') + "\x1b[1", 0);
    EXPECT_EQ(free_space(p), 0);
    EXPECT_GT(decode_pending(p, q, 0), 0);
    EXPECT_EQ(p.length, 3);
    drain(q);
    add(p, ";5A", 1);
    EXPECT_EQ(decode_pending(p, q, 1), -1);
    EXPECT_EQ(show(drain(q)), show({ext(141)}));
}

TEST(PendingKeys, AFullQueueLeavesTheBytesForLater)
{
    PendingInput p;
    KeyQueue q;
    add(p, std::string(q.keys.size() + 2, 'x'), 0);
    decode_pending(p, q, 0);
    EXPECT_TRUE(queue_full(q));
    EXPECT_EQ(p.length, 2);
    drain(q);
    decode_pending(p, q, 0);
    EXPECT_EQ(q.count, 2);
}

TEST(PendingKeys, TypeAheadIsKeptInOrderUpToTheQueueSize)
{
    KeyQueue q;
    for (int i = 0; i < static_cast<int>(q.keys.size()); ++i)
        EXPECT_TRUE(push_key(q, chr(static_cast<std::uint8_t>(i))));
    EXPECT_FALSE(push_key(q, chr('!')));
    Keystroke k;
    ASSERT_TRUE(pop_key(q, k));
    EXPECT_EQ(k, chr(0));
    EXPECT_TRUE(push_key(q, chr('!')));  // wraps around
    const std::vector<Keystroke> rest = drain(q);
    ASSERT_EQ(rest.size(), q.keys.size());
    EXPECT_EQ(rest.front(), chr(1));
    EXPECT_EQ(rest.back(), chr('!'));
}

// --- Whole input: long sequences, strings, the keyboard protocol, pastes ---------------

namespace more {

std::string text_of(const PastedText& t) { return std::string(t.chars.begin(), t.chars.begin() + t.length); }

// What the queue holds, keys as show() writes them and pastes as [text].
void take(KeyQueue& q, std::string& out)
{
    Keystroke k;
    while (pop_key(q, k)) {
        PastedText t;
        if (k == platform::paste_keystroke && pop_paste(q, t))
            out += "[" + text_of(t) + "]";
        else
            out += show({k});
    }
}

// Feeds the bytes cut at the given places, as reads would hand them over,
// with a slow frame (300 ms, the rest still unread) after each piece; then
// the program waits with nothing left to read until every wait is over.
std::string feed(std::string_view bytes, const std::vector<std::size_t>& cuts, PendingInput& p)
{
    KeyQueue q;
    std::string out;
    std::int64_t now = 1000;
    std::size_t at = 0;
    std::vector<std::size_t> ends = cuts;
    ends.push_back(bytes.size());
    for (const std::size_t end : ends) {
        while (at < end) {
            at += static_cast<std::size_t>(add_bytes(p,
                                                     reinterpret_cast<const std::uint8_t*>(bytes.data() + at),
                                                     static_cast<int>(end - at), now));
            decode_pending(p, q, now);
            take(q, out);
        }
        now += 300;
        decode_pending(p, q, now);
        take(q, out);
    }
    waiting_for_input(p, now);
    now += paste_wait_ms;
    EXPECT_EQ(decode_pending(p, q, now), -1) << "nothing unfinished once the waits are over";
    take(q, out);
    return out;
}

std::string feed(std::string_view bytes, const std::vector<std::size_t>& cuts = {})
{
    PendingInput p;
    return feed(bytes, cuts, p);
}

struct InputCase {
    const char* what;
    std::string bytes;
    std::string expected;  // keys as show() writes them, pastes as [text]
};

// Every case in one piece, cut in two at every byte, and one byte a read:
// a sequence is one key whatever the reads do.
void expect_inputs(const std::vector<InputCase>& cases)
{
    for (const InputCase& c : cases) {
        EXPECT_EQ(feed(c.bytes), c.expected) << c.what;
        std::vector<std::size_t> every;
        for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
            EXPECT_EQ(feed(c.bytes, {cut}), c.expected) << c.what << ", cut after byte " << cut;
            every.push_back(cut);
        }
        if (c.bytes.size() <= 200) {
            EXPECT_EQ(feed(c.bytes, every), c.expected) << c.what << ", a byte a read";
        }
    }
}

std::string keys(const std::vector<Keystroke>& k) { return show(k); }

TEST(WholeInput, RxvtAltFormsAreTheAltKeys)
{
    expect_inputs({
        {"alt-up", "\x1b\x1b[A", keys({ext(152)})},
        {"alt-left in application mode", "\x1b\x1bOD", keys({ext(155)})},
        {"alt-delete", "\x1b\x1b[3~", keys({ext(163)})},
        {"alt-page-down", "\x1b\x1b[6~", keys({ext(161)})},
        {"alt-F1", "\x1b\x1bOP", keys({ext(104)})},
        {"alt-backspace", "\x1b\x7f", keys({ext(14)})},
        {"esc esc is still two presses", "\x1b\x1b", keys({esc, esc})},
        {"esc, then alt-x", "\x1b\x1bx", keys({esc, ext(45)})},
        {"esc, then a broken sequence, then a key", "\x1b\x1b[9;9;9;9Zq", keys({esc, chr('q')})},
    });
}

TEST(WholeInput, StringsAreSwallowedUpToTheirEnd)
{
    expect_inputs({
        {"OSC ended by BEL",
         "\x1b]11;rgb:0000/0000/0000\x07"
         "a",
         keys({chr('a')})},
        {"OSC ended by ST", "\x1b]0;a title\x1b\\b", keys({chr('b')})},
        {"DCS", "\x1bP1+r436f=323536\x1b\\c", keys({chr('c')})},
        {"APC", "\x1b_Gi=31;OK\x1b\\d", keys({chr('d')})},
        {"PM and SOS", "\x1b^private\x1b\\\x1bXstring\x1b\\e", keys({chr('e')})},
        {"a string holding UTF-8 and controls", "\x1b]2;\u2500\r\n\t\x1b\\f", keys({chr('f')})},
        {"cancelled by CAN", "\x1b]0;t\x18g", keys({chr('g')})},
        {"ended by the eight-bit ST",
         "\x1b]0;t\x9c"
         "g",
         keys({chr('g')})},
        {"alt-] alone", "\x1b]", keys({ext(27)})},
        {"alt-shift-p alone", "\x1bP", keys({ext(25)})},
    });
}

// Without the keyboard protocol Alt-P, Alt-], Alt-X, Alt-^ and Alt-_ send
// the openers of strings. A string the program did not ask for is one only
// where it arrives whole; otherwise the opener is the Alt key and the keys
// after it are typed, however the reads cut them.
TEST(WholeInput, AltWithAStringOpenerIsAnAltKey)
{
    const std::string typed_ab = keys({chr('a'), chr('b')});
    expect_inputs({
        {"alt-shift-p, then keys", "\x1bPab", keys({ext(25)}) + typed_ab},
        {"alt-], then keys", "\x1b]0;x", keys({ext(27), chr('0'), chr(';'), chr('x')})},
        {"alt-shift-x, then keys", "\x1bXab", keys({ext(45)}) + typed_ab},
        {"alt-^ and alt-_ have no PC code; the keys after them are typed", "\x1b^ab\x1b_ab",
         typed_ab + typed_ab},
        {"alt-shift-p, then an arrow", "\x1bP\x1b[A", keys({ext(25), up})},
        {"a string broken off by the next sequence", "\x1b]0;t\x1b[A",
         keys({ext(27), chr('0'), chr(';'), chr('t'), up})},
        {"a string whose end never comes", "\x1bPq#0;2",
         keys({ext(25), chr('q'), chr('#'), chr('0'), chr(';'), chr('2')})},
        {"alt-shift-p and a key, then a whole string",
         "\x1bPa\x1b]0;t\x07"
         "b",
         keys({ext(25), chr('a'), chr('b')})},
    });
}

// The answers to the queries about the cursor and the Alt key type nothing
// and are kept: DECRQSS for the cursor's style, DECRQM for its blink mode
// and for "meta sends escape".
TEST(WholeInput, TheAnswersAboutTheCursorAndTheAltKey)
{
    struct AnswerCase {
        const char* what;
        std::string bytes;
        int style, blink, meta;
        std::string typed;
    };
    // clang-format off
    const AnswerCase cases[] = {
        {"xterm", "\x1bP1$r2 q\x1b\\\x1b[?12;2$y\x1b[?1036;2$y", 2, 2, 2, ""},
        {"kitty", "\x1bP1$r1 q\x1b\\\x1b[?12;0$y\x1b[?1036;0$y", 1, 0, 0, ""},
        {"a terminal that does not know the request", "\x1bP0$r\x1b\\", -1, -1, -1, ""},
        {"a status report of another setting", "\x1bP1$r0;1m\x1b\\", -1, -1, -1, ""},
        {"a mode the program did not ask about", "\x1b[?25;1$y", -1, -1, -1, ""},
        {"among keys", "a\x1bP1$r6 q\x1b\\b\x1b[?1036;1$yc", 6, -1, 1, keys({chr('a'), chr('b'), chr('c')})},
        // Answers come before the attributes answer: later ones, or any in a
        // paste, are text that reads as one.
        {"after the attributes answer", "\x1b[?62c\x1bP1$r5 q\x1b\\\x1b[?12;1$y\x1b[?1036;2$y", -1, -1, -1, ""},
        {"inside a paste", "\x1b[200~\x1bP1$r5 q\x1b\\\x1b[?12;1$y\x1b[?1036;2$y\x1b[201~", -1, -1, -1, "[]"},
    };
    // clang-format on
    for (const AnswerCase& c : cases) {
        for (std::size_t cut = 0; cut < c.bytes.size(); ++cut) {
            PendingInput p;
            const std::string typed =
                feed(c.bytes, cut == 0 ? std::vector<std::size_t>{} : std::vector{cut}, p);
            EXPECT_EQ(typed, c.typed) << c.what << ", cut " << cut;
            EXPECT_EQ(p.cursor_style, c.style) << c.what << ", cut " << cut;
            EXPECT_EQ(p.cursor_blink_mode, c.blink) << c.what << ", cut " << cut;
            EXPECT_EQ(p.meta_escape_mode, c.meta) << c.what << ", cut " << cut;
        }
    }
}

// Pieces of a string 50 ms apart, with the program waiting between them:
// the answer it asked for is never typed; another string is typed while the
// program runs (its opener an Alt key) and swallowed whole at the end.
TEST(WholeInput, AStringInPiecesFarApart)
{
    struct PiecesCase {
        const char* what;
        std::vector<std::string> pieces;
        bool ending;
        std::string typed;
    };
    // clang-format off
    const PiecesCase cases[] = {
        {"the cursor's style, asked for", {"\x1bP1$r", "2 q", "\x1b\\x"}, false, keys({chr('x')})},
        {"a title, while the program runs",
         {"\x1b]l", "ok", "\x1b\\x"},
         false,
         keys({ext(27), chr('l'), chr('o'), chr('k'), ext(43), chr('x')})},
        {"a title, as the run ends", {"\x1b]l", "echo hi\r\n", "\x1b\\x"}, true, keys({chr('x')})},
        {"an eight-bit opener, then keys", {"\xc2\x9d", "ab", "c\r"}, false,
         keys({chr('a'), chr('b'), chr('c'), enter})},
    };
    // clang-format on
    for (const PiecesCase& c : cases) {
        PendingInput p;
        p.ending = c.ending;
        KeyQueue q;
        std::string typed;
        std::int64_t now = 1000;
        for (const std::string& piece : c.pieces) {
            add(p, piece, now);
            decode_pending(p, q, now);
            waiting_for_input(p, now);
            now += 50;
            decode_pending(p, q, now);
            take(q, typed);
        }
        now += paste_wait_ms;
        decode_pending(p, q, now);
        take(q, typed);
        EXPECT_EQ(typed, c.typed) << c.what;
        if (c.pieces[0][1] == 'P') {
            EXPECT_EQ(p.cursor_style, -1) << c.what << ": a style cut in pieces is lost, not guessed";
        }
    }
}

TEST(WholeInput, SequencesOfAnyLengthAreSwallowedWhole)
{
    const std::string digits(2000, '1');
    std::string fields;
    while (fields.size() < 2000) fields += "12;";
    expect_inputs({
        {"2,000 parameter bytes", "\x1b[" + digits + "mx", keys({chr('x')})},
        {"2,000 bytes of fields with a private marker", "\x1b[?" + fields + "hy", keys({chr('y')})},
        {"2,000 bytes of intermediates", "\x1b[1" + std::string(2000, ' ') + "qz", keys({chr('z')})},
        {"a 2,000-byte OSC", "\x1b]52;c;" + std::string(2000, 'Q') + "\x07w", keys({chr('w')})},
        {"a long one broken off by a key's sequence", "\x1b[" + digits + "\x1b[B", keys({down})},
    });
}

// A terminal that never ends a string or a sequence does not swallow the
// keyboard for good: past the bound, what follows is read as keys (here
// the last of the 1s, which the string or sequence would have held).
TEST(WholeInput, WhatNeverEndsIsSwallowedOnlyUpToTheBound)
{
    constexpr int margin = 200;
    for (const std::string introducer : {"\x1bP", "\x1b]", "\x1b["}) {
        const std::string bytes = introducer + std::string(longest_passed_over + margin, '1') + "xy";
        for (const std::vector<std::size_t>& cuts :
             {std::vector<std::size_t>{}, {1000, 40000, bytes.size() - 100}}) {
            const std::string typed = feed(bytes, cuts);
            const std::string one = keys({chr('1')});
            const std::string tail = keys({chr('x'), chr('y')});
            ASSERT_GE(typed.size(), one.size() + tail.size()) << introducer[1] << ": " << typed;
            const std::size_t ones = (typed.size() - tail.size()) / one.size();
            EXPECT_GT(ones, 0u) << introducer[1];
            EXPECT_LE(ones, static_cast<std::size_t>(margin)) << introducer[1];
            std::string expected;
            for (std::size_t i = 0; i < ones; ++i) expected += one;
            EXPECT_EQ(typed, expected + tail) << introducer[1];
        }
        // Just short of the bound it is still swallowed whole, up to its end.
        const std::string end = introducer[1] == '[' ? "m" : "\x07";
        EXPECT_EQ(feed(introducer + std::string(longest_passed_over - 1, '1') + end + "z"), keys({chr('z')}))
            << introducer[1];
    }
}

// C1 controls, as bytes or as UTF-8, give nothing, and nothing they begin is typed.
TEST(WholeInput, EightBitControlsAreNeverTyped)
{
    const std::string x = keys({chr('x')});
    // clang-format off
    expect_inputs({
        {"CSI as a byte", "\x9b" "1;31mx", x},
        {"CSI as UTF-8", "\xc2\x9b" "1;31mx", x},
        {"OSC as UTF-8, ended by BEL", "\xc2\x9d" "0;a title\x07x", x},
        {"OSC, DCS, SOS, PM and APC as bytes, ended by ST as a byte",
         "\x9d" "0;t\x9c\x90q\x9c\x98s\x9c\x9ep\x9c\x9f" "a\x9cx", x},
        {"ended by ST as UTF-8 and by ESC \\", "\xc2\x90q\xc2\x9c\xc2\x9f" "a\x1b\\x", x},
        {"a string's characters whose bytes end in 9C do not end it", "\x9d" "0;\u251c\u255c\u00dc\x07x", x},
        {"SS3 as a byte and as UTF-8", "\x8fP\xc2\x8f" "Ax", x},
        {"the others are dropped alone", "\x80\x85\x9a\x9c\xc2\x84\xc2\x9cx", x},
        {"no key, paste marker or answer comes as C1", "\x9b" "A\xc2\x9b" "200~\x9b" "3~\x9b?62cx", x},
        {"a C1 end marker does not end a paste", "\x1b[200~a\xc2\x9b" "201~b\x1b[201~x", "[ab]" + x},
        {"an ESC before a C1 control goes with it", "\x1b\x9b" "2J\x1b\xc2\x9b" "2Jx", x},
        {"a broken sequence ends where a C1 control begins", "\x1b[1\x9b" "2J\x1bO\x9b" "2J\x1b[[\x9b" "2Jx",
         x},
        {"a long one", "\x9b" + std::string(2000, '1') + "mx", x},
        {"a lead that begins no character takes no C1 byte with it", "\xc0\x9b" "1;31mx", x},
        // Where Alt sets the eighth bit, Ctrl-Alt-] is U+009D: keys, no string.
        {"a string opener without its end is dropped alone", "\xc2\x9d" "ab\x90x", keys({chr('a'), chr('b')}) + x},
    });
    // clang-format on
}

// Typed text whose UTF-8 holds bytes 80..9F: those bytes belong to the
// character their lead begins, broken or not, and are never controls.
TEST(WholeInput, TextBytesThatLookLikeControlsAreText)
{
    // clang-format off
    expect_inputs({
        {"characters", "\u00c7\u00df\u00c4\u251c\u255d\u0192\u2510\u2500" "1;31m",
         keys({chr(128), chr(225), chr(142), chr(195), chr(188), chr(159), chr(191), chr(196), chr('1'), chr(';'),
               chr('3'), chr('1'), chr('m')})},
        {"a character cut short before text", "\xe2\x9b" "1m", keys({chr('1'), chr('m')})},
        {"an overlong form is dropped whole", "\xe0\x9b\x80" "1m", keys({chr('1'), chr('m')})},
    });
    // clang-format on
}

TEST(WholeInput, TheKeyboardProtocolsKeysAreThePcKeys)
{
    expect_inputs({
        {"esc at once", "\x1b[27u", keys({esc})},
        {"enter, tab, backspace", "\x1b[13u\x1b[9u\x1b[127u", keys({enter, tab, backspace})},
        {"shift-tab", "\x1b[9;2u", keys({ext(15)})},
        {"alt-backspace", "\x1b[127;3u", keys({ext(14)})},
        {"alt-d, alt-e, alt-r, alt-u, alt-n", "\x1b[100;3u\x1b[101;3u\x1b[114;3u\x1b[117;3u\x1b[110;3u",
         keys({ext(32), ext(18), ext(19), ext(22), ext(49)})},
        {"alt-shift-d and alt-d with caps lock", "\x1b[100;4u\x1b[100;67u", keys({ext(32), ext(32)})},
        {"alt-1 and alt-0", "\x1b[49;3u\x1b[48;3u", keys({ext(120), ext(129)})},
        {"ctrl-c is the character 3, ctrl-s 19", "\x1b[99;5u\x1b[115;5u", keys({chr(3), chr(19)})},
        {"ctrl-space is ctrl-@", "\x1b[32;5u", keys({ext(3)})},
        {"ctrl-left, alt-up", "\x1b[1;5D\x1b[1;3A", keys({ext(115), ext(152)})},
        {"ctrl-delete, ctrl-page-up", "\x1b[3;5~\x1b[5;5~", keys({ext(147), ext(132)})},
        {"F1 and F3 as the protocol sends them (after the flags answer)", "\x1b[?1u\x1b[P\x1b[13~",
         keys({ext(59), ext(61)})},
        {"shift-F1", "\x1b[1;2P", keys({ext(84)})},
        {"a repeat is a key", "\x1b[97;3:2u", keys({ext(30)})},
        {"releases are no keys", "\x1b[97;3:3u\x1b[1;1:3A\x1b[3;1:3~", ""},
        {"the keypad's grey keys", "\x1b[57417u\x1b[57420u\x1b[57426u", keys({left, down, del})},
        {"the keypad's enter and digits", "\x1b[57414u\x1b[57399u", keys({enter, chr('0')})},
        {"text keys under flags we never push", "\x1b[97u\x1b[97;2u\x1b[233u",
         keys({chr('a'), chr('A'), chr(130)})},
        {"a shifted key with its alternate", "\x1b[49:33;2u", keys({chr('!')})},
        {"keys kova does not use", "\x1b[57441;2u\x1b[57376u\x1b[97;9u\x1b[97;7u\x1b[1114111u", ""},
        {"a protocol key between others", "a\x1b[27ub", keys({chr('a'), esc, chr('b')})},
    });
}

TEST(WholeInput, TheAnswersToTheKeyboardQueries)
{
    struct AnswerCase {
        const char* what;
        std::string bytes;
        bool speaks;
        bool attributes;
    };
    const AnswerCase cases[] = {
        {"flags, then attributes", "\x1b[?0u\x1b[?62;22c", true, true},
        {"attributes alone", "\x1b[?62;22c", false, true},
        {"a late flags answer does not count", "\x1b[?1;2c\x1b[?0u", false, true},
        {"the flags answer alone (attributes still due)", "\x1b[?1u", true, false},
        {"the answers among keys", "a\x1b[?5ub\x1b[?65;1;9cc", true, true},
        {"answers inside a paste do not count", "\x1b[200~\x1b[?0u\x1b[?62c\x1b[201~", false, false},
    };
    for (const AnswerCase& c : cases) {
        for (std::size_t cut = 0; cut < c.bytes.size(); ++cut) {
            PendingInput p;
            const std::string typed =
                feed(c.bytes, cut == 0 ? std::vector<std::size_t>{} : std::vector{cut}, p);
            EXPECT_EQ(p.speaks_keyboard_protocol, c.speaks) << c.what << ", cut " << cut;
            EXPECT_EQ(p.attributes_answered, c.attributes) << c.what << ", cut " << cut;
            EXPECT_EQ(typed.find('('), c.bytes[0] == 'a' ? 0u : std::string::npos) << c.what << ": " << typed;
        }
    }
    EXPECT_EQ(feed("a\x1b[?5ub\x1b[?65;1;9cc"), keys({chr('a'), chr('b'), chr('c')}));
}

TEST(WholeInput, APasteIsItsCharactersAndNeverKeys)
{
    const std::string long_text(300, 'L');
    // clang-format off
    expect_inputs({
        {"a paste", "\x1b[200~hello\x1b[201~", "[hello]"},
        {"two lines: the line breaks are left out", "\x1b[200~one\r\ntwo\rthree\nfour\x1b[201~", "[onetwothreefour]"},
        {"controls, tabs and sequences are left out", "\x1b[200~a\tb\x1b\x1b[Ac\x03\x7f\x1b[27u\x1b]0;x\x07" "d\x1b[201~",
         "[abcd]"},
        {"UTF-8 becomes code page 437; no glyph, no character", "\x1b[200~\u2500\u20AC\u00E9\u263A\x1b[201~",
         "[\xC4\x82]"},
        {"keys before and after", "x\x1b[200~p\x1b[201~y", keys({chr('x')}) + "[p]" + keys({chr('y')})},
        {"a start marker inside a paste wants its own end", "\x1b[200~a\x1b[200~b\x1b[201~c", "[abc]"},
        {"an end marker without a start", "\x1b[201~z", keys({chr('z')})},
        {"a broken end marker inside a paste", "\x1b[200~ab\x1b[201xyz\x1b[201~", "[abyz]"},
        {"a paste whose end never comes", "\x1b[200~abc", "[abc]"},
        {"an empty paste", "\x1b[200~\x1b[201~", "[]"},
        {"a field holds 255 at most", "\x1b[200~" + long_text + "\x1b[201~", "[" + std::string(255, 'L') + "]"},
        {"two pastes", "\x1b[200~1\x1b[201~\x1b[200~2\x1b[201~", "[1][2]"},
    });
    // clang-format on
}

// A clipboard that holds markers, passed through by the terminal: the paste
// ends when every start has its end, and nothing in it acts as a key.
TEST(WholeInput, NestedPastesEndWhenEveryStartHasItsEnd)
{
    const std::string start = "\x1b[200~", end = "\x1b[201~";
    // Esc, F10 and Enter, then Y: what leaves a strings page and saves.
    const std::string leave_and_save = "\x1b\x1b[21~\ry";
    expect_inputs({
        {"one inside", start + "a" + start + "b" + end + "c" + end + "d", "[abc]" + keys({chr('d')})},
        {"keys after the inner end stay in the paste", start + "p" + start + end + leave_and_save + end + "z",
         "[py]" + keys({chr('z')})},
        {"three deep", start + "1" + start + "2" + start + "3" + end + end + "4" + end + "5",
         "[1234]" + keys({chr('5')})},
        {"starts without their ends: the paste is what arrived",
         start + "a" + start + start + "b" + end + "c", "[abc]"},
        {"the next paste begins afresh", start + "a" + start + end + end + start + "b" + end + "c",
         "[a][b]" + keys({chr('c')})},
        {"an end after the paste is nothing", start + "a" + end + end + "b", "[a]" + keys({chr('b')})},
        {"a broken sequence leaves the start after it whole",
         start + "a\x1bO;;" + start + "b" + end + leave_and_save + end + "z", "[aby]" + keys({chr('z')})},
        // A terminal that takes the exact markers out of a paste lets these through.
        {"markers spelt otherwise are none", "\x1b[0200~" + start + "a\x1b[201:~b\x1b[0201~c" + end + "d",
         "[abc]" + keys({chr('d')})},
    });
}

TEST(WholeInput, APasteLongerThanTheBufferEndsAtItsMarker)
{
    const std::string big = "\x1b[200~" + std::string(10000, 'p') + "\x1b[201~q";
    EXPECT_EQ(feed(big), "[" + std::string(255, 'p') + "]" + keys({chr('q')}));
    EXPECT_EQ(feed(big, {1030, 5000, 10004}), "[" + std::string(255, 'p') + "]" + keys({chr('q')}));
}

TEST(PendingKeys, ASlowFrameNeverEndsASequence)
{
    // The program drew earlier keys for a long time; the rest of the
    // sequence was waiting to be read all along.
    PendingInput p;
    KeyQueue q;
    add(p, "\x1b[1;", 0);
    EXPECT_GT(decode_pending(p, q, 0), 0);
    EXPECT_GT(decode_pending(p, q, 5000), 0);
    add(p, "5A", 5000);
    EXPECT_EQ(decode_pending(p, q, 5000), -1);
    EXPECT_EQ(show(drain(q)), show({ext(141)}));
}

TEST(PendingKeys, TheWaitBeginsAgainWithEveryRead)
{
    PendingInput p;
    KeyQueue q;
    add(p, "\x1b", 0);
    waiting_for_input(p, 10);
    EXPECT_EQ(decode_pending(p, q, 30), escape_wait_ms - 20);
    waiting_for_input(p, 30);  // still waiting: the wait keeps counting from 10
    EXPECT_EQ(decode_pending(p, q, 34), 1);
    add(p, "[", 34);
    waiting_for_input(p, 50);
    EXPECT_EQ(decode_pending(p, q, 74), 1);
    EXPECT_EQ(decode_pending(p, q, 75), -1);
    EXPECT_EQ(show(drain(q)), show({ext(26)})) << "alt-[ once no more came";
}

}  // namespace more

}  // namespace
