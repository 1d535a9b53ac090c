#include "platform/cp437.h"

#include <algorithm>

namespace platform {

int cp437_from_unicode(char32_t c)
{
    if (c >= 32 && c < 127) return static_cast<int>(c);
    if (c < 32 || c == 127) return -1;
    // 255 (no-break space) and 0 show as blanks; typed they are themselves.
    if (c == U'\u00A0') return 255;
    // The glyphs of 1..31 are not looked up: typed, they would arrive as
    // control keys (the glyph of 13 as Enter).
    for (int code = 127; code < 255; ++code) {
        if (cp437_glyphs[code] == c) return code;
    }
    return -1;
}

namespace {

// Characters that show nothing of their own or change how others show:
// soft hyphen, joiners and marks of direction, line and paragraph
// separators, word joiners, the byte-order mark, variation selectors, tags.
struct Range {
    char32_t first, last;
};
constexpr Range invisible[] = {
    {0x00AD, 0x00AD}, {0x034F, 0x034F}, {0x061C, 0x061C}, {0x115F, 0x1160},
    {0x17B4, 0x17B5}, {0x180B, 0x180F}, {0x2000, 0x200F}, {0x2028, 0x202F},
    {0x205F, 0x206F}, {0x3000, 0x3000}, {0x3164, 0x3164}, {0xFE00, 0xFE0F},
    {0xFEFF, 0xFEFF}, {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFFF}, {0xE0000, 0xE0FFF},
};

bool shows_a_glyph(char32_t c)
{
    if (c < 0xA0) return c >= 0x20 && c < 0x7F;
    for (const Range& r : invisible)
        if (c >= r.first && c <= r.last) return false;
    return true;
}

// The length of the well-formed UTF-8 character at the front of text, with
// its code in c; 0 when the front is no such character.
std::size_t utf8_character(std::string_view text, char32_t& c)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length;
    char32_t least;
    if (lead < 0x80) {
        c = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, least = 0x80, c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, least = 0x800, c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, least = 0x10000, c = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        c = (c << 6) | (byte(i) & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

std::size_t visible_utf8(std::string_view text, char* out, std::size_t capacity)
{
    std::size_t written = 0;
    while (!text.empty()) {
        char32_t c = 0;
        std::size_t length = utf8_character(text, c);
        char glyph[3];
        const char* from = text.data();
        if (length == 0 || !shows_a_glyph(c)) {
            length = 1;
            const int n = glyph_utf8(static_cast<std::uint8_t>(text[0]), glyph);
            from = glyph;
            if (written + static_cast<std::size_t>(n) > capacity) break;
            std::copy(glyph, glyph + n, out + written);
            written += static_cast<std::size_t>(n);
        } else {
            if (written + length > capacity) break;
            std::copy(from, from + length, out + written);
            written += length;
        }
        text.remove_prefix(length);
    }
    return written;
}

std::string visible_text(std::string_view text)
{
    std::string shown(text.size() * 3, '\0');  // a glyph takes three bytes at most
    shown.resize(visible_utf8(text, shown.data(), shown.size()));
    return shown;
}

}  // namespace platform
