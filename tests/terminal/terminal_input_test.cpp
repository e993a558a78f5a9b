// Terminal input decoding: keys, the Escape/Alt split, Ctrl+C, mouse reports and resizes.
// The platform's virtual-key codes first: curses.h makes macros of names win16.h defines.
#include "win16.h"

#include <curses.h>
#include <gtest/gtest.h>

#include "display/terminal/input.h"

namespace kelx::display {
namespace {

using Kind = TerminalInput::Kind;

TerminalInput ch(char32_t c) {
    return TerminalInput{Kind::Char, c, {}, 0, 0, 0};
}
TerminalInput code(int value, std::string name = {}) {
    return TerminalInput{
        Kind::Keycode, static_cast<std::uint32_t>(value), std::move(name), 0, 0, 0};
}
TerminalInput mouse(mmask_t bstate, int column, int row) {
    return TerminalInput{Kind::Mouse, 0, {}, static_cast<std::uint32_t>(bstate), column, row};
}
KeyEvent key(WPARAM vk, std::uint8_t mods = 0, char32_t c = 0) {
    return KeyEvent{static_cast<std::uint8_t>(vk), mods, c};
}

TEST(TerminalKeys, KeyCodesBecomeVirtualKeys) {
    struct Case {
        int code;
        const char* name;
        KeyEvent want;
    };
    const Case cases[] = {
        {KEY_UP, "", key(VK_UP)},
        {KEY_DOWN, "", key(VK_DOWN)},
        {KEY_LEFT, "", key(VK_LEFT)},
        {KEY_RIGHT, "", key(VK_RIGHT)},
        {KEY_PPAGE, "", key(VK_PRIOR)},
        {KEY_NPAGE, "", key(VK_NEXT)},
        {KEY_HOME, "", key(VK_HOME)},
        {KEY_END, "", key(VK_END)},
        {KEY_FIND, "", key(VK_HOME)},
        {KEY_SELECT, "", key(VK_END)},
        {KEY_ENTER, "", key(VK_RETURN, 0, '\r')},
        {KEY_BTAB, "", key(VK_TAB, mod::shift, '\t')},
        {KEY_SR, "", key(VK_UP, mod::shift)},
        {KEY_F(1), "", key(VK_F1)},
        {KEY_F(10), "", key(VK_F10)},
        {KEY_F(12), "", key(VK_F12)},
        {KEY_F(13), "", key(VK_F1, mod::shift)},
        {KEY_F(28), "", key(VK_F1 + 3, mod::ctrl)},
        {KEY_F(52), "", key(VK_F1 + 3, mod::alt)},  // Alt+F4 as xterm sends it
        {KEY_F(63), "", key(VK_F1 + 2, mod::alt | mod::shift)},
        // Codes ncurses assigns at run time, known by their names.
        {KEY_MAX + 7, "kHOM5", key(VK_HOME, mod::ctrl)},
        {KEY_MAX + 8, "kUP3", key(VK_UP, mod::alt)},
        {KEY_MAX + 9, "kNXT6", key(VK_NEXT, mod::ctrl | mod::shift)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decode_keycode(static_cast<std::uint32_t>(c.code), c.name, false), c.want)
            << keyname(c.code) << " " << c.name;
    EXPECT_EQ(decode_keycode(KEY_F(4), "", true), key(VK_F1 + 3, mod::alt));
    // Keys with no virtual key here are dropped, not guessed.
    EXPECT_EQ(decode_keycode(KEY_F0, "", false), std::nullopt);
    EXPECT_EQ(decode_keycode(KEY_MAX + 10, "kFOO5", false), std::nullopt);
    EXPECT_EQ(decode_keycode(KEY_MAX + 11, "kUP9", false), std::nullopt);
}

TEST(TerminalKeys, CharactersBecomeKeysWithTheirCharacter) {
    struct Case {
        char32_t c;
        KeyEvent want;
    };
    const Case cases[] = {
        {U'h', key('H', 0, U'h')},           {U'H', key('H', mod::shift, U'H')},
        {U'7', key('7', 0, U'7')},           {U'&', key('7', mod::shift, U'&')},
        {U' ', key(VK_SPACE, 0, U' ')},      {U'\t', key(VK_TAB, 0, U'\t')},
        {U'\r', key(VK_RETURN, 0, U'\r')},   {U'\n', key(VK_RETURN, 0, U'\r')},
        {0x7F, key(VK_BACK, 0, 0x08)},       {0x01, key('A', mod::ctrl, 0x01)},
        {0x1A, key('Z', mod::ctrl, 0x1A)},   {U'-', key(0xBD, 0, U'-')},
        {U'?', key(0xBF, mod::shift, U'?')}, {U'é', key(0, 0, U'é')},
    };
    for (const Case& c : cases) {
        const auto got = decode_char(c.c, false);
        ASSERT_TRUE(got && std::holds_alternative<KeyEvent>(*got)) << int(c.c);
        EXPECT_EQ(std::get<KeyEvent>(*got), c.want) << int(c.c);
    }
}

TEST(TerminalKeys, EscapeAloneOrAsAltPrefix) {
    TerminalInputDecoder decoder(8, 16);
    // ESC then a letter in one batch: Alt+letter; ESC at the end of a batch: Escape.
    EXPECT_EQ(decoder.decode(std::vector{ch(0x1B), ch(U'h')}),
              std::vector<Event>{key('H', mod::alt, U'h')});
    EXPECT_EQ(decoder.decode(std::vector{ch(0x1B)}), std::vector<Event>{key(VK_ESCAPE, 0, 0x1B)});
    EXPECT_EQ(decoder.decode(std::vector{ch(U'x'), ch(0x1B)}),
              (std::vector<Event>{key('X', 0, U'x'), key(VK_ESCAPE, 0, 0x1B)}));
    // ESC before a key code (Alt+arrow on terminals that prefix ESC to the sequence).
    EXPECT_EQ(decoder.decode(std::vector{ch(0x1B), code(KEY_DOWN)}),
              std::vector<Event>{key(VK_DOWN, mod::alt)});
    // ESC ESC is two presses of Escape, not an Alt+Escape that swallows one.
    EXPECT_EQ(decoder.decode(std::vector{ch(0x1B), ch(0x1B)}),
              (std::vector<Event>{key(VK_ESCAPE, 0, 0x1B), key(VK_ESCAPE, 0, 0x1B)}));
    // An ESC before a mouse report is still Escape, and the report is not lost.
    const auto got = decoder.decode(std::vector{ch(0x1B), mouse(BUTTON1_PRESSED, 0, 0)});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], Event{key(VK_ESCAPE, 0, 0x1B)});
    EXPECT_TRUE(std::holds_alternative<MouseEvent>(got[1]));
}

TEST(TerminalKeys, CtrlCAsksToCloseEvenAfterEscape) {
    TerminalInputDecoder decoder(8, 16);
    EXPECT_EQ(decoder.decode(std::vector{ch(3)}), std::vector<Event>{CloseEvent{}});
    EXPECT_EQ(decoder.decode(std::vector{ch(0x1B), ch(3)}), std::vector<Event>{CloseEvent{}});
}

MouseEvent m(MouseEvent::Kind kind, int button, int x, int y, std::uint8_t mods = 0) {
    return MouseEvent{kind, button, x, y, mods};
}

TEST(TerminalMouse, ReportsBecomeEventsAtCellCentres) {
    using K = MouseEvent::Kind;
    TerminalInputDecoder decoder(8, 16);
    // A drag: press, motion with the button held, release; then a motion with none held.
    const std::vector batch{mouse(BUTTON1_PRESSED, 9, 4), mouse(REPORT_MOUSE_POSITION, 10, 6),
                            mouse(BUTTON1_RELEASED, 10, 6), mouse(REPORT_MOUSE_POSITION, 11, 6)};
    EXPECT_EQ(decoder.decode(batch),
              (std::vector<Event>{m(K::Press, 1, 76, 72), m(K::Move, 1, 84, 104),
                                  m(K::Release, 1, 84, 104), m(K::Move, 0, 92, 104)}));
    // Wheel, the right button with Ctrl, and a column past 223 (SGR coordinates).
    EXPECT_EQ(decoder.decode(std::vector{mouse(BUTTON4_PRESSED, 0, 0), mouse(BUTTON5_PRESSED, 0, 0),
                                         mouse(BUTTON3_PRESSED | BUTTON_CTRL, 249, 1)}),
              (std::vector<Event>{m(K::WheelUp, 0, 4, 8), m(K::WheelDown, 0, 4, 8),
                                  m(K::Press, 3, 249 * 8 + 4, 24, mod::ctrl)}));
    // A click folded up by ncurses is still a press and a release.
    EXPECT_EQ(decoder.decode(std::vector{mouse(BUTTON1_CLICKED, 2, 3)}),
              (std::vector<Event>{m(K::Press, 1, 20, 56), m(K::Release, 1, 20, 56)}));
}

TEST(TerminalResize, NewSizeInPixels) {
    TerminalInputDecoder decoder(8, 16);
    const std::vector batch{TerminalInput{Kind::Resize, 0, {}, 0, 100, 30}};
    EXPECT_EQ(decoder.decode(batch), (std::vector<Event>{ResizeEvent{Size{800, 480}}}));
}

}  // namespace
}  // namespace kelx::display
