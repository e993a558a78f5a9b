// ascii_fallback.cpp: the ASCII stand-ins for glyphs on a terminal without a UTF-8 locale.
#include "display/terminal/ascii_fallback.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace kelx::display {

namespace {

// Latin-1 letters U+00C0..U+00FF as their unaccented letter ('?' where there is none).
constexpr std::string_view kLatin1Letters =
    "AAAAAAACEEEEIIII"   // C0-CF
    "DNOOOOOxOUUUUYPs"   // D0-DF
    "aaaaaaaceeeeiiii"   // E0-EF
    "dnooooo/ouuuuypy";  // F0-FF

// Single glyphs, sorted by code point for a binary search: Latin-1 signs, the Greek and
// mathematical glyphs of code page 437, arrows, shapes and its other symbols.
constexpr std::array<std::pair<char32_t, char>, 62> kGlyphs{{
    {0x00A0, ' '}, {0x00A1, '!'}, {0x00A2, 'c'}, {0x00A3, 'L'}, {0x00A5, 'Y'}, {0x00A7, 'S'},
    {0x00AA, 'a'}, {0x00AB, '<'}, {0x00AC, '-'}, {0x00B0, 'o'}, {0x00B1, '+'}, {0x00B2, '2'},
    {0x00B5, 'u'}, {0x00B6, 'P'}, {0x00B7, '.'}, {0x00BA, 'o'}, {0x00BB, '>'}, {0x00BF, '?'},
    {0x0192, 'f'}, {0x0393, 'G'}, {0x0398, 'O'}, {0x03A3, 'E'}, {0x03A6, 'O'}, {0x03A9, 'O'},
    {0x03B1, 'a'}, {0x03B4, 'd'}, {0x03B5, 'e'}, {0x03C0, 'n'}, {0x03C3, 'o'}, {0x03C4, 't'},
    {0x03C6, 'o'}, {0x2022, '*'}, {0x203C, '!'}, {0x2190, '<'}, {0x2191, '^'}, {0x2192, '>'},
    {0x2193, 'v'}, {0x2194, '-'}, {0x2195, '|'}, {0x21A8, '|'}, {0x2219, '.'}, {0x221A, 'v'},
    {0x221E, '8'}, {0x221F, 'L'}, {0x2229, 'n'}, {0x2248, '~'}, {0x2261, '='}, {0x2264, '<'},
    {0x2265, '>'}, {0x2302, '^'}, {0x2310, '-'}, {0x2320, '|'}, {0x2321, '|'}, {0x25B2, '^'},
    {0x25BA, '>'}, {0x25BC, 'v'}, {0x25C4, '<'}, {0x25CB, 'o'}, {0x263A, ':'}, {0x263B, ':'},
    {0x263C, '*'}, {0x266A, 'd'},
}};
static_assert(std::is_sorted(kGlyphs.begin(), kGlyphs.end()));

// Box drawing, U+2500..U+257F: lines as '-' and '|' (double ones as '='), every corner and
// junction as '+'.
char box_drawing(char32_t c) {
    switch (c) {
        case 0x2500:  // light horizontal
        case 0x2501:  // heavy horizontal
        case 0x2504:
        case 0x2505:
        case 0x2508:
        case 0x2509:
        case 0x254C:
        case 0x254D:
        case 0x2574:
        case 0x2576:
        case 0x2578:
        case 0x257A:
        case 0x257C:
        case 0x257E:
            return '-';
        case 0x2550:  // double horizontal
            return '=';
        case 0x2502:  // light vertical
        case 0x2503:
        case 0x2506:
        case 0x2507:
        case 0x250A:
        case 0x250B:
        case 0x254E:
        case 0x254F:
        case 0x2551:  // double vertical
        case 0x2575:
        case 0x2577:
        case 0x2579:
        case 0x257B:
        case 0x257D:
        case 0x257F:
            return '|';
        default:
            return '+';
    }
}

}  // namespace

char ascii_fallback(char32_t c) {
    if (c >= 0x20 && c <= 0x7E)
        return static_cast<char>(c);
    if (c >= 0x00C0 && c <= 0x00FF)
        return kLatin1Letters[c - 0x00C0];
    if (c >= 0x2500 && c <= 0x257F)
        return box_drawing(c);
    // The shades stand apart from the solid blocks, so that the scroll bar's trough and its
    // thumb differ.
    if (c >= 0x2591 && c <= 0x2592)
        return ':';
    // Blocks and the dark shade (U+2580..U+259F) and the filled squares and rectangles that code
    // page 437 uses (U+25A0..U+25AC, U+25D8, U+25D9): solid ink.
    if ((c >= 0x2580 && c <= 0x259F) || (c >= 0x25A0 && c <= 0x25AC) || c == 0x25D8 || c == 0x25D9)
        return '#';
    if (c >= 0x2660 && c <= 0x2667)  // card suits
        return '*';
    if (c == 0x2640 || c == 0x2642 || c == 0x266B)
        return c == 0x266B ? 'd' : 'o';
    const auto* found =
        std::lower_bound(kGlyphs.begin(), kGlyphs.end(), c,
                         [](const auto& entry, char32_t v) { return entry.first < v; });
    if (found != kGlyphs.end() && found->first == c)
        return found->second;
    return '?';
}

namespace {

// The VT100 line-drawing name of a glyph's shape, or 0 for none.
char line_drawing_name(char32_t c) {
    switch (c) {
        case 0x2591:  // light shade: the board of squares
        case 0x2592:  // medium shade
            return 'h';
        case 0x2588:  // full block
        case 0x2593:  // dark shade
            return '0';
        case 0x25B2:
        case 0x2191:
            return '-';  // up arrow
        case 0x25BC:
        case 0x2193:
            return '.';  // down arrow
        case 0x25C4:
        case 0x2190:
            return ',';  // left arrow
        case 0x25BA:
        case 0x2192:
            return '+';  // right arrow
        case 0x2500:
        case 0x2550:
            return 'q';  // horizontal line
        case 0x2502:
        case 0x2551:
            return 'x';  // vertical line
        case 0x250C:
        case 0x2554:
            return 'l';  // upper left corner
        case 0x2510:
        case 0x2557:
            return 'k';  // upper right
        case 0x2514:
        case 0x255A:
            return 'm';  // lower left
        case 0x2518:
        case 0x255D:
            return 'j';  // lower right
        case 0x251C:
        case 0x2560:
            return 't';  // tee pointing right
        case 0x2524:
        case 0x2563:
            return 'u';  // tee pointing left
        case 0x2534:
        case 0x2569:
            return 'v';  // tee pointing up
        case 0x252C:
        case 0x2566:
            return 'w';  // tee pointing down
        case 0x253C:
        case 0x256C:
            return 'n';  // cross
        case 0x25C6:
            return '`';  // diamond
        case 0x00B0:
            return 'f';  // degree
        case 0x00B1:
            return 'g';  // plus/minus
        case 0x00B7:
        case 0x2219:
            return '~';  // bullet
        case 0x2264:
            return 'y';
        case 0x2265:
            return 'z';
        case 0x03C0:
            return '{';  // pi
        case 0x00A3:
            return '}';  // pound sign
        default:
            return 0;
    }
}

// The character `acsc` gives for a line-drawing name; 0 where it has none or only a byte that
// is not printable ASCII.
char acs_character(std::string_view acsc, char name) {
    for (std::size_t i = 0; i + 1 < acsc.size(); i += 2) {
        if (acsc[i] == name) {
            const char c = acsc[i + 1];
            return c >= 0x20 && c <= 0x7E ? c : 0;
        }
    }
    return 0;
}

}  // namespace

NarrowGlyph narrow_glyph(char32_t glyph, std::string_view acsc) {
    if (glyph >= 0x20 && glyph <= 0x7E)
        return {static_cast<char>(glyph), false};
    if (const char name = line_drawing_name(glyph)) {
        char c = acs_character(acsc, name);
        // A terminal without the board of squares usually has the checkerboard.
        if (c == 0 && name == 'h')
            c = acs_character(acsc, 'a');
        if (c != 0)
            return {c, true};
    }
    return {ascii_fallback(glyph), false};
}

}  // namespace kelx::display
