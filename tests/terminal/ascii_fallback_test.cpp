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

}  // namespace
}  // namespace kelx::display
