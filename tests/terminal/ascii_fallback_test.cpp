// ASCII stand-ins for glyphs: the frame keeps its shape, letters stay letters, and nothing
// outside printable ASCII ever comes out.
#include "display/terminal/ascii_fallback.h"

#include <gtest/gtest.h>

namespace kelx::display {
namespace {

TEST(AsciiFallback, GlyphsOfTheFrameAndCodePage437) {
    struct Case {
        char32_t glyph;
        char want;
    };
    const Case cases[] = {
        {U'a', 'a'}, {U'~', '~'},      {U' ', ' '}, {U'▲', '^'}, {U'▼', 'v'},  {U'◄', '<'},
        {U'►', '>'}, {U'░', ':'},      {U'▒', ':'}, {U'█', '#'}, {U'▀', '#'},  {U'▄', '#'},
        {U'─', '-'}, {U'│', '|'},      {U'┌', '+'}, {U'╬', '+'}, {U'═', '='},  {U'║', '|'},
        {U'é', 'e'}, {U'Ç', 'C'},      {U'ÿ', 'y'}, {U'ß', 's'}, {U'£', 'L'},  {U'«', '<'},
        {U'·', '.'}, {U'\u00A0', ' '}, {U'↑', '^'}, {U'→', '>'}, {U'≡', '='},  {U'•', '*'},
        {U'♥', '*'}, {U'♪', 'd'},      {U'⌂', '^'}, {U'€', '?'}, {U'中', '?'}, {U'\U0001F600', '?'},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ascii_fallback(c.glyph), c.want) << std::hex << static_cast<unsigned>(c.glyph);
}

TEST(AsciiFallback, NeverAControlCode) {
    // Every code point a cell could be handed, including the control codes a cell refuses.
    for (char32_t c = 0; c < 0x30000; ++c) {
        const char out = ascii_fallback(c);
        ASSERT_TRUE(out >= 0x20 && out <= 0x7E) << std::hex << static_cast<unsigned>(c);
    }
    for (char32_t c :
         {char32_t{0x7F}, char32_t{0x9B}, char32_t{0x1B}, char32_t{0x10FFFF}, char32_t{0xFFFFFFFF}})
        EXPECT_EQ(ascii_fallback(c), '?');
}

// Without UTF-8 the scroll bar's pieces come from the terminal's line-drawing set where it has
// them, else from ASCII; either way the trough, the thumb and each arrow look different.
TEST(NarrowGlyph, ScrollBarPiecesStayApartOnEveryLineDrawingSet) {
    struct Terminal {
        const char* name;
        std::string_view acsc;
        NarrowGlyph trough, thumb;
    };
    const Terminal terminals[] = {
        // xterm: the checkerboard, no block or arrows.
        {"xterm",
         "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~",
         {'a', true},
         {'#', false}},
        // tmux and the Linux console: board of squares, block and arrows too.
        {"tmux",
         "++,,--..00``aaffgghhiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~",
         {'h', true},
         {'0', true}},
        // A set that draws with bytes outside ASCII is not used.
        {"ansi", "+\020,\021-\030.\0310\333a\261h\260", {':', false}, {'#', false}},
        {"none", "", {':', false}, {'#', false}},
    };
    for (const Terminal& t : terminals) {
        const NarrowGlyph trough = narrow_glyph(U'░', t.acsc);
        const NarrowGlyph thumb = narrow_glyph(U'█', t.acsc);
        EXPECT_EQ(trough.character, t.trough.character) << t.name;
        EXPECT_EQ(trough.line_drawing, t.trough.line_drawing) << t.name;
        EXPECT_EQ(thumb.character, t.thumb.character) << t.name;
        EXPECT_EQ(thumb.line_drawing, t.thumb.line_drawing) << t.name;
        const NarrowGlyph pieces[] = {trough,
                                      thumb,
                                      narrow_glyph(U'▲', t.acsc),
                                      narrow_glyph(U'▼', t.acsc),
                                      narrow_glyph(U'◄', t.acsc),
                                      narrow_glyph(U'►', t.acsc)};
        for (std::size_t i = 0; i < std::size(pieces); ++i) {
            EXPECT_TRUE(pieces[i].character >= 0x20 && pieces[i].character <= 0x7E) << t.name;
            for (std::size_t j = i + 1; j < std::size(pieces); ++j)
                EXPECT_FALSE(pieces[i].character == pieces[j].character &&
                             pieces[i].line_drawing == pieces[j].line_drawing)
                    << t.name << ": pieces " << i << " and " << j << " look the same";
        }
    }
}

}  // namespace
}  // namespace kelx::display
