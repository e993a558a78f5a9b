// nonclient.cpp: the window frame: where the caption, the menu bar, the client area, the
// scroll bars and a dialog box's frame lie, which part a point is on, and drawing the caption
// and what surrounds the client area.
#include <algorithm>

#include "gdi/gdi_internal.h"
#include "user/user_internal.h"

namespace kelx::user {

namespace {

using display::Color;
using display::Ink;

// The largest client area reported to a program, in cells of the system fixed font: sums of
// row and column counts then stay well inside 16 bits.
constexpr int kMaxClientCells = 1023;

bool has_caption(const Window& w) {
    return (w.style & WS_CAPTION) == WS_CAPTION;
}

void fill(const Region& visible, const Rect& r, Color color) {
    display::Driver* d = driver();
    for (const Rect& clip : visible.rects()) {
        const Rect part = clip.intersect(r);
        if (!part.empty())
            d->fill(part, color);
    }
}

void paint_caption(const Window& w, const FrameLayout& f) {
    const Region visible = visible_region(w, f.caption);
    if (visible.empty())
        return;
    fill(visible, f.caption, Color::Navy);
    const int cell = std::max(driver()->font_metrics(display::Font::System).ave_char_width, 1);
    std::u32string title = gdi::glyphs_for(display::Font::System, w.title);
    int left = f.caption.left;
    if (!f.sysbox.empty()) {
        fill(visible, f.sysbox, Color::Silver);
        draw_glyphs(visible, f.sysbox.left + (f.sysbox.width() - cell) / 2, f.sysbox.top,
                    Ink{Color::Black, Color::Silver}, U"\u25AC");
        left = f.sysbox.right;
    }
    // Centred on the whole caption, in whole cells, but never over the system-menu box.
    const int columns = f.caption.width() / cell;
    const int length = static_cast<int>(title.size());
    int x = f.caption.left + std::max(columns - length, 0) / 2 * cell;
    x = std::max(x, left);
    const int room = std::max((f.caption.right - x) / cell, 0);
    if (length > room)
        title.resize(static_cast<std::size_t>(room));
    draw_glyphs(visible, x, f.caption.top, Ink{Color::White, Color::Navy}, title);
}

}  // namespace

display::Size system_cell() {
    const display::FontMetrics m = driver()->font_metrics(display::Font::SystemFixed);
    return {std::max(m.ave_char_width, 1), std::max(m.height + m.external_leading, 1)};
}

void draw_glyphs(const Region& visible, int x, int y, const Ink& ink, std::u32string_view glyphs) {
    display::Driver* d = driver();
    for (const Rect& clip : visible.rects())
        d->text(x, y, display::Font::SystemFixed, ink, glyphs, clip);
}

display::Size dialog_border(const Window& w) {
    if (!driver() || (w.style & WS_CHILD) || (w.style & WS_POPUP) == 0)
        return {0, 0};
    const bool frame = (w.style & WS_CAPTION) == WS_DLGFRAME || (w.style & DS_MODALFRAME);
    return frame ? driver()->frame_metrics().dialog_border : display::Size{0, 0};
}

void paint_dialog_border(const Window& w, const Rect& window) {
    const display::Size b = dialog_border(w);
    if (b.width == 0 || b.height == 0 || window.width() < 2 * b.width ||
        window.height() < 2 * b.height)
        return;
    display::Driver* d = driver();
    // A modal frame is the display's thick dialog frame; a plain dialog frame is a line on the
    // window's colour.
    const bool modal = (w.style & DS_MODALFRAME) != 0;
    Region ring(window);
    ring.subtract({window.left + b.width, window.top + b.height, window.right - b.width,
                   window.bottom - b.height});
    for (const Rect& band : ring.rects()) {
        const Region visible = visible_region(w, band);
        for (const Rect& clip : visible.rects()) {
            if (!modal)
                d->fill(clip, Color::White);
            d->frame(window, modal ? b.width : d->frame_metrics().line, clip);
        }
    }
}

namespace {

FrameLayout compute_frame_layout(const Window& w, const display::FrameMetrics& m,
                                 const display::Size cell) {
    FrameLayout f;
    f.window = w.rect;
    Rect inner = w.rect;
    // A dialog frame surrounds everything else.
    const display::Size border = dialog_border(w);
    if (border.width > 0 && inner.width() > 2 * border.width && inner.height() > 2 * border.height)
        inner = {inner.left + border.width, inner.top + border.height, inner.right - border.width,
                 inner.bottom - border.height};
    auto take_top = [&](int height) {
        const int h = std::clamp(height, 0, std::max(inner.height(), 0));
        const Rect band{inner.left, inner.top, inner.right, inner.top + h};
        inner.top += h;
        return band;
    };
    if (has_caption(w) && m.caption_height > 0) {
        f.caption = take_top(m.caption_height);
        if (w.style & WS_SYSMENU)
            f.sysbox = {f.caption.left, f.caption.top,
                        std::min(f.caption.left + m.vscroll_width, f.caption.right),
                        f.caption.bottom};
    }
    if ((w.style & WS_CHILD) == 0 && w.menu && m.menu_height > 0)
        f.menu = take_top(m.menu_height);
    const bool v = bar_shown(w, SB_VERT);
    const bool h = bar_shown(w, SB_HORZ);
    const int vw = v ? std::min(m.vscroll_width, std::max(inner.width(), 0)) : 0;
    const int hh = h ? std::min(m.hscroll_height, std::max(inner.height(), 0)) : 0;
    if (v)
        f.vbar = {inner.right - vw, inner.top, inner.right, inner.bottom - hh};
    if (h)
        f.hbar = {inner.left, inner.bottom - hh, inner.right - vw, inner.bottom};
    if (v && h)
        f.corner = {inner.right - vw, inner.bottom - hh, inner.right, inner.bottom};
    f.client = {inner.left, inner.top, std::max(inner.right - vw, inner.left),
                std::max(inner.bottom - hh, inner.top)};
    const int max_width = kMaxClientCells * cell.width;
    const int max_height = kMaxClientCells * cell.height;
    f.client.right = std::min(f.client.right, f.client.left + max_width);
    f.client.bottom = std::min(f.client.bottom, f.client.top + max_height);
    return f;
}

}  // namespace

const FrameLayout& frame_layout(const Window& w) {
    const display::Driver* d = driver();
    FrameLayoutCache& c = w.frame;
    if (!d) {
        c.display = 0;  // worked out again once a display is attached
        c.layout = FrameLayout{};
        c.layout.window = w.rect;
        return c.layout;
    }
    const bool vbar = bar_shown(w, SB_VERT);
    const bool hbar = bar_shown(w, SB_HORZ);
    if (c.display != state().displays_attached || c.rect != w.rect || c.style != w.style ||
        c.menu != (w.menu != 0) || c.vbar != vbar || c.hbar != hbar) {
        c.rect = w.rect;
        c.style = w.style;
        c.menu = w.menu != 0;
        c.vbar = vbar;
        c.hbar = hbar;
        c.display = state().displays_attached;
        c.layout = compute_frame_layout(w, d->frame_metrics(), system_cell());
    }
    return c.layout;
}

Rect client_rect_screen(const Window& w) {
    return frame_layout(w).client;
}

Rect client_rect_screen(HWND hwnd) {
    const Window* w = find_window(hwnd);
    return w ? client_rect_screen(*w) : Rect{};
}

LRESULT nc_hit_test(const Window& w, int x, int y) {
    const FrameLayout f = frame_layout(w);
    if (!f.window.contains(x, y))
        return HTNOWHERE;
    if (f.sysbox.contains(x, y))
        return HTSYSMENU;
    if (f.caption.contains(x, y))
        return HTCAPTION;
    if (f.menu.contains(x, y))
        return HTMENU;
    if (f.client.contains(x, y))
        return HTCLIENT;
    if (f.vbar.contains(x, y))
        return HTVSCROLL;
    if (f.hbar.contains(x, y))
        return HTHSCROLL;
    return HTNOWHERE;  // the corner, or the margin past the largest client area
}

void paint_frame(Window& w) {
    w.nc_dirty = false;
    if (!driver() || !w.visible)
        return;
    const FrameLayout f = frame_layout(w);
    // Where the main window's text is: what assistive technology reads as its rows.
    if (w.fills_screen && accessibility_heard())
        tell_accessibility(
            "client", {accessible_part(platform::AccessiblePart::Role::Client, w.title, f.client)});
    if (!f.caption.empty())
        paint_caption(w, f);
    if (!f.menu.empty())
        paint_menu_bar(w, f.menu);
    // A bar with no place draws nothing, but is told gone.
    paint_scroll_bar(w, SB_VERT);
    paint_scroll_bar(w, SB_HORZ);
    // The corner and any margin beyond the largest client area: plain face colour.
    Region rest(f.window);
    for (const Rect& part : {f.caption, f.menu, f.client, f.vbar, f.hbar})
        rest.subtract(part);
    for (const Rect& r : rest.rects())
        fill(visible_region(w, r), r, Color::Silver);
    paint_dialog_border(w, f.window);
}

}  // namespace kelx::user
