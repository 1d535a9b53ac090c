// What the in-process runs of the whole of kova share: a run on the scripted
// backend over a board of the tests' own, and the edit that most of them make.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "flow/strings_file.h"
#include "kova/kova_program.h"
#include "platform/dos_faults.h"
#include "screen/console.h"
#include "tests/support/board.h"
#include "tests/support/test_support.h"

namespace kova_test {

class KovaRun : public ::testing::Test {
  protected:
    void SetUp() override { test_support::prepare_scripted_run(); }
    void TearDown() override { platform::dos::clear_failures(); }

    screen::ProgramEnd run(std::initializer_list<screen::KeyCode> keys = {})
    {
        test_support::press_keys(keys);
        return kova::run_kova();
    }

    test_support::ScratchDir dir;
};

// The board's strings after edit_item_1: Z appended to item 1.
inline flow::StringRecord edited_board_strings()
{
    flow::StringRecord r = test_support::board_strings();
    r.anonymous_note.chars[r.anonymous_note.length++] = 'Z';
    return r;
}

// The strings screen, item 1, Z, and the edit kept.
inline const std::vector<screen::KeyCode> edit_item_1 = {screen::key_enter, screen::key_enter, 'Z',
                                                         screen::key_enter};

inline std::vector<screen::KeyCode> with(std::vector<screen::KeyCode> keys,
                                         std::initializer_list<screen::KeyCode> more)
{
    keys.insert(keys.end(), more);
    return keys;
}

}  // namespace kova_test
