// vterm_screen.h: the terminal output writer's oracle, shared by its tests and its fuzz
// target: a terminal emulator (libvterm) fed the writer's bytes, and the cell-by-cell
// comparison of what it shows with the cell screen.
#pragma once

#include <vterm.h>
#include <wchar.h>

// After vterm.h: term.h makes every capability's long name a macro (`bell` among them); these
// two clash with ordinary words.
#include <term.h>
#undef columns
#undef lines

#include <memory>
#include <string>

#include "display/cell_screen.h"
#include "display/terminal/ascii_fallback.h"
#include "display/terminal/description.h"
#include "display/terminal/palette.h"

namespace kelx::display {

// The capabilities of a terminfo entry, with its colour count replaced where `colors` >= 0.
inline std::shared_ptr<OutputCapabilities> capabilities_of(const char* term, int colors = -1) {
    int error = 0;
    if (setupterm(term, -1, &error) != 0)
        return nullptr;
    auto caps = std::make_shared<OutputCapabilities>(*output_capabilities());
    if (colors >= 0)
        caps->colors = colors;
    return caps;
}

// What libvterm's DEC line-drawing set shows for a character sent in it.
inline char32_t dec_line_drawing(char c) {
    static constexpr char32_t kTable[] = {
        0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1,  // ` a-g
        0x2424, 0x240B, 0x2518, 0x2510, 0x250C, 0x2514, 0x253C, 0x23BA,  // h-o
        0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C, 0x2524, 0x2534, 0x252C,  // p-w
        0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,          // x-~
    };
    if (c >= 0x60 && c <= 0x7E)
        return kTable[c - 0x60];
    return static_cast<char32_t>(c);
}

// A terminal emulator fed the writer's bytes.
class Emulator {
  public:
    Emulator(int columns, int rows, bool utf8) : vt_(vterm_new(rows, columns)) {
        vterm_set_utf8(vt_, utf8 ? 1 : 0);
        screen_ = vterm_obtain_screen(vt_);
        vterm_screen_reset(screen_, 1);
    }
    ~Emulator() { vterm_free(vt_); }
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    void feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

    VTermScreenCell cell(int column, int row) const {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
        return cell;
    }

  private:
    VTerm* vt_;
    VTermScreen* screen_;
};

// The glyph the emulator must show for `cell`.
inline char32_t expected_glyph(const Cell& cell, const OutputCapabilities& caps, bool utf8) {
    const char32_t c = cell.glyph();
    if (utf8)
        return c < 0x7F || wcwidth(static_cast<wchar_t>(c)) == 1 ? c : U'?';
    const NarrowGlyph narrow = narrow_glyph(c, caps.acsc);
    return narrow.line_drawing ? dec_line_drawing(narrow.character)
                               : static_cast<char32_t>(narrow.character);
}

// Compares every cell of the emulator with the cell screen; the first difference as text.
inline std::string difference(const Emulator& emulator, const CellScreen& screen,
                              const OutputCapabilities& caps, bool utf8) {
    for (int row = 0; row < screen.rows(); ++row) {
        for (int column = 0; column < screen.columns(); ++column) {
            const Cell& want = screen.at(column, row);
            const VTermScreenCell got = emulator.cell(column, row);
            const char32_t glyph = got.chars[0] == 0 ? U' ' : got.chars[0];
            const TerminalStyle style = terminal_style(want.fg(), want.bg(), caps.colors);
            std::string what;
            if (glyph != expected_glyph(want, caps, utf8))
                what = "glyph " + std::to_string(glyph) + " want " +
                       std::to_string(expected_glyph(want, caps, utf8));
            else if ((got.attrs.underline != 0) != want.underline())
                what = "underline";
            else if ((got.attrs.reverse != 0) != style.reverse)
                what = "reverse";
            else if (style.fg >= 0 &&
                     (!VTERM_COLOR_IS_INDEXED(&got.fg) || got.fg.indexed.idx != style.fg))
                what = "fg want " + std::to_string(style.fg);
            else if (style.bg >= 0 &&
                     (!VTERM_COLOR_IS_INDEXED(&got.bg) || got.bg.indexed.idx != style.bg))
                what = "bg want " + std::to_string(style.bg);
            else if (style.fg < 0 &&
                     (!VTERM_COLOR_IS_DEFAULT_FG(&got.fg) || !VTERM_COLOR_IS_DEFAULT_BG(&got.bg)))
                what = "colour where there is none";
            if (!what.empty())
                return "cell " + std::to_string(column) + "," + std::to_string(row) + ": " + what;
        }
    }
    return {};
}

}  // namespace kelx::display
