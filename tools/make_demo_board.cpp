// make_demo_board DIR: writes a small board of our own into DIR, a
// STRING.DAT with a prompt in every item and a SCHEME.DAT with four colour
// schemes, so that kova has something to show. A STRING.DAT already there is
// the sysop's and is left alone; a missing SCHEME.DAT is written.
#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include "flow/scheme_state.h"
#include "flow/schemes_file.h"
#include "flow/strings_file.h"
#include "platform/dos_errors.h"
#include "platform/dos_paths.h"
#include "platform/record_files.h"

namespace {

namespace dos = platform::dos;

// --- The prompts -------------------------------------------------------------

// Item n of STRING.DAT is prompts[n - 1]; the two character items take the
// first byte. "|nn" sets a colour (16..23 a background), "^d" a colour of the
// caller's scheme.
constexpr std::array<std::string_view, flow::item_total> prompts = {
    "|08[|07Anonymous|08]",                                                           // 1
    "|09Welcome to |15The Quiet Harbour |09BBS |08- ^1node 1",                        // 2
    "|03Running since 1992 |08- |07Sysop: ^3Harbour Master",                          // 3
    "^2Name or handle|08: ^3",                                                        // 4
    "*",                                                                              // 5
    "^2Password|08: ^3",                                                              // 6
    "^2Last four digits of your phone number|08: ^3",                                 // 7
    "|17|15 Chat mode on |16|07 - the sysop is with you now.",                        // 8
    "|07Chat ended|08, |07back to the board.",                                        // 9
    "|12The sysop is working on your account|08...",                                  // 10
    "^5 -- more -- ^0",                                                               // 11
    "|11Enter your message|08. |07/S saves, /A aborts, /? for help.",                 // 12
    "|08Up to 99 lines|08, |07width 79.",                                             // 13
    "|07Scanning |15^4area|08...",                                                    // 14
    "|07Done|08. ^1New messages are listed above|08.",                                // 15
    "^2Scan messages |08[|15Y|08/|15n|08]: ^3",                                       // 16
    "|09Today's auto-message|08, |09left by|15:",                                     // 17
    "=",                                                                              // 18
    "|14The sysop is stepping out to DOS|08, |07please stand by...",                  // 19
    "|14The sysop is back|08. |07Thank you for waiting.",                             // 20
    "|10Paging the sysop|08...",                                                      // 21
    "|10*ring* ",                                                                     // 22
    "^2Shuttle |08- ^1L|07)ogin ^1N|07)ew user ^1G|07)oodbye|08: ^3",                 // 23
    "|12That name is not on file|08. |07New user? ",                                  // 24
    "^2Bulletin number |08(|15?|08=|07list|08, |15Q|08=|07quit|08): ^3",              // 25
    "^2Protocol |08(|15Z|08)|07modem |08(|15Y|08)|07modem |08(|15Q|08)|07uit: ^3",    // 26
    "|03Listing files|08, |07Ctrl-S pauses...",                                       // 27
    "|03Looking for files new since your last call|08...",                            // 28
    "^2Filename to find|08: ^3",                                                      // 29
    "|03Searching every file area|08...",                                             // 30
    "^2Text to search for|08: ^3",                                                    // 31
    "|11Ready to send|08. |07Start your download now.",                               // 32
    "|11Ready to receive|08. |07Start your upload now.",                              // 33
    "^2Archive to view|08: ^3",                                                       // 34
    "|12Not enough file points for that file|08.",                                    // 35
    "|12Upload some files first|08: |07your ratio is too low.",                       // 36
    "|08[|15Space|08] |07pause  |08[|15N|08] |07next area  |08[|15Q|08] |07quit",     // 37
    "|08(|07Enter alone lists all files|08)",                                         // 38
    "^2File mask |08(|15*.*|08): ^3",                                                 // 39
    "|10Added to your batch queue|08.",                                               // 40
    "^2File to flag for batch|08: ^3",                                                // 41
    "^2Start reading at message |08#: ^3",                                            // 42
    "^2Start scanning at message |08#: ^3",                                           // 43
    "|08(|07Enter for the defaults|08)",                                              // 44
    "|03Scanning all areas for new files|08...",                                      // 45
    "|03New file scan complete|08.",                                                  // 46
    "^2Why do you want to chat|08? ^3",                                               // 47
    "^4Quoting the message you reply to^8:",                                          // 48
    "|08--------------------------------------------",                                // 49
    "^2Your real name|08: ^3",                                                        // 50
    "^2Your city and state|08: ^3",                                                   // 51
    "^2Where did you hear of us|08? ^3",                                              // 52
    "Real name",                                                                      // 53
    "^2City",                                                                         // 54
    "|15Source",                                                                      // 55
    "^2Continue|08? |08[|15Y|08]|07es |08[|15N|08]|07o |08[|15C|08]|07ontinuous ^3",  // 56
};

// Runs at compile time, so a prompt that is too long stops the build. The copy loop in
// demo_strings has no bound of its own and relies on this.
constexpr bool prompts_fit()
{
    for (int item = 1; item <= flow::item_total; ++item) {
        // Items 53 to 55 hold 10 bytes, the others 80. Colour codes count towards the limit:
        // "|15Source" shows six letters but takes nine bytes.
        const std::size_t capacity = item >= 53 && item <= 55 ? 10 : 80;
        if (prompts[static_cast<std::size_t>(item - 1)].size() > capacity) return false;
    }
    return true;
}
static_assert(prompts_fit());

flow::StringRecord demo_strings()
{
    // Goes through the items by their number from 1, while the prompts are indexed from 0. The
    // kind of the item decides whether one byte or a text with its length is stored.
    flow::StringRecord record;
    for (int item = 1; item <= flow::item_total; ++item) {
        const std::string_view text = prompts[static_cast<std::size_t>(item - 1)];
        if (flow::string_item(item).kind == flow::ItemKind::character) {
            // Just the first byte is stored, so the prompt of a character item must not be empty.
            flow::item_character(record, item) = static_cast<std::uint8_t>(text[0]);
            continue;
        }
        screen::EditText place = flow::item_edit_text(record, item);
        *place.length = static_cast<std::uint8_t>(text.size());
        // The characters go in after the length byte, which is written through the pointer in
        // place. The length cannot be cut by the cast, as prompts_fit keeps it at 80 or less. No
        // end mark is written.
        for (std::size_t i = 0; i < text.size(); ++i) place.chars[i] = static_cast<std::uint8_t>(text[i]);
    }
    return record;
}

// --- The colour schemes -------------------------------------------------------

// The first ten colours are what "^0".."^9" give: 0 plain text, 1 names and
// values, 2 prompts, 3 what the caller types, 4 areas, 5 bars, 6 warnings,
// 7 good news, 8 frames, 9 a blinking alert. Numbers 11..200 belong to the
// board's other screens and repeat the first ten here.
struct DemoScheme {
    std::string_view name;
    // The index is the digit of the caller's code, so first_ten[3] is what "^3" gives.
    std::array<std::uint8_t, 10> first_ten;
};

// The bytes are PC text attributes: low four bits the foreground, the next three the background,
// the top bit blink. In the first scheme 0x1F is white on blue for the bars, and 0x8E is blinking
// yellow on black for the alert. The order here is the order of the records in SCHEME.DAT.
constexpr std::array<DemoScheme, 4> schemes = {{
    {"Harbour Blue", {0x07, 0x0F, 0x0B, 0x0E, 0x09, 0x1F, 0x0C, 0x0A, 0x08, 0x8E}},
    {"Amber Terminal", {0x06, 0x0E, 0x06, 0x0F, 0x0E, 0x60, 0x0C, 0x0E, 0x06, 0x8C}},
    {"Green Phosphor", {0x02, 0x0A, 0x02, 0x0F, 0x0A, 0x20, 0x0E, 0x0A, 0x02, 0x8A}},
    {"Sunset", {0x05, 0x0D, 0x0C, 0x0E, 0x04, 0x4F, 0x0C, 0x0B, 0x05, 0x8F}},
}};

// --- Writing -------------------------------------------------------------------

std::string in_directory(std::string_view directory, std::string_view name)
{
    // "board" gives "board/STRING.DAT" and "board/" gives the same, as a separator of either kind
    // is not doubled. An empty directory gets no separator, because "/STRING.DAT" would point at
    // the root instead of the current directory.
    std::string path(directory);
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
    return path + std::string(name);
}

// Writes the records as one new file through the safe rewrite; 0 or the error.
int write_records(const std::string& path, std::uint16_t record_size, const std::uint8_t* records, int count)
{
    // The caller lays the records end to end in one buffer of at least count * record_size bytes;
    // record k starts at k * record_size.
    dos::RecordFile file;
    // When creating fails there is nothing to give up, so the error goes straight back.
    if (const int error = dos::create_rewrite(file, path, record_size); error != dos::no_error) return error;
    for (int k = 0; k < count; ++k) {
        if (const int error = dos::write_record(file, records + k * record_size); error != dos::no_error) {
            // A file with some of its records must not be finished as if it were whole, so it is
            // given up before the error is returned. The error reported is that of the write.
            dos::abandon(file);
            return error;
        }
    }
    // Closing can fail too, and its result becomes the result of the whole write. Callers
    // therefore print "Wrote" after the close has succeeded, not before.
    return dos::close_file(file);
}

bool write_strings_file(const std::string& path)
{
    // The buffer is exactly one record long and starts as zeros; STRING.DAT is written as that
    // single record.
    std::array<std::uint8_t, flow::string_record_size> bytes{};
    flow::encode_strings(demo_strings(), bytes.data());
    if (const int error = write_records(path, flow::string_record_size, bytes.data(), 1);
        error != dos::no_error) {
        std::fprintf(stderr, "make_demo_board: cannot write %s (DOS error %d)\n", path.c_str(), error);
        return false;
    }
    std::printf("Wrote %s.\n", path.c_str());
    return true;
}

bool write_schemes_file(const std::string& path)
{
    // One buffer for the four records, each encoded at its own offset, so that they can be written
    // in one call and appear in the order of the table.
    std::array<std::uint8_t, schemes.size() * flow::scheme_record_size> bytes{};
    for (std::size_t k = 0; k < schemes.size(); ++k) {
        flow::SchemeRecord record;
        record.description.assign(schemes[k].name);
        // The ten colours repeat over the whole record: index 10, which is colour number 11, takes
        // first_ten[0] again, and index 25 takes first_ten[5].
        for (std::size_t n = 0; n < record.colors.size(); ++n)
            record.colors[n] = schemes[k].first_ten[n % 10];
        flow::encode_scheme(record, bytes.data() + k * flow::scheme_record_size);
    }
    // A failure is reported here with the path and the error number; the caller just learns that
    // it failed and turns that into the exit code.
    const int error =
        write_records(path, flow::scheme_record_size, bytes.data(), static_cast<int>(schemes.size()));
    if (error != dos::no_error) {
        std::fprintf(stderr, "make_demo_board: cannot write %s (DOS error %d)\n", path.c_str(), error);
        return false;
    }
    std::printf("Wrote %s.\n", path.c_str());
    return true;
}

// Uses the same mask with which main recognises a directory, so a directory of that name also
// counts as being there and nothing is written over it.
bool exists(const std::string& path) { return dos::find_entry(path, dos::mask_any_entry).found; }

}  // namespace

// Exit code 2 means wrong usage, 1 a bad directory or a failed write, and 0 that both files are in
// place. A file that was already there and kept counts as success.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo_board DIR\n");
        return 2;
    }
    const std::string directory = argv[1];
    // The directory has to exist; it is not created. Checking it first gives one clear message
    // instead of a DOS error for each file.
    const dos::FoundEntry entry = dos::find_entry(directory, dos::mask_any_entry);
    if (!entry.found || (entry.attributes & dos::attr_directory) == 0) {
        std::fprintf(stderr, "make_demo_board: %s is not a directory\n", directory.c_str());
        return 1;
    }

    // Cleared by a failed write and never set again. The write stands to the left of "&& ok", so
    // it runs even after an earlier failure; the other way round, a STRING.DAT that could not be
    // written would also cost the board its SCHEME.DAT.
    bool ok = true;
    const std::string strings_path = in_directory(directory, "STRING.DAT");
    if (exists(strings_path))
        std::printf("Kept %s: it may hold the sysop's edits.\n", strings_path.c_str());
    else
        ok = write_strings_file(strings_path) && ok;

    const std::string schemes_path = in_directory(directory, "SCHEME.DAT");
    // Schemes that are already there are kept like the strings are, so running the tool twice
    // changes nothing the second time. To get the demo schemes back, the old file has to be moved
    // away first.
    if (exists(schemes_path))
        std::printf("Kept %s.\n", schemes_path.c_str());
    else
        ok = write_schemes_file(schemes_path) && ok;
    // One failed file is enough for exit code 1, even when the other one was written.
    return ok ? 0 : 1;
}
