// fonts.h: the stock fonts of the Wayland display, found through fontconfig and drawn with
// FreeType, as the X11 display's Xft finds and draws them: the same pattern matched with the
// same configuration gives the same font file, pixel size, hinting and antialiasing, so the two
// displays draw the same glyphs with the same metrics.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "display/driver.h"
#include "display/wayland/canvas.h"

namespace kelx::display {

// A glyph ready to blend: its coverage, where it lies from the pen on the baseline, its advance.
struct Glyph {
    int left = 0;  // from the pen to the mask's left column
    int top = 0;   // from the baseline up to the mask's top row
    int advance = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bits;  // width * height
    CoverageMask mask() const { return {width, height, width, bits.data()}; }
};

class FontFace {
  public:
    // Matches `pattern` (fontconfig's name form, "DejaVu Sans Mono:pixelsize=16") and opens the
    // face it names. Null with a one-line reason when nothing matches or FreeType cannot open it.
    static std::unique_ptr<FontFace> open(const std::string& pattern, std::string& error);
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    // The metrics as the X11 display reports them for the same font: a cell is ascent plus
    // descent; a fixed font's average width is its widest advance, a proportional one's the
    // mean advance of the 52 letters.
    FontMetrics metrics(bool fixed);
    int pixel_size() const;
    // The glyph for `c` (the font's missing glyph where it has none), made once.
    const Glyph& glyph(char32_t c);
    int advance(char32_t c) { return glyph(c).advance; }

  private:
    struct Impl;
    explicit FontFace(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Hands back fontconfig's configuration and the caches it maps, which an open face needs
// nothing of (it keeps them for the life of the process otherwise); a later open() reads
// them again.
void release_font_matching();

}  // namespace kelx::display
