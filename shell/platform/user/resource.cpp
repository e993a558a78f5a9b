// resource.cpp: icons and cursors by resource name, and procedure instances, checked against
// the module's compiled resources and its definition.
#include <map>

#include "resources/resources.h"
#include "user/user_internal.h"

namespace kelx::user {

namespace {

// Icons are handed out once per resource: the same name gives the same handle.
std::map<const platform::IconResource*, HICON>& icon_handles() {
    static std::map<const platform::IconResource*, HICON> table;
    return table;
}

HANDLE next_resource_handle() {
    static HANDLE next = 0x4000;
    next = static_cast<HANDLE>(next + 2);
    if (next < 0x4000)
        next = 0x4002;
    return next;
}

}  // namespace

bool exported_procedure(FARPROC proc) {
    if (!proc)
        return false;
    // A program linked without a module definition has nothing to check against.
    if (!platform::has_resources())
        return true;
    return platform::find_export(proc) != nullptr;
}

const display::Image* icon_picture(HICON icon) {
    if (!icon)
        return nullptr;
    for (const auto& [resource, handle] : icon_handles())
        if (handle == icon)
            return &resource->image;
    return nullptr;
}

}  // namespace kelx::user

using namespace kelx;

HICON LoadIcon(HINSTANCE, LPCSTR lpIconName) {
    const platform::IconResource* icon = platform::find_icon(lpIconName);
    if (!icon)
        return 0;
    auto& handles = user::icon_handles();
    const auto it = handles.find(icon);
    if (it != handles.end())
        return it->second;
    const HICON handle = user::next_resource_handle();
    handles[icon] = handle;
    return handle;
}

// The platform has one cursor, the arrow; any stock cursor asked for without an instance is it.
HCURSOR LoadCursor(HINSTANCE hInstance, LPCSTR lpCursorName) {
    if (!lpCursorName || hInstance != 0)
        return 0;
    static const HCURSOR arrow = user::next_resource_handle();
    return arrow;
}

// A procedure instance is the procedure itself: the platform needs no thunk to load a data
// segment. Only a procedure the module exports may become one.
FARPROC MakeProcInstance(FARPROC lpProc, HINSTANCE) {
    return user::exported_procedure(lpProc) ? lpProc : nullptr;
}

void FreeProcInstance(FARPROC) {}
