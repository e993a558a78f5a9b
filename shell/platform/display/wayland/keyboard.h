// keyboard.h: the Wayland keyboard's keys through xkbcommon: the compositor's keymap and
// modifier state, and each evdev key code into the platform's key event. Keysyms are X's, so
// the X11 display's table names the keys; the key's first keysym of the active layout says
// which letter or digit it is, so any layout gives the viewer its keys (a German keyboard's
// Z is 'Z', its arrows and Page Down are the same keys).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "display/driver.h"

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace kelx::display {

class XkbKeyboard {
  public:
    XkbKeyboard();
    ~XkbKeyboard();
    XkbKeyboard(const XkbKeyboard&) = delete;
    XkbKeyboard& operator=(const XkbKeyboard&) = delete;

    // The keymap from its text (wl_keyboard.keymap, format xkb_v1); false when it does not
    // compile (the old keymap stays).
    bool set_keymap(std::string_view text);
    // A keymap compiled from rules, model, layout and variant names (for tests and tools).
    bool set_keymap_names(const std::string& layout, const std::string& variant = {});
    bool has_keymap() const { return state_ != nullptr; }
    void set_modifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked,
                       std::uint32_t group);
    // The key event for evdev key `key` pressed now; nullopt for a key without a virtual-key
    // code (a modifier alone).
    std::optional<KeyEvent> press(std::uint32_t key) const;
    // Whether the keymap says `key` repeats while held.
    bool repeats(std::uint32_t key) const;
    // The modifiers held now, as mod:: bits.
    std::uint8_t mods() const;

  private:
    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
    void take(xkb_keymap* keymap);
    bool make_context();
};

}  // namespace kelx::display
