// output.cpp: the terminal display's output writer on terminfo.
//
// Three parts, one job each. ShownGrid is the grid the terminal displays, a cell each, with
// cells not known at all held as a value no screen cell can take. CursorPlanner knows where
// the cursor is and what bounds its moves (scroll region, margins); it weighs every way to a
// cell by its length and formats only the way it takes. GlyphPen writes the bytes of cells:
// the pen (colours, underline) and the glyphs, each looked up once.
//
// An update (TerminalOutput::State) first replays the platform's vertical moves with the
// terminal's own scrolling (and in the grid), then walks the rows that were drawn on or moved
// and writes every cell that differs from what the terminal shows, left to right.
//
// The terminal state the writer relies on between updates (cursor, pen, line-drawing mode,
// scroll region, left/right margins) is tracked; anything not known is set before it is used.
#include "display/terminal/output.h"

#include <wchar.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "display/terminal/ascii_fallback.h"
#include "display/terminal/palette.h"

namespace kelx::display {

namespace {

constexpr int kUnknown = -1;
constexpr std::size_t kNoWay = std::numeric_limits<std::size_t>::max();

// Two cells are the same exactly when their eight bytes are (none of them padding): they are
// compared as one integer.
static_assert(sizeof(Cell) == sizeof(std::uint64_t) && std::is_trivially_copyable_v<Cell>);
std::uint64_t bits_of(const Cell& cell) {
    std::uint64_t x = 0;
    std::memcpy(&x, &cell, sizeof x);
    return x;
}
bool same_cell(const Cell& a, const Cell& b) {
    return bits_of(a) == bits_of(b);
}

// A cell the terminal shows but the writer does not know: its last byte, which every real
// cell keeps zero, is set, so it differs from every cell a screen can hold.
Cell unknown_cell() {
    std::array<unsigned char, sizeof(Cell)> bytes{};
    bytes.back() = 0xFF;
    Cell cell;
    std::memcpy(&cell, bytes.data(), sizeof cell);
    return cell;
}
const Cell kUnknownCell = unknown_cell();

// A cell's colours and underline, the four bytes after its glyph, as one integer: two cells
// with the same have the same pen.
std::uint32_t style_bits(const Cell& cell) {
    std::uint32_t x = 0;
    std::memcpy(&x, reinterpret_cast<const unsigned char*>(&cell) + sizeof(char32_t), sizeof x);
    return x;
}

std::size_t digits(int n) {
    return n < 10 ? 1 : n < 100 ? 2 : n < 1000 ? 3 : n < 10000 ? 4 : 5;
}
void append_number(std::string& out, int n) {
    char text[8];
    const std::size_t count = digits(n);
    for (std::size_t i = count; i > 0; --i, n /= 10)
        text[i - 1] = static_cast<char>('0' + n % 10);
    out.append(text, count);
}

// A capability with one number (a cursor move by n, a colour, a count). The usual form, text
// around one decimal parameter ("\E[%p1%dC", "\E[%i%p1%dG"), is sized from the number's digits
// and written without tparm; any other form is formatted once per number and kept.
class NumberCapability {
  public:
    explicit NumberCapability(const std::string& format) : format_(format) {
        static constexpr std::string_view kParameter = "%p1%d";
        const std::size_t at = format.find(kParameter);
        if (at == std::string::npos)
            return;
        std::string_view before(format.data(), at);
        if (before.ends_with("%i")) {
            before.remove_suffix(2);
            add_ = 1;
        }
        const std::string_view after = std::string_view(format).substr(at + kParameter.size());
        if (before.find('%') != std::string_view::npos || after.find('%') != std::string_view::npos)
            return;
        simple_ = true;
        prefix_ = before;
        suffix_ = after;
    }
    bool present() const { return !format_.empty(); }

    std::size_t size(int n) {
        if (simple_ && n >= 0)
            return prefix_.size() + digits(n + add_) + suffix_.size();
        return formatted(n).size();
    }
    void append(int n, std::string& out) {
        if (simple_ && n >= 0) {
            out += prefix_;
            append_number(out, n + add_);
            out += suffix_;
        } else {
            out += formatted(n);
        }
    }
    // The text for `n`, valid until the next call.
    std::string_view text(int n) {
        if (simple_ && n >= 0) {
            scratch_.clear();
            append(n, scratch_);
            return scratch_;
        }
        return formatted(n);
    }

  private:
    const std::string& formatted(int n) {
        if (n < 0 || n > kMaxColumns + kMaxRows)
            return scratch_ = format_capability(format_, n);
        const auto i = static_cast<std::size_t>(n);
        if (i >= cache_.size())
            cache_.resize(i + 1);
        if (cache_[i].empty())
            cache_[i] = format_capability(format_, n);
        return cache_[i];
    }

    std::string format_;
    bool simple_ = false;
    int add_ = 0;  // %i: the number is counted from 1
    std::string prefix_, suffix_;
    std::vector<std::string> cache_;
    std::string scratch_;
};

// The absolute move. Most terminals take ANSI's form, ESC [ row ; column H counted from 1:
// its length is known from the digits and it is formatted only when chosen; another form
// goes through tparm, once per cell.
class CursorAddress {
  public:
    explicit CursorAddress(const std::string& format)
        : format_(format), ansi_(format == "\x1b[%i%p1%d;%p2%dH") {}

    std::size_t size(int row, int column) {
        if (ansi_)
            return 4 + digits(row + 1) + digits(column + 1);
        return formatted(row, column).size();
    }

    void append(int row, int column, std::string& out) {
        if (!ansi_) {
            out += formatted(row, column);
            return;
        }
        out += "\x1b[";
        append_number(out, row + 1);
        out += ';';
        append_number(out, column + 1);
        out += 'H';
    }
    void forget() { cache_.clear(); }

  private:
    const std::string& formatted(int row, int column) {
        std::string& s = cache_[row * (kMaxColumns + 1) + column];
        if (s.empty())
            s = format_capability(format_, row, column);
        return s;
    }

    std::string format_;
    bool ansi_;
    std::unordered_map<int, std::string> cache_;
};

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
std::string_view sgr_body(std::string_view s) {
    if (s.size() < 4 || s.substr(0, 2) != "\x1b[" || s.back() != 'm')
        return {};
    return s.substr(2, s.size() - 3);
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
    void scroll(int first, int last, int n, bool up, int from_column, int span) {
        if (2 * span < width_) {
            scroll_cells(first, last, n, up, from_column, span);
            return;
        }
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

    // A scroll of a narrow span: its cells are copied row by row.
    void scroll_cells(int first, int last, int n, bool up, int from_column, int span) {
        const auto move_row = [&](int to_row, int from_row) {
            const auto to =
                cells_.begin() + static_cast<std::ptrdiff_t>(index(from_column, to_row));
            std::uint8_t& maybe = maybe_unknown_[slot(to_row)];
            if (from_row < first || from_row > last) {
                std::fill_n(to, span, kUnknownCell);
                maybe = 1;
                look(to_row) = RowLook{RowLook::whole};
                return;
            }
            std::copy_n(cells_.begin() + static_cast<std::ptrdiff_t>(index(from_column, from_row)),
                        span, to);
            maybe = maybe || maybe_unknown_[slot(from_row)];
            if (maybe && has_unknown(to_row, from_column, span))
                look(to_row) = RowLook{RowLook::whole};
        };
        if (up) {
            for (int r = first; r <= last; ++r)
                move_row(r, r + n);
        } else {
            for (int r = last; r >= first; --r)
                move_row(r, r - n);
        }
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

// Where the cursor is, what bounds its relative moves (the scroll region, the left/right
// margins), and the shortest way from there to a cell. Each way is weighed by its length;
// only the one taken is formatted.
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
        cup_.forget();
        column = row = kUnknown;
        top = bottom = kUnknown;
        margins_set = false;
    }
    void forget_cursor() { column = row = kUnknown; }
    // The length of a move n cells forward with cuf (0 where there is none).
    std::size_t forward_size(int n) { return cuf_.size(n); }

    // The last column a glyph written in `c` can reach along its row without a wrap: the
    // right margin for a cursor inside the margins, else the screen's last column.
    bool at_edge(int c) const { return c == width - 1 || (margins_set && c == right); }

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
            cup_.append(to_row, to_column, out);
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
    // straight down (not on the region's bottom row, where it would scroll), a carriage
    // return to the first column from the third on (from the second a backspace ties, and
    // the weighing takes it), or the two, the line feed first.
    bool one_byte_moves(int to_column, int to_row, std::string& out) {
        if (row == kUnknown || column == kUnknown)
            return false;
        const bool down = to_row == row + 1 && caps_.cud1.size() == 1 &&
                          vertical_move_safe(row, to_row) && row != bottom;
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
        NumberCapability* number = nullptr;
        int n = 0;
        const std::string* text = nullptr;
        int repeat = 0;
        bool through = false;
        std::size_t size = kNoWay;
    };

    void consider(Way& best, NumberCapability* number, int n, const std::string* prefix = nullptr) {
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
            way.number->append(way.n, out);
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
            NumberCapability& by = to > from ? cuf_ : cub_;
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
    NumberCapability hpa_, vpa_, cuf_, cub_, cuu_, cud_;
    CursorAddress cup_;
};

// The bytes of cells: the pen in force and the glyphs, each glyph's bytes worked out once.
class GlyphPen {
  public:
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
    int line_drawing = kUnknown;  // 0 off, 1 on

    void forget() {
        pen_known = false;
        line_drawing = kUnknown;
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
        line_drawing = sgr0_ends_line_drawing ? 0 : kUnknown;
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

    [[gnu::noinline]] GlyphBytes kept_glyph(char32_t c) const {
        GlyphEntry& entry = glyphs_[c % glyphs_.size()];
        if (entry.glyph != c) {
            entry.glyph = c;
            entry.bytes = make_glyph(c);
        }
        return entry.bytes;
    }

    GlyphBytes make_glyph(char32_t c) const {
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
            g.bytes[0] =
                narrow.line_drawing && !g.line_drawing ? ascii_fallback(c) : narrow.character;
        }
        return g;
    }

    const OutputCapabilities& caps_;
    bool utf8_;
    bool rmul_keeps_colours_ = false;
    NumberCapability setaf_, setab_;
    [[gnu::noinline]] void make_pen(std::size_t i) const {
        Pen& p = pens_[i];
        p.style = terminal_style(static_cast<Color>(i / 32), static_cast<Color>(i / 2 % 16),
                                 caps_.colors);
        p.underline = i % 2 != 0;
        pen_made_[i] = 1;
    }

    // The pen of each cell style, (fg * 16 + bg) * 2 + u, once made.
    mutable std::array<Pen, 16 * 16 * 2> pens_{};
    mutable std::array<std::uint8_t, 16 * 16 * 2> pen_made_{};
    // The bytes of the glyphs from U+007F on met last, by the glyph's low bits: a screen
    // shows a few hundred at most.
    mutable std::array<GlyphEntry, 512> glyphs_;
};

}  // namespace

struct TerminalOutput::State {
    std::shared_ptr<const OutputCapabilities> caps;
    bool utf8;
    // Automatic margins are switched off while the writer owns the terminal (where they can
    // be): a glyph in the last column then leaves the cursor there, in a known place, and can
    // never scroll the screen.
    bool no_wrap;
    int width = 0, height = 0;

    ShownGrid shown;  // what the terminal shows
    CursorPlanner cursor;
    GlyphPen bytes;
    NumberCapability indn, rin, ech;
    std::vector<CellMove> moves;  // noted since the last update

    bool fresh = true;             // nothing known: modes to set up at the next update
    bool margins_enabled = false;  // the terminal confirmed left/right margins

    State(std::shared_ptr<const OutputCapabilities> c, bool u)
        : caps(std::move(c)),
          utf8(u),
          no_wrap(!caps->rmam.empty() && !caps->smam.empty()),
          cursor(*caps),
          bytes(*caps, u),
          indn(caps->indn),
          rin(caps->rin),
          ech(caps->ech) {}

    void reset_size(int columns, int rows) {
        width = std::clamp(columns, 1, kMaxColumns);
        height = std::clamp(rows, 1, kMaxRows);
        shown.reset(width, height);
        moves.clear();
        cursor.reset(width);
        bytes.forget();
        fresh = true;
    }

    // Cells --------------------------------------------------------------------------------

    // The bytes that rewrite cells [from, to) of `row` as the terminal already shows them,
    // leaving the cursor at `to`; kNoWay where that cannot be done in the present pen.
    std::size_t through_size(int from, int to, int row) const {
        if (!bytes.pen_known)
            return kNoWay;
        std::size_t size = 0;
        for (int column = from; column < to; ++column) {
            if (!shown.known(column, row) || cursor.at_edge(column))
                return kNoWay;
            const Cell& cell = shown.at(column, row);
            if (!(bytes.pen_of(cell) == bytes.pen))
                return kNoWay;
            const GlyphBytes g = bytes.glyph_of(cell);
            if (bytes.switches_sets() && bytes.line_drawing != (g.line_drawing ? 1 : 0))
                return kNoWay;
            size += g.size;
        }
        return size;
    }

    void move_to(int column, int row, std::string& out) {
        cursor.move_to(
            column, row, out, [&](int from, int to) { return through_size(from, to, row); },
            [&](int from, int to, std::string& text) {
                for (int c = from; c < to; ++c)
                    text += bytes.glyph_of(shown.at(c, row)).view();
            });
    }

    // After a cell was written at the cursor.
    void record(int column, int row, const Cell& cell) {
        shown.set(column, row, cell);
        // At the last column without automatic margins the cursor stays. At a right margin
        // terminals differ (it stays, or goes on past it), and with automatic margins a wrap
        // is pending or made: the cursor is then taken as unknown.
        if (!cursor.at_edge(column))
            ++cursor.column;
        else if (!(no_wrap && column == width - 1))
            cursor.forget_cursor();
    }

    // Writes the screen's cell (column, row) and records it as shown.
    void put(const CellScreen& screen, int column, int row, std::string& out) {
        const Cell& cell = screen.at(column, row);
        // Automatic margins without the VT100's delayed wrap: the last cell of the region's
        // bottom row would scroll it. It is written one to the left and pushed into place by
        // inserting the cell before it.
        if (!no_wrap && caps->am && !caps->xenl && column == width - 1 &&
            (row == height - 1 || row == cursor.bottom)) {
            put_by_insert(screen, column, row, out);
            return;
        }
        move_to(column, row, out);
        bytes.emit(cell, out);
        record(column, row, cell);
    }

    void put_by_insert(const CellScreen& screen, int column, int row, std::string& out) {
        const std::string insert =
            caps->ich1.empty() ? format_capability(caps->ich, 1) : caps->ich1;
        if (insert.empty() || column < 1)
            return;  // nothing can write it: the cell stays unknown
        const Cell& cell = screen.at(column, row);
        const Cell& before = screen.at(column - 1, row);
        move_to(column - 1, row, out);
        bytes.emit(cell, out);
        cursor.column = column;
        move_to(column - 1, row, out);
        out += insert;
        bytes.emit(before, out);
        record(column - 1, row, before);
        shown.set(column, row, cell);
    }

    // Whether erasing (el, ech) makes `cell`: a blank whose colours the pen's erase gives.
    bool erasable(const Cell& cell) const {
        if (cell.glyph() != U' ' || cell.underline())
            return false;
        const Pen& p = bytes.pen_of(cell);
        if (p.style.reverse)
            return false;
        return caps->bce || p.style.bg < 0;
    }

    // Scrolling ----------------------------------------------------------------------------

    void set_region(int first, int last, std::string& out) {
        if (cursor.top == first && cursor.bottom == last)
            return;
        out += format_capability(caps->csr, first, last);
        cursor.top = first;
        cursor.bottom = last;
        cursor.forget_cursor();  // the cursor goes home
    }

    void set_margins(bool on, int first, int last, std::string& out) {
        if (on) {
            if (cursor.margins_set && cursor.left == first && cursor.right == last)
                return;
            out += format_capability(caps->smglr, first, last);
            cursor.margins_set = true;
            cursor.left = first;
            cursor.right = last;
        } else {
            if (!cursor.margins_set)
                return;
            out += caps->mgc.empty() ? format_capability(caps->smglr, 0, width - 1) : caps->mgc;
            cursor.margins_set = false;
        }
        cursor.forget_cursor();  // the cursor goes home
    }

    // How a move is replayed with the terminal's own scrolling: the region [first, last]
    // scrolled by n rows (up where `up`), inside margins [first_column, end_column) or over
    // the whole width. Not `replayed` where the terminal cannot do it or it is not worth it.
    struct ScrollPlan {
        bool replayed = false;
        bool up = false, use_margins = false;
        int first = 0, last = 0, n = 0;
        int first_column = 0, end_column = 0;
    };

    // Depends on the move and on what the terminal can do alone, not on the state the
    // terminal is in: the same when the move is noted and when it is replayed.
    ScrollPlan plan_scroll(const CellMove& move) const {
        ScrollPlan p;
        if (move.empty() || move.columns != 0 || move.rows == 0)
            return p;
        const int by = move.rows;  // > 0: the contents go down
        p.n = std::abs(by);
        p.first = std::max(0, std::min(move.first_row, move.first_row - by));
        p.last = std::min(height - 1, std::max(move.end_row, move.end_row - by) - 1);
        if (p.last - p.first + 1 <= p.n)
            return p;
        p.first_column = std::max(0, move.first_column);
        p.end_column = std::min(width, move.end_column);
        const int moved = p.end_column - p.first_column;
        p.use_margins = margins_enabled && !caps->smglr.empty() && moved < width;
        // Without margins every column of the region moves: the cells beside the moved ones
        // are repaired after, worth it only where the moved ones are most of the row.
        if (!p.use_margins && 2 * moved < width)
            return p;
        const bool whole_screen = p.first == 0 && p.last == height - 1;
        if (caps->csr.empty() && !whole_screen)
            return p;
        p.up = by < 0;
        if ((p.up ? caps->ind : caps->ri).empty() && !(p.up ? indn : rin).present())
            return p;
        p.replayed = true;
        return p;
    }

    // A move the cell screen just made. The rows it wrote need a look where it will not be
    // replayed; otherwise they need what the rows they came from needed (a row's marks
    // follow its cells), and where the replay moves whole rows but the screen moved a span
    // of them, a look at the cells beside the span.
    void note(const CellMove& move) {
        moves.push_back(move);
        if (move.empty())
            return;
        const ScrollPlan p = plan_scroll(move);
        const int first_row = std::max(move.first_row, 0);
        const int end_row = std::min(move.end_row, height);
        if (!p.replayed) {
            for (int row = first_row; row < end_row; ++row)
                shown.look(row) = RowLook{RowLook::whole};
            return;
        }
        const bool beside = !p.use_margins && p.end_column - p.first_column < width;
        const RowLook beside_look{RowLook::beside, static_cast<std::int16_t>(p.first_column),
                                  static_cast<std::int16_t>(p.end_column)};
        const auto follow = [&](int row) {
            const int from = row - move.rows;
            RowLook& look = shown.look(row);
            const RowLook came =
                from >= 0 && from < height ? shown.look(from) : RowLook{RowLook::whole};
            if (beside) {
                look.add(beside_look);
                look.add(came);
            } else if (came.kind != RowLook::none) {
                look = RowLook{RowLook::whole};
            }
        };
        if (move.rows > 0) {
            for (int row = end_row - 1; row >= first_row; --row)
                follow(row);
        } else {
            for (int row = first_row; row < end_row; ++row)
                follow(row);
        }
    }

    // Replays a vertical move on the terminal where its own scrolling does it, and in
    // `shown`. The rows it brought in, and those holding cells not known, are marked for a
    // look; the rows the move wrote were marked as they need when it was noted.
    void scroll(const CellMove& move, std::string& out) {
        const ScrollPlan p = plan_scroll(move);
        if (!p.replayed)
            return;
        const int first = p.first, last = p.last, n = p.n;
        const int first_column = p.first_column, end_column = p.end_column;
        const bool up = p.up, use_margins = p.use_margins;
        const std::string& single = up ? caps->ind : caps->ri;
        NumberCapability& multi = up ? indn : rin;
        if (!caps->csr.empty())
            set_region(first, last, out);
        if (use_margins)
            set_margins(true, first_column, end_column - 1, out);
        else
            set_margins(false, 0, 0, out);
        if (multi.present() && (single.empty() || n > 2)) {
            multi.append(n, out);
        } else {
            // A line feed (reverse line feed) on the region's bottom (top) row, inside the
            // margins; where the cursor already is when it can.
            const int row = up ? last : first;
            const bool here =
                cursor.row == row && cursor.column != kUnknown &&
                (!use_margins || (cursor.column >= first_column && cursor.column < end_column));
            move_to(here ? cursor.column : first_column, row, out);
            for (int i = 0; i < n; ++i)
                out += single;
        }
        // The same in `shown`.
        if (use_margins)
            shown.scroll(first, last, n, up, first_column, end_column - first_column);
        else
            shown.scroll(first, last, n, up, 0, width);
        // Rows of the region the move did not write (its source's far end) are the screen's
        // own, not what the terminal now shows there.
        for (int row = first; row <= last; ++row) {
            if (row < move.first_row || row >= move.end_row)
                shown.look(row) = RowLook{RowLook::whole};
        }
    }

    // Rows ---------------------------------------------------------------------------------

    // One row of the screen beside the same row of `shown`.
    struct RowView {
        const Cell* want;
        const Cell* have;
        bool same(int column) const { return same_cell(have[column], want[column]); }
    };

    RowView row_view(const CellScreen& screen, int row) const {
        return RowView{&screen.at(0, row), shown.row(row)};
    }

    // Whether the cells beside a scrolled span are as the terminal shows them: they are few
    // (a scroll bar's column), looked at one by one.
    bool beside_same(const CellScreen& screen, int row, const RowLook& look) const {
        const RowView line = row_view(screen, row);
        for (int column = 0; column < look.first; ++column)
            if (!line.same(column))
                return false;
        for (int column = look.end; column < width; ++column)
            if (!line.same(column))
                return false;
        return true;
    }

    // Erases the run of blanks [column, end) of `row` where that is shorter than writing the
    // cells of it that differ; the end of the run (or `column`, where not erased).
    int erase_run(const RowView& line, int column, int row, std::string& out) {
        const Cell& cell = line.want[column];
        if (!erasable(cell) || caps->el.empty())
            return column;
        int end = column + 1;
        int differing = 1;
        while (end < width && line.want[end] == cell) {
            differing += line.same(end) ? 0 : 1;
            ++end;
        }
        bool rest_same = true;
        for (int c = end; c < width && rest_same; ++c)
            rest_same = line.same(c);
        // To the end of the row: el. Inside it: ech, and a move past it unless nothing
        // after it is to be written.
        std::size_t cost = 0;
        const bool to_end = end == width;
        if (to_end) {
            cost = caps->el.size();
        } else if (ech.present()) {
            cost = ech.size(end - column) + (rest_same ? 0 : cursor.forward_size(end - column));
        } else {
            return column;
        }
        if (cost >= static_cast<std::size_t>(differing))
            return column;
        move_to(column, row, out);
        bytes.set_pen(bytes.pen_of(cell), out);
        if (to_end)
            out += caps->el;
        else
            ech.append(end - column, out);
        shown.fill(column, row, cell, end - column);
        return end;
    }

    // Writes the cells of columns [from, to) of `row` that differ from what the terminal shows
    // (an erase may reach past `to`).
    void write_row(const CellScreen& screen, int row, int from, int to, std::string& out) {
        const RowView line = row_view(screen, row);
        // Most rows looked at are as they were, or as a scroll left them: found so by their
        // bytes at once (a cell not known differs from every cell).
        const auto cells = static_cast<std::size_t>(to - from);
        if (std::memcmp(line.want + from, line.have + from, cells * sizeof(Cell)) == 0)
            return;
        int column = from;
        while (column < to) {
            if (line.same(column)) {
                ++column;
                continue;
            }
            const int end = erase_run(line, column, row, out);
            if (end > column) {
                column = end;
                continue;
            }
            put(screen, column, row, out);
            ++column;
            // The plain letters after it in the same pen go out as they are, and so does a
            // lone blank between them (erasing one cell never costs less than writing it).
            const bool plain_set = !bytes.switches_sets() || bytes.line_drawing == 0;
            if (!plain_set || cursor.column != column)
                continue;
            const Cell& written = line.want[column - 1];
            // A run stops short of the first edge (see at_edge) at or after its start.
            const int edge = cursor.margins_set && cursor.right >= column
                                 ? std::min(cursor.right, width - 1)
                                 : width - 1;
            if (column >= edge)
                continue;
            // The run's bytes are written as it is found, into room for the longest it can be.
            const std::size_t at = out.size();
            out.resize(at + static_cast<std::size_t>(edge - column));
            char* text = out.data() + at;
            int run_end = column;
            const std::uint32_t style = style_bits(written);
            const Cell* want = line.want;
            const Cell* have = line.have;
            while (run_end < edge) {
                const std::uint64_t cell = bits_of(want[run_end]);
                if (cell == bits_of(have[run_end]))
                    break;
                const char32_t c = want[run_end].glyph();
                // Not a letter: a blank goes on only where the next cell is not one too.
                if (c - U'!' >= char32_t{0x7F - 0x21} &&
                    (c != U' ' || run_end + 1 >= width || bits_of(want[run_end + 1]) == cell))
                    break;
                if (style_bits(want[run_end]) != style &&
                    !(bytes.pen_of(want[run_end]) == bytes.pen))
                    break;
                *text++ = static_cast<char>(c);
                ++run_end;
            }
            out.resize(at + static_cast<std::size_t>(run_end - column));
            if (run_end == column)
                continue;
            shown.set_run(column, row, line.want + column, run_end - column);
            cursor.column = run_end;
            column = run_end;
        }
    }

    // Sets up what the writer relies on, whatever the terminal was left in.
    void start(std::string& out) {
        moves.clear();
        if (margins_enabled && !caps->smglr.empty()) {
            cursor.margins_set = true;
            set_margins(false, 0, 0, out);
        }
        if (!caps->csr.empty()) {
            set_region(0, height - 1, out);
        } else {
            cursor.top = 0;
            cursor.bottom = height - 1;
        }
        if (no_wrap)
            out += caps->rmam;
        if (!utf8)
            out += caps->enacs;
        bytes.reset_pen(out);
        if (!utf8 && !caps->rmacs.empty() && bytes.line_drawing != 0) {
            out += caps->rmacs;
            bytes.line_drawing = 0;
        }
        fresh = false;
    }
};

TerminalOutput::TerminalOutput(std::shared_ptr<const OutputCapabilities> caps, bool utf8,
                               int columns, int rows)
    : state_(std::make_unique<State>(std::move(caps), utf8)) {
    state_->reset_size(columns, rows);
}

TerminalOutput::~TerminalOutput() = default;

void TerminalOutput::invalidate(int columns, int rows) {
    state_->reset_size(columns, rows);
}

void TerminalOutput::enable_margins() {
    state_->margins_enabled = true;
}

void TerminalOutput::note_move(const CellMove& move) {
    state_->note(move);
}

void TerminalOutput::update(const CellScreen& screen, std::string& out) {
    State& s = *state_;
    if (screen.columns() != s.width || screen.rows() != s.height)
        s.reset_size(screen.columns(), screen.rows());
    if (s.fresh)
        s.start(out);
    for (const CellMove& move : s.moves)
        s.scroll(move, out);
    s.moves.clear();
    for (int row = 0; row < s.height; ++row) {
        RowLook& look = s.shown.look(row);
        if (look.kind == RowLook::whole || screen.row_touched(row)) {
            s.write_row(screen, row, 0, s.width, out);
            s.shown.settle(row, &screen.at(0, row));
        } else if (look.kind == RowLook::beside && !s.beside_same(screen, row, look)) {
            s.write_row(screen, row, 0, look.first, out);
            s.write_row(screen, row, look.end, s.width, out);
        }
        look = RowLook{};
    }
}

void TerminalOutput::reset(std::string& out) const {
    // Everything the writer may have set, whether or not it has: this is also the string a
    // fatal signal's handler writes, made once at the start.
    const State& s = *state_;
    if (s.margins_enabled && !s.caps->smglr.empty())
        out += s.caps->mgc.empty() ? format_capability(s.caps->smglr, 0, s.width - 1) : s.caps->mgc;
    if (!s.caps->csr.empty())
        out += format_capability(s.caps->csr, 0, s.height - 1);
    if (s.no_wrap)
        out += s.caps->smam;
    out += s.caps->sgr0;
    if (!s.utf8 && !s.bytes.sgr0_ends_line_drawing)
        out += s.caps->rmacs;
}

}  // namespace kelx::display
