// STRING.DAT as text: the quoted form of values, the exact way back for
// every byte, the lines that an import accepts and the ones it refuses.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "flow/pages_file.h"
#include "flow/strings_file.h"
#include "flow/strings_text.h"
#include "tests/support/board.h"
#include "tests/support/test_support.h"

namespace {

using Bytes = std::array<std::uint8_t, flow::string_record_size>;

// Goes through the real encoder, so the tests compare the record as it would lie in the file.
// Together with record_of it returns the same bytes only while each length is within its capacity.
Bytes bytes_of(const flow::StringRecord& record)
{
    Bytes bytes{};
    flow::encode_strings(record, bytes.data());
    return bytes;
}

flow::StringRecord record_of(const Bytes& bytes)
{
    flow::StringRecord record;
    flow::decode_strings(bytes.data(), record);
    return record;
}

std::string exported(const Bytes& bytes)
{
    return flow::strings_as_text(record_of(bytes), flow::builtin_pages);
}

// One string of all problems in their order, so a single comparison checks line numbers, wording
// and count at once.
std::string problems_text(const std::vector<flow::TextProblem>& problems)
{
    std::string all;
    for (const flow::TextProblem& p : problems) all += std::to_string(p.line) + ": " + p.what + "\n";
    return all;
}

// A string_view carries its length, so a value with a zero byte in it is passed on whole.
std::string quote_of(std::string_view bytes) { return flow::quoted_value(screen::Text(bytes)); }

// A value must stay on one line and survive an editor that strips blanks. Line feed, return and
// tab therefore appear as their glyphs, blanks at the end as \x20, and 0, 0x1B and 0xFF as
// numbers; quote and backslash get a backslash in front.
TEST(StringsText, ValuesAreQuotedWithEveryByteVisible)
{
    struct Case {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"Press |15Enter", "\"Press |15Enter\""},
        {"a \\ and a \"", "\"a \\\\ and a \\\"\""},
        {"ab  ", "\"ab\\x20\\x20\""},  // blanks at the end as numbers, inner ones as they are
        {"   ", "\"\\x20\\x20\\x20\""},
        {std::string("\0\x1b\xff", 3), "\"\\x00\\x1B\\xFF\""},
        {"\x01\x7f\xb0\xe1", "\"\u263A\u2302\u2591\u00DF\""},  // the other bytes as their glyphs
        {"\n\r\t", "\"\u25D9\u266A\u25CB\""},
        {"", "\"\""},
    };
    for (const Case& c : cases) EXPECT_EQ(quote_of(c.bytes), c.text) << c.text;
}

TEST(StringsText, ExportIsOneCommentAndOneItemLineAnItemInOrder)
{
    flow::StringRecord record;
    record.anonymous_note.assign("|08[Anonymous]");
    record.echo_character = '*';
    const std::string text = flow::strings_as_text(record, flow::builtin_pages);
    EXPECT_EQ(text.substr(0, text.find("# Login prompt 2")),
              "# Anonymous Note\n1 \"|08[Anonymous]\"\n# Login prompt 1\n2 \"\"\n");
    EXPECT_NE(text.find("# Echo Character\n5 \"*\"\n"), std::string::npos);
    EXPECT_NE(text.find("# User String 3\n55 \"\"\n# Continue\n56 \"\"\n"), std::string::npos);
    // Two lines an item, 112 for the 56; a line break let through from a value would raise the
    // count.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 * flow::item_total);

    // Labels come from the pages as stored; a page without the row falls back.
    auto page_set = flow::builtin_pages;
    // The blanks around a stored label are dropped: the comment reads "# Note for Anon".
    page_set[2].labels[0].assign("  Note for Anon ");
    // With 13 rows the last index is 12, so the label set at 13 is outside the page and item 56
    // goes back to "Continue".
    page_set[5].item_count = 13;
    page_set[5].labels[13].assign("never shown");
    const std::string relabelled = flow::strings_as_text(record, page_set);
    EXPECT_NE(relabelled.find("# Note for Anon\n1 "), std::string::npos);
    EXPECT_NE(relabelled.find("# Continue\n56 "), std::string::npos);
}

// Every byte value in every place of every item, the length bytes included
// (lengths above the capacity among them).
TEST(StringsText, TheWayBackIsExactForEveryByteInEveryItem)
{
    // For a fixed place i, i * 7 + k takes all 256 values as k runs, so length bytes go through
    // theirs as well. Byte 0 equals k: at k = 200 item 1 has the length 200, which decoding limits
    // to 80.
    for (int k = 0; k < 256; ++k) {
        Bytes raw{};
        for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>((i * 7 + k) % 256);
        // Also every value full, so that each byte stands inside a value.
        flow::StringRecord full = record_of(raw);
        for (int item = 1; item <= flow::item_total; ++item) {
            // A character item has no length to fill, and the raw pattern already gives it each
            // value.
            if (flow::string_item(item).kind == flow::ItemKind::character) continue;
            screen::EditText text = flow::item_edit_text(full, item);
            *text.length = text.room;
            for (int i = 0; i < text.room; ++i) text.chars[i] = static_cast<std::uint8_t>(k + item + i);
        }
        for (const Bytes& original : {raw, bytes_of(full)}) {
            const std::string text = exported(original);
            std::vector<flow::TextProblem> problems;
            // Starts with the opposite of what is expected, so the check below fails if apply_text
            // does not set it.
            bool changed = true;

            // The text applied to the bytes it came from must change nothing, not even a length
            // byte above the capacity: its value reads the same, so the byte stays 200 and is not
            // rewritten as 80.
            Bytes same = original;
            ASSERT_TRUE(flow::apply_text(text, same.data(), problems, changed)) << problems_text(problems);
            EXPECT_FALSE(changed);
            ASSERT_EQ(same, original) << "k = " << k;

            // Onto another file: every value arrives as it was.
            Bytes other{};
            // Here the values are compared and not the bytes. The target began as zeros, and the
            // places behind a length are not in the text, so the two records may differ there.
            ASSERT_TRUE(flow::apply_text(text, other.data(), problems, changed));
            const flow::StringRecord a = record_of(original);
            const flow::StringRecord b = record_of(other);
            for (int item = 1; item <= flow::item_total; ++item) {
                const screen::Text ta = flow::item_text(a, item);
                const screen::Text tb = flow::item_text(b, item);
                ASSERT_EQ(std::string_view(reinterpret_cast<const char*>(ta.chars), ta.length),
                          std::string_view(reinterpret_cast<const char*>(tb.chars), tb.length))
                    << "item " << item << ", k = " << k;
            }
        }
    }
}

// The text names four of the 56 items, out of order and with blanks, comments and escapes mixed
// in, and the record afterwards is compared byte by byte with the one before.
TEST(StringsText, ImportSetsOnlyTheItemsGivenAndKeepsThePlacesBehindTheLengths)
{
    const Bytes before = bytes_of(test_support::board_strings());
    const std::string text =
        "\xEF\xBB\xBF# a byte order mark, comments and blank lines are allowed\r\n"
        "\n"
        "   \t\n"
        "  56   \"Go on? \\x41\\\"\\\\\"  \r\n"  // blanks around, CR LF, escapes
        "5 \"\u263A\"\n"                         // a glyph of a control code is that byte
        "2 \"caf\u00E9 \u2554\u2550\u2557\u00A0\"\n"
        "53 \"\"\n";
    Bytes after = before;
    std::vector<flow::TextProblem> problems;
    // Starts false, since this import has to report a change.
    bool changed = false;
    ASSERT_TRUE(flow::apply_text(text, after.data(), problems, changed)) << problems_text(problems);
    EXPECT_TRUE(changed);

    const flow::StringRecord record = record_of(after);
    EXPECT_EQ(record.continue_prompt.view(), "Go on? A\"\\");
    EXPECT_EQ(record.echo_character, 1);
    // é and the box signs arrive as their code page 437 bytes, and the no-break space as 0xFF.
    EXPECT_EQ(record.login_prompt_1.view(), "caf\x82 \xC9\xCD\xBB\xFF");
    // An empty value is a valid one: it sets the length to 0 and leaves the ten places of the item
    // alone.
    EXPECT_EQ(record.user_string_1.length, 0);
    // Only the bytes of the values given changed: the places behind each new
    // length keep what they held, and every other item is as it was.
    std::vector<std::size_t> changed_places;
    for (std::size_t i = 0; i < after.size(); ++i)
        if (after[i] != before[i]) changed_places.push_back(i);
    for (const std::size_t i : changed_places) {
        // The length byte and the ten characters of the new value, 4085 to 4095. A change at 4096
        // or later would mean that the rest of the item was cleared.
        const bool in_56 = i >= 4085 && i < 4085 + 1 + 10;
        const bool in_5 = i == 324;
        const bool in_2 = i >= 81 && i < 81 + 1 + 10;
        const bool in_53 = i == 4052;
        EXPECT_TRUE(in_56 || in_5 || in_2 || in_53) << "byte " << i << " changed";
    }
}

TEST(StringsText, FaultyLinesAreAllReportedAndNothingIsSet)
{
    struct Case {
        std::string text;
        std::string problems;
    };
    // One character more than a long text can hold.
    const std::string eighty_one(81, 'x');
    // clang-format off
    const Case cases[] = {
        {"57 \"x\"", "1: no item 57: the items are 1 to 56\n"},
        {"0 \"x\"", "1: no item 0: the items are 1 to 56\n"},
        {"hello", "1: expected an item number, then its value in quotes\n"},
        {"1\"x\"", "1: expected the value of item 1 in quotes after its number\n"},
        {"1 x", "1: expected the value of item 1 in quotes after its number\n"},
        {"1 \"a\"\n#\n1 \"b\"", "3: item 1 is given twice (first on line 1)\n"},
        {"53 \"12345678901\"", "1: item 53 holds at most 10 characters, not 11\n"},
        {"1 \"" + eighty_one + "\"", "1: item 1 holds at most 80 characters, not 81\n"},
        {"5 \"\"", "1: item 5 is one character, not 0\n"},
        {"18 \"ab\"", "1: item 18 is one character, not 2\n"},
        {"1 \"\\q\"", "1: bad escape '\\q': write \\\\, \\\" or \\x and two hex digits\n"},
        {"1 \"\\x4\"", "1: bad escape '\\x': write \\\\, \\\" or \\x and two hex digits\n"},
        {"1 \"\xC3(\"", "1: invalid UTF-8\n"},
        {"1 \"\xE2\x98\"", "1: invalid UTF-8\n"},
        {"1 \"\xC0\xAF\"", "1: invalid UTF-8\n"},  // an overlong form of "/"
        {"1 \"\u2603\"", "1: character U+2603 '\u2603' has no code page 437 glyph\n"},
        {"1 \"a\tb\"", "1: character U+0009 has no code page 437 glyph\n"},
        {"1 \"open", "1: no closing quote\n"},
        {"1 \"x\" y", "1: text after the closing quote\n"},
        {"1 \"ok\"\n99 \"x\"\n2 \"ok\"\n3 \"\\", "2: no item 99: the items are 1 to 56\n4: a \\ at the end of the line\n"},
    };
    // clang-format on
    const Bytes before = bytes_of(test_support::board_strings());
    for (const Case& c : cases) {
        Bytes bytes = before;
        std::vector<flow::TextProblem> problems;
        // Starts true, so a refused text has to set it to false itself.
        bool changed = true;
        EXPECT_FALSE(flow::apply_text(c.text, bytes.data(), problems, changed)) << c.text;
        EXPECT_EQ(problems_text(problems), c.problems) << c.text;
        EXPECT_FALSE(changed);
        // The whole record is compared, so a good line that was applied before the faulty one was
        // found would show.
        EXPECT_EQ(bytes, before) << c.text;
    }
}

// A value on the command line reads as in the text, in its quotes or bare.
TEST(StringsText, ASetValueReadsQuotedOrBareAndMustFitItsItem)
{
    struct Case {
        int item;
        std::string value;
        std::string bytes;    // when it reads
        // An empty problem means that the value reads; only then are the bytes compared.
        std::string problem;  // else
    };
    // A value that begins with a quote has to end with its closing quote, and nothing may follow.
    // Without one the whole argument is the value, with the same escapes, and a plain quote inside
    // is refused because it could be meant either way. The limits are those of the item: 80, 10 or
    // exactly one character.
    const Case cases[] = {
        {1, "|15Hi there", "|15Hi there", ""},
        {1, "\"|15Hi there\"", "|15Hi there", ""},
        {1, "", "", ""},
        {1, "\"\"", "", ""},
        {1, "a\\\"b\\\\", "a\"b\\", ""},
        {1, "\"a\\\"b\"", "a\"b", ""},
        {1, "\\x1B[1mBold\\x20", "\x1b[1mBold ", ""},
        {1, "caf\u00E9 \u263A", "caf\x82 \x01", ""},
        {5, "*", "*", ""},
        {1, "a\"b", "", "a quote inside the value: write it as \\\", or give the whole value in quotes"},
        {1, "\"open", "", "no closing quote"},
        {1, "\"a\" b", "", "text after the closing quote"},
        {1, "\\q", "", "bad escape '\\q': write \\\\, \\\" or \\x and two hex digits"},
        {1, "trailing \\", "", "a \\ at the end of the value"},
        {1, "\xff\xfe", "", "invalid UTF-8"},
        {1, "a\x1b[31m", "", "character U+001B has no code page 437 glyph"},
        {1, std::string(81, 'x'), "", "item 1 holds at most 80 characters, not 81"},
        {53, "12345678901", "", "item 53 holds at most 10 characters, not 11"},
        {5, "", "", "item 5 is one character, not 0"},
        {18, "ab", "", "item 18 is one character, not 2"},
    };
    for (const Case& c : cases) {
        // Filled beforehand so that an accepted empty value must really clear it; an untouched
        // string would still say "stale".
        std::string bytes = "stale";
        const std::string problem = flow::read_item_value(c.item, c.value, bytes);
        EXPECT_EQ(problem, c.problem) << c.value;
        if (c.problem.empty()) {
            EXPECT_EQ(bytes, c.bytes) << c.value;
        }
    }
}

TEST(StringsText, SettingOneItemKeepsEveryOtherByte)
{
    const Bytes before = bytes_of(test_support::board_strings());
    Bytes after = before;
    // Item 2 begins at 81: the length goes there and "new" to 82, 83 and 84. The loop below checks
    // all other bytes, those of the old value from 85 on included.
    EXPECT_TRUE(flow::set_item_value(after.data(), 2, "new"));
    EXPECT_EQ(record_of(after).login_prompt_1.view(), "new");
    for (std::size_t i = 0; i < after.size(); ++i)
        if (i < 81 || i > 84) {
            EXPECT_EQ(after[i], before[i]) << "byte " << i;
        }
    const Bytes set = after;
    // The result tells whether the record changed and not whether the value was accepted, so a
    // caller can leave out a save that would write the same bytes.
    EXPECT_FALSE(flow::set_item_value(after.data(), 2, "new")) << "the same value again changes nothing";
    // A character item is set without a length: one byte at 1297.
    EXPECT_TRUE(flow::set_item_value(after.data(), 18, "#"));
    EXPECT_EQ(after[1297], '#');
    EXPECT_FALSE(flow::set_item_value(after.data(), 18, "#"));
    EXPECT_NE(after, set);
}

// The difference as a unified diff of the two texts: the comment of each
// item as context, its value line taken out and put in.
TEST(StringsText, TheDifferenceIsAUnifiedDiffOfTheTwoTexts)
{
    const flow::StringRecord board = test_support::board_strings();
    // Equal records give an empty string, without even the two header lines.
    EXPECT_EQ(flow::strings_difference(board, "a", board, "b", flow::builtin_pages), "");

    flow::StringRecord other = board;
    other.anonymous_note.assign("new \"one\"");
    other.echo_character = 27;
    other.continue_prompt.assign("Go on?");
    // Bytes behind a length are no part of a value.
    flow::StringRecord behind = board;
    // Flipping a bit is sure to change the byte, whatever the board holds there. The records then
    // differ as bytes but not as text, and the difference is taken from the text.
    behind.chat_end.chars[79] ^= 1;
    EXPECT_EQ(flow::strings_difference(board, "a", behind, "b", flow::builtin_pages), "");

    const std::string expected =
        "--- DATA\\STRING.DAT\n"
        "+++ STRING.BAK\n"
        "@@ -1,2 +1,2 @@\n"
        " # Anonymous Note\n"
        "-1 " +
        quote_of(board.anonymous_note.view()) +
        "\n"
        "+1 \"new \\\"one\\\"\"\n"
        "@@ -9,2 +9,2 @@\n"
        " # Echo Character\n"
        "-5 " +
        quote_of(std::string(1, static_cast<char>(board.echo_character))) +
        "\n"
        "+5 \"\\x1B\"\n"
        "@@ -111,2 +111,2 @@\n"
        " # Continue\n"
        "-56 " +
        quote_of(board.continue_prompt.view()) +
        "\n"
        "+56 \"Go on?\"\n";
    // The first record and name are the "-" side, the second the "+" side; exchanged, the same
    // change would read backwards.
    EXPECT_EQ(flow::strings_difference(board, "DATA\\STRING.DAT", other, "STRING.BAK", flow::builtin_pages),
              expected);
}

}  // namespace
