// Arbitrary bytes as the text form of STRING.DAT, read onto a record made
// from the input too. An import either sets nothing and names at least one
// faulty line, or succeeds; after a success the record's own text read back
// onto it changes nothing. The same bytes as the value of one item (--set)
// either are refused with a reason or set the item to what --get then
// shows and --set reads back; the check and the difference of the two
// records take any record.
#include "flow/strings_text.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "flow/pages_file.h"
#include "flow/strings_check.h"
#include "flow/strings_file.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using Bytes = std::array<std::uint8_t, flow::string_record_size>;

std::string exported(const Bytes& bytes)
{
    flow::StringRecord record;
    flow::decode_strings(bytes.data(), record);
    return flow::strings_as_text(record, flow::builtin_pages);
}

void check_round_trip(const Bytes& bytes)
{
    Bytes again = bytes;
    std::vector<flow::TextProblem> problems;
    bool changed = true;
    FUZZ_CHECK(flow::apply_text(exported(bytes), again.data(), problems, changed));
    FUZZ_CHECK(problems.empty() && !changed && again == bytes);
}

// The text as the value of one item: refused with a reason, or set so that
// its quoted form reads back to the same bytes.
void check_item_value(const Bytes& record, int item, std::string_view text)
{
    std::string value;
    const std::string problem = flow::read_item_value(item, text, value);
    if (!problem.empty()) return;
    Bytes after = record;
    flow::set_item_value(after.data(), item, value);
    flow::StringRecord set;
    flow::decode_strings(after.data(), set);
    const std::string shown = flow::quoted_value(flow::item_text(set, item));
    std::string again;
    FUZZ_CHECK(flow::read_item_value(item, shown, again).empty() && again == value);

    flow::StringRecord before;
    flow::decode_strings(record.data(), before);
    const std::string difference = flow::strings_difference(before, "a", set, "b", flow::builtin_pages);
    FUZZ_CHECK(difference.empty() == (flow::quoted_value(flow::item_text(before, item)) == shown));
    for (const flow::Finding& f : flow::check_values(set, flow::builtin_pages))
        FUZZ_CHECK(f.item >= 1 && f.item <= flow::item_total && !f.what.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input input{data, size};
    // The record: one seed byte spread over it, so that every input has one.
    Bytes record{};
    const std::uint8_t seed = input.byte();
    for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(seed * 31 + i * 7);
    const std::string_view text(reinterpret_cast<const char*>(data + input.used), input.left());

    Bytes after = record;
    std::vector<flow::TextProblem> problems;
    bool changed = false;
    if (!flow::apply_text(text, after.data(), problems, changed)) {
        FUZZ_CHECK(!problems.empty() && !changed && after == record);
        for (const flow::TextProblem& p : problems) FUZZ_CHECK(p.line >= 1 && !p.what.empty());
    } else {
        FUZZ_CHECK(problems.empty());
        FUZZ_CHECK(changed == (after != record));
        check_round_trip(after);
    }
    check_item_value(record, 1 + seed % flow::item_total, text);
    return 0;
}
