// objects.cpp: GDI's stock objects (brushes, pens, fonts) and their stable handles.
#include <array>

#include "gdi/gdi_internal.h"

namespace kelx::gdi {

namespace {

using display::Color;
using display::Font;

// Stock object n has handle kStockBase + n, the same for the whole run.
constexpr HGDIOBJ kStockBase = 0x0F00;
constexpr int kStockCount = SYSTEM_FIXED_FONT + 1;

// Character displays have the sixteen VGA colours only: the dark grey brush is the nearest.
const std::array<Object, kStockCount>& stock_table() {
    static const std::array<Object, kStockCount> table = {
        Object{ObjectKind::Brush, Color::White, false, Font::System},      // WHITE_BRUSH
        Object{ObjectKind::Brush, Color::Silver, false, Font::System},     // LTGRAY_BRUSH
        Object{ObjectKind::Brush, Color::Gray, false, Font::System},       // GRAY_BRUSH
        Object{ObjectKind::Brush, Color::Gray, false, Font::System},       // DKGRAY_BRUSH
        Object{ObjectKind::Brush, Color::Black, false, Font::System},      // BLACK_BRUSH
        Object{ObjectKind::Brush, Color::White, true, Font::System},       // NULL_BRUSH
        Object{ObjectKind::Pen, Color::White, false, Font::System},        // WHITE_PEN
        Object{ObjectKind::Pen, Color::Black, false, Font::System},        // BLACK_PEN
        Object{ObjectKind::Pen, Color::Black, true, Font::System},         // NULL_PEN
        Object{ObjectKind::Brush, Color::White, true, Font::System},       // 9: none
        Object{ObjectKind::Font, Color::Black, false, Font::Oem},          // OEM_FIXED_FONT
        Object{ObjectKind::Font, Color::Black, false, Font::SystemFixed},  // ANSI_FIXED_FONT
        Object{ObjectKind::Font, Color::Black, false, Font::System},       // ANSI_VAR_FONT
        Object{ObjectKind::Font, Color::Black, false, Font::System},       // SYSTEM_FONT
        Object{ObjectKind::Font, Color::Black, false, Font::SystemFixed},  // DEVICE_DEFAULT_FONT
        Object{ObjectKind::Brush, Color::White, true, Font::System},       // DEFAULT_PALETTE
        Object{ObjectKind::Font, Color::Black, false, Font::SystemFixed},  // SYSTEM_FIXED_FONT
    };
    return table;
}

bool is_stock_index(int index) {
    // 9 is unused and the palette is no drawing object here.
    return index >= 0 && index < kStockCount && index != 9 && index != DEFAULT_PALETTE;
}

}  // namespace

const Object* find_object(HGDIOBJ handle) {
    const int index = static_cast<int>(handle) - static_cast<int>(kStockBase);
    if (!is_stock_index(index))
        return nullptr;
    return &stock_table()[static_cast<std::size_t>(index)];
}

}  // namespace kelx::gdi

HGDIOBJ GetStockObject(std::int16_t nIndex) {
    // A negative index gives a handle outside the stock range, which names no object.
    const auto handle = static_cast<HGDIOBJ>(kelx::gdi::kStockBase + nIndex);
    return kelx::gdi::find_object(handle) ? handle : 0;
}
