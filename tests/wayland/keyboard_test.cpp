// The Wayland keyboard: keys of any layout into the platform's key events, through xkbcommon's
// keymaps compiled from their names (xkb-data).
#include "display/wayland/keyboard.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include "display/vk.h"

namespace kelx::display {
namespace {

// xkbcommon's core modifiers have fixed indices: Shift 0, Lock 1, Control 2, Mod1 (Alt) 3.
constexpr std::uint32_t kShift = 1U << 0;
constexpr std::uint32_t kControl = 1U << 2;
constexpr std::uint32_t kAlt = 1U << 3;

struct Press {
    std::uint32_t key;
    std::uint32_t mods;
    KeyEvent event;
};

void expect_presses(const char* layout, std::initializer_list<Press> presses) {
    XkbKeyboard keyboard;
    ASSERT_TRUE(keyboard.set_keymap_names(layout)) << layout;
    for (const Press& p : presses) {
        keyboard.set_modifiers(p.mods, 0, 0, 0);
        EXPECT_EQ(keyboard.press(p.key), p.event)
            << layout << " key " << p.key << " mods " << p.mods;
    }
}

// The eight keys and Alt+H are the same keys on a US and a German keyboard; the letters are
// named by what the layout puts on the key (Z and Y trade places), Shift's digits stay digits.
TEST(WaylandKeyboard, AnyLayoutGivesTheViewerItsKeys) {
    for (const char* layout : {"us", "de"}) {
        expect_presses(layout,
                       {
                           {KEY_DOWN, 0, {vk::down, 0, 0}},
                           {KEY_UP, 0, {vk::up, 0, 0}},
                           {KEY_PAGEDOWN, 0, {vk::page_down, 0, 0}},
                           {KEY_PAGEUP, 0, {vk::page_up, 0, 0}},
                           {KEY_HOME, 0, {vk::home, 0, 0}},
                           {KEY_END, 0, {vk::end, 0, 0}},
                           {KEY_LEFT, 0, {vk::left, 0, 0}},
                           {KEY_RIGHT, kShift, {vk::right, mod::shift, 0}},
                           {KEY_H, kAlt, {'H', mod::alt, U'h'}},
                           {KEY_F4, kAlt, {static_cast<std::uint8_t>(vk::f1 + 3), mod::alt, 0}},
                           {KEY_C, kControl, {'C', mod::ctrl, 0}},
                           {KEY_1, kShift, {'1', mod::shift, U'!'}},
                       });
    }
    expect_presses("us", {{KEY_Y, 0, {'Y', 0, U'y'}}, {KEY_2, kShift, {'2', mod::shift, U'@'}}});
    expect_presses("de", {{KEY_Y, 0, {'Z', 0, U'z'}}, {KEY_2, kShift, {'2', mod::shift, U'"'}}});
}

// A modifier alone is no key; a keymap that does not compile leaves the old one.
TEST(WaylandKeyboard, ModifiersAloneAndBadKeymapsGiveNothing) {
    XkbKeyboard keyboard;
    EXPECT_EQ(keyboard.press(KEY_DOWN), std::nullopt);  // no keymap yet
    EXPECT_FALSE(keyboard.set_keymap("xkb_keymap { this is not one"));
    ASSERT_TRUE(keyboard.set_keymap_names("us"));
    EXPECT_FALSE(keyboard.set_keymap("xkb_keymap { this is not one"));
    EXPECT_EQ(keyboard.press(KEY_LEFTSHIFT), std::nullopt);
    EXPECT_EQ(keyboard.press(KEY_DOWN), (KeyEvent{vk::down, 0, 0}));
    EXPECT_TRUE(keyboard.repeats(KEY_DOWN));
    EXPECT_FALSE(keyboard.repeats(KEY_LEFTSHIFT));
}

}  // namespace
}  // namespace kelx::display
