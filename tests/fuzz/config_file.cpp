// Arbitrary bytes as KOVA.CFG. ensure_config makes the default file when
// there is none and reads the first 41 bytes; a short file stops the run with
// 100, a read-only one with fatal error 5. The path it holds is then tested
// the way the start-up tests it, which must leave the current directory as
// it was, and written back the way the dialog's answer is (with a failure
// injected into some file operation): KOVA.CFG is then either the file from
// before or the new 41 bytes, and nothing else is left beside it.
#include "flow/config_file.h"

#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/dos_faults.h"
#include "tests/fuzz/file_fixture.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using flow::config_record_size;

constexpr int injected_errors[] = {5, 101, 150, 160};

std::string encoded(const flow::ConfigRecord& r)
{
    std::array<std::uint8_t, config_record_size> bytes{};
    flow::encode_config(r, bytes.data());
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A name without separators, drive or dots names an entry of the current
// directory, where only DATA is a directory.
bool plain_name(std::string_view path)
{
    return !path.empty() && path.find_first_of("\\/:.") == std::string_view::npos;
}

bool names_data(std::string_view path)
{
    if (path.size() != 4) return false;
    for (int i = 0; i < 4; ++i)
        if ((path[static_cast<std::size_t>(i)] & ~0x20) != "DATA"[i]) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz::Workspace workspace;
    fuzz::Input in{data, size};
    const std::uint8_t mode = in.byte();
    const std::uint8_t failure = in.byte();
    const std::string file(in.bytes(2 * config_record_size));

    workspace.clear();
    const std::string path = workspace.here("KOVA.CFG");
    const auto [missing, read_only] = fuzz::place_file(path, file, mode);
    test_support::start_scripted_console();
    platform::dos::clear_failures();
    flow::config = {};

    const auto end = fuzz::run_step(flow::ensure_config);
    if (read_only) {
        FUZZ_CHECK(end && end->exit_code == 5);
        return 0;
    }
    if (!missing && file.size() < config_record_size) {
        FUZZ_CHECK(end && end->exit_code == 100);
        FUZZ_CHECK(test_support::read_file(path) == file);
        return 0;
    }
    FUZZ_CHECK(!end);
    const std::string stored = test_support::read_file(path);
    if (missing) {
        FUZZ_CHECK(stored.size() == config_record_size);
        // The length 16, the default path, zeros behind it.
        const std::string default_file =
            std::string(1, '\x10') + "C:\\BRASMOOR\\DATA" + std::string(24, '\0');
        FUZZ_CHECK(stored == default_file);
    } else {
        FUZZ_CHECK(stored == file);
    }
    FUZZ_CHECK(flow::config.data_directory.length <= 40);
    flow::ConfigRecord read_back;
    flow::decode_config(reinterpret_cast<const std::uint8_t*>(stored.data()), read_back);
    FUZZ_CHECK(flow::config.data_directory == read_back.data_directory);

    // --- The start-up's test of the path
    screen::CountedString<40> stripped = flow::config.data_directory;
    flow::strip_trailing_backslashes(stripped);
    const std::string_view full = flow::config.data_directory.view();
    FUZZ_CHECK(full.substr(0, stripped.length) == stripped.view());
    FUZZ_CHECK(full.find_first_not_of('\\', stripped.length) == std::string_view::npos);
    FUZZ_CHECK(stripped.length == 0 || stripped.view().back() != '\\');

    const auto before = std::filesystem::current_path();
    bool exists = false;
    FUZZ_CHECK(!fuzz::run_step([&] { exists = flow::directory_exists(flow::config.data_directory); }));
    FUZZ_CHECK(std::filesystem::current_path() == before);
    if (stripped.length == 0) FUZZ_CHECK(!exists);
    if (plain_name(stripped.view())) FUZZ_CHECK(exists == names_data(stripped.view()));

    // --- Writing the path back, as after the dialog
    flow::config.data_directory.assign("DATA");
    const int fail_at = failure % 6;
    if (fail_at > 0) platform::dos::fail_operation(fail_at, injected_errors[(failure >> 4) % 4]);
    const auto rewrite_end = fuzz::run_step(flow::rewrite_config);
    const std::string after = test_support::read_file(path);
    if (rewrite_end)
        FUZZ_CHECK(after == stored);
    else
        FUZZ_CHECK(after == encoded(flow::config));
    FUZZ_CHECK(workspace.names_in("").size() == 2);  // DATA and KOVA.CFG
    return 0;
}
