// What the editor screen tests share: a scripted console over the built-in
// pages, a scratch data directory with two colour schemes, and a way to run a
// screen until its keys are used up.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "flow/config_file.h"
#include "flow/endings.h"
#include "flow/pages_file.h"
#include "flow/schemes_file.h"
#include "flow/strings_file.h"
#include "platform/record_files.h"
#include "platform/scripted_backend.h"
#include "screen/console.h"
#include "tests/support/test_support.h"

namespace editor_test {

// How a screen run ended: it returned, ended the program, or ran out of keys.
struct Outcome {
    bool returned = false;
    screen::ProgramEnd end;
    bool out_of_keys() const { return !returned && end.terminal_lost; }
    bool ended_program(int code) const { return !returned && !end.terminal_lost && end.exit_code == code; }
};

template <class Screen>
Outcome run(Screen screen_run)
{
    Outcome outcome;
    try {
        screen_run();
        outcome.returned = true;
    } catch (const screen::ProgramEnd& end) {
        outcome.end = end;
    }
    return outcome;
}

// Two schemes: colour number n of the first is n, of the second 0x1E (yellow on blue).
inline std::string scheme_bytes(std::string_view description, std::uint8_t base, bool fixed)
{
    flow::SchemeRecord record;
    record.description.assign(description);
    for (int n = 0; n < 200; ++n)
        record.colors[static_cast<std::size_t>(n)] = fixed ? base : static_cast<std::uint8_t>(base + n);
    std::string bytes(flow::scheme_record_size, '\0');
    flow::encode_scheme(record, reinterpret_cast<std::uint8_t*>(bytes.data()));
    return bytes;
}

constexpr std::uint8_t second_scheme_colour = 0x1E;

class EditorScreen : public ::testing::Test {
  protected:
    void SetUp() override
    {
        test_support::start_scripted_console();
        screen::set_break_check(false);
        flow::pages = flow::builtin_pages;
        flow::strings = flow::StringRecord{};
        flow::changes_pending = false;
        flow::config.data_directory.assign(".");
        test_support::write_file(scratch.file("SCHEME.DAT"),
                                 scheme_bytes("First Scheme", 1, false) +
                                     scheme_bytes("Second Scheme", second_scheme_colour, true));
        flow::open_schemes();
    }
    void TearDown() override { platform::dos::abandon_all(); }

    test_support::ScratchDir scratch;
};

// The cells of the model, to compare a screen before and after a key.
inline std::array<platform::Cell, platform::screen_cells> cells() { return screen::frame().cells; }

inline std::string repeat(std::size_t n, char c) { return std::string(n, c); }

}  // namespace editor_test
