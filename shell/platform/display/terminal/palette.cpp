// palette.cpp: the sixteen colours on terminals of every colour depth.
#include "display/terminal/palette.h"

#include <array>
#include <cstdint>
#include <cstdlib>

namespace kelx::display {

namespace {

int red(std::uint32_t value) {
    return static_cast<int>((value >> 16) & 0xFF);
}
int green(std::uint32_t value) {
    return static_cast<int>((value >> 8) & 0xFF);
}
int blue(std::uint32_t value) {
    return static_cast<int>(value & 0xFF);
}

// The 256-colour palette's colour nearest `value`, from the 6x6x6 cube (16-231) and the grey
// ramp (232-255) only: the first sixteen are the user's to change.
int nearest_256(std::uint32_t value) {
    static constexpr std::array<int, 6> kLevels{0, 95, 135, 175, 215, 255};
    auto level = [](int c) {
        int best = 0;
        for (int i = 1; i < 6; ++i)
            if (std::abs(kLevels[static_cast<std::size_t>(i)] - c) <
                std::abs(kLevels[static_cast<std::size_t>(best)] - c))
                best = i;
        return best;
    };
    auto distance = [value](int r, int g, int b) {
        const int dr = r - red(value), dg = g - green(value), db = b - blue(value);
        return dr * dr + dg * dg + db * db;
    };
    const int r = level(red(value)), g = level(green(value)), b = level(blue(value));
    int best = 16 + 36 * r + 6 * g + b;
    int best_distance =
        distance(kLevels[static_cast<std::size_t>(r)], kLevels[static_cast<std::size_t>(g)],
                 kLevels[static_cast<std::size_t>(b)]);
    for (int i = 0; i < 24; ++i) {
        const int grey = 8 + 10 * i;
        if (const int d = distance(grey, grey, grey); d < best_distance) {
            best = 232 + i;
            best_distance = d;
        }
    }
    return best;
}

// The terminal colour for `color` on a terminal of 256 colours or more: the two greys, where
// the terminals' default palettes disagree most, exactly (direct colour) or from the cube and
// the ramp; the other colours by their palette index, as black and white are the palette's
// first and last in every default palette, and their codes are the shortest.
int with_exact_greys(Color color, int colors) {
    if (color != Color::Silver && color != Color::Gray)
        return static_cast<int>(color);
    return colors >= kDirectColors ? static_cast<int>(rgb(color)) : nearest_256(rgb(color));
}

bool is_thumb(Color fg, Color bg) {
    return fg == Color::White && bg == Color::Silver;
}

// Sixteen colours: the VGA order, with the greys moved as the header says.
TerminalStyle sixteen(Color fg, Color bg) {
    TerminalStyle style{static_cast<int>(fg), static_cast<int>(bg), false};
    if (bg == Color::Silver) {
        style.bg = 8;
        if (is_thumb(fg, bg))
            style.fg = 0;
        else if (fg == Color::Gray)
            style.fg = 7;  // the trough's shade: light on the dark grey
        else if (fg == Color::Black)
            style.fg = 15;
    } else if (fg == Color::Gray) {
        style.fg = 8;  // grey text (a disabled item) on white or another colour
    } else if (bg == Color::Gray) {
        style.bg = 7;  // a pushed button's face
    }
    return style;
}

// Eight colours: bright colours fall on their dim counterparts (white is 7), and silver
// surfaces are black.
TerminalStyle eight(Color fg, Color bg) {
    auto dim = [](Color color) { return static_cast<int>(color) & 7; };
    TerminalStyle style{dim(fg), dim(bg), false};
    if (bg == Color::Silver) {
        style.bg = 0;
        if (is_thumb(fg, bg))
            style.fg = 0;  // a black block in the trough's light shade
        else if (fg == Color::Gray || fg == Color::Black)
            style.fg = 7;
    } else {
        // The dark grey is black: on white it is text (a disabled item).
        if (fg == Color::Gray)
            style.fg = 0;
        if (bg == Color::Gray)
            style.bg = 0;
    }
    return style;
}

}  // namespace

bool is_dark(Color color) {
    const std::uint32_t value = rgb(color);
    // Perceived brightness (ITU-R 601 weights, in thousandths) below about 55%: the dark grey
    // counts as dark, the light grey as light.
    return 299 * red(value) + 587 * green(value) + 114 * blue(value) < 140 * 1000;
}

TerminalStyle terminal_style(Color fg, Color bg, int colors) {
    if (colors < 8)
        return TerminalStyle{-1, -1, is_dark(bg)};
    TerminalStyle style;
    if (colors >= 256) {
        style = {with_exact_greys(fg, colors), with_exact_greys(bg, colors), false};
        // The scroll bar's cells all take black on the exact silver: the thumb a black block,
        // the trough a black light shade (a mid grey from a little way off), the arrows black.
        // One pen for the whole bar: a scroll redraws its cells above and below the moved rows
        // each line, and a 256-colour pen change costs eleven bytes.
        if (bg == Color::Silver && (is_thumb(fg, bg) || fg == Color::Gray))
            style.fg = static_cast<int>(Color::Black);
        // Exact colours that are distinct stay distinct.
        return style;
    }
    style = colors >= 16 ? sixteen(fg, bg) : eight(fg, bg);
    if (style.fg == style.bg && fg != bg && !is_thumb(fg, bg))
        // Terminal colours 0-15 are the sixteen in their order.
        style.fg = is_dark(static_cast<Color>(style.bg)) ? (colors >= 16 ? 15 : 7) : 0;
    return style;
}

}  // namespace kelx::display
