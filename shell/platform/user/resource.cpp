// resource.cpp: icons, cursors and menus by resource name. Until resources are compiled into
// the program, each load returns a fresh non-zero handle that names nothing; the resource
// code replaces these (and the menu bar then draws the menu behind the handle).
#include "user/user_internal.h"

namespace {

HANDLE next_resource_handle() {
    static HANDLE next = 0x4000;
    next = static_cast<HANDLE>(next + 2);
    if (next < 0x4000)
        next = 0x4002;
    return next;
}

}  // namespace

HICON LoadIcon(HINSTANCE, LPCSTR lpIconName) {
    return lpIconName ? next_resource_handle() : 0;
}

HCURSOR LoadCursor(HINSTANCE, LPCSTR lpCursorName) {
    return lpCursorName ? next_resource_handle() : 0;
}

HMENU LoadMenu(HINSTANCE, LPCSTR lpMenuName) {
    return lpMenuName ? next_resource_handle() : 0;
}

// A procedure instance is the procedure itself: the platform needs no thunk to load a data
// segment. (Checking that it is one the module exports belongs with the module definition.)
FARPROC MakeProcInstance(FARPROC lpProc, HINSTANCE) {
    return lpProc;
}

void FreeProcInstance(FARPROC) {}
