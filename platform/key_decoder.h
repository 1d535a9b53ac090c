// Turns the bytes a terminal sends into PC keystrokes (character, scan code),
// pastes and the answers to the keyboard queries. The decoder reads through a
// small byte input so that a test can feed it a byte string; the terminal
// backend feeds it what read(2) gave. Bytes in, keys out: nothing here knows
// where the bytes came from.
#pragma once

#include <array>
#include <cstdint>

#include "platform/backend.h"

namespace platform::keys {

// --- Byte input ------------------------------------------------------------

// What an answer to a query told, once decode_key has given mode_report or
// cursor_style: the mode asked about and its state as DECRQM reports it (1
// set, 2 reset, 0 a mode the terminal does not know, 3 and 4 set or reset
// for good), or the cursor's style as DECSCUSR numbers it.
struct QueryAnswer {
    int mode = 0;
    int value = 0;
};

// A window onto bytes already received. more_may_come says whether the rest
// of an unfinished sequence may still arrive: true until the short wait after
// the last byte has passed, and always false for a test's byte string. full
// says that no more bytes fit behind these, so that what has not ended in
// them cannot wait here for its rest.
struct ByteInput {
    const std::uint8_t* bytes = nullptr;
    int length = 0;
    int position = 0;
    bool more_may_come = false;
    bool full = false;
    // The terminal speaks the keyboard protocol, where CSI P is F1 (st,
    // which does not, sends Delete so).
    bool keyboard_protocol = false;
    QueryAnswer answer;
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
    // The first bytes of a control sequence longer than any key's were
    // taken; the rest of it, up to its final byte, is to be passed over.
    long_sequence,
    // The opening of an OSC, DCS, SOS, PM or APC string (by ESC or as an
    // eight-bit control) was taken; the rest, up to its terminator, is to be
    // passed over.
    string,
    protocol_flags,     // the answer to the query for the keyboard protocol's flags
    device_attributes,  // the answer to the primary device attributes request
    mode_report,        // the answer to a DECRQM query; in.answer holds it
    cursor_style,       // the answer to the DECRQSS query for the cursor's style; in.answer holds it
    paste_start,        // the bracketed-paste markers
    paste_end,
};

// Takes the bytes of one key from the input.
Decoded decode_key(ByteInput& in, Keystroke& out);

// --- Keys waiting to be read ------------------------------------------------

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
void clear_keys(KeyQueue& q);

// --- Bytes received but not yet decoded -------------------------------------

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
// The program waits for input and nothing is left to read: the wait of an
// unfinished sequence counts from now (unless it counts already).
void waiting_for_input(PendingInput& p, std::int64_t now_ms);
// Decodes every key it can into the queue. Returns the milliseconds still to
// wait before an unfinished sequence (or paste) is taken as it stands, or -1
// when nothing is unfinished.
int decode_pending(PendingInput& p, KeyQueue& q, std::int64_t now_ms);
// Forgets the bytes and what they began; the queries' answers stay known.
void clear_pending(PendingInput& p);

}  // namespace platform::keys
