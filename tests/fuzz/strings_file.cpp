// Arbitrary bytes as STRING.DAT. Decoding must keep every length within its
// capacity and every item inside the record; encoding the decoded record
// gives the bytes back, with only over-long lengths limited. Then the real
// file: loading it ends with 100 when it is short and fills `strings`
// otherwise, and saving (with a failure injected into some file operation)
// leaves either the old bytes or the new 4166, and nothing else in the
// directory.
#include "flow/strings_file.h"

#include <array>
#include <cstdint>
#include <string>

#include "platform/dos_faults.h"
#include "tests/fuzz/file_fixture.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using flow::ItemKind;
using flow::string_record_size;
using flow::StringRecord;

constexpr int injected_errors[] = {5, 100, 101, 150, 160, 161};

bool inside(const void* p, const StringRecord& r)
{
    const auto* b = static_cast<const std::uint8_t*>(p);
    const auto* first = reinterpret_cast<const std::uint8_t*>(&r);
    return b >= first && b < first + sizeof r;
}

void check_items(StringRecord& r, int extra_item)
{
    for (int item = 1; item <= flow::item_total + 1; ++item) {
        // One more item number from the input, in range or not.
        const int n = item <= flow::item_total ? item : extra_item;
        const flow::StringItem& entry = flow::string_item(n);
        FUZZ_CHECK(entry.capacity == 80 || entry.capacity == 10 || entry.capacity == 1);
        const screen::Text t = flow::item_text(r, n);
        FUZZ_CHECK(t.length <= entry.capacity);
        if (t.length > 0) FUZZ_CHECK(inside(t.chars, r) && inside(t.chars + t.length - 1, r));
        if (entry.kind == ItemKind::character) {
            FUZZ_CHECK(t.length == 1);
            std::uint8_t& c = flow::item_character(r, n);
            FUZZ_CHECK(inside(&c, r) && &c == t.chars);
        } else {
            const screen::EditText e = flow::item_edit_text(r, n);
            FUZZ_CHECK(e.room == entry.capacity && *e.length <= e.room);
            FUZZ_CHECK(inside(e.chars, r) && inside(e.chars + e.room - 1, r) && e.chars == t.chars);
        }
    }
}

// The record's bytes as the file should hold them after a load and a save:
// the same, with every length byte above its capacity limited to it.
std::array<std::uint8_t, string_record_size> limited(const std::uint8_t* bytes)
{
    std::array<std::uint8_t, string_record_size> out{};
    for (int i = 0; i < string_record_size; ++i) out[i] = bytes[i];
    for (const flow::StringItem& item : flow::item_table)
        if (item.kind != ItemKind::character && out[item.offset] > item.capacity)
            out[item.offset] = item.capacity;
    return out;
}

std::string as_string(const std::array<std::uint8_t, string_record_size>& a)
{
    return std::string(reinterpret_cast<const char*>(a.data()), a.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz::Workspace workspace;
    fuzz::Input in{data, size};
    const std::uint8_t mode = in.byte();
    const int extra_item = static_cast<std::int8_t>(in.byte());
    const std::uint8_t failure = in.byte();
    const std::uint8_t changed_offset_low = in.byte();
    const std::string_view file = in.bytes(2 * string_record_size);

    // --- The record in memory
    std::array<std::uint8_t, string_record_size> padded{};
    for (std::size_t i = 0; i < file.size() && i < padded.size(); ++i)
        padded[i] = static_cast<std::uint8_t>(file[i]);
    static StringRecord r;
    flow::decode_strings(padded.data(), r);
    check_items(r, extra_item);
    std::array<std::uint8_t, string_record_size> encoded{};
    flow::encode_strings(r, encoded.data());
    FUZZ_CHECK(encoded == limited(padded.data()));

    // --- The file on disk
    workspace.clear();
    const std::string path = workspace.data("STRING.DAT");
    const auto [missing, read_only] = fuzz::place_file(path, file, mode);
    test_support::start_scripted_console();
    fuzz::use_data_directory();
    platform::dos::clear_failures();
    // The high bit puts the failure into the load, else into the save.
    const int fail_at = (failure & 0x7F) % 8;
    const int fail_error = injected_errors[(failure >> 3) % std::size(injected_errors)];
    if (fail_at > 0 && (failure & 0x80)) platform::dos::fail_operation(fail_at, fail_error);

    const auto load_end = fuzz::run_step(flow::load_strings);
    if (missing || read_only) {
        FUZZ_CHECK(load_end && load_end->exit_code == 2);
        return 0;
    }
    if (load_end) {
        // Only a short file or an injected failure ends the load.
        const bool injected = fail_at > 0 && (failure & 0x80);
        const int code = load_end->exit_code;
        FUZZ_CHECK((file.size() < string_record_size && code == 100) ||
                   (injected && (code == fail_error || code == 2)));
        FUZZ_CHECK(test_support::read_file(path) == file);
        return 0;
    }
    FUZZ_CHECK(file.size() >= string_record_size);
    FUZZ_CHECK(flow::strings == r);

    // --- Saving, after one change
    const int changed = (changed_offset_low | (mode << 8)) % string_record_size;
    std::array<std::uint8_t, string_record_size> wanted = limited(padded.data());
    wanted[static_cast<std::size_t>(changed)] ^= 0x41;
    flow::decode_strings(wanted.data(), flow::strings);
    flow::encode_strings(flow::strings, wanted.data());
    platform::dos::clear_failures();
    if (fail_at > 0 && !(failure & 0x80)) platform::dos::fail_operation(fail_at, fail_error);
    const auto save_end = fuzz::run_step(flow::save_strings);
    const std::string after = test_support::read_file(path);
    if (save_end) {
        FUZZ_CHECK(save_end->exit_code == 3 || save_end->exit_code == fail_error);
        FUZZ_CHECK(after == file);
    } else {
        FUZZ_CHECK(after == as_string(wanted));
    }
    const auto names = workspace.names_in("DATA");
    FUZZ_CHECK(names.size() == 1 && names[0] == "STRING.DAT");
    return 0;
}
