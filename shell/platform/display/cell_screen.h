// cell_screen.h: a screen of character cells that answers the driver's pixel calls, and the
// driver calls that the character displays (headless and terminal) answer from it alike.
//
// Each cell is cell_width x cell_height pixels. A pixel rectangle covers the cells whose
// centre lies inside it; text starts at the cell nearest to its pixel position and takes one
// cell per glyph, whatever the font. Pictures are drawn two pixels a cell with half blocks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "display/driver.h"

namespace kelx::display {

// The sizes, in cells, that a character screen may take: anything smaller cannot show the
// window's frame, anything larger would overflow the platform's 16-bit pixel coordinates.
inline constexpr int kMinColumns = 20;
inline constexpr int kMinRows = 6;
inline constexpr int kMaxColumns = 1023;
inline constexpr int kMaxRows = 1023;

// One character cell. The glyph can never be a control code: the constructor turns any into
// a blank, so no driver can send one to a terminal.
class Cell {
  public:
    Cell() = default;
    Cell(char32_t glyph, Color fg, Color bg, bool underline = false)
        // Printable ASCII, most glyphs, takes one test.
        : glyph_(glyph - U' ' < 0x5Fu ? glyph : drawn_glyph(glyph)),
          fg_(fg),
          bg_(bg),
          underline_(underline) {}

    char32_t glyph() const { return glyph_; }
    Color fg() const { return fg_; }
    Color bg() const { return bg_; }
    bool underline() const { return underline_; }
    friend bool operator==(const Cell&, const Cell&) = default;

  private:
    char32_t glyph_ = U' ';
    Color fg_ = Color::Black;
    Color bg_ = Color::Black;
    bool underline_ = false;
    // Always zero: with no padding byte left undefined, two cells are the same exactly when
    // their eight bytes are, and the displays compare them as one integer.
    std::uint8_t spare_ = 0;
};
static_assert(sizeof(Cell) == 8);

// `n` cells from `to` become `cell`, four a step (a paint's erase, a row a scroll brings in).
inline void fill_run(Cell* to, std::size_t n, const Cell& cell) {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        to[i] = cell;
        to[i + 1] = cell;
        to[i + 2] = cell;
        to[i + 3] = cell;
    }
    for (; i < n; ++i)
        to[i] = cell;
}

// The cells a copy wrote: columns [first_column, end_column) of rows [first_row, end_row),
// each taken from `columns`, `rows` cells back.
struct CellMove {
    int first_column = 0, end_column = 0, first_row = 0, end_row = 0;
    int columns = 0, rows = 0;
    bool empty() const { return end_column <= first_column || end_row <= first_row; }
};

class CellScreen {
  public:
    CellScreen(int columns, int rows, int cell_width = 8, int cell_height = 16);

    int columns() const { return columns_; }
    int rows() const { return rows_; }
    int cell_width() const { return cell_width_; }
    int cell_height() const { return cell_height_; }
    Size pixel_size() const { return {columns_ * cell_width_, rows_ * cell_height_}; }

    // A new size in cells; what fits is kept, the rest is black.
    void resize(int columns, int rows);

    const Cell& at(int column, int row) const { return cells_[index(column, row)]; }
    void set(int column, int row, const Cell& cell);

    // The driver's drawing calls, in pixels.
    void fill(const Rect& rect, Color color);
    void text(int x, int y, const Ink& ink, std::u32string_view glyphs, const Rect& clip);
    CellMove copy(const Rect& src, int dx, int dy, const Rect& clip);
    void image(const Rect& dst, const Image& image, const Rect& clip);
    // Every cell of `rect` inside `clip` becomes `cell`.
    void fill_cells(const Rect& rect, const Cell& cell, const Rect& clip);
    // A box of line-drawing glyphs (single or double lines), black on white, in the outer ring
    // of the cells of `rect`.
    void box(const Rect& rect, bool double_line, const Rect& clip);
    // The first cell of `rect` is underlined, as it is.
    void underline_first(const Rect& rect, const Rect& clip);

    // Font metrics of a display whose every font is one cell.
    FontMetrics cell_font_metrics() const;
    // The frame of a character display: one cell row for the caption, the menu bar and the
    // horizontal bar, one cell column for the vertical bar and for the system-menu box and each
    // caption button, no sizing border (the window is the whole screen), one cell around a
    // popup menu or a dialog, dialogs on the cell grid; a highlighted item is inverted. Every
    // character display lays its window out this way, so they all show the same picture for
    // the same input.
    FrameMetrics cell_frame_metrics() const {
        const Size cell{cell_width_, cell_height_};
        FrameMetrics m;
        m.caption_height = m.menu_height = m.hscroll_height = cell_height_;
        m.vscroll_width = m.caption_button = cell_width_;
        m.line = 1;
        m.popup_border = m.dialog_border = m.grid = cell;
        m.selection = Color::Black;
        m.pressed_face = Color::Gray;
        return m;
    }

    // Rows drawn on since the last forget_touched(), so that a display sends out only those.
    // A row counts as touched even when what was drawn left it as it was. A copy is no
    // drawing: the rows it writes take the marks of the rows they come from (and keep their
    // own), and the display is told of the move (CellMove) to replay it or look at them.
    bool row_touched(int row) const {
        return row >= 0 && row < rows_ && touched_[static_cast<std::size_t>(row)];
    }
    void forget_touched();

    // The screen's text: one line per row, one glyph per cell, UTF-8, no trailing newline on
    // the last row.
    std::string text_dump() const;
    std::u32string row_text(int row) const;

    // The pixel centre of a cell, for turning cell positions into mouse events.
    int centre_x(int column) const { return column * cell_width_ + cell_width_ / 2; }
    int centre_y(int row) const { return row * cell_height_ + cell_height_ / 2; }

  private:
    struct CellRange {
        int first_column, first_row, end_column, end_row;  // end exclusive
        bool empty() const { return end_column <= first_column || end_row <= first_row; }
    };
    CellRange cells_in(const Rect& rect) const;
    // Every cell of `r` becomes `cell`.
    // `cell` by value: the stores then need not read it again for fear of writing it.
    void fill_range(const CellRange& r, Cell cell);
    std::size_t index(int column, int row) const {
        return static_cast<std::size_t>(slots_[static_cast<std::size_t>(row)]) *
                   static_cast<std::size_t>(columns_) +
               static_cast<std::size_t>(column);
    }

    void touch(int first_row, int end_row) {
        for (int row = std::max(first_row, 0); row < std::min(end_row, rows_); ++row)
            touched_[static_cast<std::size_t>(row)] = 1;
    }
    // A vertical move of most of each row's width: rotate_rows's way, not a copy per row.
    void rotate_rows(int first_column, int end_column, int first_row, int end_row, int dr);

    int columns_;
    int rows_;
    int cell_width_;
    int cell_height_;
    std::vector<Cell> cells_;
    // Where each row's cells lie in `cells_`, in rows: a vertical move of whole rows changes
    // where they lie, not the cells. Each row's cells stay together, in column order.
    std::vector<int> slots_;
    std::vector<std::uint8_t> touched_;  // one flag a row
    std::vector<Cell> kept_;             // rotate_rows's cells put aside, kept for the next
};

// A display whose screen is a CellScreen: geometry and drawing go to the screen as they are;
// a display adds how it shows the picture and where its input comes from.
class CellDisplay : public Driver {
  public:
    // The picture as drawn so far.
    const CellScreen& screen() const { return screen_; }

    Size screen_size() const override { return screen_.pixel_size(); }
    FontMetrics font_metrics(Font) const override { return screen_.cell_font_metrics(); }
    FrameMetrics frame_metrics() const override { return screen_.cell_frame_metrics(); }
    void fill(const Rect& rect, Color color) override { screen_.fill(rect, color); }
    void text(int x, int y, Font, const Ink& ink, std::u32string_view glyphs,
              const Rect& clip) override {
        screen_.text(x, y, ink, glyphs, clip);
    }
    void copy(const Rect& src, int dx, int dy, const Rect& clip) override {
        screen_.copy(src, dx, dy, clip);
    }
    void image(const Rect& dst, const Image& picture, const Rect& clip) override {
        screen_.image(dst, picture, clip);
    }
    // Window parts as the glyphs of a character display: arrows on plain button faces, a
    // shaded trough, a solid block for the thumb, a push button's label in brackets (doubled
    // for the default button), box-drawing frames (double for a dialog's), the focus as the
    // underlined first letter of the control's text. A line thinner than a cell shows nothing.
    // The caption's buttons are their arrows on a grey cell (down to minimize, up to maximize,
    // up and down to restore), the system-menu box a bar on a grey cell.
    int text_width(Font, std::u32string_view glyphs) const override {
        return static_cast<int>(glyphs.size()) * screen_.cell_width();
    }
    void button(const Rect& rect, bool pressed, const Rect& clip) override;
    void arrow(const Rect& rect, Direction direction, const Rect& clip) override;
    void trough(const Rect& rect, const Rect& clip) override;
    void thumb(const Rect& rect, const Rect& clip) override;
    void push_button(const PushButton& button, const Rect& clip) override;
    void frame(const Rect& rect, int thickness, const Rect& clip) override;
    void line(const Rect& rect, Color color, const Rect& clip) override;
    void focus_rect(const Rect& rect, const Rect& clip) override;
    void caption_button(const Rect& rect, CaptionButton which, bool pressed,
                        const Rect& clip) override;
    void system_box(const Rect& rect, const Rect& clip) override;
    // The screen is the whole of what the display shows: a maximized window, which it can
    // neither move, size, minimize nor give another size (the driver's defaults).
    WindowState window_state() const override { return WindowState::Maximized; }

  protected:
    CellDisplay(int columns, int rows, int cell_width, int cell_height)
        : screen_(columns, rows, cell_width, cell_height) {}

    CellScreen screen_;
};

}  // namespace kelx::display
