// description.h: whether the terminal description database knows a terminal type.
#pragma once

namespace kelx::display {

// True when a description for `term` can be loaded. Nothing is set up or kept: asking ncurses
// to open an unknown type instead leaks what it had begun to build.
bool terminal_description_exists(const char* term);

}  // namespace kelx::display
