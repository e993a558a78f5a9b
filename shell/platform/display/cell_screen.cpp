// cell_screen.cpp: the character-cell screen behind the headless and terminal displays.
#include "display/cell_screen.h"

#include <algorithm>
#include <numeric>

namespace kelx::display {

namespace {

// Floor division for pixel coordinates that may be negative.
int floor_div(int a, int b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// The first cell whose centre is at or after pixel p.
int first_cell_from(int p, int cell) {
    return floor_div(p - cell / 2 + cell - 1, cell);
}

// Calls `visit` for rows [first_row, end_row) against a vertical move by `dr`: from the far
// end, so that a row is read before the move writes over it.
template <class Visit>
void walk_against(int dr, int first_row, int end_row, Visit&& visit) {
    if (dr > 0) {
        for (int row = end_row - 1; row >= first_row; --row)
            visit(row);
    } else {
        for (int row = first_row; row < end_row; ++row)
            visit(row);
    }
}

}  // namespace

CellScreen::CellScreen(int columns, int rows, int cell_width, int cell_height)
    : columns_(std::max(columns, 0)),
      rows_(std::max(rows, 0)),
      cell_width_(std::max(cell_width, 1)),
      cell_height_(std::max(cell_height, 1)),
      cells_(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_)),
      slots_(static_cast<std::size_t>(rows_)),
      touched_(static_cast<std::size_t>(rows_), 1) {
    std::iota(slots_.begin(), slots_.end(), 0);
}

void CellScreen::resize(int columns, int rows) {
    columns = std::max(columns, 0);
    rows = std::max(rows, 0);
    std::vector<Cell> next(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
    for (int r = 0; r < std::min(rows, rows_); ++r)
        for (int c = 0; c < std::min(columns, columns_); ++c)
            next[static_cast<std::size_t>(r) * static_cast<std::size_t>(columns) +
                 static_cast<std::size_t>(c)] = at(c, r);
    columns_ = columns;
    rows_ = rows;
    cells_ = std::move(next);
    slots_.resize(static_cast<std::size_t>(rows_));
    std::iota(slots_.begin(), slots_.end(), 0);
    touched_.assign(static_cast<std::size_t>(rows_), 1);
}

void CellScreen::forget_touched() {
    std::fill(touched_.begin(), touched_.end(), std::uint8_t{0});
}

void CellScreen::set(int column, int row, const Cell& cell) {
    if (column < 0 || row < 0 || column >= columns_ || row >= rows_)
        return;
    cells_[index(column, row)] = cell;
    touch(row, row + 1);
}

CellScreen::CellRange CellScreen::cells_in(const Rect& rect) const {
    CellRange r{first_cell_from(rect.left, cell_width_), first_cell_from(rect.top, cell_height_),
                first_cell_from(rect.right, cell_width_),
                first_cell_from(rect.bottom, cell_height_)};
    r.first_column = std::max(r.first_column, 0);
    r.first_row = std::max(r.first_row, 0);
    r.end_column = std::min(r.end_column, columns_);
    r.end_row = std::min(r.end_row, rows_);
    return r;
}

void CellScreen::fill(const Rect& rect, Color color) {
    fill_range(cells_in(rect), Cell(U' ', Color::Black, color));
}

void CellScreen::fill_range(const CellRange& r, Cell cell) {
    if (r.empty())
        return;
    for (int row = r.first_row; row < r.end_row; ++row)
        fill_run(&cells_[index(r.first_column, row)],
                 static_cast<std::size_t>(r.end_column - r.first_column), cell);
    touch(r.first_row, r.end_row);
}

void CellScreen::text(int x, int y, const Ink& ink, std::u32string_view glyphs, const Rect& clip) {
    const CellRange allowed = cells_in(clip);
    const int row = floor_div(y + cell_height_ / 2, cell_height_);
    if (row < allowed.first_row || row >= allowed.end_row)
        return;
    const long first = floor_div(x + cell_width_ / 2, cell_width_);
    touch(row, row + 1);
    // The glyphs [begin, end) of the run land inside the clip's columns.
    const long begin = std::max(allowed.first_column - first, 0L);
    const long end = std::min(allowed.end_column - first, static_cast<long>(glyphs.size()));
    if (begin >= end)
        return;
    Cell* const out = &cells_[index(static_cast<int>(first + begin), row)];
    for (long i = begin; i < end; ++i)
        out[i - begin] = Cell(glyphs[static_cast<std::size_t>(i)], ink.fg, ink.bg);
    if (ink.underline >= begin && ink.underline < end) {
        Cell& mark = out[ink.underline - begin];
        mark = Cell(mark.glyph(), ink.fg, ink.bg, true);
    }
}

CellMove CellScreen::copy(const Rect& src, int dx, int dy, const Rect& clip) {
    // The move in whole cells, rounded to the nearest.
    const int dc = floor_div(dx + cell_width_ / 2, cell_width_);
    const int dr = floor_div(dy + cell_height_ / 2, cell_height_);
    const CellRange from = cells_in(src);
    const CellRange allowed = cells_in(clip);
    if (from.empty() || allowed.empty())
        return {};
    // The cells written: those of the clip that the moved source covers. Each is read from
    // `dc`, `dr` cells back, in place: rows are walked against the move's vertical direction
    // and each row's span is moved as by memmove, so no source cell is overwritten before it
    // is read, and nothing is copied but the cells that move.
    const int first_row = std::max(from.first_row + dr, allowed.first_row);
    const int end_row = std::min(from.end_row + dr, allowed.end_row);
    const int first_column = std::max(from.first_column + dc, allowed.first_column);
    const int end_column = std::min(from.end_column + dc, allowed.end_column);
    if (first_row >= end_row || first_column >= end_column)
        return {};
    const CellMove move{first_column, end_column, first_row, end_row, dc, dr};
    if (dc == 0 && dr != 0 && 2 * (end_column - first_column) >= columns_ &&
        end_row - first_row > std::abs(dr)) {
        rotate_rows(first_column, end_column, first_row, end_row, dr);
        return move;
    }
    const auto move_row = [&](int to_row) {
        const auto to = cells_.begin() + static_cast<std::ptrdiff_t>(index(first_column, to_row));
        const auto source =
            cells_.begin() + static_cast<std::ptrdiff_t>(index(first_column - dc, to_row - dr));
        const auto length = static_cast<std::ptrdiff_t>(end_column - first_column);
        if (to <= source)
            std::copy(source, source + length, to);
        else
            std::copy_backward(source, source + length, to + length);
        // A row drawn on since the last look takes that along; one that was not stays so:
        // the display replays the move on what it shows, and needs no look at it.
        if (touched_[static_cast<std::size_t>(to_row - dr)])
            touched_[static_cast<std::size_t>(to_row)] = 1;
    };
    walk_against(dr, first_row, end_row, move_row);
    return move;
}

void CellScreen::rotate_rows(int first_column, int end_column, int first_row, int end_row, int dr) {
    // Rows [first_row, end_row) take the cells of the rows `dr` back. Their slots turn round
    // over the rows read and written, so each written row lies where its source lay; then
    // what the move must leave as it was is put back: the source's far end (read, not
    // written; its rows now lie under the written rows next to it) and the cells beside the
    // moved columns (each row's own now lie `dr` rows away), walked so that each is read
    // before it is written over.
    const int k = std::abs(dr);
    const bool up = dr < 0;
    const int a = up ? first_row : first_row - k;
    const int b = up ? end_row + k : end_row;
    const int far_end = up ? end_row : a;  // its k rows
    const auto width = static_cast<std::size_t>(columns_);
    const auto left = static_cast<std::size_t>(first_column);
    const auto right = width - static_cast<std::size_t>(end_column);
    const auto row_cells = [&](int row) { return &cells_[index(0, row)]; };
    // The cells beside the span of row `from` onto row `to`, one by one: they are few.
    const auto copy_beside = [&](const Cell* from, Cell* to) {
        for (std::size_t i = 0; i < left; ++i)
            to[i] = from[i];
        for (std::size_t i = width - right; i < width; ++i)
            to[i] = from[i];
    };
    const auto slots = slots_.begin();
    std::rotate(slots + a, up ? slots + a + k : slots + b - k, slots + b);
    // The far end's slots hold the rows turned out: their cells beside the span are those of
    // the written rows at the other end. Put aside, then the far end takes its own cells.
    kept_.resize(static_cast<std::size_t>(k) * width);
    const int ends_first = up ? first_row : end_row - k;  // the written rows they belong to
    for (int j = 0; j < k; ++j) {
        copy_beside(row_cells(far_end + j), &kept_[static_cast<std::size_t>(j) * width]);
        const int own = up ? far_end + j - k : far_end + j + k;
        std::copy_n(row_cells(own), width, row_cells(far_end + j));
    }
    if (up) {
        for (int row = end_row - 1; row >= first_row + k; --row)
            copy_beside(row_cells(row - k), row_cells(row));
    } else {
        for (int row = first_row; row < end_row - k; ++row)
            copy_beside(row_cells(row + k), row_cells(row));
    }
    for (int j = 0; j < k; ++j)
        copy_beside(&kept_[static_cast<std::size_t>(j) * width], row_cells(ends_first + j));
    // A written row drawn on since the last look, or whose source was, counts as touched:
    // walked against the move, so each source's mark is read before it is changed.
    walk_against(dr, first_row, end_row, [&](int row) {
        touched_[static_cast<std::size_t>(row)] |= touched_[static_cast<std::size_t>(row - dr)];
    });
}

void CellScreen::image(const Rect& dst, const Image& picture, const Rect& clip) {
    if (picture.width <= 0 || picture.height <= 0 || dst.empty())
        return;
    const CellRange area = cells_in(dst);
    const CellRange allowed = cells_in(clip);
    const int columns = area.end_column - area.first_column;
    const int half_rows = 2 * (area.end_row - area.first_row);
    if (columns <= 0 || half_rows <= 0)
        return;
    // The colour of the picture at the centre of half-cell (column, half), or nothing where
    // it is transparent.
    auto sample = [&](int column, int half) -> std::optional<Color> {
        const int px = (2 * column + 1) * picture.width / (2 * columns);
        const int py = (2 * half + 1) * picture.height / (2 * half_rows);
        const std::size_t i =
            static_cast<std::size_t>(py) * static_cast<std::size_t>(picture.width) +
            static_cast<std::size_t>(px);
        if (i >= picture.pixels.size())
            return std::nullopt;
        if (i < picture.transparent.size() && picture.transparent[i])
            return std::nullopt;
        return picture.pixels[i];
    };
    for (int row = area.first_row; row < area.end_row; ++row) {
        for (int column = area.first_column; column < area.end_column; ++column) {
            if (column < allowed.first_column || column >= allowed.end_column ||
                row < allowed.first_row || row >= allowed.end_row)
                continue;
            const int c = column - area.first_column;
            const int h = 2 * (row - area.first_row);
            const auto upper = sample(c, h);
            const auto lower = sample(c, h + 1);
            const Color under = at(column, row).bg();
            Cell cell = at(column, row);
            if (upper && lower && *upper == *lower)
                cell = Cell(U'\u2588', *upper, under);  // full block
            else if (upper && lower)
                cell = Cell(U'\u2580', *upper, *lower);  // upper half block
            else if (upper)
                cell = Cell(U'\u2580', *upper, under);
            else if (lower)
                cell = Cell(U'\u2584', *lower, under);  // lower half block
            cells_[index(column, row)] = cell;
        }
    }
    touch(area.first_row, area.end_row);
}

void CellScreen::fill_cells(const Rect& rect, const Cell& cell, const Rect& clip) {
    fill_range(cells_in(rect.intersect(clip)), cell);
}

void CellScreen::box(const Rect& rect, bool double_line, const Rect& clip) {
    const CellRange r = cells_in(rect);
    const CellRange allowed = cells_in(clip);
    if (r.end_column - r.first_column < 2 || r.end_row - r.first_row < 2)
        return;
    const char32_t* glyphs = double_line ? U"═║╔╗╚╝" : U"─│┌┐└┘";
    for (int row = std::max(r.first_row, allowed.first_row);
         row < std::min(r.end_row, allowed.end_row); ++row) {
        const bool top = row == r.first_row;
        const bool bottom = row == r.end_row - 1;
        for (int column = std::max(r.first_column, allowed.first_column);
             column < std::min(r.end_column, allowed.end_column); ++column) {
            const bool left = column == r.first_column;
            const bool right = column == r.end_column - 1;
            if (!top && !bottom && !left && !right)
                continue;
            const int which = top      ? (left    ? 2
                                          : right ? 3
                                                  : 0)
                              : bottom ? (left    ? 4
                                          : right ? 5
                                                  : 0)
                                       : 1;
            cells_[index(column, row)] = Cell(glyphs[which], Color::Black, Color::White);
        }
        touch(row, row + 1);
    }
}

void CellScreen::underline_first(const Rect& rect, const Rect& clip) {
    const CellRange r = cells_in(rect);
    const CellRange allowed = cells_in(clip);
    if (r.empty() || r.first_column < allowed.first_column ||
        r.first_column >= allowed.end_column || r.first_row < allowed.first_row ||
        r.first_row >= allowed.end_row)
        return;
    const Cell& old = at(r.first_column, r.first_row);
    set(r.first_column, r.first_row, Cell(old.glyph(), old.fg(), old.bg(), true));
}

void CellDisplay::button(const Rect& rect, bool, const Rect& clip) {
    screen_.fill(rect.intersect(clip), Color::Silver);
}

void CellDisplay::arrow(const Rect& rect, Direction direction, const Rect& clip) {
    static constexpr char32_t glyphs[] = {U'\u25B2', U'\u25BC', U'\u25C4', U'\u25BA'};
    const int x = rect.left + (rect.width() - screen_.cell_width()) / 2;
    const int y = rect.top + (rect.height() - screen_.cell_height()) / 2;
    screen_.text(x, y, Ink{Color::Black, Color::Silver},
                 std::u32string(1, glyphs[static_cast<int>(direction) & 3]), rect.intersect(clip));
}

void CellDisplay::trough(const Rect& rect, const Rect& clip) {
    screen_.fill_cells(rect, Cell(U'\u2591', Color::Gray, Color::Silver), clip);
}

void CellDisplay::thumb(const Rect& rect, const Rect& clip) {
    // A white block: a silver one would vanish into the trough.
    screen_.fill_cells(rect, Cell(U'\u2588', Color::White, Color::Silver), clip);
}

void CellDisplay::push_button(const PushButton& button, const Rect& clip) {
    const Color face = button.pressed ? Color::Gray : Color::Silver;
    const Rect area = button.rect.intersect(clip);
    screen_.fill(area, face);
    const Ink ink{Color::Black, face};
    const int bracket = 2 * screen_.cell_width();
    screen_.text(button.label.left - bracket, button.label.top, ink,
                 button.is_default ? U"[ " : U"< ", area);
    screen_.text(button.label.right, button.label.top, ink, button.is_default ? U" ]" : U" >",
                 area);
}

void CellDisplay::frame(const Rect& rect, int thickness, const Rect& clip) {
    screen_.box(rect, thickness >= screen_.cell_width(), clip);
}

void CellDisplay::line(const Rect& rect, Color color, const Rect& clip) {
    const char32_t glyph = rect.width() > rect.height() ? U'─' : U'│';
    screen_.fill_cells(rect, Cell(glyph, color, Color::White), clip);
}

void CellDisplay::focus_rect(const Rect& rect, const Rect& clip) {
    screen_.underline_first(rect, clip);
}

void CellDisplay::caption_button(const Rect& rect, CaptionButton which, bool pressed,
                                 const Rect& clip) {
    static constexpr char32_t glyphs[] = {U'\u25BC', U'\u25B2', U'\u2195'};
    const Color face = pressed ? Color::Gray : Color::Silver;
    screen_.fill(rect.intersect(clip), face);
    screen_.text(rect.left + (rect.width() - screen_.cell_width()) / 2,
                 rect.top + (rect.height() - screen_.cell_height()) / 2, Ink{Color::Black, face},
                 std::u32string(1, glyphs[static_cast<int>(which) % 3]), rect.intersect(clip));
}

void CellDisplay::system_box(const Rect& rect, const Rect& clip) {
    screen_.fill(rect.intersect(clip), Color::Silver);
    screen_.text(rect.left + (rect.width() - screen_.cell_width()) / 2,
                 rect.top + (rect.height() - screen_.cell_height()) / 2,
                 Ink{Color::Black, Color::Silver}, U"\u25AC", rect.intersect(clip));
}

FontMetrics CellScreen::cell_font_metrics() const {
    FontMetrics m;
    m.height = cell_height_;
    m.descent = cell_height_ / 4;
    m.ascent = cell_height_ - m.descent;
    m.internal_leading = 0;
    m.external_leading = 0;
    m.ave_char_width = cell_width_;
    m.max_char_width = cell_width_;
    return m;
}

std::u32string CellScreen::row_text(int row) const {
    std::u32string line;
    if (row < 0 || row >= rows_)
        return line;
    for (int column = 0; column < columns_; ++column)
        line += at(column, row).glyph();
    return line;
}

std::string CellScreen::text_dump() const {
    std::string out;
    for (int row = 0; row < rows_; ++row) {
        if (row > 0)
            out += '\n';
        for (int column = 0; column < columns_; ++column)
            append_utf8(out, at(column, row).glyph());
    }
    return out;
}

}  // namespace kelx::display
