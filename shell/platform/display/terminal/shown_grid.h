// shown_grid.h: the grid of what the terminal shows, as the output writer last left it: a cell
// each, cells not known held as a value no screen cell can take, and for each row what the
// next update must look at whatever the screen's marks say.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <type_traits>
#include <vector>

#include "display/cell_screen.h"

namespace kelx::display {

// Two cells are the same exactly when their eight bytes are (none of them padding): they are
// compared as one integer.
static_assert(sizeof(Cell) == sizeof(std::uint64_t) && std::is_trivially_copyable_v<Cell>);
inline std::uint64_t bits_of(const Cell& cell) {
    std::uint64_t x = 0;
    std::memcpy(&x, &cell, sizeof x);
    return x;
}
inline bool same_cell(const Cell& a, const Cell& b) {
    return bits_of(a) == bits_of(b);
}

// A cell the terminal shows but the writer does not know: its last byte, which every real
// cell keeps zero, is set, so it differs from every cell a screen can hold.
inline Cell unknown_cell() {
    std::array<unsigned char, sizeof(Cell)> bytes{};
    bytes.back() = 0xFF;
    Cell cell;
    std::memcpy(&cell, bytes.data(), sizeof cell);
    return cell;
}
inline const Cell kUnknownCell = unknown_cell();

// A cell's colours and underline, the four bytes after its glyph, as one integer: two cells
// with the same have the same pen.
inline std::uint32_t style_bits(const Cell& cell) {
    std::uint32_t x = 0;
    std::memcpy(&x, reinterpret_cast<const unsigned char*>(&cell) + sizeof(char32_t), sizeof x);
    return x;
}

// What of a row must be looked at, whatever the screen's marks say: nothing, all of it, or
// (after a scroll without margins moved the whole row where the screen moved a span of it)
// the cells outside the span [first, end), the span being as the terminal shows it.
struct RowLook {
    enum Kind : std::uint8_t { none, whole, beside };
    Kind kind = none;
    std::int16_t first = 0, end = 0;

    void add(const RowLook& other) {
        if (other.kind == none || kind == whole)
            return;
        if (kind == none)
            *this = other;
        else if (other.kind == whole || other.first != first || other.end != end)
            kind = whole;
    }
};

// The grid of what the terminal shows: a cell each (kUnknownCell where it is not known), and
// for each row what the next update must look at whatever the screen says. Rows live in
// slots: a scroll turns the slots round rather than copying the cells.
class ShownGrid {
  public:
    // Nothing known, every row to be looked at whole.
    void reset(int width, int height) {
        width_ = width;
        const auto cells = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        cells_.assign(cells, kUnknownCell);
        maybe_unknown_.assign(static_cast<std::size_t>(height), 1);
        looks_.assign(static_cast<std::size_t>(height), RowLook{RowLook::whole});
        slots_.resize(static_cast<std::size_t>(height));
        std::iota(slots_.begin(), slots_.end(), 0);
    }

    const Cell* row(int r) const { return &cells_[index(0, r)]; }
    const Cell& at(int column, int r) const { return cells_[index(column, r)]; }
    bool known(int column, int r) const { return !same_cell(at(column, r), kUnknownCell); }
    RowLook& look(int r) { return looks_[static_cast<std::size_t>(r)]; }

    // The terminal shows `cell` at (column, r); `cells`, or `n` times `cell`, from there on.
    void set(int column, int r, const Cell& cell) { cells_[index(column, r)] = cell; }
    void set_run(int column, int r, const Cell* cells, int n) {
        std::copy_n(cells, n, cells_.begin() + static_cast<std::ptrdiff_t>(index(column, r)));
    }
    void fill(int column, int r, const Cell& cell, int n) {
        fill_run(&cells_[index(column, r)], static_cast<std::size_t>(n), cell);
    }

    // Row r was looked at whole against `want`, the screen's row: whether cells of it are
    // still not known (a cell nothing could write) is settled again. Where the row is now
    // the screen's own, all of it is known.
    void settle(int r, const Cell* want) {
        std::uint8_t& maybe = maybe_unknown_[slot(r)];
        if (maybe)
            maybe =
                std::memcmp(want, row(r), static_cast<std::size_t>(width_) * sizeof(Cell)) != 0 &&
                        has_unknown(r, 0, width_)
                    ? 1
                    : 0;
    }

    // The terminal scrolled rows [first, last] by n, up or down, in the `span` columns from
    // `from_column`: the spans move whole, the rows brought in are not known, and they and
    // the rows a span with unknown cells reached are to be looked at.
    void scroll(int first, int last, int n, bool up, int from_column, int span);

  private:
    std::size_t slot(int r) const {
        return static_cast<std::size_t>(slots_[static_cast<std::size_t>(r)]);
    }
    std::size_t index(int column, int r) const {
        return slot(r) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(column);
    }
    bool has_unknown(int r, int from_column, int span) const {
        const Cell* cells = &cells_[index(from_column, r)];
        return std::any_of(cells, cells + span,
                           [](const Cell& cell) { return same_cell(cell, kUnknownCell); });
    }

    int width_ = 0;
    std::vector<int> slots_;  // where each row's cells are, in rows
    std::vector<Cell> cells_;
    // Per slot: the row may hold cells not known (never clear where it does).
    std::vector<std::uint8_t> maybe_unknown_;
    std::vector<RowLook> looks_;
    std::vector<Cell> kept_;  // scroll's cells put aside, kept for the next
    std::vector<std::uint8_t> kept_maybe_;
};

}  // namespace kelx::display
