// dc.cpp: device contexts: GetDC/ReleaseDC, SelectObject, and the DCs USER makes for
// painting; each draws at an origin and only inside its clip rectangles.
#include <map>

#include "gdi/gdi_internal.h"
#include "user/user_internal.h"

namespace kelx::gdi {

namespace {

std::map<HDC, DeviceContext>& dcs() {
    static std::map<HDC, DeviceContext> table;
    return table;
}

HDC next_dc_handle() {
    static HDC next = 0x2000;
    for (;;) {
        next = static_cast<HDC>(next + 2);
        if (next < 0x2000)
            next = 0x2000;
        if (!dcs().contains(next))
            return next;
    }
}

}  // namespace

HDC create_dc(HWND hwnd, int origin_x, int origin_y, std::vector<Rect> clip) {
    const HDC hdc = next_dc_handle();
    DeviceContext dc;
    dc.hwnd = hwnd;
    dc.origin_x = origin_x;
    dc.origin_y = origin_y;
    dc.clip = std::move(clip);
    dc.font = GetStockObject(SYSTEM_FONT);
    dc.brush = GetStockObject(WHITE_BRUSH);
    dc.pen = GetStockObject(BLACK_PEN);
    dc.ink = display::Ink{display::Color::Black, display::Color::White};
    dcs()[hdc] = std::move(dc);
    return hdc;
}

DeviceContext* find_dc(HDC hdc) {
    const auto it = dcs().find(hdc);
    return it == dcs().end() ? nullptr : &it->second;
}

void delete_dc(HDC hdc) {
    dcs().erase(hdc);
}

void reset() {
    dcs().clear();
}

void client_area_changed(HWND hwnd, const Rect& old_client, const Rect& new_client) {
    for (auto& [handle, dc] : dcs()) {
        if (dc.hwnd != hwnd || dc.origin_x != old_client.left || dc.origin_y != old_client.top)
            continue;
        const int dx = new_client.left - old_client.left;
        const int dy = new_client.top - old_client.top;
        dc.origin_x += dx;
        dc.origin_y += dy;
        std::vector<Rect> kept;
        for (const Rect& r : dc.clip) {
            const Rect part = r.offset(dx, dy).intersect(new_client);
            if (!part.empty())
                kept.push_back(part);
        }
        dc.clip = std::move(kept);
    }
}

void fill_rect(HDC hdc, const RECT& rect, HBRUSH brush) {
    DeviceContext* dc = find_dc(hdc);
    const Object* object = find_object(brush);
    display::Driver* driver = user::driver();
    if (!dc || !object || object->kind != ObjectKind::Brush || object->null || !driver)
        return;
    const Rect area =
        Rect{rect.left, rect.top, rect.right, rect.bottom}.offset(dc->origin_x, dc->origin_y);
    for (const Rect& clip : dc->clip) {
        const Rect part = area.intersect(clip);
        if (!part.empty())
            driver->fill(part, object->color);
    }
}

}  // namespace kelx::gdi

using kelx::gdi::find_dc;

HDC GetDC(HWND hwnd) {
    using namespace kelx;
    if (!user::driver())
        return 0;
    if (hwnd == 0) {
        const user::Rect screen = user::screen_rect();
        return gdi::create_dc(0, 0, 0, {screen});
    }
    const user::Window* w = user::find_window(hwnd);
    if (!w)
        return 0;
    const user::Rect client = user::client_rect_screen(*w);
    return gdi::create_dc(hwnd, client.left, client.top, user::visible_client_region(*w).rects());
}

std::int16_t ReleaseDC(HWND, HDC hdc) {
    if (!find_dc(hdc))
        return 0;
    kelx::gdi::delete_dc(hdc);
    return 1;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ hObject) {
    using namespace kelx::gdi;
    DeviceContext* dc = find_dc(hdc);
    const Object* object = find_object(hObject);
    if (!dc || !object)
        return 0;
    HGDIOBJ* slot = object->kind == ObjectKind::Font    ? &dc->font
                    : object->kind == ObjectKind::Brush ? &dc->brush
                                                        : &dc->pen;
    const HGDIOBJ previous = *slot;
    *slot = hObject;
    return previous;
}
