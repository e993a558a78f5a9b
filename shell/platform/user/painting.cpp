// painting.cpp: update regions and the paint cycle: InvalidateRect and ValidateRect,
// BeginPaint (erase with the class brush, rcPaint, validate) and EndPaint, UpdateWindow,
// ScrollWindow, and which parts of the screen a window may draw on.
#include <algorithm>
#include <functional>
#include <span>

#include "gdi/gdi_internal.h"
#include "user/user_internal.h"

namespace kelx::user {

namespace {

Rect from_rect(const RECT& r) {
    return {r.left, r.top, r.right, r.bottom};
}

RECT to_rect(const Rect& r) {
    return RECT{static_cast<std::int16_t>(r.left), static_cast<std::int16_t>(r.top),
                static_cast<std::int16_t>(r.right), static_cast<std::int16_t>(r.bottom)};
}

// The client area in its own coordinates, from its rectangle on the screen.
Rect client_box(const Rect& client) {
    return {0, 0, client.width(), client.height()};
}

Rect client_box(const Window& w) {
    return client_box(client_rect_screen(w));
}

bool shown_on_screen(const Window& w) {
    for (const Window* cur = &w; cur;) {
        if (!cur->visible)
            return false;
        cur = (cur->style & WS_CHILD) ? find_window(cur->parent) : nullptr;
    }
    return true;
}

// Every window bottom first: each top-level window, then its children, depth first, until
// `visit` returns true.
void for_each_window(const std::function<bool(HWND)>& visit) {
    std::function<bool(HWND)> walk = [&](HWND hwnd) {
        if (visit(hwnd))
            return true;
        for (const HWND child : children_of(hwnd))
            if (walk(child))
                return true;
        return false;
    };
    // A copy of the order, which a visit may change, at the end of one vector that keeps its
    // room from walk to walk; a walk a visit starts puts its own copy after it, so this one is
    // read by index.
    static std::vector<HWND> copies;
    const std::size_t first = copies.size();
    copies.insert(copies.end(), state().z_order.begin(), state().z_order.end());
    const std::size_t end = copies.size();
    for (std::size_t i = first; i < end; ++i)
        if (walk(copies[i]))
            break;
    copies.resize(first);
}

// `r` lies inside the client area.
void add_invalid(Window& w, const Rect& r, bool erase) {
    if (r.empty())
        return;
    w.update.add(r);
    if (erase)
        w.erase = true;
}

}  // namespace

void invalidate_client(Window& w, const Rect& client_rect, bool erase) {
    add_invalid(w, client_rect.intersect(client_box(w)), erase);
}

void invalidate_screen_area(const Rect& area) {
    for_each_window([&](HWND hwnd) {
        Window* w = find_window(hwnd);
        if (!w || !w->visible || w->rect.intersect(area).empty())
            return false;
        w->nc_dirty = true;
        const Rect client = client_rect_screen(*w);
        invalidate_client(*w, area.intersect(client).offset(-client.left, -client.top), true);
        return false;
    });
}

Region visible_region(const Window& w, const Rect& area) {
    Region region(area.intersect(screen_rect()));
    const Window* cur = &w;
    while (cur && !region.empty()) {
        if (cur->style & WS_CHILD) {
            const Window* parent = find_window(cur->parent);
            if (!parent)
                break;
            region.intersect(client_rect_screen(*parent));
            const std::vector<HWND> siblings = children_of(parent->handle);
            const auto self = std::find(siblings.begin(), siblings.end(), cur->handle);
            for (auto it = self == siblings.end() ? self : self + 1; it != siblings.end(); ++it)
                if (const Window* above = find_window(*it); above && above->visible)
                    region.subtract(above->rect);
            cur = parent;
        } else {
            const auto& order = state().z_order;
            const auto self = std::find(order.begin(), order.end(), cur->handle);
            for (auto it = self == order.end() ? self : self + 1; it != order.end(); ++it)
                if (const Window* above = find_window(*it); above && above->visible)
                    region.subtract(above->rect);
            cur = nullptr;
        }
    }
    return region;
}

namespace {

// Nothing can cover the window: it is the topmost top-level window and has no child shown.
bool uncovered(const Window& w) {
    const std::vector<HWND>& z_order = state().z_order;
    if ((w.style & WS_CHILD) || z_order.empty() || z_order.back() != w.handle)
        return false;
    for (const HWND child : children_of(w.handle))
        if (const Window* c = find_window(child); c && c->visible)
            return false;
    return true;
}

// The visible part of the client area `client` of a window something may cover: the walk
// of the windows above it, less its children.
Region covered_client_region(const Window& w, const Rect& client) {
    Region region = visible_region(w, client);
    for (const HWND child : children_of(w.handle))
        if (const Window* c = find_window(child); c && c->visible)
            region.subtract(c->rect);
    return region;
}

}  // namespace

Region visible_client_region(const Window& w) {
    const Rect client = client_rect_screen(w);
    if (uncovered(w))
        return Region(client.intersect(screen_rect()));
    return covered_client_region(w, client);
}

bool client_fully_visible(const Window& w, const Rect& client) {
    if (uncovered(w)) {
        const Rect shown = client.intersect(screen_rect());
        return !shown.empty() && shown == client;
    }
    const Region region = visible_client_region(w);
    return region.rects().size() == 1 && region.rects().front() == client;
}

HWND next_window_to_paint() {
    // Most times the queue runs dry nothing is left to paint: seen without the walk.
    if (std::none_of(state().windows.begin(), state().windows.end(), [](const auto& entry) {
            return entry.second->nc_dirty || !entry.second->update.empty();
        }))
        return 0;
    HWND found = 0;
    for_each_window([&](HWND hwnd) {
        Window* w = find_window(hwnd);
        if (!w || !shown_on_screen(*w))
            return false;
        if (w->nc_dirty)
            SendMessage(hwnd, WM_NCPAINT, 0, 0);
        if ((w = find_window(hwnd)) && !w->update.empty())
            found = hwnd;
        return found != 0;
    });
    return found;
}

}  // namespace kelx::user

using namespace kelx::user;

void InvalidateRect(HWND hwnd, const RECT* lpRect, BOOL bErase) {
    if (hwnd == 0) {
        invalidate_screen_area(screen_rect());
        return;
    }
    Window* w = find_window(hwnd);
    if (!w)
        return;
    invalidate_client(*w, lpRect ? from_rect(*lpRect) : client_box(*w), bErase != FALSE);
}

void ValidateRect(HWND hwnd, const RECT* lpRect) {
    Window* w = find_window(hwnd);
    if (!w)
        return;
    if (!lpRect) {
        w->update.clear();
    } else {
        w->update.subtract(from_rect(*lpRect));
    }
    if (w->update.empty())
        w->erase = false;
}

BOOL GetUpdateRect(HWND hwnd, RECT* lpRect, BOOL bErase) {
    Window* w = find_window(hwnd);
    const Rect client = w ? client_rect_screen(*w) : Rect{};
    const Rect box = w ? w->update.bounds().intersect(client_box(client)) : Rect{};
    if (lpRect)
        *lpRect = to_rect(box);
    if (w && bErase && w->erase && !box.empty()) {
        Region clip = visible_client_region(*w);
        Region parts;
        for (const Rect& r : w->update.rects())
            parts.add(r.offset(client.left, client.top));
        std::vector<Rect> rects;
        for (const Rect& c : clip.rects())
            for (const Rect& p : parts.rects())
                if (const Rect both = c.intersect(p); !both.empty())
                    rects.push_back(both);
        const HDC hdc = create_window_dc(hwnd, std::move(rects));
        w->erase = false;
        SendMessage(hwnd, WM_ERASEBKGND, hdc, 0);
        release_window_dc(hdc);
    }
    return box.empty() ? FALSE : TRUE;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* lpPaint) {
    Window* w = find_window(hwnd);
    if (!w || !lpPaint)
        return 0;
    *lpPaint = PAINTSTRUCT{};
    if (w->nc_dirty && w->visible) {
        SendMessage(hwnd, WM_NCPAINT, 0, 0);
        if (!(w = find_window(hwnd)))
            return 0;
    }
    const Rect client = client_rect_screen(*w);
    const Rect box = w->update.bounds().intersect(client_box(client));
    // The DC draws on the update region only (where the window is not covered); rcPaint is
    // the region's bounding box.
    std::vector<Rect> clip = kelx::gdi::recycled_clip();
    // A window nothing covers shows all of its client area that is on the screen.
    const bool whole = uncovered(*w);
    const Rect shown = client.intersect(screen_rect());
    const Region visible = whole ? Region{} : covered_client_region(*w, client);
    const std::span<const Rect> visible_rects =
        whole ? std::span<const Rect>(&shown, 1) : std::span<const Rect>(visible.rects());
    for (const Rect& part : w->update.rects())
        for (const Rect& v : visible_rects)
            if (const Rect both = v.intersect(part.offset(client.left, client.top)); !both.empty())
                clip.push_back(both);
    const bool erase = w->erase;
    w->update.clear();
    w->erase = false;
    const HDC hdc = create_window_dc(hwnd, std::move(clip));
    lpPaint->hdc = hdc;
    lpPaint->rcPaint = to_rect(box);
    lpPaint->fErase = FALSE;
    if (erase)
        lpPaint->fErase = SendMessage(hwnd, WM_ERASEBKGND, hdc, 0) ? FALSE : TRUE;
    return hdc;
}

void EndPaint(HWND, const PAINTSTRUCT* lpPaint) {
    if (lpPaint)
        release_window_dc(lpPaint->hdc);
}

void UpdateWindow(HWND hwnd) {
    Window* w = find_window(hwnd);
    if (!w || !w->visible)
        return;
    if (w->nc_dirty)
        SendMessage(hwnd, WM_NCPAINT, 0, 0);
    if ((w = find_window(hwnd)) && !w->update.empty())
        SendMessage(hwnd, WM_PAINT, 0, 0);
    for (const HWND child : children_of(hwnd))
        UpdateWindow(child);
}

void ScrollWindow(HWND hwnd, std::int16_t xAmount, std::int16_t yAmount, const RECT* lpRect,
                  const RECT* lpClipRect) {
    Window* w = find_window(hwnd);
    if (!w || (xAmount == 0 && yAmount == 0))
        return;
    const Rect client = client_rect_screen(*w);
    const Rect box = client_box(client);
    const Rect area = lpRect ? from_rect(*lpRect).intersect(box) : box;
    const Rect clip = lpClipRect ? from_rect(*lpClipRect).intersect(box) : box;
    const Rect target = area.intersect(clip);
    if (target.empty())
        return;
    const int dx = xAmount;
    const int dy = yAmount;
    // A move of the whole width or height leaves nothing to keep; nor can pixels move where
    // another window covers part of the client area (they would carry its picture along).
    if (std::abs(dx) >= area.width() || std::abs(dy) >= area.height() || !w->visible ||
        !client_fully_visible(*w, client)) {
        add_invalid(*w, target, true);
        return;
    }
    driver()->copy(area.offset(client.left, client.top), dx, dy,
                   clip.offset(client.left, client.top));

    // What was invalid moves with the pixels; the strip the move uncovers becomes invalid.
    if (!w->update.empty()) {
        Region moved;
        for (const Rect& r : w->update.rects())
            moved.add(r.intersect(area).offset(dx, dy).intersect(target));
        w->update.subtract(target);
        w->update.add(moved);
    }
    if (dy < 0)
        add_invalid(*w, Rect{area.left, area.bottom + dy, area.right, area.bottom}.intersect(clip),
                    true);
    else if (dy > 0)
        add_invalid(*w, Rect{area.left, area.top, area.right, area.top + dy}.intersect(clip), true);
    if (dx < 0)
        add_invalid(*w, Rect{area.right + dx, area.top, area.right, area.bottom}.intersect(clip),
                    true);
    else if (dx > 0)
        add_invalid(*w, Rect{area.left, area.top, area.left + dx, area.bottom}.intersect(clip),
                    true);
}
