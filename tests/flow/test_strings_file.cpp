// STRING.DAT: the item table, the record bytes, loading and the safe save.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "flow/strings_file.h"
#include "platform/dos_errors.h"
#include "platform/dos_faults.h"
#include "tests/flow/data_file_fixture.h"
#include "tests/support/board.h"

using namespace data_file_tests;
using flow::ItemKind;
using test_support::read_file;
using test_support::write_file;
namespace dos = platform::dos;

namespace {

std::string encoded(const flow::StringRecord& record) { return test_support::encoded_strings(record); }

// decode_strings is given no length, so the string must hold at least a whole record; bytes after
// that are ignored.
flow::StringRecord decoded(const std::string& bytes)
{
    flow::StringRecord record;
    flow::decode_strings(reinterpret_cast<const std::uint8_t*>(bytes.data()), record);
    return record;
}

// Every byte of the record set, none of them 0, lengths within their capacities.
std::string busy_record_bytes()
{
    std::string bytes(flow::string_record_size, '\0');
    // Runs from 1 to 250 and starts again: byte 249 is 250, byte 250 is 1. Neighbouring places
    // differ, so a field read or written one place off is noticed.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(1 + i % 250);
    // The pattern also fell on the length bytes, and decoding would limit one above its capacity,
    // so the round trip would not give the same bytes. The remainder keeps each in 0 to capacity:
    // item 53 gets 4052 % 11 = 4, item 56 gets 4085 % 81 = 35. Character items have no length byte
    // and keep the pattern.
    for (const flow::StringItem& item : flow::item_table)
        if (item.kind != ItemKind::character)
            bytes[item.offset] = static_cast<char>(item.offset % (item.capacity + 1));
    return bytes;
}

// The cases stand where the kind of item changes, so a wrong size in between shifts an offset. A
// long text takes 81 bytes with its length, a short one 11, a character 1: item 17 lies at 325 +
// 11 * 81 = 1216.
TEST(StringItems, TableFollowsTheBoardsLayout)
{
    struct Case {
        int item;
        std::uint16_t offset;
        ItemKind kind;
        std::uint8_t capacity;
    };
    const Case cases[] = {
        {1, 0, ItemKind::long_text, 80},      {4, 243, ItemKind::long_text, 80},
        {5, 324, ItemKind::character, 1},     {6, 325, ItemKind::long_text, 80},
        {17, 1216, ItemKind::long_text, 80},  {18, 1297, ItemKind::character, 1},
        {19, 1298, ItemKind::long_text, 80},  {52, 3971, ItemKind::long_text, 80},
        {53, 4052, ItemKind::short_text, 10}, {54, 4063, ItemKind::short_text, 10},
        {55, 4074, ItemKind::short_text, 10}, {56, 4085, ItemKind::long_text, 80},
    };
    for (const Case& c : cases) {
        const flow::StringItem& item = flow::string_item(c.item);
        EXPECT_EQ(item.offset, c.offset) << c.item;
        EXPECT_EQ(item.kind, c.kind) << c.item;
        EXPECT_EQ(item.capacity, c.capacity) << c.item;
    }
    // 4085 + 81 = 4166, with no byte left over.
    EXPECT_EQ(flow::string_item(56).offset + 81, flow::string_record_size) << "item 56 ends the record";
}

TEST(StringItems, AccessorsReachTheFieldsOfTheRecord)
{
    flow::StringRecord r;
    r.echo_character = '*';
    r.auto_message_2 = 196;
    r.user_string_2.assign("Age?");
    r.continue_prompt.assign("More (Y/n)? ");

    // Addresses are compared, not values: the accessor must return the field itself, since the
    // editor's changes are written through it.
    EXPECT_EQ(&flow::item_character(r, 5), &r.echo_character);
    EXPECT_EQ(&flow::item_character(r, 18), &r.auto_message_2);
    // A character item is read as a text of length 1, so callers can treat items of both sorts
    // alike. Places in a Text count from 1.
    const screen::Text echo = flow::item_text(r, 5);
    ASSERT_EQ(echo.length, 1);
    EXPECT_EQ(echo.at(1), '*');
    EXPECT_EQ(flow::item_text(r, 18).at(1), 196);

    const screen::Text age = flow::item_text(r, 54);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(age.chars), age.length), "Age?");
    screen::EditText more = flow::item_edit_text(r, 56);
    EXPECT_EQ(more.room, 80);
    EXPECT_EQ(more.chars, r.continue_prompt.chars.data());
    // Item 53 was not assigned above, so the "OK" seen at the end can only have come through the
    // length and chars pointers.
    screen::EditText user = flow::item_edit_text(r, 53);
    EXPECT_EQ(user.room, 10);
    *user.length = 2;
    user.chars[0] = 'O';
    user.chars[1] = 'K';
    EXPECT_EQ(r.user_string_1.view(), "OK");
}

// The offsets are written as plain numbers here and not taken from the table, so an error in the
// table cannot hide one in the encoding.
TEST(StringRecordBytes, ItemsLieAtTheirOffsets)
{
    flow::StringRecord r;
    r.anonymous_note.assign("|15Anonymous");
    r.echo_character = 'x';
    r.auto_message_2 = '=';
    r.user_string_1.assign("Real name?");
    r.user_string_3.assign("City");
    // Fills all 80 places, which puts the "!" on the last byte of the record: 4085 + 80 = 4165.
    r.continue_prompt.assign(std::string(79, '-') + "!");

    const std::string bytes = encoded(r);
    ASSERT_EQ(bytes.size(), 4166u);
    // 0x0c is the length 12 of "|15Anonymous", so 13 bytes are compared.
    EXPECT_EQ(bytes.substr(0, 13), "\x0c|15Anonymous");
    EXPECT_EQ(bytes[324], 'x');
    EXPECT_EQ(bytes[1297], '=');
    EXPECT_EQ(bytes.substr(4052, 11), "\x0aReal name?");
    // Two literals, because C is a hex digit: "\x04City" in one piece would take it into the
    // escape.
    EXPECT_EQ(bytes.substr(4074, 5),
              "\x04"
              "City");
    EXPECT_EQ(bytes[4085], 80);
    EXPECT_EQ(bytes[4165], '!');
}

// This includes the places behind each length. Item 53 has length 4 here, and its six other places
// must come back as well.
TEST(StringRecordBytes, RoundTripKeepsEveryByte)
{
    const std::string bytes = busy_record_bytes();
    EXPECT_EQ(encoded(decoded(bytes)), bytes);
}

TEST(StringRecordBytes, LengthAboveCapacityIsLimited)
{
    std::string bytes = busy_record_bytes();
    // One length far too high and two just one above the capacity. Only the length is cut: byte
    // 4062, the tenth place of item 53, is still decoded.
    bytes[0] = static_cast<char>(255);
    bytes[4052] = static_cast<char>(11);
    bytes[4085] = static_cast<char>(81);
    const flow::StringRecord r = decoded(bytes);
    EXPECT_EQ(r.anonymous_note.length, 80);
    EXPECT_EQ(r.user_string_1.length, 10);
    EXPECT_EQ(r.continue_prompt.length, 80);
    EXPECT_EQ(r.user_string_1.chars[9], static_cast<std::uint8_t>(bytes[4062])) << "the places stay";
}

// --- Loading and saving ------------------------------------------------------

class StringsFile : public DataFileTest {
  protected:
    void SetUp() override
    {
        DataFileTest::SetUp();
        std::filesystem::create_directory("DATA");
        set_data_directory("DATA");
        // The record is a global shared by the tests. Emptied here, it cannot pass a load check
        // with what an earlier test left in it.
        flow::strings = {};
    }
};

TEST_F(StringsFile, LoadThenSaveWritesBackTheSameBytes)
{
    const std::string bytes = busy_record_bytes();
    write_file("DATA/STRING.DAT", bytes);

    flow::load_strings();
    EXPECT_EQ(flow::strings, decoded(bytes));
    flow::save_strings();

    EXPECT_EQ(read_file("DATA/STRING.DAT"), bytes);
    EXPECT_EQ(names_in("DATA"), (std::set<std::string>{"STRING.DAT"}));
}

// The file is written by its relative path and loaded by the full DOS path of the same directory,
// so both forms have to lead to one file.
TEST_F(StringsFile, PathIsTheDataDirectoryAndTheNameJoinedAsTheyStand)
{
    write_file("DATA/STRING.DAT", encoded(test_support::board_strings()));
    set_data_directory(dos_form(dir.path()) + "\\DATA");
    flow::load_strings();
    EXPECT_EQ(flow::strings, test_support::board_strings());
}

// The 500 bytes behind the record are not an error when loading, but the save replaces the file
// with the record alone, so they are gone afterwards.
TEST_F(StringsFile, LongerFileLoadsItsFirstRecordAndIsSavedAtRecordSize)
{
    const std::string bytes = busy_record_bytes();
    write_file("DATA/STRING.DAT", bytes + std::string(500, '\x7f'));
    flow::load_strings();
    EXPECT_EQ(flow::strings, decoded(bytes));
    flow::save_strings();
    EXPECT_EQ(read_file("DATA/STRING.DAT"), bytes);
}

TEST_F(StringsFile, SaveOfAnEditStoresTheCharacterItem)
{
    write_file("DATA/STRING.DAT", encoded(test_support::board_strings()));
    flow::load_strings();
    flow::item_character(flow::strings, 5) = 'x';
    flow::save_strings();
    // Item 5 is the single byte at 324, and 0x78 is 'x'.
    EXPECT_EQ(read_file("DATA/STRING.DAT")[324], '\x78');
}

// A file that is missing or read-only ends the program with code 2 and no message line; one that
// opens but is a byte short of the record ends it with 100 and a line.
TEST_F(StringsFile, LoadFailures)
{
    struct Case {
        const char* name;
        std::string bytes;  // "" for no file
        bool read_only;
        int exit_code;
        const char* stdout_line;
    };
    const Case cases[] = {
        {"missing", "", false, 2, ""},
        {"read-only", busy_record_bytes(), true, 2, ""},
        {"short", busy_record_bytes().substr(0, 4165), false, 100,
         "Runtime error 100 at reading STRING.DAT.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove("DATA/STRING.DAT");
        if (!c.bytes.empty()) write_file("DATA/STRING.DAT", c.bytes);
        if (c.read_only) test_support::make_read_only("DATA/STRING.DAT");
        const screen::ProgramEnd end = ending_of([] { flow::load_strings(); });
        EXPECT_EQ(end.exit_code, c.exit_code);
        EXPECT_EQ(stdout_line(end), c.stdout_line);
        // Takes back the read-only mark, which on some systems would keep the next case from
        // removing the file.
        test_support::make_writable("DATA/STRING.DAT");
    }
}

// Apart from the table, where "" stands for no file. An empty file can be opened, so it gives the
// 100 of a short read and not the 2 of a missing file.
TEST_F(StringsFile, EmptyFileIsAShortRead)
{
    write_file("DATA/STRING.DAT", "");
    const screen::ProgramEnd end = ending_of([] { flow::load_strings(); });
    EXPECT_EQ(end.exit_code, 100);
}

// Whatever step fails, the old bytes must still be there and no temporary file beside them. Even
// the failed close leaves them, so the new file may take the old one's place only after it is
// closed.
TEST_F(StringsFile, FailedSaveKeepsTheOldFileWhole)
{
    const std::string old_bytes = busy_record_bytes();
    struct Case {
        const char* name;
        bool read_only;
        bool directory_gone;
        int fail_at;  // save_strings: 1 create, 2 write, 3 close
        int fail_error;
        int exit_code;
        const char* stdout_line;
    };
    const Case cases[] = {
        {"read-only file", true, false, 0, 0, 3, ""},
        {"directory removed", false, true, 0, 0, 3, ""},
        {"create fails", false, false, 1, dos::error_write_protected, 3, ""},
        {"disk full", false, false, 2, dos::error_disk_write, 101,
         "Runtime error 101 at writing STRING.DAT.\r\n"},
        {"write error", false, false, 2, dos::error_device_write, 160,
         "Runtime error 160 at writing STRING.DAT.\r\n"},
        {"close fails", false, false, 3, dos::error_device_write, 160,
         "Runtime error 160 at closing STRING.DAT.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Makes DATA again after the case that renamed it away; when it is still there the call
        // changes nothing.
        std::filesystem::create_directory("DATA");
        // Has to come before the write, since the read-only case leaves its mark on the file.
        test_support::make_writable("DATA/STRING.DAT");
        write_file("DATA/STRING.DAT", old_bytes);
        // The record in memory differs from old_bytes, so a save that reached the file would be
        // seen.
        flow::strings = test_support::board_strings();
        if (c.read_only) test_support::make_read_only("DATA/STRING.DAT");
        // Renamed and not deleted: the save finds no DATA, while the old file can still be read
        // under GONE.
        if (c.directory_gone) std::filesystem::rename("DATA", "GONE");
        dos::clear_failures();
        if (c.fail_at > 0) dos::fail_operation(c.fail_at, c.fail_error);

        const screen::ProgramEnd end = ending_of([] { flow::save_strings(); });

        EXPECT_EQ(end.exit_code, c.exit_code);
        EXPECT_EQ(stdout_line(end), c.stdout_line);
        const std::string where = c.directory_gone ? "GONE" : "DATA";
        EXPECT_EQ(read_file(where + "/STRING.DAT"), old_bytes);
        EXPECT_EQ(names_in(where), (std::set<std::string>{"STRING.DAT"})) << "no temporary file";
        EXPECT_FALSE(std::filesystem::exists("DATA") && c.directory_gone) << "nothing made in its place";
        if (c.directory_gone) {
            test_support::make_writable("GONE/STRING.DAT");
            // GONE must be free again, as a directory cannot be renamed onto one that has files in
            // it.
            std::filesystem::remove_all("GONE");
        }
    }
}

}  // namespace
