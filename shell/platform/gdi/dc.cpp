// dc.cpp: device contexts (an origin and clip rectangles on the display, and the objects
// selected into them), SelectObject, and filling with a brush.
#include <cstddef>
#include <utility>
#include <vector>

#include "gdi/gdi_internal.h"

namespace kelx::gdi {

namespace {

// The DCs in slots, as the C runtime keeps its files: slot i holds the DC of handle
// kFirstDc + 2 * i, and a slot not in use is free. A new DC takes the lowest free slot, so a
// paint, which makes one and lets it go, takes the same slot each time, and with it the room
// the clip of the last DC there had.
constexpr HDC kFirstDc = 0x2002;
constexpr std::size_t kMaxDcs = (0xFFFF - kFirstDc) / 2 + 1;

struct DcSlot {
    bool used = false;
    DeviceContext dc;
};

// A vector's empty state is a constant: set before any code runs, with no guard to ask.
std::vector<DcSlot> g_slots;

// The lowest free slot, or g_slots.size() where every slot is in use.
std::size_t free_slot() {
    const std::vector<DcSlot>& s = g_slots;
    std::size_t i = 0;
    while (i < s.size() && s[i].used)
        ++i;
    return i;
}

display::Driver*& device_slot() {
    static display::Driver* driver = nullptr;
    return driver;
}

}  // namespace

void set_device(display::Driver* driver) {
    device_slot() = driver;
}

display::Driver* device() {
    return device_slot();
}

HDC create_dc(int origin_x, int origin_y, std::vector<Rect> clip) {
    const std::size_t i = free_slot();
    if (i >= kMaxDcs)
        return 0;
    std::vector<DcSlot>& s = g_slots;
    if (i == s.size())
        s.emplace_back();
    DeviceContext& dc = s[i].dc;
    dc.origin_x = origin_x;
    dc.origin_y = origin_y;
    dc.clip = std::move(clip);
    dc.font = GetStockObject(SYSTEM_FONT);
    dc.brush = GetStockObject(WHITE_BRUSH);
    dc.pen = GetStockObject(BLACK_PEN);
    dc.ink = display::Ink{display::Color::Black, display::Color::White};
    s[i].used = true;
    return static_cast<HDC>(kFirstDc + 2 * i);
}

DeviceContext* find_dc(HDC hdc) {
    // A handle below the first wraps round to a number past every slot.
    const unsigned k = static_cast<unsigned>(hdc) - kFirstDc;
    const std::size_t i = k >> 1;
    std::vector<DcSlot>& s = g_slots;
    if ((k & 1) != 0 || i >= s.size() || !s[i].used)
        return nullptr;
    return &s[i].dc;
}

std::vector<Rect> recycled_clip() {
    const std::size_t i = free_slot();
    std::vector<DcSlot>& s = g_slots;
    if (i == s.size())
        return {};
    std::vector<Rect> clip = std::move(s[i].dc.clip);
    clip.clear();
    return clip;
}

void delete_dc(HDC hdc) {
    if (find_dc(hdc))
        g_slots[static_cast<std::size_t>(hdc - kFirstDc) / 2].used = false;
}

void reset() {
    g_slots.clear();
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
