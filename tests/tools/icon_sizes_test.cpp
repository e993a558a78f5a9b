// The icon at the theme's sizes: whole-factor scaling only, the picture centred, the margin
// transparent; the icon's own small picture below 32 pixels where it has one.
#include "icon_sizes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kelx::icon {
namespace {

// A picture whose every pixel tells where it came from: its colour from x, its transparency
// from y (odd rows see through).
display::Image picture(int side) {
    display::Image image;
    image.width = image.height = side;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            image.pixels.push_back(static_cast<display::Color>(x % display::kColorCount));
            image.transparent.push_back(y % 2 == 1);
        }
    }
    return image;
}

TEST(IconSizes, EachSizeShowsItsSourcePixelsCentredInATransparentMargin) {
    const display::Image large = picture(32);
    display::Image small = picture(16);
    // The small picture is told apart from the large one by its colours.
    for (auto& pixel : small.pixels)
        pixel = static_cast<display::Color>((static_cast<int>(pixel) + 5) % display::kColorCount);
    struct Case {
        int size;
        bool with_small;
        const display::Image* source;
        int step_up;    // output pixels per source pixel
        int step_down;  // source pixels per output pixel
        int margin;
    };
    const Case cases[] = {
        {16, true, &small, 1, 1, 0},   {22, true, &small, 1, 1, 3},  {24, true, &small, 1, 1, 4},
        {16, false, &large, 1, 2, 0},  {24, false, &large, 1, 2, 4}, {32, true, &large, 1, 1, 0},
        {48, true, &large, 1, 1, 8},   {64, false, &large, 2, 1, 0}, {128, true, &large, 4, 1, 0},
        {256, false, &large, 8, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size) + (c.with_small ? " with" : " without") +
                     " the small picture");
        const display::Image out =
            icon_at_size(large, c.with_small ? std::optional(small) : std::nullopt, c.size);
        ASSERT_EQ(out.width, c.size);
        ASSERT_EQ(out.height, c.size);
        ASSERT_EQ(out.pixels.size(), static_cast<std::size_t>(c.size * c.size));
        const int shown = c.source->width * c.step_up / c.step_down;
        for (int y = 0; y < c.size; ++y) {
            for (int x = 0; x < c.size; ++x) {
                const auto at = static_cast<std::size_t>(y * c.size + x);
                const int sx = x - c.margin, sy = y - c.margin;
                if (sx < 0 || sy < 0 || sx >= shown || sy >= shown) {
                    ASSERT_TRUE(out.transparent[at]) << x << "," << y;
                    continue;
                }
                const auto from = static_cast<std::size_t>(sy * c.step_down / c.step_up) *
                                      static_cast<std::size_t>(c.source->width) +
                                  static_cast<std::size_t>(sx * c.step_down / c.step_up);
                ASSERT_EQ(out.pixels[at], c.source->pixels[from]) << x << "," << y;
                ASSERT_EQ(out.transparent[at], c.source->transparent[from]) << x << "," << y;
            }
        }
    }
}

}  // namespace
}  // namespace kelx::icon
