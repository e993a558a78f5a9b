// x11_keys_test.cpp: X keysyms and modifiers become the platform's virtual keys.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <utility>

#include "display/x11/keys.h"

namespace kelx::display {
namespace {

// The X modifier bits (core protocol values; <X11/X.h> would bring macros that clash with
// gtest's names).
constexpr unsigned int ShiftMask = 1, LockMask = 2, ControlMask = 4, Mod1Mask = 8, Mod2Mask = 16,
                       Button1Mask = 256;

// `unshifted` is the key's keysym without modifiers and settles the virtual key; `typed` is the
// keysym with them applied and settles the character. Shift+1 has XK_1 and XK_exclam, and so gives
// '1' with U'!'.
struct Case {
    const char* name;
    unsigned long unshifted;
    unsigned long typed;
    unsigned int state;
    KeyEvent expected;
};

// The expected events list the virtual key, the modifier bits and the character, which is 0 for
// keys that type none. Control also clears the character, while Alt keeps it. Caps Lock changes
// the character but sets no modifier bit. Shift+Tab arrives as XK_ISO_Left_Tab, yet stays key 0x09
// because the unshifted keysym is XK_Tab.
TEST(X11Keys, KeysymsAndModifiersGiveVirtualKeys) {
    const Case cases[] = {
        {"down", XK_Down, XK_Down, 0, {0x28, 0, 0}},
        {"page up", XK_Prior, XK_Prior, 0, {0x21, 0, 0}},
        {"page down", XK_Next, XK_Next, 0, {0x22, 0, 0}},
        {"home", XK_Home, XK_Home, 0, {0x24, 0, 0}},
        {"end", XK_End, XK_End, 0, {0x23, 0, 0}},
        {"ctrl+home", XK_Home, XK_Home, ControlMask, {0x24, mod::ctrl, 0}},
        {"keypad down, num lock off", XK_KP_Down, XK_KP_Down, 0, {0x28, 0, 0}},
        {"shift+tab", XK_Tab, XK_ISO_Left_Tab, ShiftMask, {0x09, mod::shift, 0}},
        {"return", XK_Return, XK_Return, 0, {0x0D, 0, 0}},
        {"keypad enter", XK_KP_Enter, XK_KP_Enter, 0, {0x0D, 0, 0}},
        {"escape", XK_Escape, XK_Escape, 0, {0x1B, 0, 0}},
        {"f1", XK_F1, XK_F1, 0, {0x70, 0, 0}},
        {"f10", XK_F10, XK_F10, 0, {0x79, 0, 0}},
        {"f12", XK_F12, XK_F12, 0, {0x7B, 0, 0}},
        {"alt+f4", XK_F4, XK_F4, Mod1Mask, {0x73, mod::alt, 0}},
        {"a", XK_a, XK_a, 0, {'A', 0, U'a'}},
        {"shift+a", XK_a, XK_A, ShiftMask, {'A', mod::shift, U'A'}},
        {"caps lock a", XK_a, XK_A, LockMask, {'A', 0, U'A'}},
        {"alt+h", XK_h, XK_h, Mod1Mask, {'H', mod::alt, U'h'}},
        {"ctrl+c types no control code", XK_c, XK_c, ControlMask, {'C', mod::ctrl, 0}},
        {"shift+1 is the 1 key", XK_1, XK_exclam, ShiftMask, {'1', mod::shift, U'!'}},
        {"space", XK_space, XK_space, 0, {0x20, 0, U' '}},
        {"all modifiers",
         XK_Left,
         XK_Left,
         ShiftMask | ControlMask | Mod1Mask,
         {0x25, mod::shift | mod::ctrl | mod::alt, 0}},
    };
    for (const Case& c : cases) {
        // The result is an optional, so the assertion has to come before it is dereferenced; a
        // case without a key ends the test there.
        const auto key = key_from_x11(c.unshifted, c.typed, c.state);
        ASSERT_TRUE(key.has_value()) << c.name;
        EXPECT_EQ(*key, c.expected) << c.name << ": vk " << int(key->vk) << " mods "
                                    << int(key->mods) << " ch " << unsigned(key->ch);
    }
}

// Shift, Control and Mod1 (Alt) are the modifiers; Caps Lock, Num Lock (Mod2) and the
// button bits of a motion event are none.
TEST(X11Keys, ModifierMaskGivesModifierBits) {
    // The state is a set of bits, so it cannot be compared whole: Control with button 1 held is 4
    // + 256 = 260 and must still give just mod::ctrl.
    const std::pair<unsigned int, std::uint8_t> cases[] = {
        {0, 0},
        {ShiftMask, mod::shift},
        {ControlMask, mod::ctrl},
        {Mod1Mask, mod::alt},
        {ShiftMask | ControlMask | Mod1Mask, mod::shift | mod::ctrl | mod::alt},
        {LockMask | Mod2Mask | Button1Mask, 0},
        {ControlMask | Button1Mask, mod::ctrl},
    };
    // Both sides are widened to int so that a failure prints numbers, not the characters a stream
    // makes of std::uint8_t.
    for (const auto& [state, mods] : cases)
        EXPECT_EQ(int(mods_from_x11(state)), int(mods)) << std::hex << state;
}

// Pressing a modifier or lock key alone, or a keysym of 0, must give an empty optional and not an
// event with key 0. Each keysym is passed as both the unshifted and the typed one, so neither can
// supply a key.
TEST(X11Keys, KeysWithoutVirtualCodeGiveNothing) {
    const unsigned long keysyms[] = {XK_Shift_L, XK_Control_R, XK_Alt_L,
                                     XK_Super_L, XK_Num_Lock,  0};
    for (unsigned long keysym : keysyms)
        EXPECT_FALSE(key_from_x11(keysym, keysym, 0).has_value()) << std::hex << keysym;
}

}  // namespace
}  // namespace kelx::display
