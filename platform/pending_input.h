// The bytes a terminal sent that are not decoded yet: how long an
// unfinished sequence waits for its rest, what is passed over, the
// assembly of a paste and the queries' answers.
#pragma once

#include <array>
#include <cstdint>

#include "platform/backend.h"
#include "platform/key_queue.h"

namespace platform::keys {

// How long an unfinished sequence (a lone ESC above all) may wait for its
// rest. Terminals send a whole sequence in one go, so a short wait suffices.
// The wait counts from when the program waits with nothing left to read
// (waiting_for_input), never from when the bytes came: drawing the keys
// before a sequence may take longer than this.
constexpr int escape_wait_ms = 25;
// A paste whose end marker does not come within this wait is taken as what
// arrived, and so is a string whose end does not; a control sequence whose
// end does not come within the escape wait is. Past these sizes the rest is
// read as keys.
constexpr int paste_wait_ms = 500;
constexpr int longest_key_sequence = 64;
constexpr int longest_passed_over = 64 * 1024;

enum class PassingOver : std::uint8_t { nothing, control_sequence, string };

struct PendingInput {
    std::array<std::uint8_t, 1024> bytes{};
    int length = 0;
    std::int64_t last_byte_ms = 0;  // when the last bytes came, on a monotonic clock
    // When the program began waiting with nothing left to read; -1 while it
    // has not since the last bytes came.
    std::int64_t idle_since_ms = -1;
    // A CR ended the bytes decoded last: an LF that follows it at once is
    // the rest of a CR LF pair that the system handed over in two reads.
    bool ended_with_cr = false;
    std::int64_t cr_ms = 0;
    // The rest of a long control sequence or a string still to pass over.
    PassingOver passing_over = PassingOver::nothing;
    int passed_over = 0;
    // Inside a string, the UTF-8 character under way: its lead byte and how
    // many of its bytes are still to come.
    std::uint8_t string_character_lead = 0;
    std::uint8_t string_character_due = 0;
    // Between the paste markers: the characters so far. The markers nest (a
    // clipboard may carry them): the paste ends when every start has had its
    // end, paste_depth counting the starts not yet ended.
    bool pasting = false;
    int paste_depth = 0;
    PastedText paste;
    // The keyboard queries' answers: the terminal speaks the keyboard
    // protocol when the flags answer comes before the attributes answer.
    bool attributes_answered = false;
    bool speaks_keyboard_protocol = false;
    // The other answers, -1 until they came: the cursor's style, and the
    // states of the cursor's blink mode and of "meta sends escape" as
    // DECRQM reports them.
    int cursor_style = -1;
    int cursor_blink_mode = -1;
    int meta_escape_mode = -1;
    // The run is ending: a string or a paste whose rest is still on its way
    // is waited for as long as a paste is, so that none of it is left for
    // the shell.
    bool ending = false;
};

// The modes the program asks about with DECRQM, and what it asks to be told.
constexpr int cursor_blink_mode_number = 12;
constexpr int meta_escape_mode_number = 1036;
constexpr int mode_set = 1;
constexpr int mode_reset = 2;
constexpr int mode_set_for_good = 3;
constexpr int mode_reset_for_good = 4;

int free_space(const PendingInput& p);
// Appends at most free_space bytes; returns how many it took.
int add_bytes(PendingInput& p, const std::uint8_t* bytes, int count, std::int64_t now_ms);
// Pre: count >= 0 and bytes holds count bytes; now_ms on a monotonic clock, never behind the last call's.

// The program waits for input and nothing is left to read: the wait of an
// unfinished sequence counts from now (unless it counts already).
void waiting_for_input(PendingInput& p, std::int64_t now_ms);
// Pre: now_ms on the clock of add_bytes, never behind its last now_ms.

// Decodes every key it can into the queue. Returns the milliseconds still to
// wait before an unfinished sequence (or paste) is taken as it stands, or -1
// when nothing is unfinished.
int decode_pending(PendingInput& p, KeyQueue& q, std::int64_t now_ms);
// Pre: now_ms on the clock of add_bytes, never behind its last now_ms.

// Forgets the bytes and what they began; the queries' answers stay known.
void clear_pending(PendingInput& p);

}  // namespace platform::keys
