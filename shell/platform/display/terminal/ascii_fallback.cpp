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
    // Blocks and shades (U+2580..U+259F) and the filled squares and rectangles that code page
    // 437 uses (U+25A0..U+25AC, U+25D8, U+25D9): solid ink.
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

}  // namespace kelx::display
