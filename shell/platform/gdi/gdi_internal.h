// gdi_internal.h: device contexts and objects as USER (painting, frames, menus, dialogs)
// creates and uses them. GDI knows nothing of windows: a DC is an origin and a clip on the
// display, and USER makes the DCs of its windows. Nothing outside shell/platform includes this.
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
    int origin_x = 0;
    int origin_y = 0;
    std::vector<Rect> clip;
    HFONT font = 0;
    HBRUSH brush = 0;
    HPEN pen = 0;
    display::Ink ink;  // text colour and the cell background behind it
};

// The display GDI draws on (null: none; every drawing call then does nothing).
void set_device(display::Driver* driver);
display::Driver* device();

// A new DC drawing at the screen point (origin_x, origin_y) and only inside `clip`.
HDC create_dc(int origin_x, int origin_y, std::vector<Rect> clip);
// An empty vector for the next DC's clip, with the room the last DC let go had: a paint's
// DC then takes no memory.
std::vector<Rect> recycled_clip();
DeviceContext* find_dc(HDC hdc);
void delete_dc(HDC hdc);
void reset();  // forgets every DC (the stock objects stay)

// Fills a rectangle in the DC's coordinates with a brush's colour (nothing for a null brush).
void fill_rect(HDC hdc, const RECT& rect, HBRUSH brush);
// Draws bytes in the DC's font, converted to glyphs, with an explicit ink.
void draw_text(HDC hdc, int x, int y, std::string_view bytes, const display::Ink& ink);
// How wide `bytes` are in the DC's font, in pixels.
int text_width(HDC hdc, std::string_view bytes);

// text.cpp: the one place bytes become glyphs. The OEM font shows code page 437, the others
// Windows ANSI (Latin-1).
std::u32string glyphs_for(display::Font font, std::string_view bytes);
char32_t cp437_glyph(unsigned char byte);  // cp437.cpp

}  // namespace kelx::gdi
