// input.h: turns what ncurses reads from the terminal (characters, key codes, mouse
// reports, resizes) into the driver's events. Pure: no terminal is needed to run it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "display/driver.h"

namespace kelx::display {

// One item as get_wch() and getmouse() gave it.
struct TerminalInput {
    enum class Kind : std::uint8_t {
        Char,     // value: the character typed (get_wch returned OK)
        Keycode,  // value: a KEY_ code; name: keyname() of it, for codes ncurses makes up at
                  // run time from the terminal description (kUP5, kHOM3, ...)
        Mouse,    // bstate, column, row: the MEVENT
        Resize,   // column, row: the new size in cells
    };
    Kind kind = Kind::Char;
    std::uint32_t value = 0;
    std::string name;
    std::uint32_t bstate = 0;
    int column = 0;
    int row = 0;
};

// The Escape key and an Alt prefix both arrive as ESC: ESC followed by a character or key in
// the same batch of input is that key with Alt; ESC at the end of a batch is the Escape key.
// The caller reads a batch as everything that is ready once ncurses has waited its short
// escape delay, so a lone Escape is told apart within that delay.
class TerminalInputDecoder {
  public:
    TerminalInputDecoder(int cell_width, int cell_height)
        : cell_width_(cell_width), cell_height_(cell_height) {}

    std::vector<Event> decode(std::span<const TerminalInput> batch);

  private:
    void decode_mouse(const TerminalInput& input, std::vector<Event>& out);
    MouseEvent mouse_at(MouseEvent::Kind kind, int button, const TerminalInput& input) const;

    int cell_width_;
    int cell_height_;
    int held_button_ = 0;  // the button a drag moves with, 0 when none is down
};

// The key a character stands for, with `alt` for an ESC prefix. Ctrl+C (byte 3) is a request
// to close, not a key: the terminal is in raw mode, so it never becomes a signal.
std::optional<Event> decode_char(char32_t c, bool alt);
// The key a KEY_ code stands for; `name` is consulted for the run-time codes.
std::optional<KeyEvent> decode_keycode(std::uint32_t code, std::string_view name, bool alt);

}  // namespace kelx::display
