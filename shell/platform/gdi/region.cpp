// region.cpp: sets of rectangles for update and visible regions.
#include "gdi/region.h"

#include <algorithm>

namespace kelx::gdi {

namespace {

// Past this many pieces an update region becomes its bounding box: painting a little more
// than asked costs less than keeping long lists.
constexpr std::size_t kMaxRects = 16;

bool contains(const Rect& outer, const Rect& inner) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

}  // namespace

void Region::add(const Rect& r) {
    if (r.empty())
        return;
    for (const Rect& existing : rects_)
        if (contains(existing, r))
            return;
    std::erase_if(rects_, [&](const Rect& existing) { return contains(r, existing); });
    rects_.push_back(r);
    if (rects_.size() > kMaxRects) {
        const Rect all = bounds();
        rects_.assign(1, all);
    }
}

void Region::add(const Region& other) {
    for (const Rect& r : other.rects_)
        add(r);
}

Rect Region::bounds() const {
    Rect b;
    for (const Rect& r : rects_)
        b = b.united(r);
    return b;
}

void Region::offset(int dx, int dy) {
    for (Rect& r : rects_)
        r = r.offset(dx, dy);
}

void Region::intersect(const Rect& clip) {
    std::vector<Rect> kept;
    for (const Rect& r : rects_) {
        const Rect part = r.intersect(clip);
        if (!part.empty())
            kept.push_back(part);
    }
    rects_ = std::move(kept);
}

void Region::subtract(const Rect& cut) {
    // Most cuts miss: the rectangles, and the room they have, stay.
    if (cut.empty() || std::none_of(rects_.begin(), rects_.end(),
                                    [&](const Rect& r) { return !r.intersect(cut).empty(); }))
        return;
    std::vector<Rect> kept;
    for (const Rect& r : rects_) {
        const Rect overlap = r.intersect(cut);
        if (overlap.empty()) {
            kept.push_back(r);
            continue;
        }
        // Up to four pieces: the bands above and below the cut, then left and right of it.
        const Rect pieces[] = {
            {r.left, r.top, r.right, overlap.top},
            {r.left, overlap.bottom, r.right, r.bottom},
            {r.left, overlap.top, overlap.left, overlap.bottom},
            {overlap.right, overlap.top, r.right, overlap.bottom},
        };
        for (const Rect& piece : pieces)
            if (!piece.empty())
                kept.push_back(piece);
    }
    rects_ = std::move(kept);
}

}  // namespace kelx::gdi
