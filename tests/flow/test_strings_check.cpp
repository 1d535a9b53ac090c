// What --check finds: values that their strings-page row cannot show whole,
// colour codes cut off at the end, control bytes shown as glyphs.
#include <gtest/gtest.h>

#include <string>

#include "flow/pages_file.h"
#include "flow/strings_check.h"
#include "flow/strings_file.h"

namespace {

std::string findings_text(
    const flow::StringRecord& record,
    const std::array<flow::PageRecord, flow::page_count + 1>& page_set = flow::builtin_pages)
{
    std::string all;
    for (const flow::Finding& f : flow::check_values(record, page_set))
        all += std::to_string(f.item) + ": " + f.what + "\n";
    return all;
}

TEST(StringsCheck, EachFaultOfAValueIsOneFinding)
{
    const std::string letters_58(58, 'a');
    struct Case {
        int item;
        std::string value;
        std::string findings;
    };
    const Case cases[] = {
        {1, "", ""},
        {1, "|15Hi ^3there|23", ""},
        // From column 23 a row has room for 58 steps; a code's step counts too.
        {1, letters_58, ""},
        {1, letters_58 + "b",
         "1: shown text runs past column 80 of its row: 59 characters from column 23, the last 1 not "
         "shown\n"},
        {1, "|15" + std::string(57, 'a'), ""},
        {1, "|15" + letters_58,
         "1: shown text runs past column 80 of its row: 58 characters from column 23, the last 1 not "
         "shown\n"},
        {1, "^3|ab" + std::string(60, 'a'),
         "1: shown text runs past column 80 of its row: 62 characters from column 23, the last 6 not "
         "shown\n"},
        {53, "0123456789", ""},
        // Codes that the end of the value cuts off are shown as they stand.
        {1, "Hi|1", "1: colour code cut off at the end: \"|1\" is shown as it stands\n"},
        {1, "Hi|", "1: colour code cut off at the end: \"|\" is shown as it stands\n"},
        {1, "Hi^", "1: colour code cut off at the end: \"^\" is shown as it stands\n"},
        {1, "Hi|15", ""},
        {1, "^|5", ""},  // the "|" belongs to the caret's code
        {1, "|1|15x", ""},
        {55, "|0", "55: colour code cut off at the end: \"|0\" is shown as it stands\n"},
        // Control bytes, the board sends as they are.
        {1, "\x1b[1mBold\x07", "1: control bytes shown as glyphs (byte at place): 27 at 1, 7 at 9\n"},
        {1, std::string("a\0b\x7f", 4),
         "1: control bytes shown as glyphs (byte at place): 0 at 2, 127 at 4\n"},
        {1, "caf\x82 \xC9\xCD\xBB", ""},
        // A character item is only a character: a "|" is one.
        {5, "|", ""},
        {18, "\x01", "18: control bytes shown as glyphs (byte at place): 1 at 1\n"},
        // Every finding of a value, in this order.
        {1, letters_58 + "\x01|",
         "1: shown text runs past column 80 of its row: 60 characters from column 23, the last 2 not shown\n"
         "1: colour code cut off at the end: \"|\" is shown as it stands\n"
         "1: control bytes shown as glyphs (byte at place): 1 at 59\n"},
    };
    for (const Case& c : cases) {
        flow::StringRecord record;
        record.echo_character = '*';
        record.auto_message_2 = '#';
        if (flow::string_item(c.item).kind == flow::ItemKind::character) {
            flow::item_character(record, c.item) = static_cast<std::uint8_t>(c.value[0]);
        } else {
            const screen::EditText text = flow::item_edit_text(record, c.item);
            *text.length = static_cast<std::uint8_t>(c.value.size());
            std::copy(c.value.begin(), c.value.end(), text.chars);
        }
        EXPECT_EQ(findings_text(record), c.findings) << c.item << " " << c.value;
    }
}

TEST(StringsCheck, TheRoomIsThatOfThePagesAsStored)
{
    flow::StringRecord record;
    record.echo_character = '*';
    record.auto_message_2 = '#';
    record.continue_prompt.assign(std::string(60, 'a'));
    EXPECT_EQ(findings_text(record),
              "56: shown text runs past column 80 of its row: 60 characters from column 23, the last 2 not "
              "shown\n");
    auto page_set = flow::builtin_pages;
    page_set[5].origin_x = 1;  // values from column 19
    EXPECT_EQ(findings_text(record, page_set), "");
}

}  // namespace
