// display.h: the display in the terminal the program was started from: the terminal's
// character cells are the screen's cells, its keys, mouse and resizes the input.
#pragma once

#include <memory>
#include <string>

#include "display/driver.h"

namespace kelx::display {

// Takes the terminal over for the program's display. Null, with a one-line reason in `error`,
// when standard input or output is not a terminal, TERM is unset, unknown, generic or cannot
// address the cursor, or the terminal is smaller than kMinColumns x kMinRows. A locale that
// is not UTF-8 is no error: glyphs are then shown from the terminal's line-drawing set or in
// ASCII.
std::unique_ptr<Driver> open_terminal_display(std::string& error);

}  // namespace kelx::display
