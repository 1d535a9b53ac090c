// What the fuzz targets share: a reader that splits the fuzzer's bytes into
// the parts a target needs, and a check that stops the run with a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fuzz {

// A failed invariant is a finding: print where and why, then abort so that
// libFuzzer keeps the input as a crash file.
[[noreturn]] inline void fail(const char* file, int line, const char* what)
{
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
    std::abort();
}

#define FUZZ_CHECK(condition)                                           \
    do {                                                                \
        if (!(condition)) ::fuzz::fail(__FILE__, __LINE__, #condition); \
    } while (0)

// Takes the input from the front; past the end every byte reads as 0 and
// every slice is empty, so a short input is still a whole case.
struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t used = 0;

    std::size_t left() const { return size - used; }
    std::uint8_t byte() { return used < size ? data[used++] : 0; }
    std::uint16_t word()
    {
        const std::uint16_t low = byte();
        return static_cast<std::uint16_t>(low | (byte() << 8));
    }
    // At most n bytes.
    std::string_view bytes(std::size_t n)
    {
        if (n > left()) n = left();
        std::string_view s(reinterpret_cast<const char*>(data + used), n);
        used += n;
        return s;
    }
    std::string_view rest() { return bytes(left()); }
};

}  // namespace fuzz
