#include "flow/rescue.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "flow/file_steps.h"
#include "flow/strings_file.h"
#include "platform/dos_files.h"

namespace flow {

void write_rescue_file(screen::ProgramEnd& end)
{
    namespace dos = platform::dos;
    const dos::PathText path = data_file_path(rescue_file_name);

    std::array<std::uint8_t, string_record_size> bytes{};
    encode_strings(strings, bytes.data());
    dos::RecordFile file;
    int error = dos::create_rewrite(file, path.view(), string_record_size);
    if (error == dos::no_error) {
        error = dos::write_record(file, bytes.data());
        if (error == dos::no_error)
            error = dos::close_file(file);
        else
            dos::abandon(file);
    }
    const int written =
        error == dos::no_error
            ? std::snprintf(end.stdout_line.data(), end.stdout_line.size(),
                            "Unsaved edits kept in %.*s.\r\n", static_cast<int>(path.length),
                            path.chars.data())
            : std::snprintf(end.stdout_line.data(), end.stdout_line.size(),
                            "Unsaved edits lost: error %03d writing %s.\r\n", error,
                            rescue_file_name);
    end.stdout_length = static_cast<std::uint8_t>(
        std::clamp<int>(written, 0, static_cast<int>(end.stdout_line.size()) - 1));
}

}  // namespace flow
