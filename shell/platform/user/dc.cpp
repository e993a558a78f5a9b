// dc.cpp: device contexts for windows: GetDC and ReleaseDC, and the DCs of BeginPaint and
// WM_ERASEBKGND. Each draws at its window's client origin and only on what the window may
// touch; when the client area moves while one is in use, the DC follows it.
#include "gdi/gdi_internal.h"
#include "user/user_internal.h"

namespace kelx::user {

HDC create_window_dc(HWND hwnd, std::vector<Rect> clip) {
    const Rect client = client_rect_screen(hwnd);
    const HDC hdc = gdi::create_dc(client.left, client.top, std::move(clip));
    state().window_dcs.emplace_back(hdc, hwnd);
    return hdc;
}

void release_window_dc(HDC hdc) {
    std::erase_if(state().window_dcs,
                  [&](const std::pair<HDC, HWND>& made) { return made.first == hdc; });
    gdi::delete_dc(hdc);
}

void client_area_changed(HWND hwnd, const Rect& old_client, const Rect& new_client) {
    for (const auto& [hdc, owner] : state().window_dcs) {
        gdi::DeviceContext* dc = gdi::find_dc(hdc);
        if (owner != hwnd || !dc || dc->origin_x != old_client.left ||
            dc->origin_y != old_client.top)
            continue;
        const int dx = new_client.left - old_client.left;
        const int dy = new_client.top - old_client.top;
        dc->origin_x += dx;
        dc->origin_y += dy;
        std::vector<Rect> kept;
        for (const Rect& r : dc->clip) {
            const Rect part = r.offset(dx, dy).intersect(new_client);
            if (!part.empty())
                kept.push_back(part);
        }
        dc->clip = std::move(kept);
    }
}

}  // namespace kelx::user

using namespace kelx::user;

HDC GetDC(HWND hwnd) {
    if (!driver())
        return 0;
    if (hwnd == 0)
        return create_window_dc(0, {screen_rect()});
    const Window* w = find_window(hwnd);
    if (!w)
        return 0;
    return create_window_dc(hwnd, visible_client_region(*w).rects());
}

std::int16_t ReleaseDC(HWND, HDC hdc) {
    if (!kelx::gdi::find_dc(hdc))
        return 0;
    release_window_dc(hdc);
    return 1;
}
