// driver.cpp: the driver interface's own functions, shared by every display.
#include "display/driver.h"

#include <algorithm>
#include <array>

#include "display/vk.h"

namespace kelx::display {

namespace {

// The keys of the US keyboard that type a digit or punctuation, with what each types
// unshifted and shifted. Letters need no table: their key is their capital.
struct UsKey {
    std::uint8_t vk;
    char plain;
    char shifted;
};
constexpr std::array<UsKey, 21> kUsKeys{{
    {'0', '0', ')'},
    {'1', '1', '!'},
    {'2', '2', '@'},
    {'3', '3', '#'},
    {'4', '4', '$'},
    {'5', '5', '%'},
    {'6', '6', '^'},
    {'7', '7', '&'},
    {'8', '8', '*'},
    {'9', '9', '('},
    {vk::semicolon, ';', ':'},
    {vk::equals, '=', '+'},
    {vk::comma, ',', '<'},
    {vk::minus, '-', '_'},
    {vk::period, '.', '>'},
    {vk::slash, '/', '?'},
    {vk::grave, '`', '~'},
    {vk::left_bracket, '[', '{'},
    {vk::backslash, '\\', '|'},
    {vk::right_bracket, ']', '}'},
    {vk::quote, '\'', '"'},
}};

// The same keys by the ASCII character they type, worked out once at compile time: the
// terminal asks for every byte it reads.
constexpr std::array<std::optional<TypingKey>, 128> kByCharacter = [] {
    // Slots nobody fills below stay nullopt: the control codes, the space and U+007F, none of
    // which has a key here.
    std::array<std::optional<TypingKey>, 128> keys{};
    // A letter's key code is its capital, so both cases share it and differ only in Shift: 'Q'
    // gives {0x51, true}, 'q' gives {0x51, false}.
    for (char c = 'A'; c <= 'Z'; ++c) {
        keys[static_cast<std::size_t>(c)] = TypingKey{static_cast<std::uint8_t>(c), true};
        keys[static_cast<std::size_t>(c - 'A' + 'a')] =
            TypingKey{static_cast<std::uint8_t>(c), false};
    }
    // No character occurs twice in kUsKeys, nor is one a letter, so no slot is written twice and
    // the order of the rows does not matter. '!' becomes {'1', true}.
    for (const UsKey& key : kUsKeys) {
        keys[static_cast<std::size_t>(key.plain)] = TypingKey{key.vk, false};
        keys[static_cast<std::size_t>(key.shifted)] = TypingKey{key.vk, true};
    }
    return keys;
}();

}  // namespace

Rect Rect::intersect(const Rect& other) const {
    Rect r{std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
           std::min(bottom, other.bottom)};
    // Rectangles that do not meet give crossed edges: spans 0..10 and 20..30 yield left 20, right
    // 10. Returning the zero rectangle makes all empty results compare equal and keeps negative
    // widths from callers.
    if (r.empty())
        return {};
    return r;
}

Rect Rect::united(const Rect& other) const {
    // Without these two tests an empty rectangle's edges would still count: a default one at the
    // origin would stretch the result to (0, 0).
    if (empty())
        return other;
    if (other.empty())
        return *this;
    return {std::min(left, other.left), std::min(top, other.top), std::max(right, other.right),
            std::max(bottom, other.bottom)};
}

std::uint32_t rgb(Color color) {
    // Indexed by the enumerator's value, so the order must stay that of Color.
    static constexpr std::uint32_t table[kColorCount] = {
        0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
        0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
    };
    // The mask keeps the index inside the table even for a value cast from outside the enum: 16
    // reads entry 0.
    return table[static_cast<int>(color) & 15];
}

std::optional<TypingKey> us_key_typing(char32_t c) {
    // char32_t is unsigned, so this one test bounds the index on both sides.
    if (c >= kByCharacter.size())
        return std::nullopt;
    return kByCharacter[c];
}

char32_t us_key_types(std::uint8_t vk, bool shift) {
    if (vk >= 'A' && vk <= 'Z')
        return shift ? vk : vk - 'A' + 'a';
    // The table is searched by key here, the reverse of kByCharacter; each key has a single row,
    // so the first match is the answer.
    for (const UsKey& key : kUsKeys)
        if (key.vk == vk)
            return static_cast<unsigned char>(shift ? key.shifted : key.plain);
    return 0;
}

void Driver::caption_button(const Rect& rect, CaptionButton which, bool pressed, const Rect& clip) {
    // The face goes down first, since the arrows are drawn over it.
    button(rect, pressed, clip);
    switch (which) {
        case CaptionButton::Minimize:
            arrow(rect, Direction::Down, clip);
            break;
        case CaptionButton::Maximize:
            arrow(rect, Direction::Up, clip);
            break;
        case CaptionButton::Restore: {
            // The halves share this edge without overlapping; with an odd height the lower one
            // gets the extra pixel (15 splits into 7 and 8).
            const int middle = rect.top + rect.height() / 2;
            arrow({rect.left, rect.top, rect.right, middle}, Direction::Up, clip);
            arrow({rect.left, middle, rect.right, rect.bottom}, Direction::Down, clip);
            break;
        }
    }
}

void Driver::system_box(const Rect& rect, const Rect& clip) {
    fill(rect.intersect(clip), Color::Silver);
    // At least one pixel, or a box under 6 high would lose its bar. A 20 by 18 box at the origin
    // gets a bar 3 high, inset 4: x 4 to 16, y 7 to 10.
    const int height = std::max(rect.height() / 6, 1);
    const int inset = rect.width() / 5;
    const int top = rect.top + (rect.height() - height) / 2;
    // Clipping comes after the layout, so a partial repaint puts the bar in the same place.
    fill(Rect{rect.left + inset, top, rect.right - inset, top + height}.intersect(clip),
         Color::Black);
}

void Driver::sizing_border(const Rect& rect, int thickness, int /*corner*/, const Rect& clip) {
    frame(rect, thickness, clip);
}

void append_utf8(std::string& out, char32_t c) {
    // The value is encoded unchecked, so it must already be a valid code point, as drawn_glyph
    // returns. U+2500 takes the three-byte branch and gives E2 94 80.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace kelx::display
