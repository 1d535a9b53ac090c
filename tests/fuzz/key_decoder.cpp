// Arbitrary terminal input through the key decoder. Every keystroke must be
// one the PC keyboard can give; every call must take bytes or say the input
// is empty; and bytes that arrive in pieces, each within the escape wait of
// the one before, must give the same keys as the same bytes in one piece.
#include "platform/key_decoder.h"

#include <cstdint>
#include <vector>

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

std::vector<Keystroke> decode_at_once(const std::uint8_t* bytes, int length)
{
    std::vector<Keystroke> out;
    keys::ByteInput in{bytes, length, 0, false};
    for (;;) {
        const int before = in.position;
        Keystroke k;
        const keys::Decoded d = keys::decode_key(in, k);
        if (d == keys::Decoded::empty) {
            FUZZ_CHECK(in.position == length);
            break;
        }
        // Nothing more can come: an unfinished sequence is taken as it stands.
        FUZZ_CHECK(d != keys::Decoded::wait);
        FUZZ_CHECK(in.position > before && in.position <= length);
        if (d == keys::Decoded::key) {
            FUZZ_CHECK(valid_keystroke(k));
            out.push_back(k);
        }
    }
    return out;
}

void drain(keys::KeyQueue& q, std::vector<Keystroke>& out)
{
    Keystroke k;
    while (keys::pop_key(q, k)) out.push_back(k);
}

// Decodes until the queue no longer fills up, as the backend does when the
// program reads its keys.
void decode_all_pending(keys::PendingInput& p, keys::KeyQueue& q, std::int64_t now,
                        std::vector<Keystroke>& out)
{
    for (;;) {
        const int wait = keys::decode_pending(p, q, now);
        FUZZ_CHECK(wait == -1 || (wait >= 1 && wait <= keys::escape_wait_ms));
        const bool was_full = keys::queue_full(q);
        drain(q, out);
        if (!was_full) return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first byte says where the pieces end; the rest is what the terminal sent.
    // Kept below the pending buffer's size: a full buffer is taken as it stands.
    if (size < 1 || size > 1001) return 0;
    const std::uint8_t split_seed = data[0];
    const std::uint8_t* bytes = data + 1;
    const int length = static_cast<int>(size - 1);

    const std::vector<Keystroke> whole = decode_at_once(bytes, length);

    static keys::PendingInput p;
    static keys::KeyQueue q;
    keys::clear_pending(p);
    keys::clear_keys(q);
    std::vector<Keystroke> pieces;
    std::int64_t now = 1000;
    int at = 0;
    unsigned state = split_seed | 1u;
    while (at < length) {
        state = state * 1103515245u + 12345u;
        int piece = 1 + static_cast<int>((state >> 16) % 16);
        if (piece > length - at) piece = length - at;
        // A CR that ends one piece is an Enter at once; an LF that starts the
        // next is then Enter again. Pieces never split a CR LF pair.
        if (at + piece < length && bytes[at + piece - 1] == 13 && bytes[at + piece] == 10) ++piece;
        FUZZ_CHECK(keys::add_bytes(p, bytes + at, piece, now) == piece);
        at += piece;
        decode_all_pending(p, q, now, pieces);
        now += static_cast<std::int64_t>((state >> 8) % keys::escape_wait_ms);
    }
    // The wait after the last byte is over: nothing stays unfinished.
    now += keys::escape_wait_ms;
    decode_all_pending(p, q, now, pieces);
    FUZZ_CHECK(p.length == 0);
    FUZZ_CHECK(pieces == whole);
    return 0;
}
