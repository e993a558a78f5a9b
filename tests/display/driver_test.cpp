// The driver interface's shared functions: which glyphs a display may draw, and the US
// keyboard that the character displays and the input script share.
#include "display/driver.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "display/vk.h"

namespace kelx::display {
namespace {

// Checks helpers that displays share: which code points may be drawn, which US key types a
// character, and how rectangles intersect. The glyph cases sit on both sides of each range's edge,
// where an off-by-one would show. The two keyboard functions must undo each other for printable
// ASCII other than the space.
TEST(Driver, ControlCodesSurrogatesAndNonCharactersAreDrawnBlank) {
    const std::pair<char32_t, char32_t> cases[] = {
        {0x00, U' '},         {0x1B, U' '},     {0x1F, U' '},       {0x20, U' '},
        {U'a', U'a'},         {0x7E, 0x7E},     {0x7F, U' '},       {0x80, U' '},
        {0x9B, U' '},         {0x9F, U' '},     {0xA0, 0xA0},       {0x2500, 0x2500},
        {0xD7FF, 0xD7FF},     {0xD800, U' '},   {0xDFFF, U' '},     {0xE000, 0xE000},
        {0x10FFFF, 0x10FFFF}, {0x110000, U' '}, {0xFFFFFFFF, U' '},
    };
    for (const auto& [c, drawn] : cases)
        EXPECT_EQ(drawn_glyph(c), drawn) << std::hex << static_cast<unsigned>(c);
}

TEST(Driver, EveryPrintableAsciiCharacterHasOneUsKeyThatTypesIt) {
    std::set<std::pair<std::uint8_t, bool>> seen;
    for (char32_t c = U'!'; c <= U'~'; ++c) {
        const std::optional<TypingKey> key = us_key_typing(c);
        ASSERT_TRUE(key) << static_cast<char>(c);
        EXPECT_EQ(us_key_types(key->vk, key->shift), c) << static_cast<char>(c);
        // The key and shift state together must be new each time, so no two characters can claim
        // the same keystroke.
        EXPECT_TRUE(seen.insert({key->vk, key->shift}).second) << static_cast<char>(c);
    }
    // The round trip above would also pass with two keys swapped in both directions, so these
    // fixed pairs pin the actual layout.
    const std::pair<char32_t, TypingKey> known[] = {
        {U'a', {'A', false}},
        {U'Q', {'Q', true}},
        {U'7', {'7', false}},
        {U'&', {'7', true}},
        {U')', {'0', true}},
        {U';', {vk::semicolon, false}},
        {U'"', {vk::quote, true}},
        {U'_', {vk::minus, true}},
        {U'~', {vk::grave, true}},
        {U'|', {vk::backslash, true}},
        {U'{', {vk::left_bracket, true}},
    };
    for (const auto& [c, key] : known)
        EXPECT_EQ(us_key_typing(c), key) << static_cast<char>(c);
    for (const char32_t c : {U'\0', U' ', U'\t', U'\x7f', U'\u00e9', U'\u20ac'})
        EXPECT_FALSE(us_key_typing(c)) << static_cast<unsigned>(c);
    for (const std::uint8_t code : {vk::up, vk::f1, vk::enter, vk::space, std::uint8_t{0}})
        EXPECT_EQ(us_key_types(code, false), 0U) << static_cast<int>(code);
}

TEST(Driver, RectanglesThatDoNotMeetIntersectInTheEmptyRectangle) {
    const Rect a{0, 0, 10, 10};
    EXPECT_EQ(a.intersect({5, -5, 20, 5}), (Rect{5, 0, 10, 5}));
    // Right and bottom edges are exclusive, so rectangles that touch at x = 10 share nothing. The
    // result must be the default rectangle, not a zero-width one at {10, 0, 10, 10}.
    EXPECT_EQ(a.intersect({10, 0, 20, 10}), Rect{});
    EXPECT_EQ(a.intersect({-5, 20, 5, 30}), Rect{});
}

}  // namespace
}  // namespace kelx::display
