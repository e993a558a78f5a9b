// Window parts drawn as rectangles: clipped to the caller's clip and the screen, the same
// pixels whether drawn whole or in pieces, and shaped as Windows 3.0 draws them.
#include "display/pixel_parts.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kelx::display {
namespace {

constexpr int kWidth = 48;
constexpr int kHeight = 40;
constexpr Color kUntouched = Color::Fuchsia;  // no part paints it

// A small screen of pixels that the parts paint into.
struct Canvas {
    std::vector<Color> pixels = std::vector<Color>(kWidth * kHeight, kUntouched);
    int fills_outside = 0;
    int fills = 0;

    void set(int x, int y, Color c) {
        if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) {
            ++fills_outside;
            return;
        }
        pixels[y * kWidth + x] = c;
    }
    // With `dots`, single pixels come through a backend's call of their own.
    PixelParts parts(int unit, bool dots = false) {
        PixelParts::Dots put;
        if (dots)
            put = [this](const std::vector<PixelParts::Dot>& all, Color c) {
                for (const PixelParts::Dot& d : all)
                    set(d.x, d.y, c);
            };
        PixelParts p(
            [this](const Rect& r, Color c) {
                ++fills;
                for (int y = r.top; y < r.bottom; ++y)
                    for (int x = r.left; x < r.right; ++x)
                        set(x, y, c);
            },
            unit, put);
        p.set_screen({0, 0, kWidth, kHeight});
        return p;
    }
    Color at(int x, int y) const { return pixels[y * kWidth + x]; }
};

Image checker_icon() {
    Image icon;
    icon.width = icon.height = 4;
    for (int i = 0; i < 16; ++i) {
        icon.pixels.push_back(i % 2 ? Color::Red : Color::Blue);
        icon.transparent.push_back(i % 5 == 0);
    }
    return icon;
}

// Every part, drawn over a rectangle that runs off the screen's right and bottom edges.
const std::vector<std::pair<std::string, std::function<void(const PixelParts&, const Rect&)>>>&
parts() {
    static const Rect r{6, 4, 56, 46};
    static const Image icon = checker_icon();
    static const std::vector<
        std::pair<std::string, std::function<void(const PixelParts&, const Rect&)>>>
        all = {
            {"raised button", [](const PixelParts& p, const Rect& c) { p.button(r, false, c); }},
            {"pressed button", [](const PixelParts& p, const Rect& c) { p.button(r, true, c); }},
            {"trough", [](const PixelParts& p, const Rect& c) { p.trough(r, c); }},
            {"arrow", [](const PixelParts& p, const Rect& c) { p.arrow(r, Direction::Left, c); }},
            {"default push button",
             [](const PixelParts& p, const Rect& c) {
                 p.push_button(PushButton{r, {}, true, false}, c);
             }},
            {"dialog frame", [](const PixelParts& p, const Rect& c) { p.frame(r, 7, c); }},
            {"restore button",
             [](const PixelParts& p, const Rect& c) {
                 p.caption_button(r, CaptionButton::Restore, false, c);
             }},
            {"pressed minimize button",
             [](const PixelParts& p, const Rect& c) {
                 p.caption_button(r, CaptionButton::Minimize, true, c);
             }},
            {"system-menu box", [](const PixelParts& p, const Rect& c) { p.system_box(r, c); }},
            {"sizing border",
             [](const PixelParts& p, const Rect& c) { p.sizing_border(r, 5, 12, c); }},
            {"focus", [](const PixelParts& p, const Rect& c) { p.focus_rect(r, c); }},
            {"icon", [](const PixelParts& p, const Rect& c) { p.image(r, icon, c); }},
        };
    return all;
}

TEST(PixelPartsTest, EachPartIsTheSameDrawnWholeOrInClippedPiecesAndStaysInsideItsClip) {
    const Rect screen{0, 0, kWidth, kHeight};
    for (const auto& [name, draw] : parts()) {
        for (int unit : {1, 2}) {
            for (bool dots : {false, true}) {
                SCOPED_TRACE(name + " at unit " + std::to_string(unit) +
                             (dots ? ", pixels through the dots backend" : ""));
                Canvas whole;
                draw(whole.parts(unit, dots), screen);
                Canvas pieces;
                const PixelParts p = pieces.parts(unit, dots);
                for (const Rect& piece : {Rect{0, 0, 17, 23}, Rect{17, 0, 100, 23},
                                          Rect{0, 23, 17, 100}, Rect{17, 23, 100, 100}})
                    draw(p, piece);
                EXPECT_EQ(whole.pixels, pieces.pixels);
                EXPECT_EQ(whole.fills_outside + pieces.fills_outside, 0);

                const Rect clip{10, 8, 20, 30};
                Canvas clipped;
                draw(clipped.parts(unit, dots), clip);
                for (int y = 0; y < kHeight; ++y) {
                    for (int x = 0; x < kWidth; ++x) {
                        if (!clip.contains(x, y)) {
                            ASSERT_EQ(clipped.at(x, y), kUntouched) << x << "," << y;
                        }
                    }
                }
            }
        }
    }
}

// The dotted rectangle lies on the text box's top and bottom rows (the font's leading and
// descent leave room there) but stands clear of its sides, where a glyph may reach the edge
// of its advance: 2 units out, so at least a pixel of the face shows between. Drawn through a
// dots backend, it is the same picture and no rectangle is filled.
TEST(PixelPartsTest, TheFocusRectangleStandsClearOfTheTextsSides) {
    const Rect text{12, 8, 30, 22};
    for (int unit : {1, 2}) {
        SCOPED_TRACE("unit " + std::to_string(unit));
        Canvas filled, dotted;
        filled.parts(unit).focus_rect(text, {0, 0, kWidth, kHeight});
        dotted.parts(unit, true).focus_rect(text, {0, 0, kWidth, kHeight});
        EXPECT_EQ(filled.pixels, dotted.pixels);
        EXPECT_EQ(dotted.fills, 0);
        const int left = text.left - 2 * unit, right = text.right - 1 + 2 * unit;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const bool on_edge =
                    (y == text.top || y == text.bottom - 1)
                        ? x >= left && x <= right
                        : (x == left || x == right) && y > text.top && y < text.bottom - 1;
                const Color want = on_edge && (x + y) % 2 == 0 ? Color::Black : kUntouched;
                ASSERT_EQ(filled.at(x, y), want) << x << "," << y;
            }
        EXPECT_EQ(filled.at(left, text.top + 2), Color::Black);  // (x + y) even on the left
    }
}

TEST(PixelPartsTest, ArrowsOfTheFourDirectionsAreOneShapeTurned) {
    // A box whose free length along the arrow is even, so the arrow has a middle to sit on.
    const Rect box{0, 0, 16, 16};
    auto drawn = [&](Direction d) {
        Canvas c;
        c.parts(1).arrow(box, d, box);
        return c;
    };
    const Canvas up = drawn(Direction::Up), down = drawn(Direction::Down);
    const Canvas left = drawn(Direction::Left), right = drawn(Direction::Right);
    int black = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            black += up.at(x, y) == Color::Black;
            EXPECT_EQ(up.at(x, y), down.at(x, 15 - y)) << x << "," << y;
            EXPECT_EQ(up.at(x, y), left.at(y, x)) << x << "," << y;
            EXPECT_EQ(left.at(x, y), right.at(15 - x, y)) << x << "," << y;
        }
    EXPECT_GT(black, 10);
}

TEST(PixelPartsTest, ARaisedFaceIsLitAboveAndShadowedBelowAndAPressedOneIsNot) {
    const Rect r{2, 2, 30, 20};
    for (int unit : {1, 2}) {
        Canvas raised, pressed;
        raised.parts(unit).button(r, false, r);
        pressed.parts(unit).button(r, true, r);
        const int in = r.left + unit;  // just inside the black outline
        EXPECT_EQ(raised.at(r.left, r.top), Color::Black);
        EXPECT_EQ(raised.at(in, in), Color::White);
        EXPECT_EQ(raised.at(r.right - unit - 1, r.bottom - unit - 1), Color::Gray);
        EXPECT_EQ(raised.at(15, 10), Color::Silver);
        EXPECT_EQ(pressed.at(in, in), Color::Gray);
        EXPECT_EQ(pressed.at(r.right - unit - 1, r.bottom - unit - 1), Color::Silver);
    }
}

// The caption's buttons point the way they act: the minimize triangle's tip is its lowest
// row, the maximize one's its highest, and restore has one of each, up above down.
TEST(PixelPartsTest, CaptionButtonsPointTheWayTheyAct) {
    const Rect r{0, 0, 18, 18};
    // The rows holding black, with how many black pixels each.
    auto rows_of = [&](CaptionButton which) {
        Canvas c;
        c.parts(1).caption_button(r, which, false, r);
        std::vector<std::pair<int, int>> rows;
        for (int y = 1; y < r.bottom - 2; ++y) {  // inside the bevel
            int n = 0;
            for (int x = 2; x < r.right - 2; ++x)
                n += c.at(x, y) == Color::Black;
            if (n > 0)
                rows.emplace_back(y, n);
        }
        return rows;
    };
    const auto down = rows_of(CaptionButton::Minimize);
    const auto up = rows_of(CaptionButton::Maximize);
    const auto both = rows_of(CaptionButton::Restore);
    ASSERT_GE(down.size(), 2u);
    EXPECT_EQ(down.back().second, 1);
    EXPECT_GT(down.front().second, 1);
    ASSERT_GE(up.size(), 2u);
    EXPECT_EQ(up.front().second, 1);
    EXPECT_GT(up.back().second, 1);
    ASSERT_GE(both.size(), 4u);
    EXPECT_EQ(both.front().second, 1);  // the up triangle's tip at the top
    EXPECT_EQ(both.back().second, 1);   // the down one's at the bottom
}

// The sizing border is the face colour between black lines, crossed where its corner parts
// end.
TEST(PixelPartsTest, TheSizingBorderMarksWhereItsCornersEnd) {
    const Rect r{0, 0, kWidth, kHeight};
    Canvas c;
    c.parts(1).sizing_border(r, 4, 10, r);
    EXPECT_EQ(c.at(20, 0), Color::Black);   // outer line
    EXPECT_EQ(c.at(20, 1), Color::Silver);  // the band
    EXPECT_EQ(c.at(20, 3), Color::Black);   // inner line
    EXPECT_EQ(c.at(20, 4), kUntouched);     // inside: not the border's
    EXPECT_EQ(c.at(10, 1), Color::Black);   // the top-left corner part ends
    EXPECT_EQ(c.at(kWidth - 11, 2), Color::Black);
    EXPECT_EQ(c.at(1, 10), Color::Black);
    EXPECT_EQ(c.at(kWidth - 2, kHeight - 11), Color::Black);
    EXPECT_EQ(c.at(11, 1), Color::Silver);
}

}  // namespace
}  // namespace kelx::display
