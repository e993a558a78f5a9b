// shown_grid.cpp: the grid's scrolls, made as the terminal makes them.
#include "display/terminal/shown_grid.h"

namespace kelx::display {

void ShownGrid::scroll(int first, int last, int n, bool up, int from_column, int span) {
    // The slots turn round over the region; what lies beside the span goes back where
    // it was.
    const auto left = static_cast<std::size_t>(from_column);
    const auto right = static_cast<std::size_t>(width_ - from_column - span);
    const auto rows = static_cast<std::size_t>(last - first + 1);
    // The few cells beside the span one by one: a call to copy each would cost more.
    const auto put_aside = [](const Cell* from, std::size_t count, Cell* to) {
        for (std::size_t i = 0; i < count; ++i)
            to[i] = from[i];
        return to + count;
    };
    bool any_maybe = false;
    for (int r = first; r <= last && !any_maybe; ++r)
        any_maybe = maybe_unknown_[slot(r)] != 0;
    const auto begin = slots_.begin() + first;
    const auto end = slots_.begin() + last + 1;
    if (left + right == 0 && !any_maybe) {
        // Whole rows, every cell known: only the rows brought in change.
        std::rotate(begin, up ? begin + n : end - n, end);
        for (int r = up ? last - n + 1 : first; r <= (up ? last : first + n - 1); ++r) {
            fill_run(&cells_[index(0, r)], static_cast<std::size_t>(span), kUnknownCell);
            maybe_unknown_[slot(r)] = 1;
            look(r) = RowLook{RowLook::whole};
        }
        return;
    }
    kept_.resize(rows * (left + right));
    kept_maybe_.resize(rows);
    Cell* kept = kept_.data();
    for (int r = first; r <= last; ++r) {
        const Cell* cells = &cells_[index(0, r)];
        kept = put_aside(cells, left, kept);
        kept = put_aside(cells + left + span, right, kept);
        kept_maybe_[static_cast<std::size_t>(r - first)] = maybe_unknown_[slot(r)];
    }
    std::rotate(begin, up ? begin + n : end - n, end);
    kept = kept_.data();
    for (int r = first; r <= last; ++r) {
        Cell* cells = &cells_[index(0, r)];
        put_aside(kept, left, cells);
        put_aside(kept + left, right, cells + left + span);
        kept += left + right;
        const bool brought_in = up ? r > last - n : r < first + n;
        std::uint8_t& maybe = maybe_unknown_[slot(r)];
        if (brought_in) {
            fill_run(cells + left, static_cast<std::size_t>(span), kUnknownCell);
            maybe = 1;
        } else {
            // The span came from another row, the rest is this row's own.
            maybe = maybe || kept_maybe_[static_cast<std::size_t>(r - first)];
        }
        if (brought_in || (maybe && has_unknown(r, from_column, span)))
            look(r) = RowLook{RowLook::whole};
    }
}

}  // namespace kelx::display
