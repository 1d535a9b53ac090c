// The bytes received but not yet decoded: the wait for the rest of a
// sequence across reads, the keys queued in order, long sequences and
// strings passed over, the keyboard queries' answers, and pastes.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/key_queue.h"
#include "platform/pending_input.h"

using platform::Keystroke;
using platform::PastedText;
using namespace platform::keys;

namespace {

std::string show(const std::vector<Keystroke>& keys)
{
    std::string s;
    for (const Keystroke& k : keys) s += "(" + std::to_string(k.ch) + "," + std::to_string(k.scan) + ")";
    return s;
}

constexpr Keystroke ext(std::uint8_t scan) { return {0, scan}; }
constexpr Keystroke chr(std::uint8_t ch) { return {ch, 0}; }
constexpr Keystroke up = ext(72), down = ext(80), left = ext(75), del = ext(83);
constexpr Keystroke enter{13, 28}, esc{27, 1}, backspace{8, 14}, tab{9, 15};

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
