// exports.h: the program's procedures that the platform calls by name: the window procedure
// and the About box's dialog procedure, exported by the module.
#pragma once

#include "win16.h"

LRESULT WNDPROC(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL ABOUTDLGPROC(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);
