#include "platform/scripted_backend.h"

#include <algorithm>
#include <deque>

namespace platform::scripted {
namespace {

// Made on first use: a deque allocates as it is made, and kova, which
// never runs a script, would make both at its start.
std::deque<Keystroke>& script()
{
    static std::deque<Keystroke> keys;
    return keys;
}
std::deque<PastedText>& pastes()
{
    static std::deque<PastedText> texts;
    return texts;
}
Frame start_frame;
Frame shown;
Frame shown_at_delay;
std::uint64_t clock = 0;
int bells = 0;
int presents = 0;
int breaks_pending = 0;
StopReason end_reason = StopReason::hang_up;
StopReason stopped = StopReason::none;
bool one_at_a_time = false;
Frame* frame_log = nullptr;
std::size_t frame_log_capacity = 0;
std::size_t frames_recorded = 0;
struct Title {
    char bytes[title_capacity];
    std::size_t length = 0;
    std::string_view view() const { return {bytes, length}; }
};
Title title_wanted;
Title title_shown;
// Counts the titles set, so that a frame copies the title only when it is new.
unsigned title_changes = 0;
unsigned title_changes_shown = 0;

// Time that passes before a key: the number of the key (counting every
// key taken or waiting since the reset, from 1) and the milliseconds. Looked at only
// while there are any, so that scripts without pauses cost what they did.
struct Pause {
    std::uint64_t before_key;
    unsigned ms;
};
std::deque<Pause>& pauses()
{
    static std::deque<Pause> list;
    return list;
}
bool pauses_waiting = false;
std::uint64_t keys_taken = 0;

void take_pauses()
{
    while (!pauses().empty() && pauses().front().before_key <= keys_taken) {
        if (pauses().front().before_key == keys_taken) clock += pauses().front().ms;
        pauses().pop_front();
    }
    pauses_waiting = !pauses().empty();
}

}  // namespace

void reset()
{
    script().clear();
    pastes().clear();
    pauses().clear();
    pauses_waiting = false;
    keys_taken = 0;
    start_frame = Frame{};
    shown = Frame{};
    shown_at_delay = Frame{};
    clock = 0;
    bells = 0;
    presents = 0;
    breaks_pending = 0;
    end_reason = StopReason::hang_up;
    stopped = StopReason::none;
    one_at_a_time = false;
    record_frames(nullptr, 0);
    title_wanted.length = 0;
    title_shown.length = 0;
    title_changes = title_changes_shown = 0;
}

void set_initial_frame(const Frame& frame) { start_frame = frame; }
void push_key(Keystroke key) { script().push_back(key); }

void push_pause(unsigned ms)
{
    pauses().push_back({keys_taken + script().size() + 1, ms});
    pauses_waiting = true;
}

void push_text(std::string_view text)
{
    // Through an unsigned byte, since char may be signed: the code E9h must arrive as 233, not as
    // a negative number.
    for (char c : text) push_key({static_cast<std::uint8_t>(c), 0});
}

void push_paste(std::string_view cp437_text)
{
    PastedText text;
    for (char c : cp437_text) {
        if (text.length == text.chars.size()) break;
        text.chars[text.length++] = static_cast<std::uint8_t>(c);
    }
    pastes().push_back(text);
    push_key(paste_keystroke);
}

// Pastes pair with their keystrokes by order alone: one left untaken would be handed out for the
// next paste keystroke.
bool take_paste(PastedText& out)
{
    if (pastes().empty()) return false;
    out = pastes().front();
    pastes().pop_front();
    return true;
}

// Ctrl-Break raises the break flag at once and leaves (0, 0) in the queue,
// the way the PC keyboard handler does.
void push_break()
{
    ++breaks_pending;
    ++platform::breaks_raised;
    push_key({0, 0});
}
void set_end_reason(StopReason reason) { end_reason = reason; }
void set_keys_one_at_a_time(bool on) { one_at_a_time = on; }
std::uint64_t clock_ms() { return clock; }
int bell_count() { return bells; }
int present_count() { return presents; }
std::size_t keys_left() { return script().size(); }
const Frame& last_presented() { return shown; }
const Frame& frame_at_last_delay() { return shown_at_delay; }
Frame initial_frame() { return start_frame; }

void record_frames(Frame* log, std::size_t capacity)
{
    frame_log = log;
    // A null log gets capacity 0, so the bounds check in present also keeps it from writing
    // through null. With capacity 2 and three presents, two frames are kept and the count is 3.
    frame_log_capacity = log ? capacity : 0;
    frames_recorded = 0;
}
std::size_t recorded_frames() { return frames_recorded; }

int local_minutes() { return static_cast<int>(clock / 60000 % 1440); }

std::string_view title_set() { return title_wanted.view(); }
std::string_view title_presented() { return title_shown.view(); }

void set_title(std::string_view utf8)
{
    title_wanted.length = std::min<std::size_t>(utf8.size(), title_capacity);
    std::copy_n(utf8.data(), title_wanted.length, title_wanted.bytes);
    ++title_changes;
}

void present(const Frame& frame)
{
    shown = frame;
    if (title_changes != title_changes_shown) {
        title_shown = title_wanted;
        title_changes_shown = title_changes;
    }
    ++presents;
    if (frames_recorded < frame_log_capacity) frame_log[frames_recorded] = frame;
    if (frame_log) ++frames_recorded;
}

bool keystroke_waiting() { return !one_at_a_time && !script().empty(); }
// Work takes no time here: the bound between frames never comes.
bool frame_overdue() { return false; }

bool wait_keystroke(Keystroke& out)
{
    if (script().empty()) {
        stopped = end_reason;
        return false;
    }
    out = script().front();
    script().pop_front();
    ++keys_taken;
    if (pauses_waiting) take_pauses();
    return true;
}

StopReason stop_reason() { return stopped; }

bool take_break()
{
    if (breaks_pending == 0) return false;
    --breaks_pending;
    return true;
}

void discard_keystrokes()
{
    keys_taken += script().size();
    script().clear();
    pastes().clear();
    pauses().clear();
    pauses_waiting = false;
}
void delay_ms(unsigned ms)
{
    shown_at_delay = shown;
    clock += ms;
}
void beep() { ++bells; }

}  // namespace platform::scripted
