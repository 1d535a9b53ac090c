// Arbitrary bytes as SCHEME.DAT. Opening counts the whole records and reads
// record 0; a file that is empty or ends inside a record stops the run with
// 100, a missing or read-only one with fatal error 4. Each next_scheme then
// reads the next record, after the last one record 0 again, and the file
// itself never changes.
#include "flow/schemes_file.h"

#include <cstdint>
#include <string>

#include "flow/scheme_state.h"
#include "platform/dos_faults.h"
#include "tests/fuzz/file_fixture.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using flow::scheme_record_size;
using flow::SchemeRecord;

SchemeRecord record_at(const std::string& file, int k)
{
    SchemeRecord r;
    flow::decode_scheme(reinterpret_cast<const std::uint8_t*>(file.data()) + k * scheme_record_size, r);
    return r;
}

bool same_scheme(const SchemeRecord& a, const SchemeRecord& b)
{
    return a.description == b.description && a.colors == b.colors;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz::Workspace workspace;
    fuzz::Input in{data, size};
    const std::uint8_t mode = in.byte();
    const int steps = in.byte() % 16;
    const std::string file(in.bytes(12 * scheme_record_size));

    workspace.clear();
    const std::string path = workspace.data("SCHEME.DAT");
    const auto [missing, read_only] = fuzz::place_file(path, file, mode);
    test_support::start_scripted_console();
    fuzz::use_data_directory();
    platform::dos::clear_failures();

    const auto end = fuzz::run_step(flow::open_schemes);
    const int records = static_cast<int>(file.size() / scheme_record_size);
    if (missing || read_only) {
        FUZZ_CHECK(end && end->exit_code == 4);
        return 0;
    }
    if (file.empty() || file.size() % scheme_record_size != 0) {
        FUZZ_CHECK(end && end->exit_code == 100);
        FUZZ_CHECK(test_support::read_file(path) == file);
        return 0;
    }
    FUZZ_CHECK(!end);
    FUZZ_CHECK(flow::last_scheme_index == records - 1);
    FUZZ_CHECK(flow::scheme_index == 0);
    FUZZ_CHECK(same_scheme(flow::current_scheme, record_at(file, 0)));

    for (int step = 1; step <= steps; ++step) {
        FUZZ_CHECK(!fuzz::run_step(flow::next_scheme));
        FUZZ_CHECK(flow::scheme_index == step % records);
        FUZZ_CHECK(flow::current_scheme.description.length <= 30);
        FUZZ_CHECK(same_scheme(flow::current_scheme, record_at(file, step % records)));
    }
    FUZZ_CHECK(!fuzz::run_step(flow::close_schemes));
    FUZZ_CHECK(test_support::read_file(path) == file);
    return 0;
}
