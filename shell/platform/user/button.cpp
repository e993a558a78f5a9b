// button.cpp: the BUTTON control, a push button: pressed by the mouse (a release off it takes
// the press back) or by Space while it has the focus, it sends its parent WM_COMMAND with its
// id and BN_CLICKED.
#include <algorithm>

#include "gdi/gdi_internal.h"
#include "user/dialog_internal.h"
#include "user/user_internal.h"

namespace kelx::user {

namespace {

using display::Color;
using display::Ink;

// A push button: the display draws its face and outline (the default button's heavier), the
// label is centred on it, and the focus is marked around the label.
void paint_button(HWND hwnd, HDC hdc) {
    const Window* w = find_window(hwnd);
    if (!w)
        return;
    const Rect box = client_rect_screen(*w);
    const Control* control = find_control(hwnd);
    display::PushButton button;
    button.rect = box;
    button.pressed = control && control->pressed;
    button.is_default = (w->style & kButtonTypeMask) == BS_DEFPUSHBUTTON;
    TEXTMETRIC tm{};
    GetTextMetrics(hdc, &tm);
    const int width = gdi::text_width(hdc, w->title);
    // Centred; a row of a character display that cannot be centred takes the upper one.
    const int x = std::max((box.width() - width) / 2, 0);
    const int y = std::max((box.height() - tm.tmHeight - 1) / 2, 0);
    button.label = Rect{x, y, x + width, y + tm.tmHeight}.offset(box.left, box.top);
    display::Driver* d = driver();
    const std::vector<Rect> clip = dc_clip(hdc);
    for (const Rect& part : clip)
        d->push_button(button, part);
    const Color face = button.pressed ? d->frame_metrics().pressed_face : Color::Silver;
    gdi::draw_text(hdc, x, y, w->title, Ink{Color::Black, face});
    if (state().focus == hwnd)
        for (const Rect& part : clip)
            d->focus_rect(button.label, part);
}

void click(HWND button) {
    const Window* w = find_window(button);
    const Control* control = find_control(button);
    if (!w || !control)
        return;
    SendMessage(w->parent, WM_COMMAND, control->id, MAKELONG(button, BN_CLICKED));
}

}  // namespace

LRESULT button_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            const HDC hdc = BeginPaint(hwnd, &ps);
            paint_button(hwnd, hdc);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case WM_LBUTTONDOWN:
            if (Control* c = find_control(hwnd)) {
                c->pressed = true;
                SetFocus(hwnd);
                InvalidateRect(hwnd, nullptr, TRUE);
            }
            return 0;
        case WM_LBUTTONUP:
            if (Control* c = find_control(hwnd); c && c->pressed) {
                c->pressed = false;
                InvalidateRect(hwnd, nullptr, TRUE);
                RECT r;
                GetClientRect(hwnd, &r);
                const int x = point_x(lParam);
                const int y = point_y(lParam);
                // Released off the button: the press is taken back.
                if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
                    click(hwnd);
            }
            return 0;
        case WM_KEYDOWN:
            if (wParam == VK_SPACE)
                click(hwnd);
            return 0;
        case WM_NCDESTROY:
            controls().erase(hwnd);
            return 0;
        default:
            return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

}  // namespace kelx::user
