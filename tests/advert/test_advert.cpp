// advert: one line, on the background the screen had, and nothing else.
#include <gtest/gtest.h>

#include "advert/advert.h"
#include "platform/scripted_backend.h"
#include "screen/console.h"
#include "tests/support/test_support.h"

namespace {

// The name takes columns 1 to 16 and the 14 characters of the number columns 17 to 30, which
// leaves the cursor on column 31 of the same row.
TEST(Advert, WritesNameAndNumberOnRowOneWithoutLineBreak)
{
    test_support::start_scripted_console();
    EXPECT_EQ(advert::write_advert(), 0);
    EXPECT_EQ(test_support::row_text(1, 1, 31), "!tHE!vORRINDALE! 5O5^555^O142! ");
    for (int x = 1; x <= 16; ++x) EXPECT_EQ(test_support::attr_at(x, 1), 0x08) << x;
    for (int x = 17; x <= 30; ++x) EXPECT_EQ(test_support::attr_at(x, 1), 0x07) << x;
    EXPECT_EQ(screen::where_x(), 31);
    EXPECT_EQ(screen::where_y(), 1);
    // The text must have been presented by the time the call returns, not merely stored in the
    // frame.
    EXPECT_EQ(platform::scripted::last_presented(), screen::frame());
}

// Background 1 of 0x1F stays while the foregrounds become 8 and 7, giving 0x18 and 0x17. The far
// corner loses its '#' but keeps 0x1F.
TEST(Advert, KeepsTheBackgroundUnderTheCursor)
{
    test_support::start_scripted_console();
    platform::Frame start;
    start.cells.fill({'#', 0x1F});
    start.cursor_x = 40;
    start.cursor_y = 12;
    platform::scripted::set_initial_frame(start);
    EXPECT_EQ(advert::write_advert(), 0);
    EXPECT_EQ(test_support::attr_at(80, 25), 0x1F);
    EXPECT_EQ(test_support::attr_at(1, 1), 0x18);
    EXPECT_EQ(test_support::attr_at(17, 1), 0x17);
    EXPECT_EQ(screen::cell_at(80, 25).ch, ' ');
}

TEST(Advert, CtrlBreakWhileWritingEndsWith255)
{
    test_support::start_scripted_console();
    platform::scripted::push_break();
    EXPECT_EQ(advert::write_advert(), 255);
}

TEST(Advert, NumberHasTheDialUpForm)
{
    const std::string_view n = advert::dial_up_number;
    // Stops the test on a wrong length, before the fixed indexes below could read past the end.
    ASSERT_EQ(n.size(), 14u);
    EXPECT_EQ(n[0], ' ');
    EXPECT_EQ(n[4], '^');
    EXPECT_EQ(n[8], '^');
    EXPECT_EQ(n[13], '!');
    for (std::size_t i : {5, 6, 7, 9, 10, 11, 12})
        EXPECT_TRUE((n[i] >= '1' && n[i] <= '9') || n[i] == 'O') << i;
}

}  // namespace
