// static.cpp: the STATIC control: a dialog's text (left, centred or right-aligned) or icon,
// drawn on the dialog's colour. It takes no input.
#include <algorithm>

#include "gdi/gdi_internal.h"
#include "resources/resources.h"
#include "user/dialog_internal.h"
#include "user/user_internal.h"

namespace kelx::user {

namespace {

using display::Color;
using display::Ink;

void paint_static(HWND hwnd, HDC hdc) {
    const Window* w = find_window(hwnd);
    if (!w)
        return;
    const Rect box = client_rect_screen(*w);
    if ((w->style & kStaticTypeMask) == SS_ICON) {
        const platform::IconResource* icon = platform::find_icon(w->title.c_str());
        if (!icon)
            return;
        for (const Rect& clip : dc_clip(hdc))
            driver()->image(box, icon->image, clip);
        return;
    }
    const int width = gdi::text_width(hdc, w->title);
    int x = 0;
    if ((w->style & kStaticTypeMask) == SS_CENTER)
        x = (box.width() - width) / 2;
    else if ((w->style & kStaticTypeMask) == SS_RIGHT)
        x = box.width() - width;
    gdi::draw_text(hdc, std::max(x, 0), 0, w->title, Ink{Color::Black, Color::White});
}

}  // namespace

LRESULT static_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            const HDC hdc = BeginPaint(hwnd, &ps);
            paint_static(hwnd, hdc);
            EndPaint(hwnd, &ps);
            return 0;
        }
        // Focus, mouse buttons and keys mean nothing to a static control.
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_KEYDOWN:
            return 0;
        case WM_NCDESTROY:
            controls().erase(hwnd);
            return 0;
        default:
            return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

}  // namespace kelx::user
