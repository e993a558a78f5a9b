// palette.h: how a cell's two colours are shown on a terminal with 256, 16, 8 or no
// colours.
#pragma once

#include "display/driver.h"

namespace kelx::display {

struct TerminalStyle {
    short fg = -1;  // terminal colour numbers; -1 when the terminal has no colours
    short bg = -1;
    bool reverse = false;  // monochrome: reverse video stands for a dark background
    friend bool operator==(const TerminalStyle&, const TerminalStyle&) = default;
};

// Whether `color` reads as dark behind text (the caption's navy, the thumb's grey, black).
bool is_dark(Color color);

// The style for text in `fg` on `bg` on a terminal with `colors` colours (COLORS; 0 or 1 for
// one without). Sixteen or more: the sixteen colours exactly (the terminal's colours 0-15 are
// the same VGA palette in the same order). Eight: bright colours fall on their dim
// counterparts, so white is colour 7. Two colours that are distinct but fall on one terminal
// colour would make text vanish: the text then takes black or white, whichever contrasts.
TerminalStyle terminal_style(Color fg, Color bg, int colors);

}  // namespace kelx::display
