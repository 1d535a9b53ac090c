// CountedString(N): one length byte, then N character bytes of code page
// 437. Every text of the system is one; bytes past the length carry no
// meaning but are kept, since the data files are written back as they stand.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace screen {

template <std::size_t N>
struct CountedString {
    static_assert(N >= 1 && N <= 255);
    static constexpr std::uint8_t capacity = N;

    std::uint8_t length = 0;
    std::array<std::uint8_t, N> chars{};

    // Sets the text; longer texts are cut at the capacity.
    constexpr void assign(std::string_view text)
    {
        length = static_cast<std::uint8_t>(std::min(text.size(), N));
        for (std::size_t i = 0; i < length; ++i) chars[i] = static_cast<std::uint8_t>(text[i]);
    }
    std::string_view view() const
    {
        return {reinterpret_cast<const char*>(chars.data()), std::min<std::size_t>(length, N)};
    }
    bool operator==(const CountedString&) const = default;
};

template <std::size_t N>
constexpr CountedString<N> counted(std::string_view text)
{
    CountedString<N> s;
    s.assign(text);
    return s;
}

// A text to read: any CountedString, or a literal of the program's own.
// The length never exceeds what the characters behind it hold.
struct Text {
    const std::uint8_t* chars = nullptr;
    std::uint8_t length = 0;

    constexpr Text() = default;
    Text(std::string_view s)
        : chars(reinterpret_cast<const std::uint8_t*>(s.data())),
          length(static_cast<std::uint8_t>(std::min<std::size_t>(s.size(), 255)))
    {
    }
    Text(const char* s) : Text(std::string_view(s)) {}
    template <std::size_t N>
    Text(const CountedString<N>& s) : chars(s.chars.data()), length(std::min<std::uint8_t>(s.length, N))
    {
    }
    // 1-based, as the rules about texts count places.
    std::uint8_t at(int place) const { return chars[place - 1]; }
};

// A text to edit in place: the caller's length byte and character places.
struct EditText {
    std::uint8_t* length;
    std::uint8_t* chars;
    std::uint8_t room;  // places behind chars

    template <std::size_t N>
    EditText(CountedString<N>& s) : length(&s.length), chars(s.chars.data()), room(N)
    {
    }
};

}  // namespace screen
