// canvas.h: a picture of 32-bit pixels (0x00RRGGBB, as wl_shm's XRGB8888 lays them in memory)
// that the Wayland display draws into: filled rectangles, moved rectangles and glyph masks
// blended over what is there. It does not own its pixels: it draws into a shared-memory
// buffer the display hands it.
#pragma once

#include <cstdint>
#include <span>

#include "display/driver.h"

namespace kelx::display {

// A glyph's coverage, one byte a pixel (0 none, 255 full), `pitch` bytes a row.
struct CoverageMask {
    int width = 0;
    int height = 0;
    int pitch = 0;
    const std::uint8_t* bits = nullptr;
};

class Canvas {
  public:
    Canvas() = default;
    Canvas(std::uint32_t* pixels, Size size) : pixels_(pixels), size_(size) {}

    Size size() const { return size_; }
    Rect rect() const { return {0, 0, size_.width, size_.height}; }
    std::uint32_t* row(int y) const {
        return pixels_ + static_cast<std::ptrdiff_t>(y) * size_.width;
    }
    std::uint32_t at(int x, int y) const { return row(y)[x]; }

    // Each fills what of its rectangle lies on the canvas.
    void fill(const Rect& r, std::uint32_t pixel);
    // Moves the pixels of `src` by (dx, dy); only the destination inside `clip` changes.
    void copy(const Rect& src, int dx, int dy, const Rect& clip);
    // Copies the block of `size` pixels at `pixels` (row by row) to (x, y), inside `clip`.
    void put(int x, int y, const std::uint32_t* pixels, Size size, const Rect& clip);
    // Copies `r` of `from` (of any size) to the same place here; what `from` lacks stays.
    void copy_from(const Canvas& from, const Rect& r);
    // Blends `colour` through `mask`, its top left corner at (x, y), inside `clip`: each
    // channel becomes colour * a + pixel * (1 - a), rounded as the X server's renderer rounds
    // an opaque colour through an 8-bit mask, so both displays draw the same text pixels.
    void blend(int x, int y, const CoverageMask& mask, std::uint32_t colour, const Rect& clip);

  private:
    std::uint32_t* pixels_ = nullptr;
    Size size_;
};

// a * b / 255, rounded to nearest as an 8-bit renderer does it.
constexpr std::uint32_t mul_un8(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t t = a * b + 0x80;
    return ((t >> 8) + t) >> 8;
}

}  // namespace kelx::display
