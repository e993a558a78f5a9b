// ascii_fallback.h: the printable ASCII character that stands in for a glyph on a terminal
// whose locale cannot show Unicode.
#pragma once

namespace kelx::display {

// A printable ASCII character (0x20-0x7E) for any code point: ASCII as itself, the frame's box
// and block glyphs and arrows as the ASCII that draws the same shape, accented letters as
// their base letter, and '?' for the rest. Never a control code, whatever the input.
char ascii_fallback(char32_t glyph);

}  // namespace kelx::display
