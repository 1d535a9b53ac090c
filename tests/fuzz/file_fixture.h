// A place on disk for the targets that read and write the data files: one
// scratch directory per fuzzing process, made current, with the board's data
// directory DATA inside it. Every case starts from both directories empty.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "flow/config_file.h"
#include "platform/record_files.h"
#include "screen/console.h"
#include "tests/support/test_support.h"

namespace fuzz {

class Workspace {
  public:
    Workspace() { std::filesystem::create_directory(scratch_.file("DATA")); }
    // Host path of a file in the current directory and in the data directory.
    std::string here(std::string_view name) const { return scratch_.file(name); }
    std::string data(std::string_view name) const { return scratch_.file("DATA/" + std::string(name)); }

    // Both directories empty again (a case may have left anything, read-only
    // files and directories included), DATA back as a directory, and the
    // scratch directory current again: a run that ended between a change of
    // directory and the change back left it elsewhere.
    void clear() const
    {
        std::error_code ignored;
        std::filesystem::current_path(scratch_.path(), ignored);
        for (const auto& e : std::filesystem::directory_iterator(scratch_.path(), ignored)) {
            std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
            if (e.path().filename() != "DATA") std::filesystem::remove_all(e.path(), ignored);
        }
        if (!std::filesystem::is_directory(scratch_.file("DATA"), ignored)) {
            std::filesystem::remove_all(scratch_.file("DATA"), ignored);
            std::filesystem::create_directory(scratch_.file("DATA"), ignored);
        }
        for (const auto& e : std::filesystem::directory_iterator(scratch_.file("DATA"), ignored)) {
            std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
            std::filesystem::remove_all(e.path(), ignored);
        }
    }

    // The names in a directory of the scratch tree ("" for its top).
    std::vector<std::string> names_in(std::string_view sub) const
    {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& e : std::filesystem::directory_iterator(scratch_.file(sub), ignored))
            names.push_back(e.path().filename().string());
        return names;
    }

  private:
    test_support::ScratchDir scratch_;
};

// How a case finds its file: missing, read-only, or there to be read.
struct FileState {
    bool missing;
    bool read_only;
};

// Puts the bytes at path as the mode byte chooses: no file (mode % 8 == 0),
// a read-only one (1), or an ordinary one (the rest).
inline FileState place_file(const std::string& path, std::string_view bytes, std::uint8_t mode)
{
    const FileState state{mode % 8 == 0, mode % 8 == 1};
    if (!state.missing) test_support::write_file(path, bytes);
    if (state.read_only) test_support::make_read_only(path);
    return state;
}

// The data directory as KOVA.CFG names it: DATA beside KOVA.CFG.
inline void use_data_directory() { flow::config.data_directory.assign("DATA"); }

// Runs one step of the program; an ending is returned, every open file dropped.
template <typename Step>
std::optional<screen::ProgramEnd> run_step(Step step)
{
    try {
        step();
        return std::nullopt;
    } catch (const screen::ProgramEnd& end) {
        platform::dos::abandon_all();
        return end;
    }
}

inline std::uintmax_t file_size_or_zero(const std::string& path)
{
    std::error_code ignored;
    const auto size = std::filesystem::file_size(path, ignored);
    return ignored ? 0 : size;
}

}  // namespace fuzz
