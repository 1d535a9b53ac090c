/*
 * Keeps waiting keystrokes and pasted texts in two rings, each a head and a count. A paste puts
 * its text in one and paste_keystroke in the other, so texts come out in the order of their keys.
 */
#include "platform/key_queue.h"

namespace platform::keys {

bool queue_full(const KeyQueue& q) { return q.count == static_cast<int>(q.keys.size()); }
bool no_room(const KeyQueue& q)
{
    return queue_full(q) || q.paste_count == static_cast<int>(q.pastes.size());
}

bool push_key(KeyQueue& q, Keystroke key)
{
    if (queue_full(q)) return false;
    const int size = static_cast<int>(q.keys.size());
    // The index wraps: with 8 slots, head 6 and count 3, the key lands in slot 1.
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

bool push_paste(KeyQueue& q, const PastedText& text)
{
    const int size = static_cast<int>(q.pastes.size());
    if (no_room(q)) return false;
    q.pastes[(q.paste_head + q.paste_count) % size] = text;
    ++q.paste_count;
    // Cannot fail here, since no_room has already found a free key slot as well.
    push_key(q, paste_keystroke);
    return true;
}

bool pop_paste(KeyQueue& q, PastedText& out)
{
    if (q.paste_count == 0) return false;
    out = q.pastes[q.paste_head];
    q.paste_head = (q.paste_head + 1) % static_cast<int>(q.pastes.size());
    --q.paste_count;
    return true;
}

void clear_keys(KeyQueue& q)
{
    q.head = 0;
    q.count = 0;
    q.paste_head = 0;
    q.paste_count = 0;
}

}  // namespace platform::keys
