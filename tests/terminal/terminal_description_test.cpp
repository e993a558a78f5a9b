// The terminal descriptions kelx meets, as read from the system's terminfo database: what
// the session sends, whether the mouse and margins may be used, the key strings, and the
// types refused.
#include <gtest/gtest.h>

#include <string>

#include "display/terminal/description.h"
#include "win16.h"

namespace kelx::display {
namespace {

bool has_key(const TerminalDescription& d, const std::string& sequence, KeyEvent key) {
    for (const auto& [s, k] : d.keys)
        if (s == sequence && k == key)
            return true;
    return false;
}

TEST(TerminalDescriptionTest, WhatEachTerminalBrings) {
    struct Case {
        const char* term;
        bool alternate_screen, mouse, margins;
        const char* up;  // kcuu1, the Up key in keypad transmit mode
    };
    const Case cases[] = {
        {"xterm-256color", true, true, true, "\033OA"}, {"xterm", true, true, true, "\033OA"},
        {"tmux-256color", true, true, false, "\033OA"}, {"vt220", false, false, false, "\033[A"},
        {"linux", false, true, false, "\033[A"},  // X10 reports: decoded as well
    };
    for (const Case& c : cases) {
        TerminalDescription d;
        std::string error;
        ASSERT_TRUE(load_terminal_description(c.term, d, error)) << c.term << ": " << error;
        EXPECT_EQ(!d.smcup.empty(), c.alternate_screen) << c.term;
        EXPECT_EQ(d.xterm_mouse, c.mouse) << c.term;
        EXPECT_EQ(d.left_right_margins, c.margins) << c.term;
        EXPECT_TRUE(has_key(d, c.up, KeyEvent{VK_UP, 0, 0})) << c.term;
        for (const auto& [sequence, key] : d.keys)
            EXPECT_TRUE(sequence.size() >= 2 && sequence[0] == '\033') << c.term;
    }
    // Function keys past F12 as xterm numbers them: Alt+F4 is kf52.
    TerminalDescription xterm;
    std::string error;
    ASSERT_TRUE(load_terminal_description("xterm-256color", xterm, error));
    EXPECT_TRUE(has_key(xterm, "\033[1;3S", KeyEvent{VK_F1 + 3, 4, 0}));
    EXPECT_TRUE(has_key(xterm, "\033[15~", KeyEvent{VK_F1 + 4, 0, 0}));
}

TEST(TerminalDescriptionTest, RefusedTypesSayWhy) {
    struct Case {
        std::string term;
        std::string error;
    };
    // Names of every length are unknown types; a long one is cut short in the message.
    const std::string x64(64, 'x');
    const std::string long_names[] = {std::string(255, 'x'), std::string(256, 'x'),
                                      std::string(513, 'x'), std::string(5000, 'x')};
    const std::string long_error = "unknown terminal type '" + x64 + "...' (TERM)";
    const Case cases[] = {
        {"dumb", "terminal type 'dumb' (TERM) cannot move the cursor"},
        {"kelx-no-such-terminal", "unknown terminal type 'kelx-no-such-terminal' (TERM)"},
        {"kelx\033[2J", "unknown terminal type 'kelx?[2J' (TERM)"},
        {x64, "unknown terminal type '" + x64 + "' (TERM)"},
        {long_names[0], long_error},
        {long_names[1], long_error},
        {long_names[2], long_error},
        {long_names[3], long_error},
    };
    for (const Case& c : cases) {
        TerminalDescription d;
        std::string error;
        EXPECT_FALSE(load_terminal_description(c.term.c_str(), d, error)) << c.term.size();
        EXPECT_TRUE(error.starts_with(c.error)) << c.term.size() << ": " << error;
    }
    // A refusal leaves the description loaded before in place.
    TerminalDescription d;
    std::string error;
    ASSERT_TRUE(load_terminal_description("xterm-256color", d, error));
    EXPECT_FALSE(load_terminal_description("dumb", d, error));
    EXPECT_TRUE(load_terminal_description("vt220", d, error)) << error;
}

}  // namespace
}  // namespace kelx::display
