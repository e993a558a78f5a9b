// dc.cpp: device contexts (an origin and clip rectangles on the display, and the objects
// selected into them), SelectObject, and filling with a brush.
#include <map>

#include "gdi/gdi_internal.h"

namespace kelx::gdi {

namespace {

// The DCs by handle. A paint makes one and lets it go: the node of the last one let go is
// kept for the next, and the last one found is found again at once.
struct DcTable {
    // Map nodes keep their address while other DCs come and go, so `last` stays valid until its
    // own node is extracted or the map is cleared.
    std::map<HDC, DeviceContext> dcs;
    std::map<HDC, DeviceContext>::node_type spare;
    HDC last_handle = 0;
    DeviceContext* last = nullptr;
};

DcTable& table() {
    static DcTable the_table;
    return the_table;
}

std::map<HDC, DeviceContext>& dcs() {
    return table().dcs;
}

display::Driver*& device_slot() {
    static display::Driver* driver = nullptr;
    return driver;
}

// Handles step by 2 from 0x2000, so the first one given is 0x2002. A value that falls below 0x2000
// starts again there, and handles still in the table are passed over.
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

void set_device(display::Driver* driver) {
    device_slot() = driver;
}

display::Driver* device() {
    return device_slot();
}

HDC create_dc(int origin_x, int origin_y, std::vector<Rect> clip) {
    const HDC hdc = next_dc_handle();
    DeviceContext dc;
    dc.origin_x = origin_x;
    dc.origin_y = origin_y;
    dc.clip = std::move(clip);
    dc.font = GetStockObject(SYSTEM_FONT);
    dc.brush = GetStockObject(WHITE_BRUSH);
    dc.pen = GetStockObject(BLACK_PEN);
    dc.ink = display::Ink{display::Color::Black, display::Color::White};
    DcTable& t = table();
    // A node's key can be changed only while it is outside the map. Moving the node back in reuses
    // its allocation and leaves `spare` empty for the next delete_dc().
    if (t.spare) {
        t.spare.key() = hdc;
        t.spare.mapped() = std::move(dc);
        t.dcs.insert(std::move(t.spare));
    } else {
        t.dcs.emplace(hdc, std::move(dc));
    }
    return hdc;
}

DeviceContext* find_dc(HDC hdc) {
    DcTable& t = table();
    // `last` is tested first because delete_dc() and reset() clear it but leave `last_handle` as
    // it was.
    if (t.last && t.last_handle == hdc)
        return t.last;
    const auto it = t.dcs.find(hdc);
    if (it == t.dcs.end())
        return nullptr;
    t.last_handle = hdc;
    t.last = &it->second;
    return t.last;
}

// Call this before create_dc(), which overwrites the spare DC and its old clip. The node itself
// stays in place; clear() drops the rectangles but keeps their capacity.
std::vector<Rect> recycled_clip() {
    DcTable& t = table();
    if (!t.spare)
        return {};
    std::vector<Rect> clip = std::move(t.spare.mapped().clip);
    clip.clear();
    return clip;
}

void delete_dc(HDC hdc) {
    DcTable& t = table();
    if (t.last_handle == hdc)
        t.last = nullptr;
    // An unknown handle gives an empty node and changes nothing. When a spare is already held, the
    // extracted node is freed on return.
    auto node = t.dcs.extract(hdc);
    if (node && !t.spare)
        t.spare = std::move(node);
}

void reset() {
    DcTable& t = table();
    t.dcs.clear();
    t.last = nullptr;
}

void fill_rect(HDC hdc, const RECT& rect, HBRUSH brush) {
    DeviceContext* dc = find_dc(hdc);
    const Object* object = find_object(brush);
    display::Driver* driver = device();
    if (!dc || !object || object->kind != ObjectKind::Brush || object->null || !driver)
        return;
    const Rect area =
        Rect{rect.left, rect.top, rect.right, rect.bottom}.offset(dc->origin_x, dc->origin_y);
    // With origin (100, 50), the rectangle (10, 10, 30, 20) becomes (110, 60, 130, 70); a clip of
    // (0, 0, 120, 200) leaves (110, 60, 120, 70) to fill. An empty clip list draws nothing.
    for (const Rect& clip : dc->clip) {
        const Rect part = area.intersect(clip);
        if (!part.empty())
            driver->fill(part, object->color);
    }
}

}  // namespace kelx::gdi

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ hObject) {
    using namespace kelx::gdi;
    DeviceContext* dc = find_dc(hdc);
    const Object* object = find_object(hObject);
    if (!dc || !object)
        return 0;
    // The object's kind alone picks the slot, and whatever is neither font nor brush goes to the
    // pen.
    HGDIOBJ* slot = object->kind == ObjectKind::Font    ? &dc->font
                    : object->kind == ObjectKind::Brush ? &dc->brush
                                                        : &dc->pen;
    const HGDIOBJ previous = *slot;
    *slot = hObject;
    return previous;
}
