#include "platform/scripted_backend.h"

#include <deque>

namespace platform::scripted {
namespace {

// A key of the script and the time that passes before it comes.
struct ScriptedKey {
    Keystroke key;
    unsigned pause_ms = 0;
};

// Made on first use: a deque allocates as it is made, and kova, which
// never runs a script, would make both at its start.
std::deque<ScriptedKey>& script()
{
    static std::deque<ScriptedKey> keys;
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
unsigned next_pause_ms = 0;
int bells = 0;
int presents = 0;
int breaks_pending = 0;
StopReason end_reason = StopReason::hang_up;
StopReason stopped = StopReason::none;
bool one_at_a_time = false;
Frame* frame_log = nullptr;
std::size_t frame_log_capacity = 0;
std::size_t frames_recorded = 0;

}  // namespace

void reset()
{
    script().clear();
    pastes().clear();
    start_frame = Frame{};
    shown = Frame{};
    shown_at_delay = Frame{};
    clock = 0;
    next_pause_ms = 0;
    bells = 0;
    presents = 0;
    breaks_pending = 0;
    end_reason = StopReason::hang_up;
    stopped = StopReason::none;
    one_at_a_time = false;
    record_frames(nullptr, 0);
}

void set_initial_frame(const Frame& frame) { start_frame = frame; }
void push_key(Keystroke key)
{
    script().push_back({key, next_pause_ms});
    next_pause_ms = 0;
}
void push_pause(unsigned ms) { next_pause_ms += ms; }

void push_text(std::string_view text)
{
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
    frame_log_capacity = log ? capacity : 0;
    frames_recorded = 0;
}
std::size_t recorded_frames() { return frames_recorded; }

void present(const Frame& frame)
{
    shown = frame;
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
    out = script().front().key;
    clock += script().front().pause_ms;
    script().pop_front();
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
    script().clear();
    pastes().clear();
}
void delay_ms(unsigned ms)
{
    shown_at_delay = shown;
    clock += ms;
}
void beep() { ++bells; }

}  // namespace platform::scripted
