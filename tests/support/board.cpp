/*
 * Builds string and scheme records in memory, turns them into file bytes with the program's own
 * encoders and writes them, with a configuration naming their folder, into the current directory.
 * A run in the test's process starts from there once the scripted backend, the injected failures
 * and the global configuration are reset as well.
 */
#include "tests/support/board.h"

#include <array>
#include <filesystem>

#include "flow/config_file.h"
#include "flow/scheme_state.h"
#include "flow/schemes_file.h"
#include "platform/backend.h"
#include "platform/dos_faults.h"
#include "platform/scripted_backend.h"
#include "tests/support/test_support.h"

namespace test_support {

flow::StringRecord board_strings()
{
    flow::StringRecord r;
    for (int item = 1; item <= flow::item_total; ++item) {
        if (flow::string_item(item).kind == flow::ItemKind::character) continue;
        // The whole room is filled, but the length is only 0 to 8, so letters remain behind the
        // text. Item 27 has length 0 and its bytes start with 'b'. The values set by hand below
        // must come after this loop.
        screen::EditText text = flow::item_edit_text(r, item);
        for (int i = 0; i < text.room; ++i) text.chars[i] = static_cast<std::uint8_t>('a' + (item + i) % 26);
        *text.length = static_cast<std::uint8_t>(item % 9);
    }
    r.anonymous_note.assign("|15Anonymous ^3caller");
    r.login_prompt_3.assign("|09Login: ");
    r.echo_character = '*';
    r.auto_message_2 = 196;
    r.user_string_1.assign("Real name?");
    return r;
}

std::string encoded_strings(const flow::StringRecord& record)
{
    std::string bytes(flow::string_record_size, '\0');
    flow::encode_strings(record, reinterpret_cast<std::uint8_t*>(bytes.data()));
    return bytes;
}

std::string board_schemes(int count)
{
    std::string all;
    for (int k = 0; k < count; ++k) {
        flow::SchemeRecord s;
        s.description.assign("Scheme " + std::to_string(k + 1));
        // The low half runs from 1 to 15 and is never 0. With k counting from 0, the first
        // scheme's colour 1 is 12, colour 14 is 1F and colour 15 wraps to 11.
        for (int n = 1; n <= 200; ++n) s.colors[n - 1] = static_cast<std::uint8_t>(0x10 | ((k + n) % 15 + 1));
        std::array<std::uint8_t, flow::scheme_record_size> bytes{};
        flow::encode_scheme(s, bytes.data());
        all.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    return all;
}

void make_board()
{
    std::filesystem::create_directory("DATA");
    write_file("DATA/STRING.DAT", encoded_strings(board_strings()));
    write_file("DATA/SCHEME.DAT", board_schemes());
    // One length byte and 40 bytes of room: the 4 counts the letters of DATA, and the rest stays
    // zero.
    std::string cfg(41, '\0');
    cfg[0] = 4;
    cfg.replace(1, 4, "DATA");
    write_file("KOVA.CFG", cfg);
}

void prepare_scripted_run()
{
    make_board();
    platform::select_backend(platform::BackendKind::scripted);
    platform::scripted::reset();
    platform::dos::clear_failures();
    // The configuration is global, so values read by an earlier run in this process would
    // otherwise carry over.
    flow::config = {};
}

}  // namespace test_support
