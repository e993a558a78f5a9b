// Cell colours on terminals of 256, 8 and no colours.
#include "display/terminal/palette.h"

#include <gtest/gtest.h>

namespace kelx::display {
namespace {

TEST(TerminalPalette, SixteenColoursAreTheTerminalsOwn) {
    // The terminal's colours 0-15 are the VGA palette in the same order: white is 15.
    EXPECT_EQ(terminal_style(Color::Black, Color::White, 256), (TerminalStyle{0, 15, false}));
    EXPECT_EQ(terminal_style(Color::White, Color::Navy, 256), (TerminalStyle{15, 4, false}));
    EXPECT_EQ(terminal_style(Color::Black, Color::Silver, 16), (TerminalStyle{0, 7, false}));
}

TEST(TerminalPalette, EightColoursKeepTextVisible) {
    EXPECT_EQ(terminal_style(Color::Black, Color::White, 8), (TerminalStyle{0, 7, false}));
    EXPECT_EQ(terminal_style(Color::White, Color::Navy, 8), (TerminalStyle{7, 4, false}));
    // Light grey text on white and black text on dark grey would each fall on one colour.
    EXPECT_EQ(terminal_style(Color::Silver, Color::White, 8), (TerminalStyle{0, 7, false}));
    EXPECT_EQ(terminal_style(Color::Black, Color::Gray, 8), (TerminalStyle{7, 0, false}));
    // Same colour on purpose (a solid block) stays so.
    EXPECT_EQ(terminal_style(Color::Navy, Color::Navy, 8), (TerminalStyle{4, 4, false}));
}

TEST(TerminalPalette, MonochromeShowsDarkBackgroundsReversed) {
    struct Case {
        Color bg;
        bool reverse;
    };
    const Case cases[] = {{Color::White, false}, {Color::Silver, false}, {Color::Yellow, false},
                          {Color::Navy, true},   {Color::Gray, true},    {Color::Black, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(terminal_style(Color::Black, c.bg, 0).reverse, c.reverse)
            << static_cast<int>(c.bg);
        EXPECT_EQ(terminal_style(Color::Black, c.bg, 2).fg, -1);
    }
}

}  // namespace
}  // namespace kelx::display
