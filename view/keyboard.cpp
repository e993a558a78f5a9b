// keyboard.cpp: WM_KEYDOWN. Eight keys become the scroll messages the bars would send.
#include "view/view.h"

// SendMessage() returns only when the scroll message has been handled. lParam stays 0 because the
// scroll handlers read it for thumb codes alone.
void K_win_keystroke(HWND hwnd, WPARAM wParam) {
    switch (wParam) {
        case VK_PRIOR:
            SendMessage(hwnd, WM_VSCROLL, SB_PAGEUP, 0);
            break;
        case VK_NEXT:
            SendMessage(hwnd, WM_VSCROLL, SB_PAGEDOWN, 0);
            break;
        case VK_END:
            SendMessage(hwnd, WM_VSCROLL, SB_BOTTOM, 0);
            break;
        case VK_HOME:
            SendMessage(hwnd, WM_VSCROLL, SB_TOP, 0);
            break;
        // The horizontal keys send page codes, so one press moves up to eight columns, fewer near
        // the edge: from column 3, left stops at 0.
        case VK_LEFT:
            SendMessage(hwnd, WM_HSCROLL, SB_PAGEUP, 0);
            break;
        case VK_UP:
            SendMessage(hwnd, WM_VSCROLL, SB_LINEUP, 0);
            break;
        case VK_RIGHT:
            SendMessage(hwnd, WM_HSCROLL, SB_PAGEDOWN, 0);
            break;
        case VK_DOWN:
            SendMessage(hwnd, WM_VSCROLL, SB_LINEDOWN, 0);
            break;
        default:
            break;
    }
}
