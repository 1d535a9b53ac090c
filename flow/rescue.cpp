#include "flow/rescue.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

#include "flow/config_file.h"
#include "flow/endings.h"
#include "flow/file_steps.h"
#include "flow/strings_file.h"
#include "platform/cp437.h"
#include "platform/crash_rescue.h"
#include "platform/dos_errors.h"
#include "platform/dos_paths.h"
#include "platform/record_files.h"

namespace flow {

namespace {

namespace dos = platform::dos;

// The name of rescue file number n: STRING.RESCUE for 0, else STRING.RESCUE.n.
dos::PathText rescue_name(int n)
{
    dos::PathText name;
    const int length =
        n == 0 ? std::snprintf(name.chars.data(), name.chars.size(), "%s", rescue_file_name)
               : std::snprintf(name.chars.data(), name.chars.size(), "%s.%d", rescue_file_name, n);
    name.length = static_cast<std::uint16_t>(length);
    return name;
}

// Writes the bytes to the first free rescue name in the directory ("" for
// the current one, kova's own). 0 with the host path of the file written,
// or the error that stopped it; a file not written whole is removed.
int write_new_file(std::string_view directory, const std::uint8_t* bytes, dos::PathText& written)
{
    for (int n = 0; n <= last_rescue_number; ++n) {
        const dos::PathText name = rescue_name(n);
        const dos::PathText path = directory.empty() ? name : path_under(directory, name.view());
        dos::RecordFile file;
        int error = dos::create_new(file, path.view(), string_record_size);
        if (error == dos::error_file_exists) continue;
        if (error != dos::no_error) return error;
        written = dos::host_path_of(file);
        error = dos::write_record(file, bytes);
        if (error == dos::no_error) return dos::close_file(file);
        dos::abandon(file);
        return error;
    }
    return dos::error_file_exists;
}

// What a crash handler calls: allocates nothing and takes no lock.
void encode_strings_in_memory(std::uint8_t* bytes) { encode_strings(strings, bytes); }
// Edits that exist: an item chosen, and a value that differs from STRING.DAT.
bool edits_unsaved() { return changes_pending && strings_unsaved(); }

void append(screen::ProgramEnd& end, std::string_view text)
{
    const std::size_t room = end.stdout_line.size() - end.stdout_length;
    const std::size_t n = std::min(room, text.size());
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n),
              end.stdout_line.begin() + end.stdout_length);
    end.stdout_length = static_cast<std::uint16_t>(end.stdout_length + n);
}

constexpr std::string_view kept_text = "Unsaved edits kept in ";
constexpr std::string_view lost_text = "Unsaved edits lost: no rescue file could be written (error ";

}  // namespace

void keep_edits_through_a_crash()
{
    dos::CrashRescue rescue;
    rescue.encode = encode_strings_in_memory;
    rescue.record_size = string_record_size;
    rescue.unsaved = edits_unsaved;
    rescue.name = rescue_file_name;
    rescue.last_number = last_rescue_number;
    // As write_rescue_file tries them: beside STRING.DAT, then kova's own directory.
    rescue.directories = {config.data_directory.view(), ""};
    rescue.kept_text = kept_text;
    rescue.lost_text = lost_text;
    dos::prepare_crash_rescue(rescue);
}

void leave_edits_to_the_ending() { dos::drop_crash_rescue(); }

void write_rescue_file(screen::ProgramEnd& end)
{
    std::array<std::uint8_t, string_record_size> bytes{};
    encode_strings(strings, bytes.data());
    // A save that failed by a soft file size limit must not lose the edits by it too.
    const dos::RaisedFileSizeLimit no_soft_limit;
    dos::PathText written;
    int error = write_new_file(config.data_directory.view(), bytes.data(), written);
    if (error != dos::no_error) error = write_new_file("", bytes.data(), written);

    // A line of its own: after the report, never glued to what stands before it.
    if (end.stdout_length > 0 && end.stdout_line[end.stdout_length - 1] != '\n') append(end, "\r\n");
    if (error == dos::no_error) {
        append(end, kept_text);
        const std::size_t room = end.stdout_line.size() - end.stdout_length - 3;
        end.stdout_length = static_cast<std::uint16_t>(
            end.stdout_length +
            platform::visible_utf8(written.view(), end.stdout_line.data() + end.stdout_length, room));
        append(end, ".\r\n");
    } else {
        std::array<char, 80> line{};
        const int n = std::snprintf(line.data(), line.size(), "%.*s%03d).\r\n",
                                    static_cast<int>(lost_text.size()), lost_text.data(), error);
        append(end, std::string_view(line.data(), static_cast<std::size_t>(std::max(n, 0))));
    }
}

}  // namespace flow
