// region.h: sets of rectangles, the shape of the update and visible regions USER keeps.
#pragma once

#include <vector>

#include "display/driver.h"

namespace kelx::gdi {

using display::Rect;

// A set of rectangles (they may overlap): an update region, a visible region.
class Region {
  public:
    Region() = default;
    explicit Region(const Rect& r) { add(r); }

    void add(const Rect& r);
    void add(const Region& other);
    bool empty() const { return rects_.empty(); }
    const std::vector<Rect>& rects() const { return rects_; }
    Rect bounds() const;
    void offset(int dx, int dy);
    void intersect(const Rect& clip);
    // Removes `cut` from every rectangle (the pieces left stay disjoint from it).
    void subtract(const Rect& cut);
    void clear() { rects_.clear(); }

  private:
    std::vector<Rect> rects_;
};

}  // namespace kelx::gdi
