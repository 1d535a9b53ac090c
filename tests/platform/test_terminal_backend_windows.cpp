// The terminal backend on Windows where no console is needed to see it: a
// file or a pipe gets the last frame as a small ANSI picture, and kova's
// start refuses what is not a console.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/terminal_backend.h"
#include "tests/support/test_support.h"

namespace {

TEST(TerminalBackendWindows, AFileGetsTheLastFrameAsAPictureAndIsNoKeyboard)
{
    test_support::ScratchDir scratch;
    std::FILE* out = std::fopen("picture", "wb");
    ASSERT_NE(out, nullptr);
    const int fd = _fileno(out);
    EXPECT_FALSE(platform::terminal::start_on(fd, fd, true));
    ASSERT_TRUE(platform::terminal::start_on(fd, fd, false));
    platform::Frame frame;
    const std::string text = "HELLO";
    for (std::size_t i = 0; i < text.size(); ++i) frame.cells[i] = {static_cast<std::uint8_t>(text[i]), 0x0E};
    frame.cells[80] = {0xC4, 0x07};  // a box-drawing line in UTF-8
    platform::terminal::present(frame);
    platform::Keystroke key;
    EXPECT_FALSE(platform::terminal::wait_keystroke(key));
    platform::terminal::restore_terminal();
    std::fclose(out);
    const std::string picture = test_support::read_file("picture");
    EXPECT_NE(picture.find("HELLO"), std::string::npos) << picture;
    EXPECT_NE(picture.find("\xe2\x94\x80"), std::string::npos) << picture;
    EXPECT_EQ(picture.rfind("\x1b[", 0), 0u) << picture;
}

}  // namespace
