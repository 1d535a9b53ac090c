#include "flow/schemes_file.h"

#include <algorithm>
#include <array>

#include "flow/endings.h"
#include "flow/file_steps.h"
#include "platform/backend.h"

namespace flow {

namespace dos = platform::dos;

namespace {

constexpr std::size_t description_bytes = 1 + decltype(SchemeRecord::description)::capacity;
constexpr std::size_t colors_offset = description_bytes;
static_assert(colors_offset + std::tuple_size_v<decltype(SchemeRecord::colors)> == scheme_record_size);

void read_current_scheme(std::string_view place)
{
    std::array<std::uint8_t, scheme_record_size> bytes{};
    check(scheme_file, dos::read_record(scheme_file, bytes.data()), place);
    decode_scheme(bytes.data(), current_scheme);
}

}  // namespace

void encode_scheme(const SchemeRecord& record, std::uint8_t* bytes)
{
    put_text(record.description, bytes);
    std::copy(record.colors.begin(), record.colors.end(), bytes + colors_offset);
}

void decode_scheme(const std::uint8_t* bytes, SchemeRecord& record)
{
    take_text(bytes, record.description);
    std::copy(bytes + colors_offset, bytes + scheme_record_size, record.colors.begin());
}

void open_schemes()
{
    const DataFilePath path = data_file_path("SCHEME.DAT");
    // Opened for writing too, like every data file, although it is only read.
    if (dos::open_existing(scheme_file, path.view(), scheme_record_size) != dos::no_error) fatal_error(4);

    // Counting reads every record, so a cut last record stops the run here (100).
    last_scheme_index = 0;
    for (std::uint32_t counted = 0;; ++counted) {
        // A huge file (a damaged one) takes long to count: a signal to stop
        // or a hang-up still ends the run.
        if (counted > 0 && counted % 4096 == 0 && platform::stop_reason() != platform::StopReason::none)
            end_as_signal_asks();
        bool end = false;
        check(scheme_file, dos::at_end(scheme_file, end), "testing the end of SCHEME.DAT");
        if (end) break;
        read_current_scheme("reading SCHEME.DAT");
        ++last_scheme_index;
    }
    --last_scheme_index;

    // An empty file has no record 0: its read fails with 100.
    scheme_index = 0;
    check(scheme_file, dos::seek_record(scheme_file, 0), "seeking SCHEME.DAT");
    read_current_scheme("reading SCHEME.DAT");
}

void next_scheme()
{
    ++scheme_index;
    if (scheme_index > last_scheme_index) scheme_index = 0;
    check(scheme_file, dos::seek_record(scheme_file, static_cast<std::uint32_t>(scheme_index)),
          "seeking SCHEME.DAT");
    read_current_scheme("reading SCHEME.DAT");
}

void close_schemes() { check(scheme_file, dos::close_file(scheme_file), "closing SCHEME.DAT"); }

}  // namespace flow
