// icon_sizes.cpp: whole-factor scaling of the icon's pictures, by repeating or dropping pixels.
#include "icon_sizes.h"

#include <stdexcept>

namespace kelx::icon {

namespace {

// `picture` scaled by up/down (one of them 1: each pixel repeated up x up times, or every
// down-th pixel kept) and centred on a transparent square of `size` pixels.
display::Image place(const display::Image& picture, int up, int down, int size) {
    const int width = picture.width * up / down, height = picture.height * up / down;
    if (width > size || height > size)
        throw std::invalid_argument("the icon's picture does not fit the size asked for");
    display::Image out;
    out.width = size;
    out.height = size;
    out.pixels.assign(static_cast<std::size_t>(size) * size, display::Color::Black);
    out.transparent.assign(static_cast<std::size_t>(size) * size, true);
    const int left = (size - width) / 2, top = (size - height) / 2;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto from = static_cast<std::size_t>(y * down / up) * picture.width +
                              static_cast<std::size_t>(x * down / up);
            const auto to = static_cast<std::size_t>(top + y) * size + (left + x);
            out.pixels[to] = picture.pixels[from];
            out.transparent[to] = picture.transparent[from];
        }
    }
    return out;
}

}  // namespace

display::Image icon_at_size(const display::Image& large, const std::optional<display::Image>& small,
                            int size) {
    if (size >= large.width)
        return place(large, size / large.width, 1, size);
    if (small)
        return place(*small, 1, 1, size);
    return place(large, 1, 2, size);
}

}  // namespace kelx::icon
