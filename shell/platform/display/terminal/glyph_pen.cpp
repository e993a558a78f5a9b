// glyph_pen.cpp: the pens and glyph bytes worked out the first time a style or glyph is met.
#include "display/terminal/glyph_pen.h"

#include <wchar.h>

#include <algorithm>

#include "display/terminal/ascii_fallback.h"

namespace kelx::display {

GlyphBytes GlyphPen::kept_glyph(char32_t c) const {
    GlyphEntry& entry = glyphs_[c % glyphs_.size()];
    if (entry.glyph != c) {
        entry.glyph = c;
        entry.bytes = make_glyph(c);
    }
    return entry.bytes;
}

GlyphBytes GlyphPen::make_glyph(char32_t c) const {
    GlyphBytes g;
    g.size = 1;
    if (utf8_) {
        // A glyph of any width but one would shift the rest of the row.
        if (wcwidth(static_cast<wchar_t>(c)) != 1) {
            g.bytes[0] = '?';
        } else {
            std::string bytes;
            append_utf8(bytes, c);
            g.size = static_cast<std::uint8_t>(bytes.size());
            std::copy(bytes.begin(), bytes.end(), g.bytes.begin());
        }
    } else {
        const NarrowGlyph narrow = narrow_glyph(c, caps_.acsc);
        g.line_drawing = narrow.line_drawing && !caps_.smacs.empty() && !caps_.rmacs.empty();
        g.bytes[0] = narrow.line_drawing && !g.line_drawing ? ascii_fallback(c) : narrow.character;
    }
    return g;
}

void GlyphPen::make_pen(std::size_t i) const {
    Pen& p = pens_[i];
    p.style =
        terminal_style(static_cast<Color>(i / 32), static_cast<Color>(i / 2 % 16), caps_.colors);
    p.underline = i % 2 != 0;
    pen_made_[i] = 1;
}

}  // namespace kelx::display
