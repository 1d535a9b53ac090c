// Arbitrary terminal input through the key decoder. Every keystroke must be
// one the PC keyboard can give, and a paste only characters that typing
// gives; and the bytes must give the same keys, pastes and answers however
// the reads cut them, with slow frames between the reads (the rest still
// unread) and short waits with nothing left to read (within the escape wait).
// Once every wait is over nothing stays unfinished.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/key_queue.h"
#include "platform/pending_input.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using platform::Keystroke;
namespace keys = platform::keys;

// The scan codes that the PC keyboard gives with character 0: Alt with the
// letter, digit and punctuation keys, the function keys in all four forms,
// the grey keys plain, with Ctrl and with Alt, Ctrl-@ and Shift-Tab.
constexpr bool extended_scan(std::uint8_t s)
{
    if (s == 1 || s == 3 || s == 14 || s == 15) return true;
    if (s >= 16 && s <= 28) return true;                            // Alt Q..], Alt-Enter
    if ((s >= 30 && s <= 41) || (s >= 43 && s <= 53)) return true;  // Alt A..`, Alt \..
    if (s == 55) return true;
    if (s >= 59 && s <= 153) return true;  // F keys, grey keys, Alt digits, Ctrl forms
    return s == 155 || s == 157 || (s >= 159 && s <= 166);
}

// Character keys come as the character alone, or with the scan code of the
// one key that gives it with that code.
constexpr bool valid_keystroke(Keystroke k)
{
    if (k.ch == 0) return extended_scan(k.scan);
    if (k.scan == 0) return true;
    return (k.ch == 13 && k.scan == 28) || (k.ch == 8 && k.scan == 14) || (k.ch == 9 && k.scan == 15) ||
           (k.ch == 27 && k.scan == 1);
}

// What the input gave: keys, pastes (as a marker and the text) and the answers.
struct Result {
    std::string events;
    bool speaks = false;
    bool attributes = false;
    bool operator==(const Result&) const = default;
};

void drain(keys::KeyQueue& q, Result& r)
{
    Keystroke k;
    while (keys::pop_key(q, k)) {
        if (k == platform::paste_keystroke) {
            platform::PastedText t;
            FUZZ_CHECK(keys::pop_paste(q, t));
            r.events += "[";
            for (int i = 0; i < t.length; ++i) {
                FUZZ_CHECK(t.chars[i] >= 32 && t.chars[i] != 255);
                r.events += static_cast<char>(t.chars[i]);
            }
            r.events += "]";
            continue;
        }
        FUZZ_CHECK(valid_keystroke(k));
        r.events += static_cast<char>(k.ch);
        r.events += static_cast<char>(k.scan);
    }
}

// Decodes until the queue no longer fills up, as the backend does when the
// program reads its keys.
void decode_all_pending(keys::PendingInput& p, keys::KeyQueue& q, std::int64_t now, Result& r)
{
    for (;;) {
        const int wait = keys::decode_pending(p, q, now);
        FUZZ_CHECK(wait == -1 || (wait >= 1 && wait <= keys::paste_wait_ms));
        const bool was_full = keys::no_room(q);
        drain(q, r);
        if (!was_full) return;
    }
}

// Adds a piece as reads would: as much as the buffer takes, decoding between.
void add_piece(keys::PendingInput& p, keys::KeyQueue& q, const std::uint8_t* bytes, int length,
               std::int64_t now, Result& r)
{
    while (length > 0) {
        const int taken = keys::add_bytes(p, bytes, length, now);
        bytes += taken;
        length -= taken;
        decode_all_pending(p, q, now, r);
    }
}

// The end: the program waits with nothing left to read until every wait is over.
void finish(keys::PendingInput& p, keys::KeyQueue& q, std::int64_t now, Result& r)
{
    keys::waiting_for_input(p, now);
    decode_all_pending(p, q, now + keys::paste_wait_ms, r);
    FUZZ_CHECK(p.length == 0 && !p.pasting && p.passing_over == keys::PassingOver::nothing);
    r.speaks = p.speaks_keyboard_protocol;
    r.attributes = p.attributes_answered;
}

// With the first byte's top bit set, bytes 0xF5..0xFF (never part of UTF-8)
// stand for the forms that take many bytes to reach by chance.
void expand(const std::uint8_t* data, int length, std::vector<std::uint8_t>& out)
{
    const auto add = [&](const char* s) {
        while (*s) out.push_back(static_cast<std::uint8_t>(*s++));
    };
    for (int i = 0; i < length; ++i) {
        const std::uint8_t b = data[i];
        // clang-format off
        switch (b) {
        case 0xF5: out.insert(out.end(), 2000, '1'); break;  // a long run of parameter bytes
        case 0xF6: add("\x1b]"); break;                        // OSC
        case 0xF7: add("\x1bP"); break;                        // DCS
        case 0xF8: add("\x1b_"); break;                        // APC
        case 0xF9: add("\x1b\\"); break;                       // ST
        case 0xFA: add("\x1b[200~"); break;                    // paste start
        case 0xFB: add("\x1b[201~"); break;                    // paste end
        case 0xFC: add("\x1b\x1b["); break;                    // rxvt's Alt prefix
        case 0xFD: add("\x1b[?0u"); break;                     // the flags answer
        case 0xFE: add("\x1b[?62;22c"); break;                 // the attributes answer
        case 0xFF: {                                           // a key of the keyboard protocol
            const int code = i + 1 < length ? data[++i] : 'a';
            const int modifier = i + 1 < length ? 1 + data[++i] % 16 : 3;
            add(("\x1b[" + std::to_string(code < 0x80 ? code : 57344 + code) + ";" + std::to_string(modifier) + "u")
                    .c_str());
            break;
        }
        default: out.push_back(b);
        }
        // clang-format on
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first byte says whether to expand the forms and where the pieces
    // end; the rest is what the terminal sent.
    if (size < 1 || size > 4097) return 0;
    const std::uint8_t seed = data[0];
    static std::vector<std::uint8_t> input;
    input.clear();
    if (seed & 0x80)
        expand(data + 1, static_cast<int>(size - 1), input);
    else
        input.assign(data + 1, data + size);
    const std::uint8_t* bytes = input.data();
    const int length = static_cast<int>(input.size());

    static keys::PendingInput p;
    static keys::KeyQueue q;

    p = keys::PendingInput{};
    keys::clear_keys(q);
    Result whole;
    add_piece(p, q, bytes, length, 1000, whole);
    finish(p, q, 1000, whole);

    p = keys::PendingInput{};
    keys::clear_keys(q);
    Result pieces;
    std::int64_t now = 1000;
    int at = 0;
    unsigned state = seed | 1u;
    while (at < length) {
        state = state * 1103515245u + 12345u;
        const int longest = (state >> 28) & 1 ? 16 : 1500;
        int piece = 1 + static_cast<int>((state >> 12) % static_cast<unsigned>(longest));
        if (piece > length - at) piece = length - at;
        // A CR that ends one piece is an Enter at once; an LF that starts the
        // next is then Enter again. Pieces never split a CR LF pair.
        if (at + piece < length && bytes[at + piece - 1] == 13 && bytes[at + piece] == 10) ++piece;
        add_piece(p, q, bytes + at, piece, now, pieces);
        at += piece;
        if ((state >> 8) & 1) {
            // A slow frame: the rest is there to read, however long it takes.
            now += 300;
        } else {
            // Nothing left to read for a while, but less than the escape wait.
            keys::waiting_for_input(p, now);
            now += static_cast<std::int64_t>((state >> 16) % keys::escape_wait_ms);
        }
        decode_all_pending(p, q, now, pieces);
    }
    finish(p, q, now, pieces);
    FUZZ_CHECK(pieces == whole);
    return 0;
}
