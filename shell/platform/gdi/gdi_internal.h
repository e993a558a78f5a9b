// gdi_internal.h: device contexts and objects as USER (painting, frames, menus, dialogs)
// creates and uses them. Nothing outside shell/platform includes this.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "display/driver.h"
#include "win16.h"

namespace kelx::gdi {

using display::Rect;

enum class ObjectKind { Brush, Pen, Font };

struct Object {
    ObjectKind kind = ObjectKind::Brush;
    display::Color color = display::Color::White;  // brushes and pens
    bool null = false;                             // NULL_BRUSH, NULL_PEN
    display::Font font = display::Font::System;
};

// A stock or created object, or null for a handle that is none.
const Object* find_object(HGDIOBJ handle);

// A device context: where drawing lands (origin of its coordinates, screen pixels), what it
// may touch (a set of screen rectangles), and what is selected into it.
struct DeviceContext {
    HWND hwnd = 0;
    int origin_x = 0;
    int origin_y = 0;
    std::vector<Rect> clip;
    HFONT font = 0;
    HBRUSH brush = 0;
    HPEN pen = 0;
    display::Ink ink;  // text colour and the cell background behind it
};

// A new DC drawing at the screen point (origin_x, origin_y) and only inside `clip`.
HDC create_dc(HWND hwnd, int origin_x, int origin_y, std::vector<Rect> clip);
DeviceContext* find_dc(HDC hdc);
void delete_dc(HDC hdc);
void reset();  // forgets every DC (the stock objects stay)
// The client area of `hwnd` moved or changed size while DCs on it were in use (a scroll bar
// appeared during a paint): they follow the client's origin and draw only inside it, so
// nothing lands on the frame.
void client_area_changed(HWND hwnd, const Rect& old_client, const Rect& new_client);

// Fills a rectangle in the DC's coordinates with a brush's colour (nothing for a null brush).
void fill_rect(HDC hdc, const RECT& rect, HBRUSH brush);
// Draws bytes in the DC's font, converted to glyphs, with an explicit ink.
void draw_text(HDC hdc, int x, int y, std::string_view bytes, const display::Ink& ink);

// text.cpp: the one place bytes become glyphs. The OEM font shows code page 437, the others
// Windows ANSI (Latin-1).
std::u32string glyphs_for(display::Font font, std::string_view bytes);
char32_t cp437_glyph(unsigned char byte);  // cp437.cpp

}  // namespace kelx::gdi
