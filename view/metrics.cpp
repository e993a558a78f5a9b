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

namespace {

// One bar: its range runs to two past what the client area shows of `extent` (never below 0),
// and its position is clamped down into that range.
void K_set_scroll_bar(HWND hwnd, std::int16_t bar, std::int16_t extent, std::int16_t shown,
                      std::int16_t* max, std::int16_t* pos) {
    *max = extent + 2 - shown;
    if (*max < 0)
        *max = 0;
    if (*pos > *max)
        *pos = *max;
    SetScrollRange(hwnd, bar, 0, *max, FALSE);
    SetScrollPos(hwnd, bar, *pos, TRUE);
}

}  // namespace

void K_set_scroll_bars(HWND hwnd) {
    K_set_scroll_bar(hwnd, SB_VERT, lines_in_file, WinHeight, &nVscrollMax, &nVscrollPos);
    K_set_scroll_bar(hwnd, SB_HORZ, nMaxWidth, WinWidth, &nHscrollMax, &nHscrollPos);
}

std::int16_t K_clamp_scroll_step(std::int16_t inc, std::int16_t pos, std::int16_t max) {
    std::int16_t step_max = max - pos;
    // Both bounds are 16-bit values, -pos too: at -32,768 it stays -32,768.
    std::int16_t step_min = -pos;
    if (inc > step_max)
        inc = step_max;
    if (inc < step_min)
        inc = step_min;
    return inc;
}

// The drift stops at -32,767 below, not -32,768: the step clamp negates the position, and the
// negation of -32,768 is -32,768 again in 16 bits, which would hold the bar at its stop for
// good (no key or click could bring it back, End included).
std::int16_t K_move_scroll_pos(std::int16_t pos, std::int16_t inc) {
    const std::int32_t moved = pos + inc;
    if (moved > INT16_MAX)
        return INT16_MAX;
    if (moved < -INT16_MAX)
        return -INT16_MAX;
    return static_cast<std::int16_t>(moved);
}
