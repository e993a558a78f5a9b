// input.cpp: raw input from the display becomes window messages: keys for the focus
// window, the mouse for the window under the pointer (or the one holding the button; a second
// press soon after the first a double-click), the wheel as scroll-bar clicks, resizes, damage,
// the host's window state and the close request.
#include <algorithm>

#include "display/vk.h"
#include "user/user_internal.h"

namespace kelx::user {

namespace {

// A display's key code reaches the program unchanged as wParam: the viewer's names for the
// codes (win16.h) and the displays' (vk.h) must be the same numbers.
static_assert(VK_BACK == display::vk::back && VK_TAB == display::vk::tab &&
              VK_RETURN == display::vk::enter && VK_SHIFT == display::vk::shift &&
              VK_CONTROL == display::vk::control && VK_MENU == display::vk::alt &&
              VK_ESCAPE == display::vk::escape && VK_SPACE == display::vk::space);
static_assert(VK_PRIOR == display::vk::page_up && VK_NEXT == display::vk::page_down &&
              VK_END == display::vk::end && VK_HOME == display::vk::home &&
              VK_LEFT == display::vk::left && VK_UP == display::vk::up &&
              VK_RIGHT == display::vk::right && VK_DOWN == display::vk::down &&
              VK_INSERT == display::vk::insert && VK_DELETE == display::vk::del);
static_assert(VK_F1 == display::vk::f1 && VK_F10 == display::vk::f10 && VK_F12 == display::vk::f12);

using display::MouseEvent;

constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr int kWheelLines = 3;  // one notch of the wheel: three clicks on an arrow
constexpr int kMaxWheelSteps = 1023;

// Messages carry 16-bit coordinates.
LPARAM point_lparam(int x, int y) {
    return MAKELONG(static_cast<WORD>(static_cast<std::int16_t>(x)),
                    static_cast<WORD>(static_cast<std::int16_t>(y)));
}

LPARAM client_point_lparam(const Window& w, int x, int y) {
    const Rect client = client_rect_screen(w);
    return point_lparam(x - client.left, y - client.top);
}

void on_key(const display::KeyEvent& key) {
    State& s = state();
    const HWND target = s.focus ? s.focus : s.active ? s.active : main_window();
    const Window* w = find_window(target);
    if (!w || !accepts_input(*w))
        return;
    const bool alt = (key.mods & display::mod::alt) != 0;
    // F10 belongs to the menu bar, as Alt combinations do.
    const bool system = alt || key.vk == VK_F10;
    DWORD typed = key.ch <= 0xFF ? static_cast<DWORD>(key.ch) : 0;
    // With Alt held a letter, digit or Space still types its character, which becomes
    // WM_SYSCHAR: the menu bar's mnemonics (Alt+H) and the system menu (Alt+Space).
    if (alt && typed == 0 && (key.mods & display::mod::ctrl) == 0) {
        if (key.vk >= 'A' && key.vk <= 'Z')
            typed = static_cast<DWORD>(key.vk - 'A' + 'a');
        else if ((key.vk >= '0' && key.vk <= '9') || key.vk == VK_SPACE)
            typed = key.vk;
    }
    const DWORD lparam = 1u | (typed << 16) | (alt ? 1u << 29 : 0u);
    PostMessage(target, system ? WM_SYSKEYDOWN : WM_KEYDOWN, key.vk, static_cast<LPARAM>(lparam));
}

// The wheel scrolls the nearest window under the pointer whose bar is shown, exactly as
// clicks on the bar would: each step a click on an arrow (a line) or, across, in the trough
// (a horizontal page), then SB_ENDSCROLL.
void on_wheel(const MouseEvent& mouse) {
    const std::int16_t bar = mouse.across ? SB_HORZ : SB_VERT;
    HWND hwnd = window_from_point(mouse.x, mouse.y);
    while (hwnd) {
        const Window* w = find_window(hwnd);
        if (!w || !accepts_input(*w))
            return;
        if (bar_shown(*w, bar))
            break;
        hwnd = (w->style & WS_CHILD) ? w->parent : 0;
    }
    if (!hwnd)
        return;
    const bool back = mouse.kind == MouseEvent::Kind::WheelUp;
    const UINT message = mouse.across ? WM_HSCROLL : WM_VSCROLL;
    const WPARAM code =
        mouse.across ? (back ? SB_PAGEUP : SB_PAGEDOWN) : (back ? SB_LINEUP : SB_LINEDOWN);
    // A screen's worth of steps is as far as any swipe goes.
    const int steps = mouse.steps > 0 ? std::min(mouse.steps, kMaxWheelSteps) : kWheelLines;
    for (int i = 0; i < steps && IsWindow(hwnd); ++i) {
        SendMessage(hwnd, message, code, 0);
        SendMessage(hwnd, message, SB_ENDSCROLL, 0);
    }
}

void on_mouse(const MouseEvent& mouse) {
    State& s = state();
    if (mouse.kind == MouseEvent::Kind::WheelUp || mouse.kind == MouseEvent::Kind::WheelDown) {
        on_wheel(mouse);
        return;
    }
    // While a button is held in a client area, that window gets the mouse wherever it goes.
    if (const Window* held = find_window(s.mouse_capture)) {
        const LPARAM where = client_point_lparam(*held, mouse.x, mouse.y);
        if (mouse.kind == MouseEvent::Kind::Move) {
            PostMessage(held->handle, WM_MOUSEMOVE, MK_LBUTTON, where);
        } else if (mouse.kind == MouseEvent::Kind::Release && mouse.button == 1) {
            s.mouse_capture = 0;
            PostMessage(held->handle, WM_LBUTTONUP, 0, where);
        }
        return;
    }
    const HWND hwnd = window_from_point(mouse.x, mouse.y);
    const Window* w = find_window(hwnd);
    if (!w || !accepts_input(*w))
        return;  // a disabled window (one under a modal dialog) gets no input
    const LPARAM screen = point_lparam(mouse.x, mouse.y);
    const LRESULT hit = SendMessage(hwnd, WM_NCHITTEST, 0, screen);
    if (!(w = find_window(hwnd)))
        return;
    const bool client = hit == HTCLIENT;
    const LPARAM where = client ? client_point_lparam(*w, mouse.x, mouse.y) : screen;
    // Only the frame tells a double-click from a press: the client areas here are of classes
    // that do not ask for them (CS_DBLCLKS).
    const bool second =
        mouse.kind == MouseEvent::Kind::Press && mouse.button == 1 && double_click(mouse);
    switch (mouse.kind) {
        case MouseEvent::Kind::Press:
            if (mouse.button == 1 && client) {
                s.mouse_capture = hwnd;
                PostMessage(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, where);
            } else if (mouse.button == 1) {
                PostMessage(hwnd, second ? WM_NCLBUTTONDBLCLK : WM_NCLBUTTONDOWN,
                            static_cast<WPARAM>(hit), where);
            } else if (mouse.button == 3 && client) {
                PostMessage(hwnd, WM_RBUTTONDOWN, 0, where);
            }
            break;
        case MouseEvent::Kind::Release:
            if (mouse.button == 1)
                PostMessage(hwnd, client ? WM_LBUTTONUP : WM_NCLBUTTONUP,
                            client ? 0 : static_cast<WPARAM>(hit), where);
            else if (mouse.button == 3 && client)
                PostMessage(hwnd, WM_RBUTTONUP, 0, where);
            break;
        case MouseEvent::Kind::Move:
            SendMessage(hwnd, WM_SETCURSOR, hwnd,
                        MAKELONG(static_cast<WORD>(hit), static_cast<WORD>(WM_MOUSEMOVE)));
            PostMessage(hwnd, client ? WM_MOUSEMOVE : WM_NCMOUSEMOVE,
                        client ? 0 : static_cast<WPARAM>(hit), where);
            break;
        default:
            break;
    }
}

// The screen has a new size: windows that fill it follow (WM_SIZE, and what their class asks
// to have redrawn); every frame is drawn again and popups are repainted whole, as the
// display may not have kept what lay beyond its old edges.
void on_resize() {
    const std::vector<HWND> order = state().z_order;
    for (const HWND hwnd : order) {
        Window* w = find_window(hwnd);
        if (!w)
            continue;
        w->nc_dirty = true;
        if (w->fills_screen)
            move_window(hwnd, screen_rect());
        else if (w->visible)
            invalidate_screen_area(w->rect);
    }
}

// The window system's close goes to the main window as WM_CLOSE, unless that window takes no
// input (a modal box is open over it, and the box already has the focus): then nothing
// happens. Any other close request ends the program whatever is open.
void on_close(const display::CloseEvent& close) {
    const HWND main = main_window();
    if (!main) {
        PostQuitMessage(0);  // no window is left to ask: the program's loop ends
        return;
    }
    if (const Window* w = find_window(main); close.from_window && w && !w->enabled)
        return;
    PostMessage(main, WM_CLOSE, 0, 0);
}

}  // namespace

HWND window_from_point(int x, int y) {
    const auto& order = state().z_order;
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const Window* w = find_window(*it);
        if (!w || !w->visible || !w->rect.contains(x, y))
            continue;
        HWND found = *it;
        // Down through the children, the last created (topmost) first.
        for (bool deeper = true; deeper;) {
            deeper = false;
            const std::vector<HWND> children = children_of(found);
            for (auto c = children.rbegin(); c != children.rend(); ++c) {
                const Window* child = find_window(*c);
                if (child && child->visible && child->rect.contains(x, y)) {
                    found = *c;
                    deeper = true;
                    break;
                }
            }
        }
        return found;
    }
    return 0;
}

bool accepts_input(const Window& w) {
    for (const Window* cur = &w; cur;) {
        if (!cur->enabled || !cur->visible)
            return false;
        cur = (cur->style & WS_CHILD) ? find_window(cur->parent) : nullptr;
    }
    return true;
}

void handle_input(const display::Event& event) {
    if (const auto* key = std::get_if<display::KeyEvent>(&event))
        on_key(*key);
    else if (const auto* mouse = std::get_if<MouseEvent>(&event))
        on_mouse(*mouse);
    else if (std::holds_alternative<display::ResizeEvent>(event))
        on_resize();
    else if (const auto* damage = std::get_if<display::DamageEvent>(&event))
        invalidate_screen_area(damage->rect);
    else if (const auto* close = std::get_if<display::CloseEvent>(&event))
        on_close(*close);
    else if (const auto* window = std::get_if<display::WindowStateEvent>(&event))
        host_state_changed(*window);
}

}  // namespace kelx::user
