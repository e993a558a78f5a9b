// nonclient.cpp: the window frame: where the sizing border, the caption with its system-menu
// box and buttons, the menu bar, the client area, the scroll bars and a dialog box's frame
// lie, which part a point is on, and drawing the caption and what surrounds the client area.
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

// WS_CAPTION is two style bits, WS_BORDER and WS_DLGFRAME, so both must be set: a window with only
// one of them has a border or a dialog frame but no caption.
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

// Whether the window's caption shows it active: it is the active window and the host's
// window has the keyboard.
bool caption_active(const Window& w) {
    return state().host_active && state().active == w.handle;
}

void paint_caption_parts(const Window& w, const FrameLayout& f) {
    const Region visible = visible_region(w, f.caption);
    if (visible.empty())
        return;
    display::Driver* d = driver();
    const display::FrameMetrics m = d->frame_metrics();
    // Windows' default colours: an active caption is navy with white text, an inactive one
    // white with black text.
    const bool active = caption_active(w);
    const Ink ink{active ? Color::White : Color::Black, active ? Color::Navy : Color::White};
    fill(visible, f.caption, ink.bg);
    const State& s = state();
    for (const Rect& clip : visible.rects()) {
        if (!f.sysbox.empty())
            d->system_box(f.sysbox, clip);
        if (!f.minimize.empty())
            d->caption_button(f.minimize, display::CaptionButton::Minimize,
                              s.held_window == w.handle && s.held_button == HTREDUCE, clip);
        if (!f.maximize.empty())
            d->caption_button(f.maximize,
                              shown_state(w) == display::WindowState::Maximized
                                  ? display::CaptionButton::Restore
                                  : display::CaptionButton::Maximize,
                              s.held_window == w.handle && s.held_button == HTZOOM, clip);
        // The line under the caption (none on a display whose lines are thinner than a row).
        d->line({f.caption.left, f.caption.bottom - m.line, f.caption.right, f.caption.bottom},
                Color::Black, clip);
    }
    // The title is centred between the box and the buttons, in the system font; on a display
    // of whole cells it starts on a cell. A title too long for the room loses its end.
    Rect room = f.caption;
    if (!f.sysbox.empty())
        room.left = f.sysbox.right;
    if (!f.minimize.empty())
        room.right = f.minimize.left;
    else if (!f.maximize.empty())
        room.right = f.maximize.left;
    std::u32string title = gdi::glyphs_for(display::Font::System, w.title);
    int width = d->text_width(display::Font::System, title);
    while (!title.empty() && width > room.width()) {
        title.pop_back();
        width = d->text_width(display::Font::System, title);
    }
    if (title.empty())
        return;
    const int grid = std::max(m.grid.width, 1);
    const int x = room.left + std::max(room.width() - width, 0) / 2 / grid * grid;
    const display::FontMetrics font = d->font_metrics(display::Font::System);
    const int y = f.caption.top + std::max((f.caption.height() - m.line - font.height) / 2, 0);
    const Region text_area = visible_region(w, room);
    for (const Rect& clip : text_area.rects())
        d->text(x, y, display::Font::System, ink, title, clip);
}

// The window inside its sizing border.
Rect inside_border(const FrameLayout& f) {
    return {f.window.left + f.border, f.window.top + f.border, f.window.right - f.border,
            f.window.bottom - f.border};
}

void paint_sizing_border(const Window& w, const FrameLayout& f) {
    if (f.border <= 0)
        return;
    Region ring(f.window);
    ring.subtract(inside_border(f));
    display::Driver* d = driver();
    for (const Rect& band : ring.rects()) {
        const Region visible = visible_region(w, band);
        for (const Rect& clip : visible.rects())
            d->sizing_border(f.window, f.border, f.border_corner, clip);
    }
}

}  // namespace

// Needs an attached display, since the driver is used unchecked. Both sizes are at least 1.
display::Size system_cell() {
    const display::FontMetrics m = driver()->font_metrics(display::Font::SystemFixed);
    return {std::max(m.ave_char_width, 1), std::max(m.height + m.external_leading, 1)};
}

display::Size dialog_border(const Window& w) {
    if (!driver() || (w.style & WS_CHILD) || (w.style & WS_POPUP) == 0)
        return {0, 0};
    // The first test wants WS_DLGFRAME without WS_BORDER, so a popup with a full caption gets a
    // dialog border only through DS_MODALFRAME.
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
    // Only the ring between the window's edge and its inside is painted, which leaves the caption,
    // bars and client area untouched.
    Region ring(window);
    ring.subtract({window.left + b.width, window.top + b.height, window.right - b.width,
                   window.bottom - b.height});
    for (const Rect& band : ring.rects()) {
        const Region visible = visible_region(w, band);
        for (const Rect& clip : visible.rects()) {
            if (!modal)
                d->fill(clip, Color::White);
            // The frame is given for the whole window and clipped to each piece, so the pieces
            // join into one outline.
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
    // So does the sizing border, which a maximized window has none of (it fills the desktop,
    // and cannot be sized).
    const display::WindowState shown = shown_state(w);
    if ((w.style & WS_THICKFRAME) && (w.style & WS_CHILD) == 0 && m.border > 0 &&
        shown != display::WindowState::Maximized && inner.width() > 2 * m.border &&
        inner.height() > 2 * m.border) {
        f.border = m.border;
        f.border_corner = m.border + std::max(m.caption_height, m.caption_button);
        inner = {inner.left + m.border, inner.top + m.border, inner.right - m.border,
                 inner.bottom - m.border};
    }
    auto take_top = [&](int height) {
        const int h = std::clamp(height, 0, std::max(inner.height(), 0));
        const Rect band{inner.left, inner.top, inner.right, inner.top + h};
        inner.top += h;
        return band;
    };
    if (has_caption(w) && m.caption_height > 0) {
        f.caption = take_top(m.caption_height);
        // The box and the buttons are as tall as the caption less its line.
        const int bottom = std::max(f.caption.bottom - m.line, f.caption.top);
        const int button = m.caption_button > 0 ? m.caption_button : m.vscroll_width;
        int left = f.caption.left;
        int right = f.caption.right;
        if (w.style & WS_SYSMENU) {
            f.sysbox = {left, f.caption.top, std::min(left + button, right), bottom};
            left = f.sysbox.right;
        }
        // The maximize (or restore) button at the far right, the minimize button left of it;
        // only while they fit beside the box.
        if (m.caption_button > 0 && (w.style & WS_MAXIMIZEBOX) && right - button >= left) {
            f.maximize = {right - button, f.caption.top, right, bottom};
            right -= button;
        }
        if (m.caption_button > 0 && (w.style & WS_MINIMIZEBOX) && right - button >= left)
            f.minimize = {right - button, f.caption.top, right, bottom};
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
    const display::WindowState shown = shown_state(w);
    if (c.display != state().displays_attached || c.rect != w.rect || c.style != w.style ||
        c.shown != shown || c.menu != (w.menu != 0) || c.vbar != vbar || c.hbar != hbar) {
        c.rect = w.rect;
        c.style = w.style;
        c.shown = shown;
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

namespace {

// The part of the sizing border a point on it is on: a corner within `border_corner` of one
// along either side, else the side it is nearest.
LRESULT border_hit(const FrameLayout& f, int x, int y) {
    const Rect& r = f.window;
    const bool left = x < r.left + f.border_corner;
    const bool right = x >= r.right - f.border_corner;
    const bool top = y < r.top + f.border_corner;
    const bool bottom = y >= r.bottom - f.border_corner;
    if (y < r.top + f.border)
        return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
    if (y >= r.bottom - f.border)
        return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
    if (x < r.left + f.border)
        return top ? HTTOPLEFT : bottom ? HTBOTTOMLEFT : HTLEFT;
    return top ? HTTOPRIGHT : bottom ? HTBOTTOMRIGHT : HTRIGHT;
}

}  // namespace

LRESULT nc_hit_test(const Window& w, int x, int y) {
    const FrameLayout& f = frame_layout(w);
    if (!f.window.contains(x, y))
        return HTNOWHERE;
    if (f.border > 0 && !inside_border(f).contains(x, y))
        return border_hit(f, x, y);
    if (f.sysbox.contains(x, y))
        return HTSYSMENU;
    if (f.minimize.contains(x, y))
        return HTREDUCE;
    if (f.maximize.contains(x, y))
        return HTZOOM;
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
    if (accessibility_heard() && w.handle == main_window())
        tell_accessibility(
            "client", {accessible_part(platform::AccessiblePart::Role::Client, w.title, f.client)});
    paint_sizing_border(w, f);
    if (!f.caption.empty())
        paint_caption_parts(w, f);
    if (!f.menu.empty())
        paint_menu_bar(w, f.menu);
    // A bar with no place draws nothing, but is told gone.
    paint_scroll_bar(w, SB_VERT);
    paint_scroll_bar(w, SB_HORZ);
    // The corner and any margin beyond the largest client area: plain face colour.
    Region rest(inside_border(f));
    for (const Rect& part : {f.caption, f.menu, f.client, f.vbar, f.hbar})
        rest.subtract(part);
    for (const Rect& r : rest.rects())
        fill(visible_region(w, r), r, Color::Silver);
    paint_dialog_border(w, f.window);
}

void paint_caption(const Window& w) {
    if (!driver() || !w.visible)
        return;
    const FrameLayout f = frame_layout(w);
    if (!f.caption.empty())
        paint_caption_parts(w, f);
}

}  // namespace kelx::user
