// metrics.cpp: the character cell, the client area in rows and columns, and both scroll ranges.
#include "document/document.h"
#include "view/view.h"

std::int16_t AvgCharWidth;
std::int16_t AvgCharHeight;
std::int16_t WinWidth;
std::int16_t WinHeight;
std::int16_t nVscrollMax;
std::int16_t nVscrollPos;
std::int16_t nVscrollInc;
std::int16_t nHscrollMax;
std::int16_t nHscrollPos;
std::int16_t nHscrollInc;

void K_win_create(HWND hwnd) {
    TEXTMETRIC tm;
    HDC hdc = GetDC(hwnd);
    SelectObject(hdc, GetStockObject(SYSTEM_FIXED_FONT));
    GetTextMetrics(hdc, &tm);
    AvgCharWidth = tm.tmAveCharWidth;
    AvgCharHeight = tm.tmHeight + tm.tmExternalLeading;
    ReleaseDC(hwnd, hdc);
}

void K_win_resized(HWND hwnd, LPARAM lParam) {
    WinHeight = HIWORD(lParam) / static_cast<WORD>(AvgCharHeight);
    WinWidth = LOWORD(lParam) / static_cast<WORD>(AvgCharWidth);

    // Every visible row must find its text in the loaded window, also when the view has just
    // moved up by a page and the window was loaded a page above the top row: a tall client
    // area needs room for twice its rows. 39 rows or fewer fit the standard 80 lines.
    std::int16_t needed = 2 * (WinHeight + 1);
    loaded_window_size = needed > LOADED_WINDOW_DEFAULT ? needed : LOADED_WINDOW_DEFAULT;

    K_set_scroll_bars(hwnd);
}

void K_set_scroll_bars(HWND hwnd) {
    nVscrollMax = lines_in_file + 2 - WinHeight;
    if (nVscrollMax < 0)
        nVscrollMax = 0;
    if (nVscrollPos > nVscrollMax)
        nVscrollPos = nVscrollMax;
    SetScrollRange(hwnd, SB_VERT, 0, nVscrollMax, FALSE);
    SetScrollPos(hwnd, SB_VERT, nVscrollPos, TRUE);

    nHscrollMax = nMaxWidth + 2 - WinWidth;
    if (nHscrollMax < 0)
        nHscrollMax = 0;
    if (nHscrollPos > nHscrollMax)
        nHscrollPos = nHscrollMax;
    SetScrollRange(hwnd, SB_HORZ, 0, nHscrollMax, FALSE);
    SetScrollPos(hwnd, SB_HORZ, nHscrollPos, TRUE);
}
