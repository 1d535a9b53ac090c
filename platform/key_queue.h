// The keyboard buffer: keys decoded and waiting for the program to read
// them, and the text of the pastes among them.
#pragma once

#include <array>

#include "platform/backend.h"

namespace platform::keys {

// The keyboard buffer: type-ahead stays here until the program reads it. A
// paste stands in it as paste_keystroke, its text in the pastes beside, in
// the same order.
struct KeyQueue {
    std::array<Keystroke, 256> keys{};
    int head = 0;
    int count = 0;
    std::array<PastedText, 4> pastes{};
    int paste_head = 0;
    int paste_count = 0;
};

// Pre of each operation: q is changed by these operations alone, so that head and
// count stay within keys, paste_head and paste_count within pastes.
bool queue_full(const KeyQueue& q);
// No room for another key or another paste: decoding waits until the program has read some.
bool no_room(const KeyQueue& q);
// False when the queue is full; the key is then left out.
bool push_key(KeyQueue& q, Keystroke key);
bool pop_key(KeyQueue& q, Keystroke& out);
// Queues paste_keystroke with the text; false, leaving both out, when there
// is no room for either.
bool push_paste(KeyQueue& q, const PastedText& text);
// The text of the oldest paste, which the caller has read the keystroke of.
bool pop_paste(KeyQueue& q, PastedText& out);
// Pre: the paste_keystroke of that paste was taken by pop_key.

void clear_keys(KeyQueue& q);

}  // namespace platform::keys
