// Arbitrary bytes as the text form of STRING.DAT, read onto a record made
// from the input too. An import either sets nothing and names at least one
// faulty line, or succeeds; after a success the record's own text read back
// onto it changes nothing.
#include "flow/strings_text.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "flow/pages_file.h"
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
    return 0;
}
