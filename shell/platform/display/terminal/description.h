// description.h: the terminal's description read from terminfo: what the session sends to
// take the terminal over and give it back, and the strings its keys send.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "display/driver.h"

namespace kelx::display {

struct TerminalDescription {
    // Capability strings by their terminfo names, each empty when the terminal lacks it:
    // the alternate screen on and off, the cursor hidden and shown, keypad transmit mode on
    // and off, attributes off.
    std::string smcup, rmcup, civis, cnorm, smkx, rmkx, sgr0;
    bool xterm_mouse = false;         // kmous is xterm's: the terminal reports the mouse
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

}  // namespace kelx::display
