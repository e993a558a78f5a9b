// vk.h: the platform's virtual-key codes, as the displays report them in KeyEvent::vk.
//
// A display names a key by the code the platform gives it; USER passes the code on to the
// program unchanged. The letters and digits are their own capitals and digits ('A'..'Z' are
// 0x41..0x5A, '0'..'9' 0x30..0x39), so they have no names here. The punctuation keys are
// named for what they type unshifted on a US keyboard.
#pragma once

#include <cstdint>

namespace kelx::display::vk {

inline constexpr std::uint8_t back = 0x08;
inline constexpr std::uint8_t tab = 0x09;
inline constexpr std::uint8_t enter = 0x0D;
inline constexpr std::uint8_t shift = 0x10;
inline constexpr std::uint8_t control = 0x11;
inline constexpr std::uint8_t alt = 0x12;
inline constexpr std::uint8_t escape = 0x1B;
inline constexpr std::uint8_t space = 0x20;
inline constexpr std::uint8_t page_up = 0x21;
inline constexpr std::uint8_t page_down = 0x22;
inline constexpr std::uint8_t end = 0x23;
inline constexpr std::uint8_t home = 0x24;
inline constexpr std::uint8_t left = 0x25;
inline constexpr std::uint8_t up = 0x26;
inline constexpr std::uint8_t right = 0x27;
inline constexpr std::uint8_t down = 0x28;
inline constexpr std::uint8_t insert = 0x2D;
inline constexpr std::uint8_t del = 0x2E;
// F1..F12 are consecutive.
inline constexpr std::uint8_t f1 = 0x70;
inline constexpr std::uint8_t f10 = 0x79;
inline constexpr std::uint8_t f12 = 0x7B;

inline constexpr std::uint8_t semicolon = 0xBA;
inline constexpr std::uint8_t equals = 0xBB;
inline constexpr std::uint8_t comma = 0xBC;
inline constexpr std::uint8_t minus = 0xBD;
inline constexpr std::uint8_t period = 0xBE;
inline constexpr std::uint8_t slash = 0xBF;
inline constexpr std::uint8_t grave = 0xC0;
inline constexpr std::uint8_t left_bracket = 0xDB;
inline constexpr std::uint8_t backslash = 0xDC;
inline constexpr std::uint8_t right_bracket = 0xDD;
inline constexpr std::uint8_t quote = 0xDE;

// The function key Fn, for n from 1 to 12.
constexpr std::uint8_t function(int n) {
    return static_cast<std::uint8_t>(f1 + n - 1);
}

}  // namespace kelx::display::vk
