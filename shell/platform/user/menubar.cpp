// menubar.cpp: the menu bar of a window that has a menu. Until menus are loaded from the
// resources the bar is a blank white row and clicking it does nothing; the menus code
// replaces these two procedures (drawing the items, tracking the mouse and the keyboard).
#include "user/user_internal.h"

namespace kelx::user {

void paint_menu_bar(Window& w, const Rect& bar) {
    const Region visible = visible_region(w, bar);
    for (const Rect& clip : visible.rects())
        driver()->fill(clip, display::Color::White);
}

void track_menu(HWND, WPARAM, LPARAM) {}

}  // namespace kelx::user
