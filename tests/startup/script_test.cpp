// script_test.cpp: the headless input script: every token kind, prefixes, and the tokens
// that must be refused.
#include "startup/script.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "startup/option_values.h"
#include "win16.h"

namespace kelx::startup {
namespace {

using namespace display;

using Kind = MouseEvent::Kind;

KeyEvent key(WPARAM vk, std::uint8_t mods, char32_t ch) {
    return KeyEvent{static_cast<std::uint8_t>(vk), mods, ch};
}
MouseEvent mouse(Kind kind, int x, int y, std::uint32_t time = 0) {
    return MouseEvent{kind, 1, x, y, 0, time};
}

// A list, because one token can give several events: a click is a press followed by a release.
struct TokenCase {
    const char* script;
    std::vector<Event> events;
};

// Width and height differ, so mixing up columns and rows changes the expected pixels.
constexpr Size kCell{8, 16};

TEST(ScriptParse, KeyTokensGiveTheKeyCodeModifiersAndTypedCharacter) {
    constexpr auto S = mod::shift, C = mod::ctrl, A = mod::alt;
    // Letters have upper-case key codes, but the typed character follows Shift alone: "A" without
    // a prefix still types 'a'. Ctrl or Alt clears the character, even for Enter. The order of the
    // prefixes makes no difference, and F4 is three codes after F1.
    const TokenCase cases[] = {
        {"Up", {key(VK_UP, 0, 0)}},
        {"Down", {key(VK_DOWN, 0, 0)}},
        {"Left", {key(VK_LEFT, 0, 0)}},
        {"Right", {key(VK_RIGHT, 0, 0)}},
        {"PageUp", {key(VK_PRIOR, 0, 0)}},
        {"PageDown", {key(VK_NEXT, 0, 0)}},
        {"Home", {key(VK_HOME, 0, 0)}},
        {"End", {key(VK_END, 0, 0)}},
        {"Enter", {key(VK_RETURN, 0, U'\r')}},
        {"Escape", {key(VK_ESCAPE, 0, 0x1B)}},
        {"Tab", {key(VK_TAB, 0, U'\t')}},
        {"Space", {key(VK_SPACE, 0, U' ')}},
        {"F1", {key(VK_F1, 0, 0)}},
        {"F10", {key(VK_F10, 0, 0)}},
        {"F12", {key(VK_F12, 0, 0)}},
        {"a", {key('A', 0, U'a')}},
        {"A", {key('A', 0, U'a')}},
        {"z", {key('Z', 0, U'z')}},
        {"0", {key('0', 0, U'0')}},
        {"9", {key('9', 0, U'9')}},
        {"Shift+a", {key('A', S, U'A')}},
        {"Shift+1", {key('1', S, U'!')}},
        {"Shift+Tab", {key(VK_TAB, S, U'\t')}},
        {"Ctrl+Home", {key(VK_HOME, C, 0)}},
        {"Ctrl+c", {key('C', C, 0)}},
        {"Ctrl+Enter", {key(VK_RETURN, C, 0)}},
        {"Alt+h", {key('H', A, 0)}},
        {"Alt+F4", {key(VK_F1 + 3, A, 0)}},
        {"Ctrl+Shift+End", {key(VK_END, C | S, 0)}},
        {"Shift+Ctrl+End", {key(VK_END, C | S, 0)}},
        {"Alt+Ctrl+Shift+7", {key('7', A | C | S, 0)}},
    };
    for (const auto& c : cases) {
        const ParsedScript parsed = parse_script(c.script, kCell);
        // The error text is printed on failure, so a refused token explains itself.
        EXPECT_TRUE(parsed.ok()) << c.script << ": " << parsed.error;
        EXPECT_EQ(parsed.events, c.events) << c.script;
    }
}

TEST(ScriptParse, MouseTokensPointAtTheCellCentreInPixels) {
    const TokenCase cases[] = {
        {"click:3,2", {mouse(Kind::Press, 28, 40), mouse(Kind::Release, 28, 40)}},
        {"press:0,0", {mouse(Kind::Press, 4, 8)}},
        {"move:79,24", {mouse(Kind::Move, 636, 392)}},
        {"release:1,1", {mouse(Kind::Release, 12, 24)}},
        // Only a double-click's presses carry times, close together.
        {"doubleclick:0,0",
         {mouse(Kind::Press, 4, 8, 1000), mouse(Kind::Release, 4, 8),
          mouse(Kind::Press, 4, 8, 1100), mouse(Kind::Release, 4, 8)}},
        {"wheelup:10,5", {mouse(Kind::WheelUp, 84, 88)}},
        {"wheeldown:1022,1022", {mouse(Kind::WheelDown, 8180, 16360)}},
        {"resize:100x30", {ResizeEvent{{800, 480}}}},
        {"resize:20x6", {ResizeEvent{{160, 96}}}},
        {"resize:1023x1023", {ResizeEvent{{8184, 16368}}}},
        {"close", {CloseEvent{.from_window = true}}},
    };
    for (const auto& c : cases) {
        const ParsedScript parsed = parse_script(c.script, kCell);
        EXPECT_TRUE(parsed.ok()) << c.script << ": " << parsed.error;
        EXPECT_EQ(parsed.events, c.events) << c.script;
    }
}

TEST(ScriptParse, OtherCellSizesScalePointerAndResize) {
    // With cells of 8 by 12 the centre of cell 1,1 is 8 + 4 = 12 and 12 + 6 = 18, and 30x10 cells
    // are 240 by 120 pixels.
    const ParsedScript parsed = parse_script("click:1,1 resize:30x10", {8, 12});
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    const std::vector<Event> expected{mouse(Kind::Press, 12, 18), mouse(Kind::Release, 12, 18),
                                      ResizeEvent{{240, 120}}};
    EXPECT_EQ(parsed.events, expected);
}

TEST(ScriptParse, AnyWhitespaceSeparatesAndOrderIsKept) {
    // Mixes spaces, tabs and both kinds of line ending, including runs of them at the start and
    // the end.
    const ParsedScript parsed = parse_script("  Down\n\tPageDown\r\n  click:0,5  close\n", kCell);
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    const std::vector<Event> expected{key(VK_DOWN, 0, 0), key(VK_NEXT, 0, 0),
                                      mouse(Kind::Press, 4, 88), mouse(Kind::Release, 4, 88),
                                      CloseEvent{.from_window = true}};
    EXPECT_EQ(parsed.events, expected);

    // A script of nothing but whitespace is valid and gives no events; it is not an error.
    const ParsedScript empty = parse_script(" \n\n", kCell);
    EXPECT_TRUE(empty.ok());
    EXPECT_TRUE(empty.events.empty());
}

TEST(ScriptParse, BadTokensAreRefusedByName) {
    // Several of these sit one step outside what is accepted: F0 and F13, position 1023, sizes
    // 19x6, 20x5 and 1024x25. Names are case-sensitive, down to the x in a size. A prefix may not
    // repeat or stand before a mouse token, and numbers take no sign. The position 99999999999
    // does not fit in 32 bits, so it must be refused and not wrapped.
    const char* const bad[] = {
        "Foo",
        "down",
        "ab",
        "F0",
        "F13",
        "F01",
        "Ctrl+",
        "Ctrl+Ctrl+a",
        "Shift+Foo",
        "Shift+click:1,1",
        "click",
        "click:3",
        "click:3,",
        "click:,3",
        "click:-1,2",
        "click:+1,2",
        "click:3,2,1",
        "click:a,b",
        "click:1023,0",
        "move:0,1023",
        "click:99999999999,1",
        "wheel:1,2",
        "Click:1,1",
        "resize:10",
        "resize:10x",
        "resize:x10",
        "resize:19x6",
        "resize:20x5",
        "resize:1024x25",
        "resize:80x1024",
        "resize:80X25",
        "close:1",
        "+",
        "-",
    };
    for (const char* token : bad) {
        const ParsedScript parsed = parse_script(token, kCell);
        EXPECT_FALSE(parsed.ok()) << token;
        // The message quotes the whole token, prefixes included.
        EXPECT_THAT(parsed.error, testing::HasSubstr("'" + std::string(token) + "'")) << token;
        EXPECT_TRUE(parsed.events.empty()) << token;
    }
}

TEST(ScriptParse, OneBadTokenRefusesTheWholeScript) {
    // The bad token stands between two good ones: the event already read for Down must be dropped,
    // and Up must not be run alone.
    const ParsedScript parsed = parse_script("Down click:3 Up", kCell);
    EXPECT_FALSE(parsed.ok());
    EXPECT_THAT(parsed.error, testing::HasSubstr("'click:3'"));
    // Besides naming the token, the message shows the form it should have had.
    EXPECT_THAT(parsed.error, testing::HasSubstr("click:COL,ROW"));
    EXPECT_TRUE(parsed.events.empty());
}

TEST(ScriptParse, ErrorsShowControlBytesEscapedAndLongTokensCut) {
    // The escape byte must appear as the four characters \x1b, or printing the message would send
    // a control sequence to the terminal.
    const ParsedScript control = parse_script("Do\x1b[2Jwn", kCell);
    EXPECT_THAT(control.error, testing::HasSubstr("'Do\\x1b[2Jwn'"));
    EXPECT_EQ(control.error.find('\x1b'), std::string::npos);

    // One accented letter in UTF-8 is two bytes, and each is escaped on its own.
    const ParsedScript non_ascii = parse_script("\xc3\xa9", kCell);
    EXPECT_THAT(non_ascii.error, testing::HasSubstr("'\\xc3\\xa9'"));

    const ParsedScript long_token = parse_script(std::string(5000, 'q'), kCell);
    EXPECT_FALSE(long_token.ok());
    // The message stays short however long the token is; the dots before the closing quote mark
    // the cut.
    EXPECT_LT(long_token.error.size(), 100u);
    EXPECT_THAT(long_token.error, testing::HasSubstr("...'"));
}

TEST(ScriptParse, CellSizesAreReadOnlyInTheirExactForm) {
    EXPECT_EQ(parse_cells("80x25"), (Size{80, 25}));
    // Leading zeros are allowed and the number stays decimal: 012 is 12, not octal 10.
    EXPECT_EQ(parse_cells("008x012"), (Size{8, 12}));
    // Nothing may surround or follow the two numbers, not even a space, and a number too large for
    // an int is refused.
    for (const char* bad : {"", "x", "80", "80x", "x25", "80x25x1", " 80x25", "80 x25", "-80x25",
                            "80x-25", "8.0x25", "99999999999x1"})
        EXPECT_EQ(parse_cells(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace kelx::startup
