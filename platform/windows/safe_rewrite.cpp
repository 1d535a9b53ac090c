#include "platform/windows/safe_rewrite.h"

#include <aclapi.h>
#include <windows.h>

#include <array>
#include <cstdint>

#include "platform/windows/dos_errors.h"
#include "platform/windows/path_text.h"

namespace platform::dos {

namespace {

// --- Only regular files, no link onto another user's file --------------------

// The user that the program runs as.
bool current_user(std::array<std::uint8_t, SECURITY_MAX_SID_SIZE>& sid)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    std::array<std::uint8_t, sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE> buffer{};
    DWORD size = 0;
    const bool ok =
        GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &size);
    CloseHandle(token);
    if (!ok) return false;
    const PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    return CopySid(static_cast<DWORD>(sid.size()), sid.data(), user);
}

// True when the owner of what the handle (or, without one, the path) names is the given user.
bool owned_by(HANDLE handle, const wchar_t* path, const std::uint8_t* user)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD result = handle != nullptr
                             ? GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                               nullptr, nullptr, nullptr, &descriptor)
                             : GetNamedSecurityInfoW(path, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                                     nullptr, nullptr, nullptr, &descriptor);
    const bool same =
        result == ERROR_SUCCESS && owner != nullptr && EqualSid(owner, const_cast<std::uint8_t*>(user));
    if (descriptor != nullptr) LocalFree(descriptor);
    return same;
}

// A symbolic link or junction at a data file's name is followed only when
// the link belongs to the user or to the owner of the directory that holds
// it: anyone else may have aimed it at one of the user's own files.
bool link_may_be_followed(HANDLE link, const WidePath& host)
{
    std::array<std::uint8_t, SECURITY_MAX_SID_SIZE> user{};
    if (!current_user(user)) return false;
    if (owned_by(link, nullptr, user.data())) return true;
    PSID link_owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(link, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &link_owner, nullptr, nullptr,
                        nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    WidePath directory = host;
    const std::size_t start = last_name_start(directory);
    directory.length = start > 0 ? start - 1 : 0;
    directory.chars[directory.length] = 0;
    std::array<std::uint8_t, SECURITY_MAX_SID_SIZE> owner{};
    const bool copied = CopySid(static_cast<DWORD>(owner.size()), owner.data(), link_owner);
    LocalFree(descriptor);
    return copied && owned_by(nullptr, directory.c_str(), owner.data());
}

}  // namespace

// Looks at what the name stands for without opening it for reading or
// writing. A followed link leaves the path of the file it leads to in host.
Entry examine(WidePath& host)
{
    Entry e;
    constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE h = CreateFileW(host.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL, share_all, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        e.error = GetLastError();
        e.kind = e.error == ERROR_FILE_NOT_FOUND ? EntryKind::missing : EntryKind::failure;
        return e;
    }
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) {
        BY_HANDLE_FILE_INFORMATION info{};
        tag.FileAttributes = GetFileInformationByHandle(h, &info) ? info.dwFileAttributes : 0;
    }
    const bool surrogate =
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(tag.ReparseTag);
    if (surrogate) {
        e.was_link = true;
        const bool allowed = link_may_be_followed(h, host);
        CloseHandle(h);
        if (!allowed) {
            e.kind = EntryKind::refused_link;
            return e;
        }
        h = CreateFileW(host.c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            // A link to nothing is no file to read, and a rewrite through it
            // would make a file where the link's owner chose.
            e.error = GetLastError();
            e.kind = e.error == ERROR_FILE_NOT_FOUND || e.error == ERROR_PATH_NOT_FOUND
                         ? EntryKind::refused_link
                         : EntryKind::failure;
            return e;
        }
        WidePath final_path;
        const DWORD n =
            GetFinalPathNameByHandleW(h, final_path.chars.data(), static_cast<DWORD>(wide_capacity),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0 || n > wide_capacity) {
            CloseHandle(h);
            e.kind = EntryKind::failure;
            e.error = ERROR_PATH_NOT_FOUND;
            return e;
        }
        final_path.length = n;
        host = final_path;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(h, &info);
    const DWORD type = GetFileType(h);
    CloseHandle(h);
    if (!known) {
        e.kind = EntryKind::failure;
        e.error = GetLastError();
        return e;
    }
    e.attributes = info.dwFileAttributes;
    const bool directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    e.kind = type == FILE_TYPE_DISK && !directory ? EntryKind::regular : EntryKind::not_regular;
    return e;
}

// The DOS error for an entry that is no file to open: a directory, a device
// or a pipe, a link that may not be followed.
int refusal(const Entry& e, Doing doing)
{
    if (e.kind == EntryKind::missing) return dos_error(ERROR_FILE_NOT_FOUND, doing);
    if (e.kind == EntryKind::failure) return dos_error(e.error, doing);
    return error_access_denied;
}

// --- Safe rewrite ------------------------------------------------------------------

namespace {

std::uint32_t name_counter = 0;

// A name beside the target that tells whose it is and seldom clashes:
// ".STRING.DAT.kova-k3x9q2".
bool make_temporary_name(const WidePath& target, WidePath& temporary)
{
    constexpr wchar_t digits[] = L"0123456789abcdefghijklmnopqrstuvwxyz";
    constexpr std::size_t kept_name = 200;
    LARGE_INTEGER ticks{};
    QueryPerformanceCounter(&ticks);
    std::uint32_t mix = static_cast<std::uint32_t>(ticks.QuadPart) ^ (GetCurrentProcessId() << 12) ^
                        (++name_counter * 2654435761u);
    wchar_t suffix[6];
    for (wchar_t& c : suffix) {
        c = digits[mix % 36];
        mix = mix / 36 + static_cast<std::uint32_t>(ticks.QuadPart >> 20) * 31u + name_counter;
    }
    const std::size_t start = last_name_start(target);
    std::size_t name_length = target.length - start;
    if (name_length > kept_name) name_length = kept_name;
    temporary = target;
    temporary.length = start;
    temporary.chars[start] = 0;
    return append(temporary, L".") && append(temporary, target.c_str() + start, name_length) &&
           append(temporary, L".kova-") && append(temporary, suffix, 6);
}

}  // namespace

// Creates the new file exclusively: never over an existing name, so never through a link.
int create_temporary(const WidePath& target, WidePath& temporary, HANDLE& handle)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (!make_temporary_name(target, temporary)) return error_path_not_found;
        handle = CreateFileW(temporary.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) return no_error;
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            return last_error(Doing::walking_path);
    }
    return error_access_denied;
}

// A rewrite keeps the old file's name as the directory holds it
// ("string.dat" stays "string.dat") and its hidden, system and archive bits.
void keep_stored_name(WidePath& target)
{
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(target.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    FindClose(search);
    WidePath renamed = target;
    renamed.length = last_name_start(target);
    renamed.chars[renamed.length] = 0;
    if (append(renamed, found.cFileName)) target = renamed;
}

}  // namespace platform::dos
