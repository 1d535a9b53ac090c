// Turns the bytes a terminal sends into PC keystrokes (character, scan code),
// pastes and the answers to the keyboard queries. The decoder reads through a
// small byte input so that a test can feed it a byte string; the terminal
// backend feeds it what read(2) gave. Bytes in, keys out: nothing here knows
// where the bytes came from. The keys waiting to be read are in
// key_queue.h, the bytes not decoded yet in pending_input.h.
#pragma once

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
// Pre: in.bytes holds in.length bytes; 0 <= in.position <= in.length.

// Steps back over the byte last taken.
void put_back(ByteInput& in);
// Pre: next_byte took the byte before in.position, and it is to be read again.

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
// Pre: in.bytes holds in.length bytes; 0 <= in.position <= in.length.

}  // namespace platform::keys
