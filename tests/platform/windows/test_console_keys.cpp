// The key records of a Windows console turned into a terminal's bytes: the
// key codes that Wine's console gives, the byte-a-record sequences of a
// console with virtual-terminal input, and what the key decoder makes of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/key_decoder.h"
#include "platform/windows/console_keys.h"

namespace keys = platform::keys;
namespace console_keys = platform::console_keys;

namespace {

// Builds console key records by hand and checks the bytes they turn into, then checks what the key
// decoder reads from such bytes. One helper fills a single record, the other runs a list of
// records through the conversion in order and joins the results. The first test compares that
// output with literal byte strings, and the second passes it on to the decoder and compares the
// keystrokes that come out.
KEY_EVENT_RECORD key(WORD code, wchar_t ch, DWORD modifiers = 0, BOOL down = TRUE)
{
    KEY_EVENT_RECORD r{};
    r.bKeyDown = down;
    r.wRepeatCount = 1;
    r.wVirtualKeyCode = code;
    r.uChar.UnicodeChar = ch;
    r.dwControlKeyState = modifiers;
    return r;
}

std::string bytes_of(const std::vector<KEY_EVENT_RECORD>& records)
{
    // One state serves the whole list, because a character can span records: 0xD83D followed by
    // 0xDE00 must come out as one four-byte character. It starts afresh on each call, so no half
    // character leaks from one case into the next.
    console_keys::RecordState state;
    std::string out;
    for (const KEY_EVENT_RECORD& r : records) {
        const console_keys::RecordBytes b = console_keys::bytes_of_key(r, state);
        // The length is passed along, so a record that yields nothing appends nothing and no
        // terminating zero is needed.
        out.append(reinterpret_cast<const char*>(b.bytes), static_cast<std::size_t>(b.length));
    }
    return out;
}

TEST(ConsoleKeys, RecordsGiveTheBytesATerminalSends)
{
    struct Case {
        const char* what;
        std::vector<KEY_EVENT_RECORD> records;
        std::string bytes;
    };
    // In the sequences with modifiers the number after the semicolon is 1 plus 1 for shift and 4
    // for ctrl: ctrl-up carries 5, shift-F5 carries 2.
    const Case cases[] = {
        {"a letter", {key('A', L'a')}, "a"},
        {"its release gives nothing", {key('A', L'a', 0, FALSE)}, ""},
        {"a lone modifier gives nothing", {key(VK_MENU, 0, LEFT_ALT_PRESSED)}, ""},
        {"up by key code", {key(VK_UP, 0)}, "\x1b[A"},
        {"ctrl-up", {key(VK_UP, 0, LEFT_CTRL_PRESSED)}, "\x1b[1;5A"},
        {"shift-F5", {key(VK_F5, 0, SHIFT_PRESSED)}, "\x1b[15;2~"},
        {"F1", {key(VK_F1, 0)}, "\x1bOP"},
        {"page down", {key(VK_NEXT, 0)}, "\x1b[6~"},
        {"Esc without its character", {key(VK_ESCAPE, 0)}, "\x1b"},
        {"Esc with it", {key(VK_ESCAPE, 27)}, "\x1b"},
        {"Enter", {key(VK_RETURN, 13)}, "\r"},
        {"Backspace", {key(VK_BACK, 8)}, "\x08"},
        {"shift-tab", {key(VK_TAB, L'\t', SHIFT_PRESSED)}, "\x1b[Z"},
        {"ctrl-c is the character 3", {key('C', 3, LEFT_CTRL_PRESSED)}, "\x03"},
        {"alt-n", {key('N', L'n', LEFT_ALT_PRESSED)}, "\x1bn"},
        {"AltGr types its own character", {key('Q', L'@', RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED)}, "@"},
        {"a box-drawing character", {key(0, L'\u2500')}, "\xe2\x94\x80"},
        {"a character in two records", {key(0, 0xD83D), key(0, 0xDE00)}, "\xf0\x9f\x98\x80"},
        {"a lone second half", {key(0, 0xDE00)}, ""},
        {"a sequence a byte a record", {key(0, 27), key(0, L'['), key(0, L'B')}, "\x1b[B"},
    };
    for (const Case& c : cases) EXPECT_EQ(bytes_of(c.records), c.bytes) << c.what;
}

TEST(ConsoleKeys, TheKeyDecoderReadsThemAsThePcKeys)
{
    // A lone Esc last: before another key's sequence it would read as Alt with that key.
    const std::string bytes = bytes_of({key(VK_UP, 0), key('N', L'n', LEFT_ALT_PRESSED), key(VK_DELETE, 0),
                                        key(0, L'\u00e9'), key(VK_ESCAPE, 0)});
    // The input points into the string's own storage, so bytes must stay alive and unchanged until
    // the loop below is done.
    keys::ByteInput in{reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<int>(bytes.size()), 0,
                       false};
    std::vector<platform::Keystroke> got;
    platform::Keystroke k;
    // Only the empty result ends the loop; a result that is neither empty nor a key is passed over
    // without storing k.
    for (keys::Decoded d; (d = keys::decode_key(in, k)) != keys::Decoded::empty;)
        if (d == keys::Decoded::key) got.push_back(k);
    // In the order of the records: Up, Alt-N and Delete have no character and give 0 with a key
    // number, the accented letter gives a character with key number 0, and Esc gives both.
    const std::vector<platform::Keystroke> expected = {{0, 72}, {0, 49}, {0, 83}, {0x82, 0}, {27, 1}};
    EXPECT_EQ(got, expected);
}

}  // namespace
