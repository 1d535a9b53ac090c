// Turns the bytes a terminal sends into PC keystrokes (character, scan code).
// The decoder reads through a small byte input so that a test can feed it a
// byte string; the terminal backend feeds it what read(2) gave.
#pragma once

#include <array>
#include <cstdint>

#include "platform/backend.h"

namespace platform::keys {

// --- Byte input ------------------------------------------------------------

// A window onto bytes already received. more_may_come says whether the rest
// of an unfinished sequence may still arrive: true until the short wait after
// the last byte has passed, and always false for a test's byte string.
struct ByteInput {
    const std::uint8_t* bytes = nullptr;
    int length = 0;
    int position = 0;
    bool more_may_come = false;
};

// The next byte, or -1 when the input has no more.
int next_byte(ByteInput& in);
// Steps back over the byte last taken.
void put_back(ByteInput& in);

enum class Decoded : std::uint8_t {
    key,      // out holds one keystroke
    dropped,  // bytes were taken that give no key (unknown sequence, a character without a glyph)
    wait,     // an unfinished sequence; nothing taken, try again when more bytes came or the wait is over
    empty,    // no bytes left
};

// Takes the bytes of one key from the input.
Decoded decode_key(ByteInput& in, Keystroke& out);

// --- Keys waiting to be read ------------------------------------------------

// The keyboard buffer: type-ahead stays here until the program reads it.
struct KeyQueue {
    std::array<Keystroke, 256> keys{};
    int head = 0;
    int count = 0;
};

bool queue_full(const KeyQueue& q);
// False when the queue is full; the key is then left out.
bool push_key(KeyQueue& q, Keystroke key);
bool pop_key(KeyQueue& q, Keystroke& out);
void clear_keys(KeyQueue& q);

// --- Bytes received but not yet decoded -------------------------------------

// How long an unfinished sequence (a lone ESC above all) may wait for its
// rest. Terminals send a whole sequence in one go, so a short wait suffices.
constexpr int escape_wait_ms = 25;

struct PendingInput {
    std::array<std::uint8_t, 1024> bytes{};
    int length = 0;
    std::int64_t last_byte_ms = 0;  // when the last bytes came, on a monotonic clock
    // A CR ended the bytes decoded last: an LF that follows it at once is
    // the rest of a CR LF pair that the system handed over in two reads.
    bool ended_with_cr = false;
    std::int64_t cr_ms = 0;
};

int free_space(const PendingInput& p);
// Appends at most free_space bytes; returns how many it took.
int add_bytes(PendingInput& p, const std::uint8_t* bytes, int count, std::int64_t now_ms);
// Decodes every key it can into the queue. Returns the milliseconds still to
// wait before an unfinished sequence is taken as it stands, or -1 when no
// sequence is unfinished.
int decode_pending(PendingInput& p, KeyQueue& q, std::int64_t now_ms);
void clear_pending(PendingInput& p);

}  // namespace platform::keys
