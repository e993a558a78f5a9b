// The Wayland display's canvas: moves of overlapping rectangles and the blend's rounding.
#include "display/wayland/canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kelx::display {
namespace {

// A canvas whose every pixel differs, and the plain copy it must equal after a move: each
// destination pixel inside the clip takes the source pixel it came from, read before any write.
TEST(WaylandCanvas, MovesAreThoseOfACopyThroughASecondPicture) {
    constexpr Size size{23, 17};
    const Rect src{3, 2, 19, 14};
    const Rect clip{1, 1, 21, 16};
    for (const auto& [dx, dy] :
         {std::pair{0, 1}, {0, -1}, {2, 0}, {-2, 0}, {3, 4}, {-5, -3}, {4, -2}}) {
        std::vector<std::uint32_t> pixels(size.width * size.height);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<std::uint32_t>(i * 2654435761U) & 0xFFFFFF;
        std::vector<std::uint32_t> want = pixels;
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x)
                if (clip.contains(x, y) && src.contains(x - dx, y - dy))
                    want[y * size.width + x] = pixels[(y - dy) * size.width + (x - dx)];
        Canvas canvas(pixels.data(), size);
        canvas.copy(src, dx, dy, clip);
        EXPECT_EQ(pixels, want) << "by " << dx << "," << dy;
    }
}

// An 8-bit renderer's product: a * b / 255 rounded to nearest, for every pair of bytes.
TEST(WaylandCanvas, TheBlendsProductRoundsToNearest) {
    for (std::uint32_t a = 0; a < 256; ++a)
        for (std::uint32_t b = 0; b < 256; ++b)
            ASSERT_EQ(mul_un8(a, b), static_cast<std::uint32_t>(std::lround(a * b / 255.0)))
                << a << " * " << b;
}

// Full coverage is the colour, none leaves the pixel, half mixes each channel; the mask is
// clipped to the clip and the canvas.
TEST(WaylandCanvas, AMaskBlendsTheColourInsideTheClipOnly) {
    std::vector<std::uint32_t> pixels(4 * 2, 0xFFFFFF);
    Canvas canvas(pixels.data(), {4, 2});
    const std::uint8_t bits[] = {255, 0, 128, 255, 255, 255, 255, 255};
    canvas.blend(-1, 0, {4, 2, 4, bits}, 0x000080, Rect{0, 0, 3, 1});
    EXPECT_EQ(canvas.at(0, 0), 0xFFFFFFu);  // no coverage
    EXPECT_EQ(canvas.at(1, 0), 0x7F7FBFu);  // half: 255 * 127 / 255 + 128 * 128 / 255, rounded
    EXPECT_EQ(canvas.at(2, 0), 0x000080u);  // full
    EXPECT_EQ(canvas.at(3, 0), 0xFFFFFFu);  // outside the clip
    EXPECT_EQ(canvas.at(0, 1), 0xFFFFFFu);
}

}  // namespace
}  // namespace kelx::display
