#include "flow/config_file.h"

#include <array>

#include "flow/endings.h"
#include "flow/file_steps.h"
#include "platform/dos_errors.h"
#include "platform/dos_paths.h"
#include "platform/record_files.h"

namespace flow {

namespace dos = platform::dos;

static_assert(config_record_size == 1 + decltype(ConfigRecord::data_directory)::capacity);

ConfigRecord config;
// Built from a blank text, so a new KOVA.CFG has 0 in every place behind the path.
const screen::CountedString<40> default_data_directory = screen::counted<40>("C:\\BRASMOOR\\DATA");

namespace {

constexpr std::string_view config_name = "KOVA.CFG";

void write_config(dos::RecordFile& file)
{
    std::array<std::uint8_t, config_record_size> bytes{};
    encode_config(config, bytes.data());
    check(file, dos::write_record(file, bytes.data()), "writing KOVA.CFG");
    check(file, dos::close_file(file), "closing KOVA.CFG");
}

void create_default_config()
{
    show_progress("KOVA.CFG not found. Creating...");
    dos::RecordFile file;
    if (dos::create_rewrite(file, config_name, config_record_size) != dos::no_error) fatal_error(6);
    config = ConfigRecord{};
    config.data_directory = default_data_directory;
    write_config(file);
    finish_progress();
}

}  // namespace

void encode_config(const ConfigRecord& record, std::uint8_t* bytes)
{
    put_text(record.data_directory, bytes);
}

void decode_config(const std::uint8_t* bytes, ConfigRecord& record)
{
    take_text(bytes, record.data_directory);
}

void ensure_config()
{
    if (!dos::find_entry(config_name, dos::mask_ordinary_files).found) create_default_config();

    dos::RecordFile file;
    if (dos::open_existing(file, config_name, config_record_size) != dos::no_error) fatal_error(5);
    std::array<std::uint8_t, config_record_size> bytes{};
    check(file, dos::read_record(file, bytes.data()), "reading KOVA.CFG");
    check(file, dos::close_file(file), "closing KOVA.CFG");
    decode_config(bytes.data(), config);
}

bool can_change_to(const screen::CountedString<40>& path)
{
    // Told without leaving the current directory where the system can; where
    // only a change can tell, it is taken back, and only that must work.
    bool possible = false;
    if (const int error = dos::can_change_directory(path.view(), possible); error != dos::no_error)
        io_error_stop(error, "changing back to the current directory");
    return possible;
}

bool directory_exists(screen::CountedString<40> path)
{
    strip_trailing_backslashes(path);
    if (!can_change_to(path)) return false;
    // The change also succeeds for a bare drive ("C:"), which names no entry.
    const dos::FoundEntry entry = dos::find_entry(path.view(), dos::mask_any_entry);
    return entry.found && (entry.attributes & dos::attr_directory) != 0;
}

void strip_trailing_backslashes(screen::CountedString<40>& text)
{
    while (text.length > 0 && text.chars[text.length - 1] == '\\') --text.length;
}

void rewrite_config()
{
    // Failures here are I/O error stops: the numbered create error is that of a missing file.
    dos::RecordFile file;
    if (const int error = dos::create_rewrite(file, config_name, config_record_size); error != dos::no_error)
        io_error_stop(error, "creating KOVA.CFG");
    write_config(file);
}

}  // namespace flow
