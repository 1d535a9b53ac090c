/*
 * Copies the strings file to its backup, and works out a backup name for a host path.
 * copy_to_backup takes the source into memory through read_source and only then creates the new
 * file, so a failed read leaves an old backup untouched. Its result tells which of the two halves
 * failed. backup_path_beside works on the path text alone and opens nothing.
 */
#include "flow/strings_backup.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "flow/strings_file.h"
#include "platform/dos_errors.h"
#include "platform/record_files.h"

namespace flow {

namespace dos = platform::dos;

bool keep_strings_backup = false;

namespace {

int open_source(dos::RecordFile& file, std::string_view path, bool host, std::uint16_t record_size)
{
    return host ? dos::open_host_for_reading(file, path, record_size)
                : dos::open_for_reading(file, path, record_size);
}

// The bytes of STRING.DAT as the board reads them: the first record; a file
// shorter than that, all of it, a byte at a time.
int read_source(std::string_view path, bool host, std::array<std::uint8_t, string_record_size>& bytes,
                std::uint16_t& length)
{
    dos::RecordFile file;
    if (const int error = open_source(file, path, host, string_record_size); error != dos::no_error)
        return error;
    // A file shorter than one record gives error_read_past_end and goes on to the byte loop below;
    // other errors end the read.
    int error = dos::read_record(file, bytes.data());
    // Only read: a failed close loses nothing.
    static_cast<void>(dos::close_file(file));
    length = string_record_size;
    if (error != dos::error_read_past_end) return error;

    if ((error = open_source(file, path, host, 1)) != dos::no_error) return error;
    length = 0;
    while (length < string_record_size &&
           (error = dos::read_record(file, bytes.data() + length)) == dos::no_error)
        ++length;
    static_cast<void>(dos::close_file(file));
    // Running out of bytes is the expected end of a short file, so an empty one gives length 0 and
    // no error.
    return error == dos::error_read_past_end ? dos::no_error : error;
}

}  // namespace

BackupResult copy_to_backup(std::string_view strings_path, std::string_view backup_path, bool host)
{
    std::array<std::uint8_t, string_record_size> bytes{};
    std::uint16_t length = 0;
    if (const int error = read_source(strings_path, host, bytes, length); error != dos::no_error)
        return error == dos::error_file_not_found ? BackupResult{} : BackupResult{error, true};

    // The whole copy is one record, so that it goes out in one write.
    const std::uint16_t record_size = length > 0 ? length : 1;
    dos::RecordFile file;
    int error = host ? dos::create_host_rewrite(file, backup_path, record_size, dos::Links::refused)
                     : dos::create_rewrite(file, backup_path, record_size, dos::Links::refused);
    if (error == dos::no_error && length > 0) error = dos::write_record(file, bytes.data());
    if (error == dos::no_error) error = dos::close_file(file);
    // Create, write and close share one error: the first to fail skips the rest and drops the new
    // file.
    if (error != dos::no_error) dos::abandon(file);
    return {error, false};
}

std::string backup_path_beside(std::string_view strings_host_path)
{
    // With no separator find_last_of gives npos, and adding 1 wraps it to 0: the whole path is the
    // name.
    const std::size_t name_start = strings_host_path.find_last_of("/\\") + 1;
    const std::string_view name = strings_host_path.substr(name_start);
    const std::size_t dot = name.rfind('.');
    // A leading dot starts no extension: .dat is all stem, and so is a name without a dot.
    const std::string_view stem = name.substr(0, dot == 0 ? name.size() : dot);
    // Mixed case counts as upper case: String.dat gets String.BAK.
    const bool lower = stem.find_first_of("abcdefghijklmnopqrstuvwxyz") != std::string_view::npos &&
                       stem.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string_view::npos;
    std::string backup(stem);
    backup += lower ? ".bak" : ".BAK";
    // A file named like a backup gets one of its own, never itself.
    const auto lowered = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    const auto same_letter = [&lowered](char a, char b) { return lowered(a) == lowered(b); };
    // Compared without case: string.BAK has the stem string, which gives string.bak, so it becomes
    // string.BAK.bak.
    if (std::equal(backup.begin(), backup.end(), name.begin(), name.end(), same_letter))
        backup = std::string(name) + (lower ? ".bak" : ".BAK");
    return std::string(strings_host_path.substr(0, name_start)) + backup;
}

}  // namespace flow
