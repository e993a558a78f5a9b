// terminfo_keys.h: the key and keypad-mode strings of a terminal type, read from terminfo.
#pragma once

#include <string>

namespace bench {

struct TerminalKeys {
    std::string down_normal;  // Down while the keypad is in normal (cursor) mode
    std::string down_keypad;  // Down once the program has sent smkx: terminfo's kcud1
    std::string page_down;    // terminfo's knp
    std::string smkx;         // what a program sends to switch the keypad on
    std::string rmkx;         // and off again
};

// Reads the strings for `term` (e.g. "xterm-256color"); throws std::runtime_error when the
// terminal type is unknown or lacks one of them.
TerminalKeys read_terminal_keys(const std::string& term);

}  // namespace bench
