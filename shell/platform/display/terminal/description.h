// description.h: the terminal's description read from terminfo: what the session sends to
// take the terminal over and give it back, and the strings its keys send.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "display/driver.h"

namespace kelx::display {

struct TerminalDescription {
    // Capability strings by their terminfo names, each empty when the terminal lacks it:
    // the alternate screen on and off, the cursor hidden and shown, keypad transmit mode on
    // and off, attributes off, cursor addressing. All without their padding.
    std::string smcup, rmcup, civis, cnorm, smkx, rmkx, sgr0, cup;
    bool xterm_mouse = false;  // kmous is xterm's: the terminal reports the mouse
    // kmous (or XM) names the SGR form of the reports (mode 1006); otherwise they come in
    // X10's form, which the decoder reads as well.
    bool sgr_mouse = false;
    // smm is xterm's 8-bit meta mode (1034): the terminal is xterm's kind and has its
    // meta-sends-escape mode (1036) too.
    bool meta_sends_escape = false;
    bool left_right_margins = false;  // smglr: the terminal may have left/right margins
    // The strings of the keys the description names, each with its key.
    std::vector<std::pair<std::string, KeyEvent>> keys;
};

// Loads the description of terminal type `term` with setupterm, and leaves it loaded as the
// current terminal for the output writer's capabilities. False, with a one-line reason in
// `error`, when there is no description, when the terminal cannot address the cursor (a
// dumb terminal, a hardcopy one), or when it cannot be read (the system's reason).
bool load_terminal_description(const char* term, TerminalDescription& description,
                               std::string& error);

// A capability string without its padding (`$<5>`, `$<2*/>`): the terminals of today need
// none, and every string is sent as it is, not through tputs.
std::string without_padding(std::string_view value);

// The cursor moved to `row`, `column` (from 0) by `cup`, a cursor addressing capability of the
// loaded description; empty when `cup` is.
std::string cursor_at(const std::string& cup, int row, int column);

}  // namespace kelx::display
