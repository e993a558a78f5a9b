// view.h: the view's state and routines: the character cell, the client area in rows and
// columns, both scroll bars, painting, scrolling and keys.
#pragma once

#include <cstdint>

#include "win16.h"

// Character cell in pixels, measured in the system fixed font.
extern std::int16_t AvgCharWidth;
extern std::int16_t AvgCharHeight;
// The client area in whole columns and rows.
extern std::int16_t WinWidth;
extern std::int16_t WinHeight;
// Vertical bar: range maximum (the minimum is 0), position, last step.
extern std::int16_t nVscrollMax;
extern std::int16_t nVscrollPos;
extern std::int16_t nVscrollInc;
// Horizontal bar; the position is also the number of leading characters painting skips.
extern std::int16_t nHscrollMax;
extern std::int16_t nHscrollPos;
extern std::int16_t nHscrollInc;
// Set until the first paint has opened and indexed the file.
extern std::int16_t first_paint;

void K_win_create(HWND hwnd);
void K_win_resized(HWND hwnd, LPARAM lParam);
void K_set_scroll_bars(HWND hwnd);
// The step `inc` cut so that the position it leads to from `pos` lies inside 0 to max.
std::int16_t K_clamp_scroll_step(std::int16_t inc, std::int16_t pos, std::int16_t max);
// The position `pos` moved by `inc`, stopped at the ends of the 16-bit range rather than
// wrapped: a bar that drifted far past an end still stands at that end.
std::int16_t K_move_scroll_pos(std::int16_t pos, std::int16_t inc);
void K_paint_win(HWND hwnd);
void K_win_vscroll(HWND hwnd, WPARAM wParam, LPARAM lParam);
void K_win_hscroll(HWND hwnd, WPARAM wParam, LPARAM lParam);
void K_win_keystroke(HWND hwnd, WPARAM wParam);
