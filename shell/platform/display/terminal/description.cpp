// description.cpp: looking a terminal type up in the description database.
//
// Alone in its file because <term.h> defines a macro for every capability name (lines,
// columns, bell, ...), which must not leak into other code.
#include "display/terminal/description.h"

#include <curses.h>
#include <term.h>

namespace kelx::display {

bool terminal_description_exists(const char* term) {
    TERMINAL* const saved = cur_term;
    int status = 0;
    const bool found = setupterm(term, 1, &status) == OK;
    if (found) {
        del_curterm(cur_term);
        set_curterm(saved);
    }
    return found;
}

}  // namespace kelx::display
