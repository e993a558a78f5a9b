// vscroll.cpp: WM_VSCROLL. The top line and the bar's position move apart near either end of
// the file; the pixels always follow the top line.
#include "document/document.h"
#include "view/view.h"

void K_win_vscroll(HWND hwnd, WPARAM wParam, LPARAM lParam) {
    const std::int16_t old_top = top_line_in_screen;

    switch (wParam) {
        case SB_LINEUP:
            nVscrollInc = -1;
            top_line_in_screen -= 1;
            break;
        case SB_LINEDOWN:
            nVscrollInc = 1;
            top_line_in_screen += 1;
            break;
        case SB_PAGEUP:
            nVscrollInc = -WinHeight < -1 ? -WinHeight : -1;
            top_line_in_screen -= WinHeight;
            break;
        case SB_PAGEDOWN:
            nVscrollInc = WinHeight > 1 ? WinHeight : 1;
            top_line_in_screen += WinHeight;
            break;
        case SB_THUMBTRACK:
            nVscrollInc = static_cast<std::int16_t>(LOWORD(lParam)) - nVscrollPos;
            top_line_in_screen += nVscrollInc;
            break;
        case SB_TOP:
            nVscrollInc = -nVscrollPos;
            top_line_in_screen = 0;
            break;
        case SB_BOTTOM:
            nVscrollInc = nVscrollMax - nVscrollPos;
            top_line_in_screen = lines_in_file - WinHeight;
            break;
        default:
            nVscrollInc = 0;
            break;
    }

    // Past either end: the top line is put back in range and the whole window redrawn; the
    // bar keeps the raw step until a later move clamps it.
    if (top_line_in_screen < 0 || top_line_in_screen > lines_in_file - WinHeight) {
        if (top_line_in_screen > lines_in_file - WinHeight)
            top_line_in_screen = lines_in_file - WinHeight;
        if (top_line_in_screen < 0)
            top_line_in_screen = 0;
        nVscrollPos = K_move_scroll_pos(nVscrollPos, nVscrollInc);
        SetScrollPos(hwnd, SB_VERT, nVscrollPos, TRUE);
        InvalidateRect(hwnd, NULL, TRUE);
        UpdateWindow(hwnd);
        return;
    }

    nVscrollInc = K_clamp_scroll_step(nVscrollInc, nVscrollPos, nVscrollMax);

    // The bar's step is clamped to its range, but the rows on the screen must move by exactly
    // as many lines as the top line did, or the window would show the wrong lines.
    const std::int16_t rows_moved = top_line_in_screen - old_top;
    if (nVscrollInc == 0 && rows_moved == 0)
        return;

    nVscrollPos = K_move_scroll_pos(nVscrollPos, nVscrollInc);
    if (rows_moved > WinHeight || rows_moved < -WinHeight) {
        // Nothing of the old picture stays in view; a pixel move this long would not even fit
        // the 16-bit amount.
        InvalidateRect(hwnd, NULL, TRUE);
    } else if (rows_moved != 0) {
        ScrollWindow(hwnd, 0, -AvgCharHeight * rows_moved, NULL, NULL);
    }
    SetScrollPos(hwnd, SB_VERT, nVscrollPos, TRUE);
    UpdateWindow(hwnd);
}
