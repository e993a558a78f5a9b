// defwnd.cpp: DefWindowProc, the platform's handling of what a window procedure leaves to
// it: the frame (hit testing, drawing, the pointer's shape, clicks and double-clicks on the
// caption, its box and buttons, the border, scroll bars and menu), the system commands,
// erasing with the class brush, closing, and the keys that act on the window itself.
#include <algorithm>
#include <cstring>

#include "gdi/gdi_internal.h"
#include "user/user_internal.h"

namespace {

using namespace kelx::user;

constexpr WPARAM kVkF4 = 0x73;  // Alt+F4 closes the window

LRESULT on_syscommand(HWND hwnd, WPARAM wParam, LPARAM lParam) {
    switch (wParam & 0xFFF0) {
        case SC_VSCROLL:
            track_scroll_bar(hwnd, SB_VERT, point_x(lParam), point_y(lParam));
            break;
        case SC_HSCROLL:
            track_scroll_bar(hwnd, SB_HORZ, point_x(lParam), point_y(lParam));
            break;
        case SC_MOUSEMENU:
        case SC_KEYMENU:
            track_menu(hwnd, wParam, lParam);
            break;
        case SC_CLOSE:
            SendMessage(hwnd, WM_CLOSE, 0, 0);
            break;
        default:
            window_command(hwnd, wParam);  // restore, move, size, minimize, maximize
            break;
    }
    return 0;
}

LRESULT on_nclbuttondown(HWND hwnd, WPARAM hit, LPARAM lParam) {
    switch (static_cast<LRESULT>(hit)) {
        case HTVSCROLL:
            return SendMessage(hwnd, WM_SYSCOMMAND, SC_VSCROLL | HTVSCROLL, lParam);
        case HTHSCROLL:
            return SendMessage(hwnd, WM_SYSCOMMAND, SC_HSCROLL | HTHSCROLL, lParam);
        case HTMENU:
            return SendMessage(hwnd, WM_SYSCOMMAND, SC_MOUSEMENU | HTMENU, lParam);
        case HTSYSMENU:
            return SendMessage(hwnd, WM_SYSCOMMAND, SC_MOUSEMENU | HTSYSMENU, lParam);
        default:
            // The caption, its buttons and the sizing border.
            frame_press(hwnd, static_cast<LRESULT>(hit), point_x(lParam), point_y(lParam));
            return 0;
    }
}

// A double-click on the caption maximizes the window, or restores it when it is maximized;
// on the system-menu box it closes the window. Elsewhere on the frame it is one more press.
LRESULT on_nclbuttondblclk(HWND hwnd, WPARAM hit, LPARAM lParam) {
    const Window* w = find_window(hwnd);
    switch (static_cast<LRESULT>(hit)) {
        case HTCAPTION:
            if (w && (w->style & WS_MAXIMIZEBOX))
                SendMessage(hwnd, WM_SYSCOMMAND,
                            shown_state(*w) == kelx::display::WindowState::Maximized ? SC_RESTORE
                                                                                     : SC_MAXIMIZE,
                            lParam);
            return 0;
        case HTSYSMENU:
            return SendMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE, lParam);
        default:
            return on_nclbuttondown(hwnd, hit, lParam);
    }
}

// The window a child belongs to at the top of its family (a dialog box for its controls), or
// the window itself when it is not a child.
HWND top_level(HWND hwnd) {
    for (const Window* w = find_window(hwnd); w && (w->style & WS_CHILD) && w->parent;
         w = find_window(hwnd))
        hwnd = w->parent;
    return hwnd;
}

LRESULT on_erase(HWND hwnd, HDC hdc) {
    const Window* w = find_window(hwnd);
    if (!w || !w->cls || !w->cls->background)
        return 0;
    RECT all{0, 0, 0, 0};
    GetClientRect(hwnd, &all);
    kelx::gdi::fill_rect(hdc, all, w->cls->background);
    return 1;
}

}  // namespace

LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = find_window(hwnd);
    if (!w)
        return 0;
    switch (message) {
        case WM_NCCREATE:
            return TRUE;
        case WM_NCHITTEST:
            return nc_hit_test(*w, point_x(lParam), point_y(lParam));
        case WM_NCPAINT:
            paint_frame(*w);
            return 0;
        case WM_ERASEBKGND:
            return on_erase(hwnd, static_cast<HDC>(wParam));
        case WM_PAINT: {
            PAINTSTRUCT ps;
            BeginPaint(hwnd, &ps);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_NCLBUTTONDOWN:
            return on_nclbuttondown(hwnd, wParam, lParam);
        case WM_NCLBUTTONDBLCLK:
            return on_nclbuttondblclk(hwnd, wParam, lParam);
        case WM_SETCURSOR:
            // lParam's low word: the hit code of the pointer over the window.
            show_cursor(
                cursor_for(*w, static_cast<std::int16_t>(LOWORD(static_cast<DWORD>(lParam)))));
            return TRUE;
        case WM_SYSCOMMAND:
            return on_syscommand(hwnd, wParam, lParam);
        // The keys of the system and the menu bar act on the window at the top, never on a
        // control that has the focus: Alt+F4 in a dialog box asks the box to close.
        case WM_SYSKEYDOWN:
            if (wParam == kVkF4 && (static_cast<DWORD>(lParam) & (1u << 29)))
                return SendMessage(top_level(hwnd), WM_SYSCOMMAND, SC_CLOSE, 0);
            // F10, or Alt pressed alone: the menu bar, with nothing open yet.
            if (wParam == VK_F10 || wParam == VK_MENU)
                return SendMessage(top_level(hwnd), WM_SYSCOMMAND, SC_KEYMENU, 0);
            return 0;
        case WM_SYSCHAR:
            return SendMessage(top_level(hwnd), WM_SYSCOMMAND, SC_KEYMENU, wParam);
        case WM_SETTEXT: {
            const auto* text = static_cast<const char*>(PtrFromLParam(lParam));
            w->title = text ? text : "";
            w->nc_dirty = true;
            if (w->visible)
                paint_frame(*w);
            return TRUE;
        }
        case WM_GETTEXT: {
            auto* buffer = static_cast<char*>(PtrFromLParam(lParam));
            if (!buffer || wParam == 0)
                return 0;
            const std::size_t n = std::min<std::size_t>(w->title.size(), wParam - 1u);
            std::memcpy(buffer, w->title.data(), n);
            buffer[n] = '\0';
            return static_cast<LRESULT>(n);
        }
        default:
            return 0;
    }
}
