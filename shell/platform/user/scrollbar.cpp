// scrollbar.cpp: a window's standard scroll bars: range and position, the bar hidden while
// its range is empty, drawing (arrows, trough, thumb), and the mouse tracking that turns
// clicks and drags into WM_VSCROLL / WM_HSCROLL codes.
#include <algorithm>

#include "user/user_internal.h"

namespace kelx::user {

namespace {

ScrollBar* bar_of(Window& w, std::int16_t bar) {
    if (bar == SB_VERT)
        return &w.vbar;
    if (bar == SB_HORZ)
        return &w.hbar;
    return nullptr;
}

// a * b / c rounded to the nearest, halves up, as the platform's MulDiv rounds; here a and b
// are never negative and c is positive.
long mul_div(long a, long b, long c) {
    return static_cast<long>((2LL * a * b + c) / (2LL * c));
}

// A bar laid out along its length: `start`/`end` are pixel coordinates along it (y for the
// vertical bar, x for the horizontal one); arrows and thumb are `arrow` long. Painting and
// hit-testing both take the thumb's place from here, so what is drawn is what is hit.
struct Geometry {
    Rect rect;
    bool vertical = true;
    int start = 0;
    int end = 0;
    int arrow = 0;
    int unit = 1;  // the display's grid along the bar: a pixel, or a character cell
    bool has_thumb = false;
    int thumb = 0;  // where the thumb starts, along the bar
    std::int16_t min = 0;
    std::int16_t max = 0;

    int track_start() const { return start + arrow; }
    int track_length() const { return end - start - 2 * arrow; }
    int along(int x, int y) const { return vertical ? y : x; }
    // How far the thumb's start can move: the trough less the thumb, in whole units.
    int travel() const { return std::max((track_length() - arrow) / unit, 0) * unit; }

    // Where the thumb starts for a position: the position's share of the range, of the
    // thumb's travel, rounded to the nearest unit; the range's ends put the thumb against
    // the arrows.
    int thumb_at(int pos) const {
        const long span = static_cast<long>(max) - min;
        const long units = travel() / unit;
        if (span <= 0 || units <= 0)
            return track_start();
        const long place = mul_div(units, static_cast<long>(pos) - min, span);
        return track_start() + unit * static_cast<int>(std::clamp(place, 0L, units));
    }

    // The position for a thumb that starts at `p` (clamped to the travel; rounded, within
    // the range).
    std::int16_t pos_for_thumb(int p) const {
        const long span = static_cast<long>(max) - min;
        const long length = travel();
        if (span <= 0 || length <= 0)
            return min;
        const long offset = std::clamp(static_cast<long>(p) - track_start(), 0L, length);
        return static_cast<std::int16_t>(std::clamp(
            min + mul_div(offset, span, length), static_cast<long>(min), static_cast<long>(max)));
    }

    // The thumb's rectangle, where it has one.
    Rect thumb_rect() const {
        return vertical ? Rect{rect.left, thumb, rect.right, thumb + arrow}
                        : Rect{thumb, rect.top, thumb + arrow, rect.bottom};
    }

    BarPart part_at(int p) const {
        if (p < start || p >= end)
            return BarPart::None;
        if (p < start + arrow)
            return BarPart::LineUp;
        if (p >= end - arrow)
            return BarPart::LineDown;
        if (!has_thumb)
            return BarPart::None;
        if (p < thumb)
            return BarPart::PageUp;
        if (p < thumb + arrow)
            return BarPart::Thumb;
        return BarPart::PageDown;
    }
};

Geometry geometry_of(const Window& w, std::int16_t bar) {
    Geometry g;
    const FrameLayout& f = frame_layout(w);
    const display::FrameMetrics m = driver()->frame_metrics();
    const ScrollBar& sb = bar == SB_VERT ? w.vbar : w.hbar;
    g.vertical = bar == SB_VERT;
    g.rect = g.vertical ? f.vbar : f.hbar;
    g.start = g.vertical ? g.rect.top : g.rect.left;
    g.end = g.vertical ? g.rect.bottom : g.rect.right;
    // Arrows and thumb are square where pixels are, one cell on a character display: as long
    // as the other bar is thick.
    g.arrow = std::max(
        std::min(g.vertical ? m.hscroll_height : m.vscroll_width, (g.end - g.start) / 2), 0);
    // Pixels where the display shows pixels; whole cells on a character display, so that the
    // thumb covers exactly one cell there.
    g.unit = std::max(g.vertical ? m.grid.height : m.grid.width, 1);
    g.min = sb.min;
    g.max = sb.max;
    g.has_thumb = g.arrow > 0 && g.track_length() >= g.arrow && sb.min != sb.max;
    if (g.has_thumb)
        g.thumb = g.thumb_at(sb.drag_pos.value_or(sb.pos));
    return g;
}

std::int16_t clamp_pos(const ScrollBar& sb, int pos) {
    const int lo = std::min(sb.min, sb.max);
    const int hi = std::max(sb.min, sb.max);
    return static_cast<std::int16_t>(std::clamp(pos, lo, hi));
}

WPARAM code_of(BarPart part) {
    switch (part) {
        case BarPart::LineUp:
            return SB_LINEUP;
        case BarPart::LineDown:
            return SB_LINEDOWN;
        case BarPart::PageUp:
            return SB_PAGEUP;
        case BarPart::PageDown:
            return SB_PAGEDOWN;
        default:
            return SB_ENDSCROLL;
    }
}

void send_scroll(HWND hwnd, std::int16_t bar, WPARAM code, std::int16_t pos) {
    SendMessage(hwnd, bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL, code,
                MAKELONG(static_cast<WORD>(pos), 0));
}

// The thumb follows the pointer from where it was grabbed: its start keeps its distance from
// the pointer along the bar (clamped to the trough), and the position is the one for that
// start. A small move therefore moves the view a little, and only the pointer's way.
void track_thumb(HWND hwnd, std::int16_t bar, int x, int y) {
    Window* w = find_window(hwnd);
    const Geometry start = geometry_of(*w, bar);
    const int grab = start.along(x, y) - start.thumb;
    std::int16_t last = bar_of(*w, bar)->pos;
    bar_of(*w, bar)->drag_pos = last;
    for (;;) {
        const TrackInput in = next_track_input(std::nullopt, x, y);
        x = in.x;
        y = in.y;
        w = find_window(hwnd);
        if (!w || !bar_shown(*w, bar))
            return;
        const Geometry g = geometry_of(*w, bar);
        const std::int16_t pos = g.pos_for_thumb(g.along(x, y) - grab);
        if (pos != last) {
            last = pos;
            bar_of(*w, bar)->drag_pos = pos;
            paint_scroll_bar(*w, bar);
            send_scroll(hwnd, bar, SB_THUMBTRACK, pos);
        }
        if (in.released) {
            send_scroll(hwnd, bar, SB_THUMBPOSITION, last);
            break;
        }
    }
    if ((w = find_window(hwnd))) {
        bar_of(*w, bar)->drag_pos.reset();
        if (bar_shown(*w, bar))
            paint_scroll_bar(*w, bar);
    }
}

// Arrows and trough: the code at once, then again after a delay and at a steady rate while
// the button is held and the pointer stays on that part (for the trough: on the same side of
// the thumb, which moves as the position does). An arrow is drawn pressed while it is held.
void track_repeat(HWND hwnd, std::int16_t bar, BarPart part, int x, int y) {
    const bool arrow = part == BarPart::LineUp || part == BarPart::LineDown;
    auto show_held = [&](BarPart held) {
        Window* w = find_window(hwnd);
        if (!arrow || !w)
            return;
        bar_of(*w, bar)->held = held;
        paint_scroll_bar(*w, bar);
    };
    show_held(part);
    send_scroll(hwnd, bar, code_of(part), 0);
    std::chrono::milliseconds delay{SCROLL_FIRST_DELAY_MS};
    for (;;) {
        const TrackInput in = next_track_input(delay, x, y);
        x = in.x;
        y = in.y;
        if (in.released) {
            show_held(BarPart::None);
            return;
        }
        if (!in.timeout)
            continue;
        Window* w = find_window(hwnd);
        if (!w || !bar_shown(*w, bar)) {
            show_held(BarPart::None);
            return;
        }
        const Geometry g = geometry_of(*w, bar);
        if (g.rect.contains(x, y) && g.part_at(g.along(x, y)) == part)
            send_scroll(hwnd, bar, code_of(part), 0);
        delay = std::chrono::milliseconds{SCROLL_REPEAT_DELAY_MS};
    }
}

}  // namespace

void paint_scroll_bar(Window& w, std::int16_t bar, const Rect* within) {
    const bool shown = driver() && w.visible && bar_shown(w, bar);
    const Geometry g = shown ? geometry_of(w, bar) : Geometry{};
    if (accessibility_heard() && w.handle == main_window()) {
        // The main window's bars, for assistive technology: each as it now stands, or gone.
        const char* const layer = bar == SB_VERT ? "vscroll" : "hscroll";
        if (!shown || g.rect.empty()) {
            tell_accessibility(layer, {});
        } else {
            const ScrollBar& sb = bar == SB_VERT ? w.vbar : w.hbar;
            platform::AccessiblePart part =
                accessible_part(platform::AccessiblePart::Role::ScrollBar,
                                g.vertical ? "Vertical" : "Horizontal", g.rect);
            part.value = sb.drag_pos.value_or(sb.pos);
            part.min = sb.min;
            part.max = sb.max;
            tell_accessibility(layer, {std::move(part)});
        }
    }
    if (!shown)
        return;
    // Every part is drawn whole, only clipped, so a part painted alone shows the same as
    // the bar painted whole.
    const Region visible = visible_region(w, within ? g.rect.intersect(*within) : g.rect);
    if (visible.empty() || g.arrow <= 0)
        return;
    display::Driver* d = driver();
    // A piece of the bar from `from` to `to` along it.
    auto piece = [&](int from, int to) {
        return g.vertical ? Rect{g.rect.left, from, g.rect.right, to}
                          : Rect{from, g.rect.top, to, g.rect.bottom};
    };
    ScrollBar& sb = bar == SB_VERT ? w.vbar : w.hbar;
    if (!within) {
        sb.painted_rect = g.rect;
        sb.painted_thumb = g.has_thumb ? std::optional<Rect>(g.thumb_rect()) : std::nullopt;
    }
    const Rect up = piece(g.start, g.start + g.arrow);
    const Rect down = piece(g.end - g.arrow, g.end);
    const Rect track = piece(g.track_start(), g.end - g.arrow);
    using display::Direction;
    for (const Rect& clip : visible.rects()) {
        d->button(up, sb.held == BarPart::LineUp, clip);
        d->arrow(up, g.vertical ? Direction::Up : Direction::Left, clip);
        d->button(down, sb.held == BarPart::LineDown, clip);
        d->arrow(down, g.vertical ? Direction::Down : Direction::Right, clip);
        if (!track.empty())
            d->trough(track, clip);
        if (g.has_thumb)
            d->thumb(g.thumb_rect(), clip);
    }
}

void track_scroll_bar(HWND hwnd, std::int16_t bar, int x, int y) {
    Window* w = find_window(hwnd);
    if (!w || !driver() || !bar_shown(*w, bar))
        return;
    const Geometry g = geometry_of(*w, bar);
    if (!g.rect.contains(x, y))
        return;
    const BarPart part = g.part_at(g.along(x, y));
    if (part == BarPart::None)
        return;
    state().mouse_capture = hwnd;
    if (part == BarPart::Thumb)
        track_thumb(hwnd, bar, x, y);
    else
        track_repeat(hwnd, bar, part, x, y);
    if (IsWindow(hwnd))
        send_scroll(hwnd, bar, SB_ENDSCROLL, 0);
    if (state().mouse_capture == hwnd)
        state().mouse_capture = 0;
}

}  // namespace kelx::user

using namespace kelx::user;

void SetScrollRange(HWND hwnd, std::int16_t nBar, std::int16_t nMinPos, std::int16_t nMaxPos,
                    BOOL bRedraw) {
    Window* w = find_window(hwnd);
    ScrollBar* sb = w ? bar_of(*w, nBar) : nullptr;
    if (!sb)
        return;
    const bool was_shown = bar_shown(*w, nBar);
    const Rect old_client = client_rect_screen(*w);
    sb->min = nMinPos;
    sb->max = nMaxPos;
    sb->pos = clamp_pos(*sb, sb->pos);
    if (bar_shown(*w, nBar) != was_shown)
        frame_changed(hwnd, old_client);  // the client area takes the bar's place or gives it
    else if (bRedraw)
        paint_scroll_bar(*w, nBar);
}

std::int16_t SetScrollPos(HWND hwnd, std::int16_t nBar, std::int16_t nPos, BOOL bRedraw) {
    Window* w = find_window(hwnd);
    ScrollBar* sb = w ? bar_of(*w, nBar) : nullptr;
    if (!sb)
        return 0;
    const std::int16_t old = sb->pos;
    sb->pos = clamp_pos(*sb, nPos);
    if (!bRedraw)
        return old;
    // Only the cells (pixels) that change: where the thumb was last drawn and where it is
    // now, both rectangles from the geometry the bar is drawn by. A thumb that stays in place
    // repaints nothing; a bar drawn elsewhere, or not drawn since its range or frame changed
    // it, is drawn whole.
    const bool shown = w->visible && bar_shown(*w, nBar) && driver();
    const Geometry now = shown ? geometry_of(*w, nBar) : Geometry{};
    if (!shown || !now.has_thumb || sb->painted_rect != now.rect || !sb->painted_thumb) {
        paint_scroll_bar(*w, nBar);
    } else if (*sb->painted_thumb != now.thumb_rect()) {
        const Rect was = *sb->painted_thumb;
        const Rect thumb = now.thumb_rect();
        paint_scroll_bar(*w, nBar, &was);
        paint_scroll_bar(*w, nBar, &thumb);
        sb->painted_thumb = thumb;
    }
    return old;
}

std::int16_t GetScrollPos(HWND hwnd, std::int16_t nBar) {
    Window* w = find_window(hwnd);
    ScrollBar* sb = w ? bar_of(*w, nBar) : nullptr;
    return sb ? sb->pos : 0;
}

void GetScrollRange(HWND hwnd, std::int16_t nBar, std::int16_t* lpMinPos, std::int16_t* lpMaxPos) {
    Window* w = find_window(hwnd);
    ScrollBar* sb = w ? bar_of(*w, nBar) : nullptr;
    if (lpMinPos)
        *lpMinPos = sb ? sb->min : 0;
    if (lpMaxPos)
        *lpMaxPos = sb ? sb->max : 0;
}
