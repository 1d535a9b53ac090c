// SCHEME.DAT: counting the records, the current scheme, stepping with
// wrap-around, the files that stop the start-up, and a file never changed.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "flow/scheme_state.h"
#include "flow/schemes_file.h"
#include "platform/dos_errors.h"
#include "platform/dos_faults.h"
#include "platform/record_files.h"
#include "tests/flow/data_file_fixture.h"
#include "tests/support/board.h"

using namespace data_file_tests;
using test_support::read_file;
using test_support::write_file;
namespace dos = platform::dos;

namespace {

TEST(SchemeRecordBytes, DescriptionThenTwoHundredColours)
{
    flow::SchemeRecord s;
    s.description.assign("Ocean");
    // Gives each colour its own number as its value, so a shift by one byte would show at once.
    for (int n = 1; n <= 200; ++n) s.colors[n - 1] = static_cast<std::uint8_t>(n);
    std::array<std::uint8_t, flow::scheme_record_size> bytes{};
    flow::encode_scheme(s, bytes.data());
    EXPECT_EQ(bytes[0], 5);
    EXPECT_EQ(bytes[1], 'O');
    // The description takes 31 bytes, a length and 30 characters, so colour n lies at 30 + n: the
    // first at 31 and the last at 230, which makes a record of 231.
    for (int n : {1, 10, 200}) EXPECT_EQ(bytes[30 + n], n) << "colour number " << n;

    flow::SchemeRecord back;
    flow::decode_scheme(bytes.data(), back);
    EXPECT_EQ(back.description, s.description);
    EXPECT_EQ(back.colors, s.colors);

    // A length byte beyond the field must be cut to its 30 characters when decoded.
    bytes[0] = 255;
    flow::decode_scheme(bytes.data(), back);
    EXPECT_EQ(back.description.length, 30);
}

// Sets up an empty DATA directory and makes it the configured one. The tests write their own
// SCHEME.DAT before they call open_schemes.
class SchemesFile : public DataFileTest {
  protected:
    void SetUp() override
    {
        DataFileTest::SetUp();
        std::filesystem::create_directory("DATA");
        set_data_directory("DATA");
        flow::current_scheme = {};
        // No test file here has more than four records, so 7 is an index that cannot be right. It
        // shows that open_schemes sets both values itself.
        flow::scheme_index = 7;
        flow::last_scheme_index = 7;
    }
};

TEST_F(SchemesFile, RecordsAreCountedAndTheFirstIsCurrent)
{
    for (int count : {1, 2, 3}) {
        SCOPED_TRACE(count);
        write_file("DATA/SCHEME.DAT", test_support::board_schemes(count));
        flow::open_schemes();
        // The last index is one less than the count, so a file with one record gives 0.
        EXPECT_EQ(flow::last_scheme_index, count - 1);
        EXPECT_EQ(flow::scheme_index, 0);
        EXPECT_EQ(flow::current_scheme.description.view(), "Scheme 1");
        EXPECT_EQ(flow::scheme_color(1), 0x12);
        EXPECT_EQ(flow::scheme_color(10), 0x1B);
        // Closed before the next round writes a file of another size under the same name.
        flow::close_schemes();
    }
}

TEST_F(SchemesFile, NextSchemeWrapsAroundAfterTheLast)
{
    // The indices expected after each call. With a single scheme the step leads back to 0 every
    // time.
    const std::pair<int, std::vector<int>> cases[] = {
        {1, {0, 0, 0}},
        {2, {1, 0, 1}},
        {3, {1, 2, 0, 1, 2, 0}},
    };
    for (const auto& [count, expected] : cases) {
        SCOPED_TRACE(count);
        write_file("DATA/SCHEME.DAT", test_support::board_schemes(count));
        flow::open_schemes();
        for (int index : expected) {
            flow::next_scheme();
            EXPECT_EQ(flow::scheme_index, index);
            EXPECT_EQ(flow::current_scheme.description.view(), "Scheme " + std::to_string(index + 1));
            // The colour depends on the record, so it proves that the record was read and not just
            // the index moved. Index 2 gives 3 % 15 + 1 = 4, hence 0x14.
            EXPECT_EQ(flow::scheme_color(1), 0x10 | ((index + 1) % 15 + 1));
        }
        flow::close_schemes();
    }
}

TEST_F(SchemesFile, FileIsNeverChanged)
{
    const std::string bytes = test_support::board_schemes(3);
    write_file("DATA/SCHEME.DAT", bytes);
    // An old date makes any write visible, since writing would set the time to now even if the
    // bytes stayed the same.
    set_local_mtime("DATA/SCHEME.DAT", 2001, 2, 3, 4, 5);
    const auto before = std::filesystem::last_write_time("DATA/SCHEME.DAT");

    flow::open_schemes();
    // Five steps over three records go 1, 2, 0, 1, 2, so the wrap-around is covered too.
    for (int i = 0; i < 5; ++i) flow::next_scheme();
    flow::close_schemes();

    const auto after = std::filesystem::last_write_time("DATA/SCHEME.DAT");
    EXPECT_EQ(read_file("DATA/SCHEME.DAT"), bytes);
    EXPECT_EQ(after, before);
    EXPECT_EQ(names_in("DATA"), (std::set<std::string>{"SCHEME.DAT"}));
}

TEST_F(SchemesFile, FilesThatStopTheStartUp)
{
    struct Case {
        const char* name;
        int size;  // bytes of whole and cut records; -1 for no file
        bool read_only;
        int exit_code;
        const char* stdout_line;
    };
    // With records of 231 bytes, 462 is two whole ones, 232 is one and a byte, and 692 is three
    // less a byte. The empty file has no broken record but still stops with 100, because there
    // must be a first scheme to load.
    const Case cases[] = {
        {"missing", -1, false, 4, ""},
        {"read-only", 462, true, 4, ""},
        {"empty", 0, false, 100, "Runtime error 100 at reading SCHEME.DAT.\r\n"},
        {"one byte over a record", 232, false, 100, "Runtime error 100 at reading SCHEME.DAT.\r\n"},
        {"three records less a byte", 692, false, 100, "Runtime error 100 at reading SCHEME.DAT.\r\n"},
    };
    const std::string four = test_support::board_schemes(4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the read-only case, so that the file can be removed and written again.
        test_support::make_writable("DATA/SCHEME.DAT");
        std::filesystem::remove("DATA/SCHEME.DAT");
        if (c.size >= 0) write_file("DATA/SCHEME.DAT", four.substr(0, static_cast<std::size_t>(c.size)));
        if (c.read_only) test_support::make_read_only("DATA/SCHEME.DAT");

        const screen::ProgramEnd end = ending_of([] { flow::open_schemes(); });

        EXPECT_EQ(end.exit_code, c.exit_code);
        EXPECT_EQ(stdout_line(end), c.stdout_line);
        // A stop in the middle of reading leaves the file open; it has to be let go before the
        // next case replaces it.
        dos::abandon_all();
    }
}

TEST_F(SchemesFile, FailedOperationsAfterTheOpenAreIoErrorStops)
{
    // Names the call that is made under ending_of; the calls before it must succeed.
    enum class Call { open, next, close };
    struct Case {
        const char* name;
        Call call;
        int next_steps;  // next_scheme calls after the open, before the failing call
        int fail_at;     // counted from the call under test
        int fail_error;
        const char* stdout_line;
    };
    // open_schemes on two records: 1 open, 2 end test, 3 read, 4 end test, 5 read, 6 end test, 7
    // seek, 8 read.
    const Case cases[] = {
        {"end test", Call::open, 0, 2, dos::error_device_read,
         "Runtime error 161 at testing the end of SCHEME.DAT.\r\n"},
        {"counting read", Call::open, 0, 5, dos::error_device_read,
         "Runtime error 161 at reading SCHEME.DAT.\r\n"},
        {"seek to the first", Call::open, 0, 7, dos::error_device_read,
         "Runtime error 161 at seeking SCHEME.DAT.\r\n"},
        {"next scheme's seek", Call::next, 0, 1, dos::error_device_read,
         "Runtime error 161 at seeking SCHEME.DAT.\r\n"},
        {"next scheme's read", Call::next, 1, 2, dos::error_device_read,
         "Runtime error 161 at reading SCHEME.DAT.\r\n"},
        {"close", Call::close, 2, 1, dos::error_device_write, "Runtime error 160 at closing SCHEME.DAT.\r\n"},
    };
    // Two records give the eight operations listed above. One write serves all the cases, since
    // none of the calls changes the file.
    write_file("DATA/SCHEME.DAT", test_support::board_schemes(2));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before ended with SCHEME.DAT still open, so it is dropped before the file is
        // opened again.
        dos::abandon_all();
        dos::clear_failures();
        screen::ProgramEnd end;
        if (c.call == Call::open) {
            dos::fail_operation(c.fail_at, c.fail_error);
            end = ending_of([] { flow::open_schemes(); });
        } else {
            // Opening and stepping run with no failure armed. Arming comes after them, so
            // operation 1 is the first one of the call under test: for next_scheme the seek, then
            // the read.
            flow::open_schemes();
            for (int i = 0; i < c.next_steps; ++i) flow::next_scheme();
            dos::fail_operation(c.fail_at, c.fail_error);
            end = c.call == Call::close ? ending_of([] { flow::close_schemes(); })
                                        : ending_of([] { flow::next_scheme(); });
        }
        EXPECT_EQ(stdout_line(end), c.stdout_line);
        // "Runtime error " has 14 characters, so the three digits after it are the code, for
        // example 161. The exit code must agree with the line.
        EXPECT_EQ(end.exit_code, std::stoi(std::string(c.stdout_line).substr(14, 3)));
    }
}

}  // namespace
