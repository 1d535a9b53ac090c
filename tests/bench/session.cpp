#include "tests/bench/session.h"

#include <array>
#include <cstring>

#include "flow/config_file.h"
#include "kova/kova_program.h"
#include "platform/dos_faults.h"
#include "platform/scripted_backend.h"

namespace bench {
namespace {

using namespace screen;

// clang-format off
constexpr KeyCode visit[] = {
    key_enter,  // main menu: edit the strings; page 2, row 1
    key_down, key_down, key_down, key_down, key_down, key_down,
    key_enter,  // edit item 7, cursor behind its text
    ' ', '|', '1', '5', 'n', 'o', 'w', '!', key_left, key_left, key_backspace,
    key_enter,
    key_down, key_down, key_up,
    key_pgdn,   // page 3, row 8
    key_down, key_down, key_alt_n, key_alt_n,
    key_enter,  // edit item 24
    key_home, key_del, key_del, key_del, '^', '4', key_ins, 'M', 'o', 'd', 'e', key_end, ' ', '^', '0',
    key_enter,
    key_pgdn,   // page 4
    key_up, key_up, key_up, key_alt_n, key_down,
    key_pgdn,   // page 5
    key_down, key_down,
    key_enter,  // edit a value on page 5
    key_alt_d, '|', '1', '4', 'N', 'e', 'w', ' ', 'p', 'r', 'o', 'm', 'p', 't', ' ', '^', '2', 't', 'e', 'x', 't',
    key_alt_n, key_left, key_left, key_left, key_left, key_backspace, key_tab, key_home, key_right,
    key_enter,
    key_alt_n,
    key_pgup, key_pgup, key_pgup,  // back to page 2
    key_down, key_pgdn, key_pgup,
    key_esc,    // back to the main menu
    key_down, key_enter,  // save
    key_down, key_enter,  // exit
};
// clang-format on

int keys_queued = 0;

void push(KeyCode key)
{
    platform::scripted::push_key(key > 0 ? platform::Keystroke{static_cast<std::uint8_t>(key), 0}
                                         : platform::Keystroke{0, static_cast<std::uint8_t>(-key)});
    ++keys_queued;
}

struct KindEntry {
    KeyKind kind;
    const char* name;
};
constexpr KindEntry kind_names[] = {
    {KeyKind::menu_move, "menu_move"},
    {KeyKind::page_turn, "page_turn"},
    {KeyKind::alt_n, "alt_n"},
    {KeyKind::typed_character, "typed_character"},
};

constexpr int characters_between_clears = 70;

}  // namespace

std::span<const KeyCode> visit_keys() { return visit; }

const char* key_kind_name(KeyKind kind)
{
    for (const KindEntry& e : kind_names)
        if (e.kind == kind) return e.name;
    return "?";
}

bool key_kind_from_name(const char* name, KeyKind& kind)
{
    for (const KindEntry& e : kind_names) {
        if (std::strcmp(e.name, name) == 0) {
            kind = e.kind;
            return true;
        }
    }
    return false;
}

void queue_keys(std::span<const KeyCode> keys)
{
    for (KeyCode k : keys) push(k);
}

void queue_kind(KeyKind kind, int count)
{
    push(key_enter);  // to the strings pages
    switch (kind) {
    case KeyKind::menu_move:
        for (int i = 0; i < count; ++i) push(key_down);
        break;
    case KeyKind::page_turn:
        for (int i = 0; i < count; ++i) push(i % 2 == 0 ? key_pgdn : key_pgup);
        break;
    case KeyKind::alt_n:
        for (int i = 0; i < count; ++i) push(key_alt_n);
        break;
    case KeyKind::typed_character:
        push(key_enter);  // edit item 1
        push(key_alt_d);
        for (int i = 0; i < count; ++i) {
            if (i > 0 && i % characters_between_clears == 0) push(key_alt_d);
            push(static_cast<KeyCode>('a' + i % 26));
        }
        break;
    }
    // Out through the exit screen, answering the save question with No, so
    // that no run writes a file at its end.
    if (kind == KeyKind::typed_character) push(key_enter);
    push(key_esc);
    push(key_down);
    push(key_down);
    push(key_enter);
    if (kind == KeyKind::typed_character) push('N');
}

void prepare_run()
{
    platform::select_backend(platform::BackendKind::scripted);
    platform::scripted::reset();
    // As a person types: every key gets its frame, which is what the figures per key measure.
    platform::scripted::set_keys_one_at_a_time(true);
    platform::dos::clear_failures();
    flow::config = {};
    keys_queued = 0;
}

ProgramEnd run_program() { return kova::run_kova(); }

int keys_read() { return keys_queued - static_cast<int>(platform::scripted::keys_left()); }

}  // namespace bench
