// ascii_fallback.h: the printable ASCII character that stands in for a glyph on a terminal
// whose locale cannot show Unicode.
#pragma once

#include <string_view>

namespace kelx::display {

// A printable ASCII character (0x20-0x7E) for any code point: ASCII as itself, the frame's box
// and block glyphs and arrows as the ASCII that draws the same shape, accented letters as
// their base letter, and '?' for the rest. Never a control code, whatever the input.
char ascii_fallback(char32_t glyph);

// How a glyph shows on a terminal whose locale cannot show Unicode: a character of the
// terminal's line-drawing set where its `acsc` (pairs of a VT100 line-drawing name and the
// character that draws it) has the shape, sent between smacs and rmacs; else the ASCII
// stand-in. The trough's shade, the thumb's block, the arrows and the box lines have names.
struct NarrowGlyph {
    char character = '?';       // printable ASCII either way
    bool line_drawing = false;  // from the line-drawing set
};
NarrowGlyph narrow_glyph(char32_t glyph, std::string_view acsc);

}  // namespace kelx::display
