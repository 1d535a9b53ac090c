// The scripted runs that the benchmarks measure: one sysop's visit from the
// main menu through all four strings pages, three edits, scheme changes, a
// save and the exit; and runs that press one kind of key many times over.
#pragma once

#include <cstddef>
#include <span>

#include "screen/console.h"

namespace bench {

// A visit: browse the four strings pages, edit three values, Alt-N several
// times, save, exit. Ends on the exit screen.
std::span<const screen::KeyCode> visit_keys();

enum class KeyKind { menu_move, page_turn, alt_n, typed_character };
constexpr KeyKind key_kinds[] = {KeyKind::menu_move, KeyKind::page_turn, KeyKind::alt_n,
                                 KeyKind::typed_character};
const char* key_kind_name(KeyKind kind);
// The kind named on a command line, false when there is none of that name.
bool key_kind_from_name(const char* name, KeyKind& kind);

// Queues the keys that lead to where keys of the kind act (the strings
// pages, or the line editor on the first item), then `count` keys of it.
// A typed run clears the text with Alt-D before it fills up, one Alt-D for
// every 70 characters, so that every typed character lands in the text.
// Then out through the exit screen without saving.
void queue_kind(KeyKind kind, int count);
void queue_keys(std::span<const screen::KeyCode> keys);

// The scripted backend selected and emptied (the queued keys kept out of it:
// queue after this), its keys arriving one at a time, the program's settings
// as at process start.
void prepare_run();
// Runs kova in-process on what is queued until the ending or the end of the
// script.
screen::ProgramEnd run_program();
// Keys that the run has read so far.
int keys_read();

}  // namespace bench
