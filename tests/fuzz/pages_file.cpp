// Arbitrary bytes as KOVA.DAT, found fresh, read-only, missing or dated as
// the earlier release's file, with a failure injected into some file
// operation. After remove_stale_pages and ensure_pages either the run ended
// (a fatal error or an I/O error stop) or every page can be shown: 1..15
// rows, the labels on the screen, every length within its capacity, each
// page as stored or the built-in one. A new KOVA.DAT is whole; nothing else
// is left in the directory.
#include "flow/pages_file.h"

#include <sys/time.h>

#include <array>
#include <cstdint>
#include <ctime>
#include <string>

#include "platform/dos_faults.h"
#include "tests/fuzz/file_fixture.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/pages_file_bytes.h"

namespace {

using flow::page_count;
using flow::page_record_size;
using flow::PageRecord;

constexpr int injected_errors[] = {2, 5, 100, 101, 150, 160, 161};

void date_as_earlier_release(const std::string& path, std::uint8_t hour)
{
    std::tm t{};
    t.tm_year = 1994 - 1900;
    t.tm_mon = 5 - 1;
    t.tm_mday = 7;
    t.tm_hour = hour % 24;
    t.tm_min = hour % 60;
    t.tm_isdst = -1;
    const timeval times[2] = {{std::mktime(&t), 0}, {std::mktime(&t), 0}};
    utimes(path.c_str(), times);
}

void check_page_shown(const PageRecord& page)
{
    FUZZ_CHECK(page.item_count >= 1 && page.item_count <= flow::page_slots);
    FUZZ_CHECK(page.origin_x >= 1 && page.origin_x <= 80);
    FUZZ_CHECK(page.origin_y >= 1 && page.origin_y + page.item_count - 1 <= 25);
    for (const auto& label : page.labels) FUZZ_CHECK(label.length <= label.capacity);
    for (const auto& description : page.descriptions) FUZZ_CHECK(description.length <= description.capacity);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz::Workspace workspace;
    static const std::string builtin = test_support::encoded_pages();
    fuzz::Input in{data, size};
    const std::uint8_t mode = in.byte();
    const std::uint8_t failure = in.byte();
    const std::string_view file = in.bytes(2 * page_count * page_record_size);

    // Short inputs stand for the front of a real file, the rest as written.
    std::string stored(file);
    if ((mode & 0x10) && stored.size() < builtin.size()) stored += builtin.substr(stored.size());

    workspace.clear();
    const std::string path = workspace.here("KOVA.DAT");
    const int kind = mode % 8;
    const bool missing = kind == 0;
    const bool read_only = kind == 1;
    const bool stale = kind == 2;
    if (!missing) test_support::write_file(path, stored);
    if (read_only) test_support::make_read_only(path);
    if (stale) date_as_earlier_release(path, mode);

    test_support::start_scripted_console();
    platform::dos::clear_failures();
    const int fail_at = failure % 12;
    const int fail_error = injected_errors[(failure >> 4) % std::size(injected_errors)];
    if (fail_at > 0) platform::dos::fail_operation(fail_at, fail_error);
    flow::pages = {};

    const auto end = fuzz::run_step([] {
        flow::remove_stale_pages();
        flow::ensure_pages();
    });
    const bool injected = fail_at > 0 && platform::dos::operations_done() >= fail_at;

    const auto names = workspace.names_in("");
    FUZZ_CHECK(names.size() <= 2);  // DATA, and KOVA.DAT when there is one
    const bool exists = test_support::file_exists(path);
    const std::string after = exists ? test_support::read_file(path) : std::string();
    // The program writes KOVA.DAT only whole; else it is the file from before
    // (an earlier release's file too, when a failure kept it from being deleted).
    FUZZ_CHECK(!exists || after == builtin || (!missing && after == stored));

    if (end) {
        const int code = end->exit_code;
        if (!injected) {
            const bool short_file = !missing && !stale && stored.size() < builtin.size();
            FUZZ_CHECK((read_only && code == 1) || (short_file && !read_only && code == 100));
        }
        FUZZ_CHECK(code >= 1);
        return 0;
    }
    FUZZ_CHECK(!read_only || injected);
    FUZZ_CHECK(exists);
    for (int p = 1; p <= page_count; ++p) {
        check_page_shown(flow::pages[p]);
        PageRecord as_stored;
        if (after.size() >= builtin.size())
            flow::decode_page(
                reinterpret_cast<const std::uint8_t*>(after.data()) + (p - 1) * page_record_size, as_stored);
        FUZZ_CHECK(flow::pages[p] == as_stored || flow::pages[p] == flow::builtin_pages[p]);
    }
    if ((missing || stale) && !injected) FUZZ_CHECK(after == builtin && flow::pages == flow::builtin_pages);
    return 0;
}
