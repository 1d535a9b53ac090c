// The terminal's title through whole runs of kova in-process: the data
// directory, the items unsaved, the time of the last save.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "flow/config_file.h"
#include "flow/window_title.h"
#include "kova/kova_program.h"
#include "platform/scripted_backend.h"
#include "screen/console.h"
#include "tests/support/board.h"
#include "tests/support/test_support.h"

using namespace screen;

namespace {

// 18:42 on the script's clock, which counts from midnight.
constexpr unsigned at_18_42_ms = (18 * 60 + 42) * 60 * 1000;

struct Step {
    KeyCode key;
    unsigned pause_ms = 0;
};

class WindowTitle : public ::testing::Test {
  protected:
    void SetUp() override
    {
        test_support::prepare_scripted_run();
        flow::title_wanted = true;
    }
    void TearDown() override { flow::title_wanted = true; }

    // The title that went out with the last frame of a run of these keys.
    std::string title_after(const std::vector<Step>& steps)
    {
        platform::scripted::reset();
        for (const Step& s : steps) {
            platform::scripted::push_pause(s.pause_ms);
            test_support::press(s.key);
        }
        kova::run_kova();
        return std::string(platform::scripted::title_presented());
    }
    std::string directory() const { return (std::filesystem::current_path() / "DATA").string(); }

    test_support::ScratchDir dir;
};

// From the main menu: the strings screen, item 1 in the editor.
const std::vector<Step> edit_item_1 = {{key_enter}, {key_enter}};
const std::vector<Step> keep_and_back = {{key_enter}, {key_esc}};
const std::vector<Step> save = {{key_down}, {key_enter}, {key_up}};

std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(WindowTitle, SaysWhatIsEditedAndWhetherItIsSaved)
{
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::string state;  // what follows the directory
    };
    const std::vector<Step> at_18_42 = {{key_down, at_18_42_ms}, {key_enter}, {key_up}};
    const Case cases[] = {
        {"nothing edited", {}, ""},
        {"an item changed", edit_item_1 + std::vector<Step>{{'Z'}} + keep_and_back, " - 1 unsaved"},
        {"an edit cancelled", edit_item_1 + std::vector<Step>{{'Z'}, {key_esc}, {key_esc}}, ""},
        {"two items changed",
         edit_item_1 + std::vector<Step>{{'Z'}, {key_enter}, {key_down}, {key_enter}, {'Y'}} + keep_and_back,
         " - 2 unsaved"},
        // Typed and taken back: only the place behind the text holds the key.
        {"typed and taken back", edit_item_1 + std::vector<Step>{{'Z'}, {key_backspace}} + keep_and_back, ""},
        {"saved", edit_item_1 + std::vector<Step>{{'Z'}} + keep_and_back + at_18_42, " - saved 18:42"},
        {"saved, then changed",
         edit_item_1 + std::vector<Step>{{'Z'}} + keep_and_back + at_18_42 + edit_item_1 +
             std::vector<Step>{{'Q'}} + keep_and_back,
         " - 1 unsaved"},
        {"saved, then an edit cancelled",
         at_18_42 + edit_item_1 + std::vector<Step>{{'Q'}, {key_esc}, {key_esc}}, " - saved 18:42"},
        {"saved with nothing changed", at_18_42, " - saved 18:42"},
        {"saved twice, the last time shows",
         at_18_42 + std::vector<Step>{{key_down, 83 * 60 * 1000}, {key_enter}}, " - saved 20:05"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(title_after(c.steps), "kova - " + directory() + c.state);
    }
}

TEST_F(WindowTitle, LeftAloneWhenNotWanted)
{
    flow::title_wanted = false;
    title_after(edit_item_1 + std::vector<Step>{{'Z'}} + keep_and_back + save);
    EXPECT_EQ(platform::scripted::title_set(), "");
}

// The directory's name holds an escape sequence, a bell and a C1 control:
// each shows as a glyph, and no byte of the title is a control.
TEST_F(WindowTitle, EveryControlByteOfThePathIsAGlyph)
{
    if (test_support::host_has_drives) GTEST_SKIP() << "Windows names hold no control characters";
    const std::string name =
        "D\x1b]0;x\x07\xc2\x9b"
        "A";
    std::filesystem::rename("DATA", name);
    std::string cfg(flow::config_record_size, '\0');
    cfg[0] = static_cast<char>(name.size());
    cfg.replace(1, name.size(), name);
    test_support::write_file("KOVA.CFG", cfg);

    const std::string title = title_after({});
    EXPECT_EQ(title,
              "kova - " + std::filesystem::current_path().string() + "/D\u2190]0;x\u2022\u252c\u00a2A");
    for (std::size_t i = 0; i < title.size(); ++i) {
        const auto byte = static_cast<unsigned char>(title[i]);
        EXPECT_FALSE(byte < 0x20 || byte == 0x7f) << "a control byte at " << i;
        EXPECT_FALSE(byte == 0xc2 && i + 1 < title.size() && static_cast<unsigned char>(title[i + 1]) < 0xa0)
            << "a C1 control at " << i;
    }
}

}  // namespace
