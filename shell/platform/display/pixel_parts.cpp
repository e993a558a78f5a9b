// pixel_parts.cpp: window parts drawn as filled rectangles.
#include "display/pixel_parts.h"

#include <algorithm>

namespace kelx::display {
namespace {

// A negative `by` would grow the rectangle. One larger than half its width or height makes the
// edges cross, and the result is not checked here.
Rect inset(const Rect& r, int by) {
    return {r.left + by, r.top + by, r.right - by, r.bottom - by};
}

}  // namespace

// The fill backend gets only the part of `r` inside both `clip` and the screen, and is not called
// when nothing is left. The parts rely on this and pass rectangles unclipped; image() and
// focus_rect() call the backend directly and so clip for themselves.
void PixelParts::paint(const Rect& r, Color color, const Rect& clip) const {
    const Rect area = r.intersect(clip).intersect(screen_);
    if (!area.empty())
        fill_(area, color);
}

// The top and bottom strips take the full width and the sides run only between them, so the
// corners are not filled twice. For {0, 0, 10, 8} and width 2, the strips are rows 0-1 and 6-7,
// and the sides cover rows 2-5.
void PixelParts::ring(const Rect& r, int width, Color color, const Rect& clip) const {
    paint({r.left, r.top, r.right, r.top + width}, color, clip);
    paint({r.left, r.bottom - width, r.right, r.bottom}, color, clip);
    paint({r.left, r.top + width, r.left + width, r.bottom - width}, color, clip);
    paint({r.right - width, r.top + width, r.right, r.bottom - width}, color, clip);
}

// The face is filled first and the edges go over it, so the order matters. The raised shadow
// starts one unit in from the left and the top, which keeps the white light unbroken to the ends
// of its row and column. A pressed face has just the one-unit shadow above and left, with no edge
// below or right.
void PixelParts::bevel(const Rect& r, bool raised, const Rect& clip) const {
    paint(r, Color::Silver, clip);
    const int u = unit_;
    if (raised) {
        paint({r.left, r.top, r.right, r.top + u}, Color::White, clip);
        paint({r.left, r.top, r.left + u, r.bottom}, Color::White, clip);
        paint({r.left + u, r.bottom - 2 * u, r.right, r.bottom}, Color::Gray, clip);
        paint({r.right - 2 * u, r.top + u, r.right, r.bottom}, Color::Gray, clip);
    } else {
        paint({r.left, r.top, r.right, r.top + u}, Color::Gray, clip);
        paint({r.left, r.top, r.left + u, r.bottom}, Color::Gray, clip);
    }
}

// A scroll bar's arrow button and thumb: a black outline around a bevel.
void PixelParts::button(const Rect& rect, bool pressed, const Rect& clip) const {
    ring(rect, unit_, Color::Black, clip);
    bevel(inset(rect, unit_), !pressed, clip);
}

// The trough is the face colour between black lines along its long sides.
void PixelParts::trough(const Rect& rect, const Rect& clip) const {
    const int u = unit_;
    paint(rect, Color::Silver, clip);
    // The longer side decides which way the bar runs; a square trough counts as vertical.
    if (rect.height() >= rect.width()) {
        paint({rect.left, rect.top, rect.left + u, rect.bottom}, Color::Black, clip);
        paint({rect.right - u, rect.top, rect.right, rect.bottom}, Color::Black, clip);
    } else {
        paint({rect.left, rect.top, rect.right, rect.top + u}, Color::Black, clip);
        paint({rect.left, rect.bottom - u, rect.right, rect.bottom}, Color::Black, clip);
    }
}

// A solid black arrow: a triangular head on a short stem, centred, drawn one pixel row (or
// column) of it at a time.
void PixelParts::arrow(const Rect& rect, Direction direction, const Rect& clip) const {
    // One loop serves all four directions: `across` and `centre` lie on the axis the arrow is
    // symmetrical about, `along` and `first` on the axis it points along.
    const bool vertical = direction == Direction::Up || direction == Direction::Down;
    const int across = vertical ? rect.width() : rect.height();
    const int along = vertical ? rect.height() : rect.width();
    // In a 17 by 17 box with unit 1, head is (17 - 2) / 4 = 3, stem 1, stem_length 2 and length 6.
    // The rows are then 1, 3, 5 and 7 pixels wide for the head and 3 and 3 for the stem, starting
    // 5 pixels into the box.
    const int head = std::max(2, (std::min(across, along) - 2 * unit_) / 4);  // half its base
    const int stem = std::max(1, head / 3);                                   // half its width
    const int stem_length = head / 2 + 1;
    const int length = head + 1 + stem_length;
    const int centre = (vertical ? rect.left : rect.top) + (across - 1) / 2;
    const int first = (vertical ? rect.top : rect.left) + (along - length) / 2;
    const bool reversed = direction == Direction::Down || direction == Direction::Right;
    for (int k = 0; k < length; ++k) {
        // k counts from the tip, so the width grows up to k = head and then drops to the stem's.
        // Down and Right place the same steps from the far end.
        const int half = k <= head ? k : stem;
        const int at = reversed ? first + length - 1 - k : first + k;
        const Rect step = vertical ? Rect{centre - half, at, centre + half + 1, at + 1}
                                   : Rect{at, centre - half, at + 1, centre + half + 1};
        paint(step, Color::Black, clip);
    }
}

// A push button: a black outline with its corners cut round (twice as heavy on the default
// button), and a bevel inside it.
void PixelParts::push_button(const PushButton& button, const Rect& clip) const {
    const Rect& r = button.rect;
    const int u = unit_;
    const int border = (button.is_default ? 2 : 1) * u;
    // The white shows in the end only at the four corners, one unit square each, because every
    // black bar below stops a unit short of them; the bevel covers the middle.
    paint(r, Color::White, clip);
    paint({r.left + u, r.top, r.right - u, r.top + border}, Color::Black, clip);
    paint({r.left + u, r.bottom - border, r.right - u, r.bottom}, Color::Black, clip);
    paint({r.left, r.top + u, r.left + border, r.bottom - u}, Color::Black, clip);
    paint({r.right - border, r.top + u, r.right, r.bottom - u}, Color::Black, clip);
    bevel(inset(r, border), !button.pressed, clip);
}

// A line is black; a thick dialog frame is a black line outside, a band of the active caption's
// navy, and a black line inside.
void PixelParts::frame(const Rect& rect, int thickness, const Rect& clip) const {
    if (thickness <= unit_) {
        ring(rect, thickness, Color::Black, clip);
        return;
    }
    // Limiting the line to a third of the thickness leaves the navy band at least as wide as each
    // black line. Thickness 5 with unit 1 gives 1 black, 3 navy and 1 black.
    const int u = std::min(unit_, thickness / 3);
    ring(rect, u, Color::Black, clip);
    ring(inset(rect, u), thickness - 2 * u, Color::Navy, clip);
    ring(inset(rect, thickness - u), u, Color::Black, clip);
}

void PixelParts::triangle(const Rect& rect, bool up, const Rect& clip) const {
    // The triangle has half + 1 rows, the widest 2 * half + 1 pixels. In a 17 by 17 box half is
    // min(4, 5) = 4, so there are 5 rows, 1 to 9 pixels wide, starting 6 rows down.
    const int half = std::max(1, std::min(rect.width() / 4, rect.height() / 3));
    const int centre = rect.left + (rect.width() - 1) / 2;
    const int first = rect.top + (rect.height() - half - 1) / 2;
    for (int k = 0; k <= half; ++k) {
        const int row = up ? first + k : first + half - k;
        paint({centre - k, row, centre + k + 1, row + 1}, Color::Black, clip);
    }
}

void PixelParts::caption_button(const Rect& rect, CaptionButton which, bool pressed,
                                const Rect& clip) const {
    const int u = unit_;
    paint({rect.left, rect.top, rect.left + u, rect.bottom}, Color::Black, clip);
    const Rect face{rect.left + u, rect.top, rect.right, rect.bottom};
    bevel(face, !pressed, clip);
    // The glyph sits on the face inside the bevel, a unit down and right while pressed.
    const int shift = pressed ? u : 0;
    // The cuts match the raised bevel: one unit of light above and left, two of shadow below and
    // right. The shift is added to all four edges, so the glyph moves when pressed but keeps its
    // size.
    const Rect inner{face.left + u + shift, face.top + u + shift, face.right - 2 * u + shift,
                     face.bottom - 2 * u + shift};
    const int middle = inner.top + inner.height() / 2;
    switch (which) {
        case CaptionButton::Minimize:
            triangle(inner, false, clip);
            break;
        case CaptionButton::Maximize:
            triangle(inner, true, clip);
            break;
        case CaptionButton::Restore:
            // Each triangle is sized by its own half of the face, so the pair comes out smaller
            // than a single one. With an odd height the lower half gets the extra row.
            triangle({inner.left, inner.top, inner.right, middle}, true, clip);
            triangle({inner.left, middle, inner.right, inner.bottom}, false, clip);
            break;
    }
}

void PixelParts::system_box(const Rect& rect, const Rect& clip) const {
    const int u = unit_;
    paint(rect, Color::Silver, clip);
    paint({rect.right - u, rect.top, rect.right, rect.bottom}, Color::Black, clip);
    const int width = (rect.width() - u) * 5 / 8;
    // Three units is the least that leaves a white row between the bar's two black lines.
    const int height = std::max(3 * u, rect.height() / 6);
    const int left = rect.left + (rect.width() - u - width) / 2;
    const int top = rect.top + (rect.height() - height) / 2;
    const Rect bar{left, top, left + width, top + height};
    // The shadow must come before the bar, which covers all of it but a strip one unit wide along
    // the right and the bottom.
    paint(bar.offset(u, u), Color::Gray, clip);
    ring(bar, u, Color::Black, clip);
    paint(inset(bar, u), Color::White, clip);
}

void PixelParts::sizing_border(const Rect& rect, int thickness, int corner,
                               const Rect& clip) const {
    // The black lines are at least one pixel wide however thin the border. Thickness 4 with unit 1
    // gives a black line, 2 pixels of silver and a black line; the silver ring goes down first,
    // under both.
    const int u = std::min(unit_, std::max(thickness / 3, 1));
    ring(rect, thickness, Color::Silver, clip);
    ring(rect, u, Color::Black, clip);
    ring(inset(rect, thickness - u), u, Color::Black, clip);
    if (corner <= 0)
        return;
    const Rect& r = rect;
    const int t = thickness;
    // The far line is set back by its own width too, so both ends match: from 0 to 100 with corner
    // 20 and u 1, the lines are at 20 and 79, with 20 pixels beyond each.
    for (const int x : {r.left + corner, r.right - corner - u}) {
        paint({x, r.top, x + u, r.top + t}, Color::Black, clip);
        paint({x, r.bottom - t, x + u, r.bottom}, Color::Black, clip);
    }
    for (const int y : {r.top + corner, r.bottom - corner - u}) {
        paint({r.left, y, r.left + t, y + u}, Color::Black, clip);
        paint({r.right - t, y, r.right, y + u}, Color::Black, clip);
    }
}

// A dotted rectangle, every other pixel black, around the text's box with a line's width of
// space either side of it: a glyph may reach the edge of its advance (the "K" of OK), while
// above and below the font's own leading and descent leave room.
void PixelParts::focus_rect(const Rect& rect, const Rect& clip) const {
    const Rect r{rect.left - 2 * unit_, rect.top, rect.right + 2 * unit_, rect.bottom};
    const Rect allowed = clip.intersect(screen_);
    if (r.empty() || allowed.empty())
        return;
    std::vector<Dot> dots;
    // The pattern follows screen coordinates, not the rectangle's corner, so repainting a part
    // under another clip puts the dots on the same pixels.
    auto dot = [&](int x, int y) {
        if (allowed.contains(x, y) && (x + y) % 2 == 0)
            dots.push_back({x, y});
    };
    for (int x = r.left; x < r.right; ++x) {
        dot(x, r.top);
        dot(x, r.bottom - 1);
    }
    // The corners belong to the rows above, so the columns leave out the first and last row.
    for (int y = r.top + 1; y < r.bottom - 1; ++y) {
        dot(r.left, y);
        dot(r.right - 1, y);
    }
    if (dots.empty())
        return;
    if (dots_) {
        dots_(dots, Color::Black);
        return;
    }
    for (const Dot& d : dots)
        fill_({d.x, d.y, d.x + 1, d.y + 1}, Color::Black);
}

// Nearest-pixel scaling, drawn as horizontal runs of one colour; transparent pixels leave what
// is under them.
void PixelParts::image(const Rect& dst, const Image& picture, const Rect& clip) const {
    const auto count =
        static_cast<std::size_t>(std::max(picture.width, 0)) * std::max(picture.height, 0);
    const Rect area = dst.intersect(clip).intersect(screen_);
    // A picture whose pixel count does not match its size is not drawn, which keeps the indexes
    // below in range. A non-empty area also means `dst` has a width and height to divide by.
    if (count == 0 || picture.pixels.size() != count || area.empty())
        return;
    // A mask of any other size is ignored and the picture is drawn opaque.
    const bool masked = picture.transparent.size() == count;
    for (int y = area.top; y < area.bottom; ++y) {
        // Source positions are measured from `dst`, not from the clipped area, so a partial
        // repaint picks the same pixels as a full one. A picture 4 wide drawn 10 wide gives its
        // columns 3, 2, 3 and 2 pixels.
        const int sy = (y - dst.top) * picture.height / dst.height();
        const auto at = [&](int px) {
            const int sx = (px - dst.left) * picture.width / dst.width();
            return static_cast<std::size_t>(sy) * static_cast<std::size_t>(picture.width) +
                   static_cast<std::size_t>(sx);
        };
        int x = area.left;
        while (x < area.right) {
            const std::size_t first = at(x);
            const bool clear = masked && picture.transparent[first];
            const Color color = picture.pixels[first];
            int end = x + 1;
            while (end < area.right) {
                const std::size_t i = at(end);
                // A run ends where transparency changes or, in an opaque run, where the colour
                // does; the colours stored under transparent pixels do not matter.
                if ((masked && picture.transparent[i]) != clear ||
                    (!clear && picture.pixels[i] != color))
                    break;
                ++end;
            }
            if (!clear)
                fill_({x, y, end, y + 1}, color);
            x = end;
        }
    }
}

FrameMetrics pixel_frame_metrics(const FontMetrics& mono, const FontMetrics& sans, int unit,
                                 bool own_frame) {
    FrameMetrics frame;
    frame.menu_height = sans.height + sans.external_leading + 3 * unit;
    // Without its own frame these three keep the defaults of FrameMetrics, and pixel_window_size()
    // adds them in all the same.
    if (own_frame) {
        frame.caption_height = frame.menu_height + unit;
        frame.caption_button = frame.caption_height;
        frame.border = 4 * unit;
    }
    frame.vscroll_width = frame.hscroll_height = mono.height + mono.external_leading;
    frame.line = unit;
    frame.popup_border = {2 * unit, 2 * unit};
    frame.dialog_border = {4 * unit + 1, 4 * unit + 1};
    frame.grid = {1, 1};
    frame.selection = Color::Navy;
    frame.pressed_face = Color::Silver;
    return frame;
}

// With a fixed font of 8 by 16, a system font 16 high, no leading and unit 1, 80 by 25 cells need
// 640 + 16 + 8 = 664 by 400 + 20 + 19 + 16 + 8 = 463 pixels.
Size pixel_window_size(const FrameMetrics& frame, const FontMetrics& mono, int columns, int rows) {
    const int border = 2 * frame.border;
    return {columns * mono.ave_char_width + frame.vscroll_width + border,
            rows * (mono.height + mono.external_leading) + frame.caption_height +
                frame.menu_height + frame.hscroll_height + border};
}

Size pixel_min_window_size(const FrameMetrics& frame, const FontMetrics& mono) {
    Size least = pixel_window_size(frame, mono, 4, 1);
    // Four caption squares are the box, two buttons and one more width between them. With the same
    // fonts, 4 cells need 56 pixels but the caption 4 * 20 + 8 = 88, so the caption decides.
    least.width = std::max(least.width, 4 * frame.caption_button + 2 * frame.border);
    return least;
}

}  // namespace kelx::display
