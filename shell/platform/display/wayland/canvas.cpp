// canvas.cpp: filling, moving and blending pixels.
#include "display/wayland/canvas.h"

#include <algorithm>
#include <cstring>

namespace kelx::display {

void Canvas::fill(const Rect& r, std::uint32_t pixel) {
    // Clipping to the canvas first keeps the row pointers below inside the buffer, so callers may
    // pass rectangles that hang over an edge.
    const Rect area = r.intersect(rect());
    if (area.empty())
        return;
    // One row filled, then copied: the C library's copy moves many pixels an instruction.
    std::uint32_t* first = row(area.top) + area.left;
    std::fill_n(first, area.width(), pixel);
    const auto bytes = static_cast<std::size_t>(area.width()) * sizeof(std::uint32_t);
    for (int y = area.top + 1; y < area.bottom; ++y)
        std::memcpy(row(y) + area.left, first, bytes);
}

void Canvas::copy(const Rect& src, int dx, int dy, const Rect& clip) {
    // The source is clipped before it is moved, so each pixel of `to`, taken back by (dx, dy), is
    // one on the canvas. With a width of 100, columns 90 to 110 moved by -20 write only 70 to 80;
    // unclipped, they would read on into the next row.
    const Rect to = src.intersect(rect()).offset(dx, dy).intersect(clip).intersect(rect());
    if (to.empty())
        return;
    const auto bytes = static_cast<std::size_t>(to.width()) * sizeof(std::uint32_t);
    // Rows in the order that never reads a row already overwritten; memmove within a row.
    if (dy > 0) {
        // With dy = 2, row 9 takes row 7 before row 7 is itself written.
        for (int y = to.bottom - 1; y >= to.top; --y)
            std::memmove(row(y) + to.left, row(y - dy) + to.left - dx, bytes);
    } else {
        for (int y = to.top; y < to.bottom; ++y)
            std::memmove(row(y) + to.left, row(y - dy) + to.left - dx, bytes);
    }
}

void Canvas::put(int x, int y, const std::uint32_t* pixels, Size size, const Rect& clip) {
    const Rect area = Rect{x, y, x + size.width, y + size.height}.intersect(clip).intersect(rect());
    if (area.empty())
        return;
    const auto bytes = static_cast<std::size_t>(area.width()) * sizeof(std::uint32_t);
    // Source rows stay size.width apart however much is clipped: with x = -3 on an unclipped
    // canvas, each row starts at its fourth pixel.
    for (int py = area.top; py < area.bottom; ++py)
        std::memcpy(row(py) + area.left,
                    pixels + static_cast<std::ptrdiff_t>(py - y) * size.width + (area.left - x),
                    bytes);
}

void Canvas::copy_from(const Canvas& from, const Rect& r) {
    const Rect area = r.intersect(rect()).intersect(from.rect());
    // A canvas over the same pixels has nothing to copy, and memcpy must not be given overlapping
    // ranges.
    if (area.empty() || from.pixels_ == pixels_)
        return;
    const auto bytes = static_cast<std::size_t>(area.width()) * sizeof(std::uint32_t);
    for (int y = area.top; y < area.bottom; ++y)
        std::memcpy(row(y) + area.left, from.row(y) + area.left, bytes);
}

void Canvas::blend(int x, int y, const CoverageMask& mask, std::uint32_t colour, const Rect& clip) {
    const Rect area = Rect{x, y, x + mask.width, y + mask.height}.intersect(clip).intersect(rect());
    const std::uint32_t cr = (colour >> 16) & 0xFF, cg = (colour >> 8) & 0xFF, cb = colour & 0xFF;
    for (int py = area.top; py < area.bottom; ++py) {
        const std::uint8_t* coverage = mask.bits + static_cast<std::ptrdiff_t>(py - y) * mask.pitch;
        std::uint32_t* out = row(py);
        for (int px = area.left; px < area.right; ++px) {
            const std::uint32_t a = coverage[px - x];
            if (a == 0)
                continue;
            // Full coverage gives what the sums below would, without reading the pixel.
            if (a == 255) {
                out[px] = colour & 0xFFFFFF;
                continue;
            }
            const std::uint32_t p = out[px];
            const std::uint32_t rest = 255 - a;
            // Each channel is blended alone: colour 200 over pixel 100 at a = 128 gives 100 + 50 =
            // 150.
            const std::uint32_t r =
                std::min<std::uint32_t>(255, mul_un8(cr, a) + mul_un8((p >> 16) & 0xFF, rest));
            const std::uint32_t g =
                std::min<std::uint32_t>(255, mul_un8(cg, a) + mul_un8((p >> 8) & 0xFF, rest));
            const std::uint32_t b =
                std::min<std::uint32_t>(255, mul_un8(cb, a) + mul_un8(p & 0xFF, rest));
            out[px] = (r << 16) | (g << 8) | b;
        }
    }
}

}  // namespace kelx::display
