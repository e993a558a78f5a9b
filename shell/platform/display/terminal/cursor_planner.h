// cursor_planner.h: where the terminal's cursor is, what bounds its moves, and the shortest
// way from there to a cell, written as bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <string>

#include "display/terminal/capability.h"
#include "display/terminal/description.h"

namespace kelx::display {

// A cursor position, or a scroll region's edge, the writer does not know.
inline constexpr int kUnknown = -1;
// The size of a way that cannot be taken.
inline constexpr std::size_t kNoWay = std::numeric_limits<std::size_t>::max();

// Where the cursor is, what bounds its relative moves (the scroll region, the left/right
// margins), and the shortest way from there to a cell: the terminal's capabilities and the
// state in, the bytes of the move out. Each way is weighed by its length; only the one taken
// is formatted. The writer sets the state as it changes the terminal's (a region set, a
// margin, a cell written).
class CursorPlanner {
  public:
    explicit CursorPlanner(const OutputCapabilities& caps)
        : caps_(caps),
          hpa_(caps.hpa),
          vpa_(caps.vpa),
          cuf_(caps.cuf),
          cub_(caps.cub),
          cuu_(caps.cuu),
          cud_(caps.cud),
          cup_(caps.cup) {}

    // The cursor; kUnknown where it is not known.
    int column = kUnknown, row = kUnknown;
    // The scroll region (kUnknown until set) and the left/right margins in force.
    int top = kUnknown, bottom = kUnknown;
    bool margins_set = false;
    int left = 0, right = 0;
    int width = 0;

    void reset(int columns) {
        width = columns;
        column = row = kUnknown;
        top = bottom = kUnknown;
        margins_set = false;
    }
    void forget_cursor() { column = row = kUnknown; }
    // The length of a move n cells forward with cuf (0 where there is none).
    std::size_t forward_size(int n) const { return cuf_.size(n); }

    // The last column a glyph written in `c` can reach along its row without a wrap: the
    // right margin for a cursor inside the margins, else the screen's last column.
    bool at_edge(int c) const { return c == width - 1 || (margins_set && c == right); }
    // The first column from `c` on that is at an edge.
    int next_edge(int c) const {
        return margins_set && right >= c ? std::min(right, width - 1) : width - 1;
    }

    // Moves the cursor to (to_column, to_row) the shortest way. `through` sizes rewriting
    // the cells [from, to) of the row as the terminal shows them, kNoWay where that cannot be
    // done; `write_through` writes them.
    template <class Through, class WriteThrough>
    void move_to(int to_column, int to_row, std::string& out, Through&& through,
                 WriteThrough&& write_through) {
        if (row == to_row && column == to_column)
            return;
        if (one_byte_moves(to_column, to_row, out))
            return;
        weigh_move(to_column, to_row, out, through, write_through);
    }

    // The same move with every way weighed, the one-byte moves' shortcut left out: what
    // move_to must come to whether it takes the shortcut or not.
    template <class Through, class WriteThrough>
    [[gnu::always_inline]] void weigh_move(int to_column, int to_row, std::string& out,
                                           Through&& through, WriteThrough&& write_through) {
        std::size_t best = cup_.size(to_row, to_column);
        Way horizontal;
        bool relative = false;
        if (row != kUnknown && column != kUnknown) {
            if (row == to_row) {
                horizontal = along(column, to_column, through);
                relative = horizontal.size < best;
                best = std::min(best, horizontal.size);
            } else {
                // Down or up first, then along the new row.
                const int n = std::abs(to_row - row);
                Way vertical;
                if (vpa_.present())
                    consider(vertical, &vpa_, to_row);
                if (vertical_move_safe(row, to_row)) {
                    if (to_row > row) {
                        if (cud_.present())
                            consider(vertical, &cud_, n);
                        // A line feed on the region's bottom row would scroll.
                        if (n <= 2 && (to_row - 1 < bottom || row > bottom))
                            consider(vertical, caps_.cud1, n);
                    } else {
                        if (cuu_.present())
                            consider(vertical, &cuu_, n);
                        if (n == 1 && caps_.cuu1 != caps_.ri)
                            consider(vertical, caps_.cuu1, 1);
                    }
                }
                if (vertical.size < best) {
                    horizontal = along(column, to_column, through);
                    if (horizontal.size != kNoWay && vertical.size + horizontal.size < best) {
                        best = vertical.size + horizontal.size;
                        relative = true;
                        write(vertical, out);
                    }
                }
            }
        }
        if (!relative)
            cup_.append(out, to_row, to_column);
        else if (horizontal.through) {
            if (horizontal.prefix)
                out += *horizontal.prefix;
            write_through(horizontal.prefix ? 0 : column, to_column, out);
        } else
            write(horizontal, out);
        column = to_column;
        row = to_row;
    }

  private:
    // Most of an update's moves take a byte a step, which no other way undercuts; they are
    // made without weighing the rest, in the bytes the weighing would choose: a line feed
    // straight down (not out of the region's bottom row, where it would scroll), a carriage
    // return to the first column from the third on (from the second a backspace ties, and
    // the weighing takes it), or the two, the line feed first.
    bool one_byte_moves(int to_column, int to_row, std::string& out) {
        if (row == kUnknown || column == kUnknown)
            return false;
        const bool down =
            to_row == row + 1 && caps_.cud1.size() == 1 && vertical_move_safe(row, to_row);
        if (to_row != row && !down)
            return false;
        const bool back = to_column == 0 && column >= 2 && caps_.cr.size() == 1 &&
                          (!margins_set || left == 0 || column < left);
        if (to_column != column && !back)
            return false;
        if (down)
            out += caps_.cud1;
        if (back)
            out += caps_.cr;
        column = to_column;
        row = to_row;
        return true;
    }

    // One way to move: `prefix`, then `number` for `n` or `text` `repeat` times; or
    // (`through`) the cells on the way written again, from the row's first column after a
    // `prefix` (the carriage return).
    struct Way {
        const std::string* prefix = nullptr;
        const Capability* number = nullptr;
        int n = 0;
        const std::string* text = nullptr;
        int repeat = 0;
        bool through = false;
        std::size_t size = kNoWay;
    };

    void consider(Way& best, const Capability* number, int n, const std::string* prefix = nullptr) {
        const std::size_t size = (prefix ? prefix->size() : 0) + number->size(n);
        if (size < best.size)
            best = Way{prefix, number, n, nullptr, 0, false, size};
    }
    static void consider(Way& best, const std::string& text, int repeat) {
        if (text.empty())
            return;
        const std::size_t size = text.size() * static_cast<std::size_t>(repeat);
        if (size < best.size)
            best = Way{nullptr, nullptr, 0, &text, repeat, false, size};
    }

    static void write(const Way& way, std::string& out) {
        if (way.prefix)
            out += *way.prefix;
        if (way.number)
            way.number->append(out, way.n);
        for (int i = 0; i < way.repeat; ++i)
            out += *way.text;
    }

    // Relative moves stop at margins and region edges in ways terminals do not all share:
    // one is used only where no edge lies between where it starts and where it ends.
    bool horizontal_move_safe(int from, int to) const {
        if (!margins_set)
            return true;
        if (to > from)
            return from > right || to <= right;
        return from < left || to >= left;
    }

    bool vertical_move_safe(int from, int to) const {
        if (top == kUnknown)
            return false;
        if (to > from)
            return from > bottom || to <= bottom;
        return from < top || to >= top;
    }

    // The shortest way along the cursor's row from column `from` to `to`.
    template <class Through>
    Way along(int from, int to, Through&& through) {
        Way best;
        if (from == to) {
            best.size = 0;
            return best;
        }
        const int n = std::abs(to - from);
        if (hpa_.present())
            consider(best, &hpa_, to);
        if (horizontal_move_safe(from, to)) {
            const Capability& by = to > from ? cuf_ : cub_;
            if (by.present())
                consider(best, &by, n);
            if (n <= 8)
                consider(best, to > from ? caps_.cuf1 : caps_.cub1, n);
        }
        if (to > from && n <= 8) {
            const std::size_t size = through(from, to);
            if (size < best.size)
                best = Way{nullptr, nullptr, 0, nullptr, 0, true, size};
        }
        // A carriage return inside left/right margins goes to the left margin in some
        // terminals and to the first column in others: used only where both are the same.
        if (!caps_.cr.empty() && to < from && (!margins_set || left == 0 || from < left)) {
            if (to == 0)
                consider(best, caps_.cr, 1);
            else if (horizontal_move_safe(0, to) && cuf_.present())
                consider(best, &cuf_, to, &caps_.cr);
            // Or back to the first column and over the cells before `to` again.
            if (to > 0 && to <= 8) {
                if (const std::size_t again = through(0, to);
                    again != kNoWay && caps_.cr.size() + again < best.size)
                    best = Way{&caps_.cr, nullptr, 0, nullptr, 0, true, caps_.cr.size() + again};
            }
        }
        return best;
    }

    const OutputCapabilities& caps_;
    Capability hpa_, vpa_, cuf_, cub_, cuu_, cud_, cup_;
};

}  // namespace kelx::display
