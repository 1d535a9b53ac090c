// The rewrite of STRING.DAT by --import and --set: after STRING.BAK when
// asked, and only while the file still holds what the edits were made on.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "kova/text_commands.h"
#include "tests/flow/data_file_fixture.h"
#include "tests/support/board.h"

using namespace data_file_tests;
using test_support::read_file;
using test_support::write_file;

namespace {

// Bytes of the result that text does not reach stay zero. The copy checks no bounds, so text must
// fit in StringBytes.
kova::StringBytes bytes_of(const std::string& text)
{
    kova::StringBytes bytes{};
    std::copy(text.begin(), text.end(), bytes.begin());
    return bytes;
}

class TextCommands : public DataFileTest {};

TEST_F(TextCommands, ARewriteKeepsWhatAnotherWriterSavedMeanwhile)
{
    const std::string board = test_support::encoded_strings(test_support::board_strings());
    flow::StringRecord edited_record = test_support::board_strings();
    edited_record.anonymous_note.assign("edited");
    const std::string edited = test_support::encoded_strings(edited_record);
    // As long as a whole record, so a refusal has to come from the content and not from a short
    // file.
    const std::string theirs(flow::string_record_size, 't');
    struct Case {
        const char* name;
        std::string on_disk;  // after kova read board; "-" for removed
        bool backup;
        int exit_code;
        std::string after;
        // Compared with the whole of stderr, so an empty string demands silence.
        std::string err;
    };
    const Case cases[] = {
        {"nobody else wrote", board, false, 0, edited, ""},
        {"another writer saved", theirs, false, 73, theirs,
         "kova: DATA/STRING.DAT: changed by another writer since kova read it; it is unchanged, run the "
         "command "
         "again\n"},
        {"with a backup too", theirs, true, 73, theirs,
         "kova: DATA/STRING.DAT: changed by another writer since kova read it; it is unchanged, run the "
         "command "
         "again\n"},
        {"the file removed: nobody's edits lost", "-", false, 0, edited, ""},
        {"a backup of what is replaced", board, true, 0, edited, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting afresh matters: "with a backup too" leaves a STRING.BAK that would fail the
        // check of names in the next case, which expects STRING.DAT alone.
        std::filesystem::remove_all("DATA");
        std::filesystem::create_directory("DATA");
        if (c.on_disk != "-") write_file("DATA/STRING.DAT", c.on_disk);
        kova::CommandLine line;
        line.file = "DATA/STRING.DAT";
        line.file_named = true;
        line.backup = c.backup;

        testing::internal::CaptureStderr();
        // The bytes given as read are board in every case. The other writer exists only as a
        // difference between them and on_disk: with theirs on disk the call must return 73 and
        // leave the 't' bytes alone.
        const int code = kova::rewrite_strings(line, bytes_of(board), bytes_of(edited));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);

        EXPECT_EQ(code, c.exit_code);
        EXPECT_EQ(read_file("DATA/STRING.DAT"), c.after);
        std::set<std::string> names = {"STRING.DAT"};
        // A refused rewrite still leaves its backup: "with a backup too" expects 73 and a
        // STRING.BAK of 't' bytes. A case joining "-" with backup would need its own check here,
        // as on_disk is then a marker and not content.
        if (c.backup) {
            names.insert("STRING.BAK");
            EXPECT_EQ(read_file("DATA/STRING.BAK"), c.on_disk) << "what stood there";
        }
        EXPECT_EQ(names_in("DATA"), names) << "no stray file";
    }
}

}  // namespace
