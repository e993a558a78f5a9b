// keys.h: X key symbols and modifier state to the platform's key events.
#pragma once

#include <cstdint>
#include <optional>

#include "display/driver.h"

namespace kelx::display {

// `unshifted` is the key's first keysym, which names the key whatever the modifiers
// (XLookupKeysym index 0); `typed` is the keysym after Shift, Caps Lock and Num Lock
// (XLookupString). `state` is the X modifier mask of the event. Letters and digits are known
// by their key, so Shift+1 is '1' with Shift as on the platform's keyboard; everything else by
// what it types, so Shift+Tab (ISO_Left_Tab) is Tab and the keypad follows Num Lock.
// nullopt for keys that have no virtual-key code here, such as a modifier pressed alone.
std::optional<KeyEvent> key_from_x11(unsigned long unshifted, unsigned long typed,
                                     unsigned int state);

// The platform's modifier bits (mod::shift, ...) held in the X modifier mask `state` of a key,
// button or motion event.
std::uint8_t mods_from_x11(unsigned int state);

}  // namespace kelx::display
