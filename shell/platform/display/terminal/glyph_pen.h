// glyph_pen.h: the bytes of cells, as the output writer sends them: the pen in force
// (colours, underline) and each glyph's bytes in the terminal's character set.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "display/cell_screen.h"
#include "display/terminal/capability.h"
#include "display/terminal/description.h"
#include "display/terminal/palette.h"

namespace kelx::display {

// The pen: what the next character written takes.
struct Pen {
    TerminalStyle style;
    bool underline = false;
    friend bool operator==(const Pen&, const Pen&) = default;
};

// How one cell's glyph goes out: its bytes, and whether they are in the line-drawing set.
struct GlyphBytes {
    std::array<char, 4> bytes{};
    std::uint8_t size = 0;
    bool line_drawing = false;
    std::string_view view() const { return {bytes.data(), size}; }
};

// The body of an SGR sequence, "31" of "\E[31m", or empty where `s` is not one.
inline std::string_view sgr_body(std::string_view s) {
    if (s.size() < 4 || s.substr(0, 2) != "\x1b[" || s.back() != 'm')
        return {};
    return s.substr(2, s.size() - 3);
}

// The bytes of cells: the pen in force and the glyphs, each glyph's bytes worked out once.
class GlyphPen {
  public:
    static constexpr int kUnknownMode = -1;  // the line-drawing mode is not known

    GlyphPen(const OutputCapabilities& caps, bool utf8)
        : caps_(caps), utf8_(utf8), setaf_(caps.setaf), setab_(caps.setab) {
        sgr0_ends_line_drawing =
            caps.rmacs.empty() || caps.sgr0.find(caps.rmacs) != std::string::npos;
        // An rmul that is a full attribute reset (some old entries) is no rmul.
        rmul_keeps_colours_ = caps.rmul == "\x1b[24m";
        for (GlyphEntry& entry : glyphs_)
            entry.glyph = kNoGlyph;
    }

    bool sgr0_ends_line_drawing = false;
    // The terminal's pen and line-drawing mode as the writer left them.
    bool pen_known = false;
    Pen pen;
    int line_drawing = kUnknownMode;  // 0 off, 1 on

    void forget() {
        pen_known = false;
        line_drawing = kUnknownMode;
    }

    // The pen of a cell's style, worked out the first time the style is met: a screen
    // shows a few of the 512.
    const Pen& pen_of(const Cell& cell) const {
        const std::size_t i = (static_cast<std::size_t>(cell.fg()) % 16 * 16 +
                               static_cast<std::size_t>(cell.bg()) % 16) *
                                  2 +
                              (cell.underline() ? 1 : 0);
        if (!pen_made_[i])
            make_pen(i);
        return pens_[i];
    }

    GlyphBytes glyph_of(const Cell& cell) const {
        const char32_t c = cell.glyph();
        if (c < 0x7F) {
            GlyphBytes g;
            g.size = 1;
            g.bytes[0] = static_cast<char>(c);
            return g;
        }
        return kept_glyph(c);
    }

    void reset_pen(std::string& out) {
        out += caps_.sgr0;
        pen = Pen{TerminalStyle{-1, -1, false}, false};
        pen_known = true;
        line_drawing = sgr0_ends_line_drawing ? 0 : kUnknownMode;
    }

    void set_pen(const Pen& want, std::string& out) {
        if (pen_known && pen == want)
            return;
        if (!pen_known || (pen.style.reverse && !want.style.reverse) ||
            (pen.underline && !want.underline && !rmul_keeps_colours_))
            reset_pen(out);
        if (want.style.reverse && !pen.style.reverse)
            out += caps_.rev;
        if (want.underline && !pen.underline)
            out += caps_.smul;
        else if (!want.underline && pen.underline)
            out += caps_.rmul;
        const bool fg = want.style.fg != pen.style.fg && want.style.fg >= 0;
        const bool bg = want.style.bg != pen.style.bg && want.style.bg >= 0;
        const std::string_view f = fg ? setaf_.text(want.style.fg) : std::string_view();
        const std::string_view b = bg ? setab_.text(want.style.bg) : std::string_view();
        // Both colours in one SGR sequence where both are SGR sequences.
        if (fg && bg && !sgr_body(f).empty() && !sgr_body(b).empty()) {
            out += "\x1b[";
            out += sgr_body(f);
            out += ';';
            out += sgr_body(b);
            out += 'm';
        } else {
            out += f;
            out += b;
        }
        pen = want;
    }

    void set_line_drawing(bool on, std::string& out) {
        const int want = on ? 1 : 0;
        if (line_drawing == want)
            return;
        out += on ? caps_.smacs : caps_.rmacs;
        line_drawing = want;
    }

    // Whether the line-drawing mode matters: the glyphs go out in a narrow character set
    // that has one.
    bool switches_sets() const { return !utf8_ && !caps_.smacs.empty(); }

    // Writes `cell` at the cursor, in its pen and its glyph's set.
    void emit(const Cell& cell, std::string& out) {
        set_pen(pen_of(cell), out);
        const GlyphBytes g = glyph_of(cell);
        if (switches_sets())
            set_line_drawing(g.line_drawing, out);
        out += g.view();
    }

  private:
    static constexpr char32_t kNoGlyph = 0xFFFFFFFF;
    struct GlyphEntry {
        char32_t glyph;
        GlyphBytes bytes;
    };

    [[gnu::noinline]] GlyphBytes kept_glyph(char32_t c) const;

    GlyphBytes make_glyph(char32_t c) const;

    const OutputCapabilities& caps_;
    bool utf8_;
    bool rmul_keeps_colours_ = false;
    Capability setaf_, setab_;
    [[gnu::noinline]] void make_pen(std::size_t i) const;

    // The pen of each cell style, (fg * 16 + bg) * 2 + u, once made.
    mutable std::array<Pen, 16 * 16 * 2> pens_{};
    mutable std::array<std::uint8_t, 16 * 16 * 2> pen_made_{};
    // The bytes of the glyphs from U+007F on met last, by the glyph's low bits: a screen
    // shows a few hundred at most.
    mutable std::array<GlyphEntry, 512> glyphs_;
};

}  // namespace kelx::display
