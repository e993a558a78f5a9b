// palette.h: how a cell's two colours are shown on a terminal with direct colour, 256, 16, 8
// or no colours.
#pragma once

#include "display/driver.h"

namespace kelx::display {

struct TerminalStyle {
    // Terminal colour numbers (a palette index, or 0xRRGGBB on a direct-colour terminal); -1
    // when the terminal has no colours.
    int fg = -1;
    int bg = -1;
    bool reverse = false;  // monochrome: reverse video stands for a dark background
    friend bool operator==(const TerminalStyle&, const TerminalStyle&) = default;
};

// A terminal whose `colors` is at least this takes 24-bit colours as 0xRRGGBB (setaf's
// argument).
inline constexpr int kDirectColors = 1 << 24;

// Whether `color` reads as dark behind text (the caption's navy, the thumb's grey, black).
bool is_dark(Color color);

// The style for text in `fg` on `bg` on a terminal with `colors` colours (COLORS; 0 or 1 for
// one without).
//
// Direct colour and 256 colours: the two greys exactly, or as near as the 256-colour cube and
// grey ramp come, so the scroll bars do not depend on the user's sixteen-colour palette; the
// other colours by their index in it.
// Sixteen and eight: the terminal's own colours by their VGA order, except the greys, whose
// defaults differ too much between terminals (colour 7 is nearly white in some): silver
// surfaces (the scroll bars, buttons) take dark grey on sixteen colours and black on eight,
// with light text, so they stay apart from the white text area everywhere.
//
// The scroll bar's cells are told apart by their colours too: the thumb (a full block, White
// on Silver) takes a colour apart from the trough (a light shade, Gray on Silver) and from the
// text area (White behind the text) on every palette: a black block. With exact greys the
// trough's shade is black too (black dots on silver read as a mid grey), so that the whole bar
// is one pen.
//
// Two colours that are distinct but fall on one terminal colour would make text vanish: the
// text then takes black or white, whichever contrasts.
TerminalStyle terminal_style(Color fg, Color bg, int colors);

}  // namespace kelx::display
