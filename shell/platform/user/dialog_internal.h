// dialog_internal.h: dialog boxes and their controls, shared by the dialog code (dialog.cpp)
// and the controls' own (static.cpp, button.cpp). Nothing outside shell/platform includes
// this.
#pragma once

#include <map>
#include <vector>

#include "resources/resources.h"
#include "user/user_internal.h"

namespace kelx::user {

// Our own classes: a dialog box and its two kinds of control. Dialog templates and programs
// name them as they would on the platform.
inline constexpr const char* kDialogClass = "#32770";
inline constexpr const char* kStaticClass = "STATIC";
inline constexpr const char* kButtonClass = "BUTTON";

inline constexpr WPARAM BN_CLICKED = 0;
inline constexpr LONG kButtonTypeMask = 0x000F;
inline constexpr LONG kStaticTypeMask = 0x000F;

// A control's identifier (its hMenu at creation) and whether the mouse is down on it.
struct Control {
    WORD id = 0;
    bool pressed = false;
};

// The controls of every dialog box, by window: DialogBox enters each one it makes, and the
// control's procedure takes it out at WM_NCDESTROY.
std::map<HWND, Control>& controls();
Control* find_control(HWND hwnd);

// The DC a control paints with covers its client area; its clip rectangles are the screen
// parts it may touch.
std::vector<Rect> dc_clip(HDC hdc);

// The controls' window procedures (static.cpp, button.cpp).
LRESULT static_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT button_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// The system font's base units: a dialog unit is a quarter of `width` across and an eighth
// of `height` down.
struct DialogBase {
    int width = 8;
    int height = 16;
};

// From GetTextMetrics of SYSTEM_FONT (tmAveCharWidth, tmHeight).
DialogBase dialog_base_units();
// A rectangle of dialog units in pixels: x * width / 4, y * height / 8.
Rect dialog_rect(DialogBase base, int x, int y, int cx, int cy);
// Where DialogBox puts a box from template `t` owned by `owner` (0: the screen): its client
// area at the template's position in the owner's client area, the frame around it, laid on
// the character grid and moved onto the screen where it would stick out.
Rect dialog_window_rect(const platform::DialogResource& t, HWND owner);

}  // namespace kelx::user
