#include "screen/colour_text.h"

#include "screen/console.h"

namespace screen {
namespace {

constexpr std::uint8_t pipe = '|';
constexpr std::uint8_t caret = '^';

// The characters after a lead need not be digits: the value is plain
// arithmetic on their codes, so "|0A" is 17 and "|ab" is 540.
int pipe_value(std::uint8_t d1, std::uint8_t d2) { return 10 * (int{d1} - 48) + (int{d2} - 48); }
int caret_value(std::uint8_t d) { return int{d} - 48; }

bool names_colour(int v) { return v >= 0 && v <= 23; }

// Sets the colour of a pipe value that names one.
void apply_pipe(int v)
{
    if (v <= 15)
        set_text_color(static_cast<std::uint8_t>(v));
    else
        set_text_background(static_cast<std::uint8_t>(v - 16));
}

}  // namespace

namespace {

// write_piped's walk; as_glyphs stores control codes as their glyphs.
// The characters between codes go to the screen a run at a time.
void write_piped_as(Text text, bool as_glyphs)
{
    int run_start = 1;
    const auto write_run = [&](int end) {
        const std::uint8_t* first = text.chars + (run_start - 1);
        if (as_glyphs)
            write_glyphs(first, end - run_start);
        else
            write_chars(first, end - run_start);
    };
    int place = 1;
    while (place <= text.length) {
        const std::uint8_t c = text.at(place);
        if (c == pipe && place + 2 <= text.length) {
            const int v = pipe_value(text.at(place + 1), text.at(place + 2));
            if (names_colour(v)) {
                write_run(place);
                apply_pipe(v);
                place += 3;
                run_start = place;
                continue;
            }
        }
        // Not a code: the two characters after a lone "|" may start codes of their own.
        ++place;
    }
    write_run(place);
}

}  // namespace

void write_piped(Text text) { write_piped_as(text, false); }
void write_piped_glyphs(Text text) { write_piped_as(text, true); }

void write_preview(int x, int y, Text text, CaretColours carets)
{
    goto_xy(x, y);
    set_text_background(0);

    // Every step counts toward the limit, a step that only uses up a code
    // as well, so a text with codes can stop short of column 80.
    const int step_limit = 81 - x;
    int steps = 0;
    int written = 0;
    int place = 1;
    // Glyphs not yet written: the `run` places before `place`.
    int run = 0;
    const auto write_run = [&] {
        write_glyphs(text.chars + (place - 1 - run), run);
        written += run;
        run = 0;
    };
    while (place <= text.length && steps < step_limit) {
        const std::uint8_t c = text.at(place);
        if (c == pipe && place + 2 <= text.length) {
            write_run();
            const int v = pipe_value(text.at(place + 1), text.at(place + 2));
            if (names_colour(v)) {
                apply_pipe(v);
                place += 3;
            } else {
                ++place;
            }
        } else if (c == caret && place + 1 <= text.length) {
            write_run();
            const int v = caret_value(text.at(place + 1));
            if (v >= 0 && v <= 9) set_text_attribute(carets[static_cast<std::size_t>(v)]);
            place += 2;
        } else {
            ++run;
            ++place;
        }
        ++steps;
    }
    write_run();

    set_text_background(0);

    // Blanks from where the writing stopped up to column 80, so that nothing
    // of an earlier value stays on the row, also when the step limit cut the
    // text short of column 80.
    write_spaces(81 - x - written);
}

std::uint8_t shown_characters(Text text, std::uint8_t (&shown)[255])
{
    // The steps of write_preview: a pipe code or a lone "|" followed by two
    // characters, and a "^" with any character after it, show nothing.
    int count = 0;
    int place = 1;
    while (place <= text.length) {
        const std::uint8_t c = text.at(place);
        if (c == pipe && place + 2 <= text.length) {
            place += names_colour(pipe_value(text.at(place + 1), text.at(place + 2))) ? 3 : 1;
        } else if (c == caret && place + 1 <= text.length) {
            place += 2;
        } else {
            shown[count++] = c;
            ++place;
        }
    }
    return static_cast<std::uint8_t>(count);
}

std::uint8_t visible_length(Text text)
{
    // A "|" hides itself and the two characters after it, a "^" itself and
    // the one after it, whether or not they make a valid code.
    int count = 0;
    for (int i = 1; i <= text.length; ++i) {
        const std::uint8_t c = text.at(i);
        const bool hidden = c == pipe || c == caret ||
                            (i >= 2 && (text.at(i - 1) == pipe || text.at(i - 1) == caret)) ||
                            (i >= 3 && text.at(i - 2) == pipe);
        if (!hidden) ++count;
    }
    return static_cast<std::uint8_t>(count);
}

}  // namespace screen
