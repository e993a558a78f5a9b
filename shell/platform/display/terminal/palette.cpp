// palette.cpp: the sixteen colours on terminals of fewer colours or none.
#include "display/terminal/palette.h"

namespace kelx::display {

namespace {

// The eight-colour terminal's colour for each of the sixteen: bright ones on their dim
// counterparts, and the dark grey on black, since on white it is text (a disabled item).
short eight_color(Color color) {
    const int index = static_cast<int>(color);
    if (color == Color::Gray)
        return 0;
    return static_cast<short>(index & 7);
}

}  // namespace

bool is_dark(Color color) {
    const std::uint32_t value = rgb(color);
    const int r = static_cast<int>((value >> 16) & 0xFF);
    const int g = static_cast<int>((value >> 8) & 0xFF);
    const int b = static_cast<int>(value & 0xFF);
    // Perceived brightness (ITU-R 601 weights, in thousandths) below about 55%: the dark grey
    // counts as dark, the light grey as light.
    return 299 * r + 587 * g + 114 * b < 140 * 1000;
}

TerminalStyle terminal_style(Color fg, Color bg, int colors) {
    if (colors < 8)
        return TerminalStyle{-1, -1, is_dark(bg)};
    TerminalStyle style;
    if (colors >= 16) {
        style.fg = static_cast<short>(fg);
        style.bg = static_cast<short>(bg);
    } else {
        style.fg = eight_color(fg);
        style.bg = eight_color(bg);
    }
    if (style.fg == style.bg && fg != bg)
        style.fg = is_dark(bg) ? (colors >= 16 ? 15 : 7) : 0;
    return style;
}

}  // namespace kelx::display
