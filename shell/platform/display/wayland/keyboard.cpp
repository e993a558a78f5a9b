// keyboard.cpp: xkbcommon's keymap and state, and keys into key events.
#include "display/wayland/keyboard.h"

#include <xkbcommon/xkbcommon.h>

#include "display/x11/keys.h"

namespace kelx::display {
namespace {

// Evdev key codes are the keymap's less 8, the offset X keeps for its own codes.
constexpr std::uint32_t kEvdevOffset = 8;

// The X modifier mask bits that key_from_x11 reads.
constexpr unsigned int kXShift = 1U << 0;
constexpr unsigned int kXControl = 1U << 2;
constexpr unsigned int kXMod1 = 1U << 3;

}  // namespace

XkbKeyboard::XkbKeyboard() = default;

XkbKeyboard::~XkbKeyboard() {
    take(nullptr);
    if (context_)
        xkb_context_unref(context_);
}

void XkbKeyboard::take(xkb_keymap* keymap) {
    if (state_)
        xkb_state_unref(state_);
    if (keymap_)
        xkb_keymap_unref(keymap_);
    keymap_ = keymap;
    state_ = keymap ? xkb_state_new(keymap) : nullptr;
}

// The context (xkbcommon's include paths and its log) is made with the first keymap, which
// comes with the first key: a window that is only looked at never needs one.
bool XkbKeyboard::make_context() {
    if (!context_)
        context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    return context_ != nullptr;
}

bool XkbKeyboard::set_keymap(std::string_view text) {
    if (!make_context())
        return false;
    xkb_keymap* keymap = xkb_keymap_new_from_buffer(
        context_, text.data(), text.size(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap)
        return false;
    take(keymap);
    return state_ != nullptr;
}

bool XkbKeyboard::set_keymap_names(const std::string& layout, const std::string& variant) {
    if (!make_context())
        return false;
    const xkb_rule_names names{nullptr, nullptr, layout.c_str(), variant.c_str(), nullptr};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap)
        return false;
    take(keymap);
    return state_ != nullptr;
}

void XkbKeyboard::set_modifiers(std::uint32_t depressed, std::uint32_t latched,
                                std::uint32_t locked, std::uint32_t group) {
    if (state_)
        xkb_state_update_mask(state_, depressed, latched, locked, 0, 0, group);
}

std::uint8_t XkbKeyboard::mods() const {
    if (!state_)
        return 0;
    std::uint8_t mods = 0;
    auto active = [this](const char* name) {
        return xkb_state_mod_name_is_active(state_, name, XKB_STATE_MODS_EFFECTIVE) > 0;
    };
    if (active(XKB_MOD_NAME_SHIFT))
        mods |= mod::shift;
    if (active(XKB_MOD_NAME_CTRL))
        mods |= mod::ctrl;
    if (active(XKB_MOD_NAME_ALT))
        mods |= mod::alt;
    return mods;
}

std::optional<KeyEvent> XkbKeyboard::press(std::uint32_t key) const {
    if (!state_)
        return std::nullopt;
    const xkb_keycode_t code = key + kEvdevOffset;
    // The key's first keysym in the active layout names it whatever the modifiers; the keysym
    // with the modifiers applied is what it types.
    const xkb_layout_index_t layout = xkb_state_key_get_layout(state_, code);
    const xkb_keysym_t* syms = nullptr;
    const int count = layout == XKB_LAYOUT_INVALID
                          ? 0
                          : xkb_keymap_key_get_syms_by_level(keymap_, code, layout, 0, &syms);
    const xkb_keysym_t unshifted = count > 0 ? syms[0] : XKB_KEY_NoSymbol;
    const xkb_keysym_t typed = xkb_state_key_get_one_sym(state_, code);
    const std::uint8_t held = mods();
    unsigned int x_state = 0;
    if (held & mod::shift)
        x_state |= kXShift;
    if (held & mod::ctrl)
        x_state |= kXControl;
    if (held & mod::alt)
        x_state |= kXMod1;
    return key_from_x11(unshifted, typed, x_state);
}

bool XkbKeyboard::repeats(std::uint32_t key) const {
    return keymap_ && xkb_keymap_key_repeats(keymap_, key + kEvdevOffset) != 0;
}

}  // namespace kelx::display
