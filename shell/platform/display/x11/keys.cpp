// keys.cpp: the keysym to virtual-key table and the modifier bits of the X11 display.
#include "display/x11/keys.h"

#include <X11/X.h>
#include <X11/keysym.h>

#include "display/cell_screen.h"
#include "win16.h"

namespace kelx::display {
namespace {

struct KeyName {
    unsigned long keysym;
    WPARAM vk;
};

// Keys named by what they do; the keypad's navigation keys count as their main-block twins.
constexpr KeyName kNamedKeys[] = {
    {XK_BackSpace, VK_BACK},   {XK_Tab, VK_TAB},         {XK_ISO_Left_Tab, VK_TAB},
    {XK_Return, VK_RETURN},    {XK_KP_Enter, VK_RETURN}, {XK_Escape, VK_ESCAPE},
    {XK_space, VK_SPACE},      {XK_Prior, VK_PRIOR},     {XK_KP_Prior, VK_PRIOR},
    {XK_Next, VK_NEXT},        {XK_KP_Next, VK_NEXT},    {XK_End, VK_END},
    {XK_KP_End, VK_END},       {XK_Home, VK_HOME},       {XK_KP_Home, VK_HOME},
    {XK_Left, VK_LEFT},        {XK_KP_Left, VK_LEFT},    {XK_Up, VK_UP},
    {XK_KP_Up, VK_UP},         {XK_Right, VK_RIGHT},     {XK_KP_Right, VK_RIGHT},
    {XK_Down, VK_DOWN},        {XK_KP_Down, VK_DOWN},    {XK_Insert, VK_INSERT},
    {XK_KP_Insert, VK_INSERT}, {XK_Delete, VK_DELETE},   {XK_KP_Delete, VK_DELETE},
};

std::optional<WPARAM> letter_or_digit(unsigned long keysym) {
    if (keysym >= XK_a && keysym <= XK_z)
        return static_cast<WPARAM>('A' + (keysym - XK_a));
    if (keysym >= XK_A && keysym <= XK_Z)
        return static_cast<WPARAM>('A' + (keysym - XK_A));
    if (keysym >= XK_0 && keysym <= XK_9)
        return static_cast<WPARAM>('0' + (keysym - XK_0));
    return std::nullopt;
}

std::optional<WPARAM> named_key(unsigned long keysym) {
    if (keysym >= XK_F1 && keysym <= XK_F12)
        return static_cast<WPARAM>(VK_F1 + (keysym - XK_F1));
    for (const KeyName& key : kNamedKeys)
        if (key.keysym == keysym)
            return key.vk;
    return std::nullopt;
}

// The character a keysym types: Latin-1 keysyms are their code points, and keysyms with
// 0x01000000 set carry one in their low 24 bits.
char32_t typed_character(unsigned long keysym) {
    char32_t c = 0;
    if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF))
        c = static_cast<char32_t>(keysym);
    else if ((keysym & 0xFF000000UL) == 0x01000000UL)
        c = static_cast<char32_t>(keysym & 0x00FFFFFFUL);
    else if (keysym >= XK_KP_0 && keysym <= XK_KP_9)
        c = static_cast<char32_t>(U'0' + (keysym - XK_KP_0));
    return Cell::printable(c) ? c : 0;
}

}  // namespace

std::optional<KeyEvent> key_from_x11(unsigned long unshifted, unsigned long typed,
                                     unsigned int state) {
    std::optional<WPARAM> vk = letter_or_digit(unshifted);
    if (!vk)
        vk = named_key(typed);
    if (!vk)
        vk = named_key(unshifted);
    if (!vk)
        return std::nullopt;

    KeyEvent key;
    key.vk = static_cast<std::uint8_t>(*vk);
    key.mods = mods_from_x11(state);
    // With Ctrl held the key types a control code, which is no character for us.
    if (!(state & ControlMask))
        key.ch = typed_character(typed);
    return key;
}

std::uint8_t mods_from_x11(unsigned int state) {
    std::uint8_t mods = 0;
    if (state & ShiftMask)
        mods |= mod::shift;
    if (state & ControlMask)
        mods |= mod::ctrl;
    if (state & Mod1Mask)
        mods |= mod::alt;
    return mods;
}

}  // namespace kelx::display
