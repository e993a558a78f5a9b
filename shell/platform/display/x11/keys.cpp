// keys.cpp: the keysym to virtual-key table and the modifier bits of the X11 display.
#include "display/x11/keys.h"

#include <X11/X.h>
#include <X11/keysym.h>

#include "display/vk.h"

namespace kelx::display {
namespace {

struct KeyName {
    unsigned long keysym;
    std::uint8_t vk;
};

// Keys named by what they do; the keypad's navigation keys count as their main-block twins.
constexpr KeyName kNamedKeys[] = {
    {XK_BackSpace, vk::back},   {XK_Tab, vk::tab},           {XK_ISO_Left_Tab, vk::tab},
    {XK_Return, vk::enter},     {XK_KP_Enter, vk::enter},    {XK_Escape, vk::escape},
    {XK_space, vk::space},      {XK_Prior, vk::page_up},     {XK_KP_Prior, vk::page_up},
    {XK_Next, vk::page_down},   {XK_KP_Next, vk::page_down}, {XK_End, vk::end},
    {XK_KP_End, vk::end},       {XK_Home, vk::home},         {XK_KP_Home, vk::home},
    {XK_Left, vk::left},        {XK_KP_Left, vk::left},      {XK_Up, vk::up},
    {XK_KP_Up, vk::up},         {XK_Right, vk::right},       {XK_KP_Right, vk::right},
    {XK_Down, vk::down},        {XK_KP_Down, vk::down},      {XK_Insert, vk::insert},
    {XK_KP_Insert, vk::insert}, {XK_Delete, vk::del},        {XK_KP_Delete, vk::del},
};

std::optional<std::uint8_t> letter_or_digit(unsigned long keysym) {
    if (keysym >= XK_a && keysym <= XK_z)
        return static_cast<std::uint8_t>('A' + (keysym - XK_a));
    if (keysym >= XK_A && keysym <= XK_Z)
        return static_cast<std::uint8_t>('A' + (keysym - XK_A));
    if (keysym >= XK_0 && keysym <= XK_9)
        return static_cast<std::uint8_t>('0' + (keysym - XK_0));
    return std::nullopt;
}

std::optional<std::uint8_t> named_key(unsigned long keysym) {
    if (keysym >= XK_F1 && keysym <= XK_F12)
        return static_cast<std::uint8_t>(vk::f1 + (keysym - XK_F1));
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
    return printable(c) ? c : 0;
}

}  // namespace

std::optional<KeyEvent> key_from_x11(unsigned long unshifted, unsigned long typed,
                                     unsigned int state) {
    std::optional<std::uint8_t> code = letter_or_digit(unshifted);
    if (!code)
        code = named_key(typed);
    if (!code)
        code = named_key(unshifted);
    if (!code)
        return std::nullopt;

    KeyEvent key;
    key.vk = *code;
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
