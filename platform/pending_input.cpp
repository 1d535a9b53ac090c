#include "platform/pending_input.h"

#include <cstring>

#include "platform/key_decoder.h"
#include "platform/key_queue.h"
#include "platform/key_tables.h"

namespace platform::keys {

using namespace tables;

int free_space(const PendingInput& p) { return static_cast<int>(p.bytes.size()) - p.length; }

int add_bytes(PendingInput& p, const std::uint8_t* bytes, int count, std::int64_t now_ms)
{
    const int taken = count < free_space(p) ? count : free_space(p);
    if (taken <= 0) return 0;
    std::memcpy(p.bytes.data() + p.length, bytes, static_cast<std::size_t>(taken));
    p.length += taken;
    p.last_byte_ms = now_ms;
    p.idle_since_ms = -1;
    return taken;
}

void waiting_for_input(PendingInput& p, std::int64_t now_ms)
{
    if (p.idle_since_ms < 0) p.idle_since_ms = now_ms;
}

namespace {

// Passes over the rest of a long control sequence or a string. False when
// the bytes ran out before its end.
bool pass_over(PendingInput& p, ByteInput& in)
{
    for (;;) {
        if (p.passed_over >= longest_passed_over) {
            p.passing_over = PassingOver::nothing;  // never ended: what follows is keys
            return true;
        }
        const int b = next_byte(in);
        if (b < 0) return false;
        ++p.passed_over;
        if (p.passing_over == PassingOver::control_sequence) {
            if (b >= 0x20 && b <= 0x3F) continue;
            // The final byte ends it; a byte that no sequence holds breaks it off.
            if (begins_next_sequence(b)) put_back(in);
        } else if (!eight_bit_terminator(p.string_character_lead, p.string_character_due, b)) {
            // BEL or ST (ESC \, or the eight-bit ST) ends a string; CAN and
            // SUB cancel it; an ESC before anything else breaks it off and
            // starts the next sequence.
            if (b != 7 && b != 0x18 && b != 0x1A && b != 27) continue;
            if (b == 27) {
                const int c = next_byte(in);
                if (c < 0) {
                    put_back(in);
                    if (in.more_may_come) return false;
                    next_byte(in);  // a string cut off after its ESC: the ESC was its end
                } else if (c != '\\') {
                    put_back(in);
                    put_back(in);
                }
            }
        }
        p.passing_over = PassingOver::nothing;
        return true;
    }
}

void finish_paste(PendingInput& p, KeyQueue& q)
{
    p.pasting = false;
    p.paste_depth = 0;
    push_paste(q, p.paste);  // a paste that finds no room is left out whole
    p.paste.length = 0;
}

// The count of start markers inside one paste stops here (6 MB of markers)
// rather than overflow; the starts past it need no end.
constexpr int deepest_paste = 1 << 20;

// A paste types characters only; keys and sequences in it are left out.
void add_to_paste(PendingInput& p, Keystroke key)
{
    if (key.scan != 0 || key.ch < 32 || key.ch == 255) return;
    if (p.paste.length < p.paste.chars.size()) p.paste.chars[p.paste.length++] = key.ch;
}

// The queries' answers count only while they are due: up to the attributes
// answer, which the terminal sends after all the others, and never from
// inside a paste. Text that reads as one (a clipboard's above all) changes
// nothing, neither the keyboard's modes nor what the ending gives back.
bool answer_due(const PendingInput& p) { return !p.attributes_answered && !p.pasting; }

// What one decoded piece means for the input as a whole.
void take_decoded(PendingInput& p, KeyQueue& q, Decoded d, Keystroke key, const QueryAnswer& answer)
{
    const bool due = answer_due(p);
    switch (d) {
    case Decoded::key:
        if (p.pasting)
            add_to_paste(p, key);
        else
            push_key(q, key);
        break;
    case Decoded::long_sequence:
        p.passing_over = PassingOver::control_sequence;
        p.passed_over = 0;
        break;
    case Decoded::string:
        p.passing_over = PassingOver::string;
        p.passed_over = 0;
        p.string_character_due = 0;
        break;
    case Decoded::protocol_flags:
        if (due) p.speaks_keyboard_protocol = true;
        break;
    case Decoded::device_attributes:
        if (due) p.attributes_answered = true;
        break;
    case Decoded::mode_report:
        if (due && answer.mode == cursor_blink_mode_number) p.cursor_blink_mode = answer.value;
        if (due && answer.mode == meta_escape_mode_number) p.meta_escape_mode = answer.value;
        break;
    case Decoded::cursor_style:
        if (due) p.cursor_style = answer.value;
        break;
    case Decoded::paste_start:
        // A start inside a paste types nothing and wants an end of its own.
        if (!p.pasting) {
            p.pasting = true;
            p.paste.length = 0;
        }
        if (p.paste_depth < deepest_paste) ++p.paste_depth;
        break;
    case Decoded::paste_end:
        if (p.pasting && --p.paste_depth == 0) finish_paste(p, q);
        break;
    case Decoded::dropped:
    case Decoded::wait:
    case Decoded::empty:
        break;
    }
}

// How long the rest of what is under way may take to come: a paste's and
// a string's as long as a paste may pause, a key's sequence the escape wait;
// at the end of the run, everything's as long as a paste's.
int rest_wait_ms(const PendingInput& p)
{
    return p.pasting || p.passing_over == PassingOver::string || p.ending ? paste_wait_ms : escape_wait_ms;
}

}  // namespace

int decode_pending(PendingInput& p, KeyQueue& q, std::int64_t now_ms)
{
    ByteInput in;
    in.bytes = p.bytes.data();
    in.length = p.length;
    if (p.ended_with_cr && p.length > 0) {
        if (p.bytes[0] == 10 && p.last_byte_ms - p.cr_ms < escape_wait_ms) in.position = 1;
        p.ended_with_cr = false;
    }
    in.full = free_space(p) == 0;
    const auto more_may_come = [&](int wait) {
        return p.idle_since_ms < 0 || now_ms - p.idle_since_ms < wait;
    };
    in.more_may_come = more_may_come(rest_wait_ms(p));
    bool waiting = false;
    while (!no_room(q)) {
        if (p.passing_over != PassingOver::nothing) {
            if (pass_over(p, in)) continue;
            if (in.more_may_come) {
                waiting = true;
                break;
            }
            // The rest of it does not come: what follows is keys again.
            p.passing_over = PassingOver::nothing;
            continue;
        }
        Keystroke key;
        in.keyboard_protocol = p.speaks_keyboard_protocol;
        const Decoded d = decode_key(in, key);
        take_decoded(p, q, d, key, in.answer);
        if (d == Decoded::wait) waiting = true;
        if (d == Decoded::empty && p.pasting) {
            // A paste whose end marker does not come is what arrived.
            if (more_may_come(paste_wait_ms))
                waiting = true;
            else
                finish_paste(p, q);
        }
        if (d == Decoded::wait || d == Decoded::empty) break;
        in.more_may_come = more_may_come(rest_wait_ms(p));
    }
    if (in.position > 0 && in.position == in.length && p.bytes[in.position - 1] == 13) {
        p.ended_with_cr = true;
        p.cr_ms = p.last_byte_ms;
    }
    p.length -= in.position;
    std::memmove(p.bytes.data(), p.bytes.data() + in.position, static_cast<std::size_t>(p.length));
    if (!waiting) return -1;
    const int wait = rest_wait_ms(p);
    if (p.idle_since_ms < 0) return wait;
    const std::int64_t left = wait - (now_ms - p.idle_since_ms);
    return left < 1 ? 1 : static_cast<int>(left);
}

void clear_pending(PendingInput& p)
{
    p.length = 0;
    p.idle_since_ms = -1;
    p.ended_with_cr = false;
    p.passing_over = PassingOver::nothing;
    p.pasting = false;
    p.paste_depth = 0;
    p.paste.length = 0;
}

}  // namespace platform::keys
