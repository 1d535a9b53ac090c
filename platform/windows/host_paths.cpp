/*
 * Queries host paths and changes the process's current directory through the std::filesystem calls
 * that report failure by error code instead of throwing.
 */
#include "platform/host_paths.h"

#include <filesystem>
#include <system_error>

namespace platform::host {

bool change_directory(std::string_view path, std::string& reason)
{
    std::error_code error;
    std::filesystem::current_path(std::filesystem::path(path), error);
    if (!error) return true;
    reason = error.message();
    return false;
}

EntryKind entry_kind(std::string_view path)
{
    std::error_code ignored;
    const std::filesystem::file_status status = std::filesystem::status(std::filesystem::path(path), ignored);
    // A failed query leaves a status that does not exist, so it ends here like a missing path or a
    // dangling link.
    if (!std::filesystem::exists(status)) return EntryKind::unknown;
    if (std::filesystem::is_directory(status)) return EntryKind::directory;
    return std::filesystem::is_regular_file(status) ? EntryKind::regular_file : EntryKind::other;
}

bool is_link(std::string_view path)
{
    std::error_code ignored;
    // Examines the link itself, not its target, so a dangling link still gives true.
    return std::filesystem::is_symlink(std::filesystem::symlink_status(std::filesystem::path(path), ignored));
}

}  // namespace platform::host
