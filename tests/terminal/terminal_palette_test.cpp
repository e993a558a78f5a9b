// Cell colours on terminals of every colour depth, and the scroll bar's parts as a terminal
// with each usual default palette would show them.
#include "display/terminal/palette.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include "display/headless.h"

namespace kelx::display {
namespace {

TEST(TerminalPalette, GreysComeFromTheCubeAndTheRampWithManyColours) {
    // 256 colours: the greys from the ramp, which the user's sixteen-colour palette leaves
    // alone; the other colours (black and white too) by their palette index.
    EXPECT_EQ(terminal_style(Color::Black, Color::White, 256), (TerminalStyle{0, 15, false}));
    EXPECT_EQ(terminal_style(Color::White, Color::Navy, 256), (TerminalStyle{15, 4, false}));
    EXPECT_EQ(terminal_style(Color::Black, Color::Silver, 256), (TerminalStyle{0, 250, false}));
    EXPECT_EQ(terminal_style(Color::Gray, Color::White, 256), (TerminalStyle{244, 15, false}));
    // Direct colour: the greys themselves.
    EXPECT_EQ(terminal_style(Color::Gray, Color::White, kDirectColors),
              (TerminalStyle{0x808080, 15, false}));
    EXPECT_EQ(terminal_style(Color::Black, Color::Silver, kDirectColors),
              (TerminalStyle{0, 0xC0C0C0, false}));
    // The scroll bar's parts (thumb, trough shade, arrows) share one pen.
    for (const int colors : {256, kDirectColors}) {
        const TerminalStyle arrow = terminal_style(Color::Black, Color::Silver, colors);
        EXPECT_EQ(terminal_style(Color::White, Color::Silver, colors), arrow) << colors;
        EXPECT_EQ(terminal_style(Color::Gray, Color::Silver, colors), arrow) << colors;
    }
    EXPECT_EQ(terminal_style(Color::Black, Color::White, kDirectColors),
              (TerminalStyle{0, 15, false}));
}

TEST(TerminalPalette, FewColoursKeepTextVisible) {
    EXPECT_EQ(terminal_style(Color::Black, Color::White, 16), (TerminalStyle{0, 15, false}));
    EXPECT_EQ(terminal_style(Color::White, Color::Navy, 16), (TerminalStyle{15, 4, false}));
    EXPECT_EQ(terminal_style(Color::Black, Color::White, 8), (TerminalStyle{0, 7, false}));
    EXPECT_EQ(terminal_style(Color::White, Color::Navy, 8), (TerminalStyle{7, 4, false}));
    // Grey text on white (a disabled item) stays apart from white, and from black where
    // there is a grey to take.
    EXPECT_EQ(terminal_style(Color::Gray, Color::White, 16), (TerminalStyle{8, 15, false}));
    EXPECT_EQ(terminal_style(Color::Silver, Color::White, 8), (TerminalStyle{0, 7, false}));
    EXPECT_EQ(terminal_style(Color::Black, Color::Gray, 8), (TerminalStyle{7, 0, false}));
    // Same colour on purpose (a solid block) stays so.
    EXPECT_EQ(terminal_style(Color::Navy, Color::Navy, 8), (TerminalStyle{4, 4, false}));
}

TEST(TerminalPalette, MonochromeShowsDarkBackgroundsReversed) {
    struct Case {
        Color bg;
        bool reverse;
    };
    const Case cases[] = {{Color::White, false}, {Color::Silver, false}, {Color::Yellow, false},
                          {Color::Navy, true},   {Color::Gray, true},    {Color::Black, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(terminal_style(Color::Black, c.bg, 0).reverse, c.reverse)
            << static_cast<int>(c.bg);
        EXPECT_EQ(terminal_style(Color::Black, c.bg, 2).fg, -1);
    }
}

// --- The scroll bar's parts as seen ---------------------------------------------------

using Rgb = std::array<double, 3>;

Rgb from_hex(std::uint32_t v) {
    return {double((v >> 16) & 0xFF), double((v >> 8) & 0xFF), double(v & 0xFF)};
}

// The usual default palettes' sixteen colours (0xRRGGBB).
struct Palette {
    const char* name;
    std::array<std::uint32_t, 16> colours;
};
constexpr Palette kPalettes[] = {
    {"xterm",
     {0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD, 0x00CDCD, 0xE5E5E5, 0x7F7F7F,
      0xFF0000, 0x00FF00, 0xFFFF00, 0x5C5CFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF}},
    {"VTE (Tango)",
     {0x2E3436, 0xCC0000, 0x4E9A06, 0xC4A000, 0x3465A4, 0x75507B, 0x06989A, 0xD3D7CF, 0x555753,
      0xEF2929, 0x8AE234, 0xFCE94F, 0x729FCF, 0xAD7FA8, 0x34E2E2, 0xEEEEEC}},
    {"Konsole (Breeze)",
     {0x232627, 0xED1515, 0x11D116, 0xF67400, 0x1D99F3, 0x9B59B6, 0x1ABC9C, 0xFCFCFC, 0x7F8C8D,
      0xC0392B, 0x1CDC9A, 0xFDBC4B, 0x3DAEE9, 0x8E44AD, 0x16A085, 0xFFFFFF}},
    {"Linux console",
     {0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA, 0x00AAAA, 0xAAAAAA, 0x555555,
      0xFF5555, 0x55FF55, 0xFFFF55, 0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF}},
};

// What a terminal with `palette` and `colors` colours shows for terminal colour `n`: the
// palette's first sixteen, then the standard cube and grey ramp; direct colours as they are
// (past the first sixteen, which name the palette's entries there too).
Rgb shown(int n, const Palette& palette, int colors) {
    if (colors >= kDirectColors && n >= 16)
        return from_hex(static_cast<std::uint32_t>(n));
    if (n < 16)
        return from_hex(palette.colours[static_cast<std::size_t>(n)]);
    if (n >= 232) {
        const double grey = 8 + 10 * (n - 232);
        return {grey, grey, grey};
    }
    static constexpr int kLevels[] = {0, 95, 135, 175, 215, 255};
    const int i = n - 16;
    return {double(kLevels[i / 36]), double(kLevels[i / 6 % 6]), double(kLevels[i % 6])};
}

double distance(const Rgb& a, const Rgb& b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// The colour a cell reads as from a little way off: its foreground for a full block, a
// quarter of it over the background for a light shade, the background otherwise.
Rgb seen(const Cell& cell, const Palette& palette, int colors) {
    const TerminalStyle style = terminal_style(cell.fg(), cell.bg(), colors);
    const Rgb fg = shown(style.fg, palette, colors);
    const Rgb bg = shown(style.bg, palette, colors);
    if (cell.glyph() == U'\u2588')
        return fg;
    if (cell.glyph() == U'\u2591')
        return {0.25 * fg[0] + 0.75 * bg[0], 0.25 * fg[1] + 0.75 * bg[1],
                0.25 * fg[2] + 0.75 * bg[2]};
    return bg;
}

// The cells the cell display draws for each part (so the test follows the drawing).
struct Parts {
    Cell thumb, trough, text, arrow;
};
Parts drawn_parts() {
    HeadlessDisplay display(20, 6);
    const Rect all{0, 0, 160, 96};
    display.fill(Rect{0, 0, 8, 16}, Color::White);  // the text area's background
    display.arrow(Rect{8, 0, 16, 16}, Direction::Up, all);
    display.thumb(Rect{16, 0, 24, 16}, all);
    display.trough(Rect{24, 0, 32, 16}, all);
    const CellScreen& s = display.screen();
    return {s.at(2, 0), s.at(3, 0), s.at(0, 0), s.at(1, 0)};
}

// Parts a user must tell apart are at least this far apart in RGB (about a fifth of the way
// from black to white); a glyph needs twice that against its own cell.
constexpr double kApart = 48;

TEST(TerminalPalette, ScrollBarPartsStayApartOnEveryPalette) {
    const Parts parts = drawn_parts();
    ASSERT_EQ(parts.thumb.glyph(), U'\u2588');
    ASSERT_EQ(parts.trough.glyph(), U'\u2591');
    for (const Palette& palette : kPalettes) {
        for (const int colors : {8, 16, 256, kDirectColors}) {
            const std::string where =
                std::string(palette.name) + ", " + std::to_string(colors) + " colours";
            const Rgb thumb = seen(parts.thumb, palette, colors);
            const Rgb trough = seen(parts.trough, palette, colors);
            const Rgb text = seen(parts.text, palette, colors);
            const Rgb arrow = seen(parts.arrow, palette, colors);
            EXPECT_GE(distance(thumb, trough), kApart) << "thumb and trough, " << where;
            EXPECT_GE(distance(thumb, text), kApart) << "thumb and text area, " << where;
            EXPECT_GE(distance(trough, text), kApart) << "trough and text area, " << where;
            EXPECT_GE(distance(arrow, text), kApart) << "arrow cells and text area, " << where;
            // The arrow and the text stay readable on their cells.
            const TerminalStyle a = terminal_style(parts.arrow.fg(), parts.arrow.bg(), colors);
            EXPECT_GE(distance(shown(a.fg, palette, colors), arrow), 2 * kApart)
                << "arrow glyph, " << where;
            const TerminalStyle t = terminal_style(Color::Black, Color::White, colors);
            EXPECT_GE(distance(shown(t.fg, palette, colors), text), 2 * kApart)
                << "text, " << where;
        }
    }
}

TEST(TerminalPalette, MonochromeTellsTheThumbByItsGlyph) {
    const Parts parts = drawn_parts();
    // Reverse video on a full block would show a blank: the thumb is drawn as it is, a solid
    // block among the light shade, and the text area plain.
    for (const int colors : {0, 2}) {
        EXPECT_EQ(terminal_style(parts.thumb.fg(), parts.thumb.bg(), colors),
                  (TerminalStyle{-1, -1, false}));
        EXPECT_EQ(terminal_style(parts.trough.fg(), parts.trough.bg(), colors),
                  (TerminalStyle{-1, -1, false}));
        EXPECT_FALSE(terminal_style(parts.text.fg(), parts.text.bg(), colors).reverse);
    }
    EXPECT_NE(parts.thumb.glyph(), parts.trough.glyph());
    EXPECT_NE(parts.thumb.glyph(), parts.text.glyph());
}

}  // namespace
}  // namespace kelx::display
