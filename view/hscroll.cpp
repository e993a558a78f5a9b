// hscroll.cpp: WM_HSCROLL. One value is both the bar's position and the columns skipped.
#include "view/view.h"

void K_win_hscroll(HWND hwnd, WPARAM wParam, LPARAM lParam) {
    switch (wParam) {
        case SB_LINEUP:
            nHscrollInc = -1;
            break;
        case SB_LINEDOWN:
            nHscrollInc = 1;
            break;
        case SB_PAGEUP:
            nHscrollInc = -8;
            break;
        case SB_PAGEDOWN:
            nHscrollInc = 8;
            break;
        case SB_THUMBPOSITION:
            // The thumb reports a position, so it is turned into a step: 40 with the bar at 25
            // gives 15.
            nHscrollInc = static_cast<std::int16_t>(LOWORD(lParam)) - nHscrollPos;
            break;
        default:
            nHscrollInc = 0;
            break;
    }

    nHscrollInc = K_clamp_scroll_step(nHscrollInc, nHscrollPos, nHscrollMax);
    if (nHscrollInc == 0)
        return;

    // The position must change before UpdateWindow(), since painting skips that many characters.
    // The pixels move against the step: 8 columns right shifts the picture 8 cells left.
    nHscrollPos = K_move_scroll_pos(nHscrollPos, nHscrollInc);
    ScrollWindow(hwnd, -AvgCharWidth * nHscrollInc, 0, NULL, NULL);
    SetScrollPos(hwnd, SB_HORZ, nHscrollPos, TRUE);
    UpdateWindow(hwnd);
}
