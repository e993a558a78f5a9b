// terminfo_keys.cpp: reading the key strings of a terminal type from the terminfo database.
#include "terminfo_keys.h"

#include <stdexcept>

// term.h defines macros named after every capability (lines, columns, ...); it is kept to
// this file so that they reach nothing else.
#include <curses.h>
#include <term.h>
#include <unistd.h>

namespace bench {
namespace {

std::string capability(const char* name, const std::string& term) {
    const char* value = tigetstr(const_cast<char*>(name));
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) {
        throw std::runtime_error("terminfo entry " + term + " has no " + name);
    }
    return value;
}

}  // namespace

TerminalKeys read_terminal_keys(const std::string& term) {
    int error = 0;
    // A terminal of our own choosing, not the one the harness runs in: setupterm only loads
    // the entry here and never writes to the descriptor.
    if (setupterm(term.c_str(), STDERR_FILENO, &error) != OK) {
        throw std::runtime_error("terminfo has no entry for " + term);
    }
    TerminalKeys keys;
    keys.down_keypad = capability("kcud1", term);
    keys.page_down = capability("knp", term);
    keys.smkx = capability("smkx", term);
    keys.rmkx = capability("rmkx", term);
    // In normal mode a cursor key is the CSI form of the application-mode SS3 form that
    // terminfo records for it ("\EOB" becomes "\E[B").
    keys.down_normal = keys.down_keypad;
    if (keys.down_normal.size() == 3 && keys.down_normal[0] == '\033' &&
        keys.down_normal[1] == 'O') {
        keys.down_normal[1] = '[';
    }
    del_curterm(cur_term);
    return keys;
}

}  // namespace bench
