// dialog_internal.h: dialog-box geometry and frame, shared by the dialog code and the frame
// code (nonclient.cpp draws and lays out the dialog frame). Nothing outside shell/platform
// includes this.
#pragma once

#include "user/resources.h"
#include "user/user_internal.h"

namespace kelx::user {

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
// The thickness of a dialog frame (WS_DLGFRAME without a caption, or DS_MODALFRAME) on a
// popup window: one character cell; {0, 0} for other windows.
display::Size dialog_border(const Window& w);
// Draws that frame around the window rectangle `window`.
void paint_dialog_border(const Window& w, const Rect& window);

}  // namespace kelx::user
