// window.cpp: window classes and windows: creation, showing, moving, destruction, enabling,
// focus and the rectangles a program asks for.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "display/driver.h"
#include "gdi/gdi_internal.h"
#include "kernel/farptr.h"
#include "user/user_internal.h"

namespace kelx::user {

namespace {

// The result is the key for the class table, so RegisterClass and CreateWindow find the same class
// for "Edit" and "EDIT". A null name gives an empty string.
std::string upper(LPCSTR name) {
    std::string s = name ? name : "";
    // The cast to unsigned char matters: toupper is undefined for negative values, which bytes
    // above 127 become where char is signed.
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A class or resource name is either a string or a number in the low word (MAKEINTRESOURCE).
bool is_int_resource(LPCSTR name) {
    // Null passes this test too, as number 0, so a caller that must tell null from a number checks
    // for null first.
    return reinterpret_cast<std::uintptr_t>(name) <= 0xFFFF;
}

// Handles go up in steps of 4. When the addition wraps, the counter restarts at 0x0100. Handles
// still in the window table are skipped, but that of a destroyed window can be given out again
// later.
HWND new_handle() {
    State& s = state();
    for (;;) {
        const HWND h = s.next_handle;
        s.next_handle = static_cast<HWND>(s.next_handle + 4);
        if (s.next_handle < 0x0100)
            s.next_handle = 0x0100;
        if (h != 0 && !s.windows.contains(h))
            return h;
    }
}

// Saturates instead of wrapping: 40000 becomes 32767, where a plain cast would give -25536.
std::int16_t clamp16(int v) {
    return static_cast<std::int16_t>(std::clamp(v, -32768, 32767));
}

}  // namespace

Rect screen_rect() {
    const display::Driver* d = driver();
    if (!d)
        return {};
    const display::Size size = d->screen_size();
    return {0, 0, size.width, size.height};
}

// The state changes before either caption is painted, so painting already sees the new active
// window. No message is sent from here; ShowWindow sends WM_ACTIVATE itself.
void set_active_window(HWND hwnd) {
    State& s = state();
    if (s.active == hwnd)
        return;
    const HWND previous = s.active;
    s.active = hwnd;
    for (const HWND h : {previous, hwnd})
        if (Window* w = find_window(h); w && w->visible)
            paint_caption(*w);
}

// A minimized window also reports SIZE_RESTORED, since only the maximized state is told apart.
WPARAM size_type(const Window& w) {
    return shown_state(w) == display::WindowState::Maximized ? SIZE_MAXIMIZED : SIZE_RESTORED;
}

// Width goes in the low word and height in the high word: a 640 by 480 client gives 0x01E00280.
LPARAM client_size_lparam(const Window& w) {
    const Rect c = client_rect_screen(w);
    return MAKELONG(static_cast<WORD>(c.width()), static_cast<WORD>(c.height()));
}

// Rectangles are kept in screen pixels, children's included, so a move has to shift the whole
// subtree. Going from (10, 10) to (30, 15) offsets each child by (20, 5), and the recursion
// carries that down to their own children.
void move_window(HWND hwnd, const Rect& rect) {
    Window* w = find_window(hwnd);
    if (!w)
        return;
    const Rect old_window = w->rect;
    // Taken before the rectangle changes, because frame_changed compares it with the new client
    // area.
    const Rect old_client = client_rect_screen(*w);
    const int dx = rect.left - old_window.left;
    const int dy = rect.top - old_window.top;
    w->rect = rect;
    // Children keep their place in the parent's client area.
    if (dx != 0 || dy != 0)
        for (const HWND child : children_of(hwnd))
            if (Window* c = find_window(child))
                move_window(child, c->rect.offset(dx, dy));
    if (w->visible && old_window != rect && (w->style & WS_CHILD) == 0) {
        // What the window no longer covers shows the windows below it again.
        Region uncovered(old_window);
        // What remains is the old area outside the new one: a window 100 wide moved 20 to the
        // right leaves a strip 20 wide at its old left side.
        uncovered.subtract(rect);
        for (const Rect& r : uncovered.rects())
            invalidate_screen_area(r);
    }
    frame_changed(hwnd, old_client);
}

// The caller passes the client rectangle, in screen pixels, as it was before the change; the
// window must already hold its new layout.
void frame_changed(HWND hwnd, const Rect& old_client) {
    Window* w = find_window(hwnd);
    if (!w)
        return;
    const Rect client = client_rect_screen(*w);
    client_area_changed(hwnd, old_client, client);
    w->nc_dirty = true;
    if (w->visible)
        paint_frame(*w);
    const bool moved = client.left != old_client.left || client.top != old_client.top;
    const bool wider = client.width() != old_client.width();
    const bool taller = client.height() != old_client.height();
    const UINT redraw = w->cls ? w->cls->style : 0;
    const Rect whole{0, 0, client.width(), client.height()};
    // A move or a class redraw style repaints the whole client. Otherwise only new pixels are
    // invalidated: growing from 300 to 320 wide at the same origin, without CS_HREDRAW, repaints
    // just the columns from 300 to 320.
    if (moved || (wider && (redraw & CS_HREDRAW)) || (taller && (redraw & CS_VREDRAW))) {
        invalidate_client(*w, whole, true);
    } else {
        Region exposed(client);
        exposed.subtract(old_client);
        // The region is in screen pixels, while invalidate_client takes client ones.
        exposed.offset(-client.left, -client.top);
        for (const Rect& r : exposed.rects())
            invalidate_client(*w, r, true);
    }
    // Until ShowWindow has sent the first WM_SIZE, size changes stay silent. The message goes last
    // because its handler may destroy the window and leave w dangling.
    if ((wider || taller) && w->size_sent)
        SendMessage(hwnd, WM_SIZE, size_type(*w), client_size_lparam(*w));
}

}  // namespace kelx::user

using namespace kelx::user;

BOOL RegisterClass(const WNDCLASS* lpWndClass) {
    if (!lpWndClass || !lpWndClass->lpszClassName || is_int_resource(lpWndClass->lpszClassName))
        return FALSE;
    if (!exported_procedure(reinterpret_cast<FARPROC>(lpWndClass->lpfnWndProc)))
        return FALSE;
    const std::string key = upper(lpWndClass->lpszClassName);
    auto& classes = state().classes;
    // A second registration under the same name, in whatever case, fails and leaves the first
    // class as it was.
    if (classes.contains(key))
        return FALSE;
    // Each class has its own allocation, so the raw pointer a window keeps in cls stays good when
    // the table grows.
    auto cls = std::make_unique<WindowClass>();
    cls->name = lpWndClass->lpszClassName;
    cls->style = lpWndClass->style;
    cls->proc = lpWndClass->lpfnWndProc;
    cls->instance = lpWndClass->hInstance;
    cls->icon = lpWndClass->hIcon;
    cls->cursor = lpWndClass->hCursor;
    cls->background = lpWndClass->hbrBackground;
    if (lpWndClass->lpszMenuName) {
        if (is_int_resource(lpWndClass->lpszMenuName)) {
            cls->menu_is_id = true;
            cls->menu_id =
                static_cast<WORD>(reinterpret_cast<std::uintptr_t>(lpWndClass->lpszMenuName));
        } else {
            cls->menu_name = lpWndClass->lpszMenuName;
        }
    }
    classes[key] = std::move(cls);
    return TRUE;
}

HWND CreateWindow(LPCSTR lpClassName, LPCSTR lpWindowName, LONG dwStyle, std::int16_t x,
                  std::int16_t y, std::int16_t nWidth, std::int16_t nHeight, HWND hWndParent,
                  HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam) {
    State& s = state();
    if (!lpClassName || is_int_resource(lpClassName) || !driver())
        return 0;
    const auto it = s.classes.find(upper(lpClassName));
    if (it == s.classes.end() || !it->second->proc)
        return 0;
    const WindowClass* cls = it->second.get();
    const bool child = (dwStyle & WS_CHILD) != 0;
    Window* parent = hWndParent ? find_window(hWndParent) : nullptr;
    // A child needs a living parent. A top-level window with a stale hWndParent is still created,
    // only without an owner.
    if (child && !parent)
        return 0;

    auto w = std::make_unique<Window>();
    const HWND hwnd = new_handle();
    w->handle = hwnd;
    w->cls = cls;
    w->title = lpWindowName ? lpWindowName : "";
    w->style = dwStyle;
    w->proc = cls->proc;
    w->instance = hInstance;
    w->enabled = (dwStyle & WS_DISABLED) == 0;
    if (child)
        w->parent = hWndParent;
    else if (parent)
        w->owner = hWndParent;

    // Without a window manager a top-level window placed by default fills the screen (and
    // follows it); explicit coordinates are screen pixels, or the parent's client pixels.
    const Rect screen = screen_rect();
    if (!child && (x == CW_USEDEFAULT || nWidth == CW_USEDEFAULT)) {
        w->rect = screen;
        w->fills_screen = true;
    } else {
        int left = x == CW_USEDEFAULT ? 0 : x;
        int top = y == CW_USEDEFAULT ? 0 : y;
        if (child) {
            const Rect pc = client_rect_screen(*parent);
            left += pc.left;
            top += pc.top;
        }
        // Negative sizes count as 0. A child at x 10 in a parent whose client starts at screen x
        // 50 gets a left of 60.
        w->rect = {left, top, left + std::max<int>(nWidth, 0), top + std::max<int>(nHeight, 0)};
    }

    if (child)
        w->menu = 0;  // for a child, hMenu is its identifier, kept by the dialog code
    else if (hMenu)
        w->menu = hMenu;
    else if (cls->menu_is_id)
        w->menu = LoadMenu(cls->instance, MAKEINTRESOURCE(cls->menu_id));
    else if (!cls->menu_name.empty())
        w->menu = LoadMenu(cls->instance, cls->menu_name.c_str());

    // The window that fills the screen is the one a window manager knows by its title.
    if (w->fills_screen) {
        driver()->set_title(utf8_of(w->title));
        // ... and by the class's icon.
        if (const kelx::display::Image* icon = icon_picture(cls->icon))
            driver()->set_icon(*icon);
    }

    // The window must be in the table before the first message, so that its procedure can use the
    // handle. From here on w is empty, and the window is looked up by handle.
    s.windows[hwnd] = std::move(w);
    s.found = {};
    if (!child)
        s.z_order.push_back(hwnd);

    CREATESTRUCT cs{};
    cs.lpCreateParams = lpParam;
    cs.hInstance = hInstance;
    cs.hMenu = hMenu;
    cs.hwndParent = hWndParent;
    const Rect r = find_window(hwnd)->rect;
    cs.x = clamp16(r.left);
    cs.y = clamp16(r.top);
    cs.cx = clamp16(r.width());
    cs.cy = clamp16(r.height());
    cs.style = dwStyle;
    cs.lpszName = lpWindowName;
    cs.lpszClass = lpClassName;
    const LPARAM lcs = LParamFromPtr(&cs);
    // WM_CREATE is sent only if WM_NCCREATE returned nonzero and the window survived it; a -1 from
    // WM_CREATE cancels the creation.
    const bool created = SendMessage(hwnd, WM_NCCREATE, 0, lcs) != 0 && IsWindow(hwnd) &&
                         SendMessage(hwnd, WM_CREATE, 0, lcs) != -1;
    kelx::kernel::release_far_pointer(lcs);
    if (!created) {
        DestroyWindow(hwnd);
        return 0;
    }
    // The procedure may have destroyed the window in WM_CREATE and still reported success.
    if (!IsWindow(hwnd))
        return 0;
    if (dwStyle & WS_VISIBLE) {
        find_window(hwnd)->style &= ~WS_VISIBLE;
        ShowWindow(hwnd, SW_SHOW);
    }
    return hwnd;
}

// Returns whether the window was visible before the call, not whether the call worked. Every
// command other than SW_HIDE is treated as a plain show.
BOOL ShowWindow(HWND hwnd, std::int16_t nCmdShow) {
    Window* w = find_window(hwnd);
    if (!w)
        return FALSE;
    const BOOL was_visible = w->visible ? TRUE : FALSE;
    if (nCmdShow == SW_HIDE) {
        if (!w->visible)
            return was_visible;
        SendMessage(hwnd, WM_SHOWWINDOW, FALSE, 0);
        // The handler may have destroyed the window, so the pointer from before the message cannot
        // be reused.
        if (Window* again = find_window(hwnd)) {
            again->visible = false;
            again->style &= ~WS_VISIBLE;
            invalidate_screen_area(again->rect);
        }
        return was_visible;
    }
    if (w->visible)
        return was_visible;
    SendMessage(hwnd, WM_SHOWWINDOW, TRUE, 0);
    w = find_window(hwnd);
    if (!w)
        return was_visible;
    w->visible = true;
    w->style |= WS_VISIBLE;
    w->nc_dirty = true;
    const Rect client = client_rect_screen(*w);
    invalidate_client(*w, {0, 0, client.width(), client.height()}, true);
    // The first WM_SIZE is sent once in a window's life; hiding and showing it again does not
    // repeat it. The flag is set first, so that size changes made by the handler are reported as
    // well.
    if (!w->size_sent) {
        w->size_sent = true;
        SendMessage(hwnd, WM_SIZE, size_type(*w), client_size_lparam(*w));
    }
    w = find_window(hwnd);
    if (w && (w->style & WS_CHILD) == 0) {
        set_active_window(hwnd);
        SendMessage(hwnd, WM_ACTIVATE, 1, 0);
        // A WM_ACTIVATE handler may already have taken the focus or destroyed the window.
        if (IsWindow(hwnd) && state().focus != hwnd)
            SetFocus(hwnd);
    }
    return was_visible;
}

BOOL DestroyWindow(HWND hwnd) {
    State& s = state();
    Window* w = find_window(hwnd);
    if (!w || w->destroying)
        return FALSE;
    // Guards against re-entry: a DestroyWindow call for the same window from its own WM_DESTROY
    // handler returns FALSE.
    w->destroying = true;
    const bool was_visible = w->visible;
    const Rect area = w->rect;
    const bool child = (w->style & WS_CHILD) != 0;
    const HWND owner = w->owner;

    // Popups it owns go first, as they would look orphaned on the screen.
    std::vector<HWND> owned;
    // Handles are collected first because destroying a window erases it from the table being
    // walked.
    for (const auto& [h, other] : s.windows)
        if (other->owner == hwnd)
            owned.push_back(h);
    for (const HWND h : owned)
        DestroyWindow(h);

    // The window hears WM_DESTROY while its children still exist, then the children go, and
    // WM_NCDESTROY comes last.
    SendMessage(hwnd, WM_DESTROY, 0, 0);
    for (const HWND c : children_of(hwnd))
        DestroyWindow(c);
    SendMessage(hwnd, WM_NCDESTROY, 0, 0);

    if (s.focus == hwnd)
        s.focus = 0;
    if (s.active == hwnd)
        s.active = 0;
    if (s.mouse_capture == hwnd)
        s.mouse_capture = 0;
    std::erase(s.z_order, hwnd);
    // Messages still queued must not reach a later window that is given the same handle.
    std::erase_if(s.queue, [&](const MSG& m) { return m.hwnd == hwnd; });
    s.windows.erase(hwnd);
    s.found = {};

    if (was_visible)
        invalidate_screen_area(area);
    // The owner is activated only if nobody holds the focus, so a window focused meanwhile keeps
    // it.
    if (!child && owner && IsWindow(owner) && s.focus == 0) {
        set_active_window(owner);
        SetFocus(owner);
    }
    return TRUE;
}

BOOL IsWindow(HWND hwnd) {
    return find_window(hwnd) ? TRUE : FALSE;
}

// Returns whether the window was disabled before. WM_ENABLE is sent only on a real change.
BOOL EnableWindow(HWND hwnd, BOOL bEnable) {
    Window* w = find_window(hwnd);
    if (!w)
        return FALSE;
    const BOOL was_disabled = w->enabled ? FALSE : TRUE;
    const bool enable = bEnable != FALSE;
    if (w->enabled == enable)
        return was_disabled;
    w->enabled = enable;
    if (enable)
        w->style &= ~WS_DISABLED;
    else
        w->style |= WS_DISABLED;
    if (!enable && state().focus == hwnd)
        SetFocus(0);
    SendMessage(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return was_disabled;
}

BOOL IsWindowEnabled(HWND hwnd) {
    const Window* w = find_window(hwnd);
    return w && w->enabled ? TRUE : FALSE;
}

// The rectangle is zeroed before the lookup, so an unknown handle yields an empty one. Left and
// top stay 0 because the result is in client coordinates.
void GetClientRect(HWND hwnd, RECT* lpRect) {
    if (!lpRect)
        return;
    *lpRect = RECT{0, 0, 0, 0};
    if (const Window* w = find_window(hwnd)) {
        const Rect c = client_rect_screen(*w);
        lpRect->right = static_cast<std::int16_t>(c.width());
        lpRect->bottom = static_cast<std::int16_t>(c.height());
    }
}

void GetWindowRect(HWND hwnd, RECT* lpRect) {
    if (!lpRect)
        return;
    *lpRect = RECT{0, 0, 0, 0};
    if (const Window* w = find_window(hwnd))
        *lpRect = RECT{clamp16(w->rect.left), clamp16(w->rect.top), clamp16(w->rect.right),
                       clamp16(w->rect.bottom)};
}

// The focus is recorded before any message, so GetFocus called in the WM_KILLFOCUS handler already
// returns the new window. A return of 0 means either a bad handle or that nothing had the focus.
HWND SetFocus(HWND hwnd) {
    State& s = state();
    const HWND previous = s.focus;
    if (hwnd != 0 && !IsWindow(hwnd))
        return 0;
    if (hwnd == previous)
        return previous;
    s.focus = hwnd;
    if (previous && IsWindow(previous))
        SendMessage(previous, WM_KILLFOCUS, hwnd, 0);
    // If the WM_KILLFOCUS handler moved the focus elsewhere or destroyed this window, WM_SETFOCUS
    // would be wrong and is skipped.
    if (hwnd && IsWindow(hwnd) && s.focus == hwnd)
        SendMessage(hwnd, WM_SETFOCUS, previous, 0);
    return previous;
}

HWND GetFocus() {
    return state().focus;
}
