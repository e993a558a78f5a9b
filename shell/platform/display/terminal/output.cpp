// output.cpp: the terminal display's output writer on terminfo.
//
// The writer keeps `shown`, the grid the terminal displays, with a flag a cell for whether it
// is known at all. An update first replays the platform's vertical moves with the terminal's
// own scrolling (and in `shown`), then walks the rows that were drawn on or moved and writes
// every cell that differs from what the terminal shows, left to right, choosing for each jump
// the shortest cursor move and for each colour change only the parts that changed.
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

// Whether two cells are the same, first by their bytes (a cell is eight bytes, one of them
// padding): cells copied from one another compare in one load each, the rest member by member.
static_assert(sizeof(Cell) == sizeof(std::uint64_t) && std::is_trivially_copyable_v<Cell>);
bool same_cell(const Cell& a, const Cell& b) {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y || a == b;
}

// A one-parameter capability (a cursor move by n, a colour) worked out once per argument: an
// update asks for the same few over and over, and tparm is slow beside a lookup.
class Parameterised {
  public:
    explicit Parameterised(const std::string& format) : format_(format) {}
    bool present() const { return !format_.empty(); }

    std::string_view operator()(int n) {
        if (n < 0 || n > kMaxColumns + kMaxRows)
            return scratch_ = format_capability(format_, n);
        const auto i = static_cast<std::size_t>(n);
        if (i >= cache_.size())
            cache_.resize(i + 1);
        if (cache_[i].empty())
            cache_[i] = format_capability(format_, n);
        return cache_[i];
    }

  private:
    std::string format_;
    std::vector<std::string> cache_;
    std::string scratch_;
};

// The absolute move, once per cell.
class CursorAddress {
  public:
    explicit CursorAddress(const std::string& format) : format_(format) {}

    std::string_view operator()(int row, int column) {
        std::string& s = cache_[row * (kMaxColumns + 1) + column];
        if (s.empty())
            s = format_capability(format_, row, column);
        return s;
    }
    void forget() { cache_.clear(); }

  private:
    std::string format_;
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

}  // namespace

struct TerminalOutput::State {
    std::shared_ptr<const OutputCapabilities> caps;
    bool utf8;
    // Automatic margins are switched off while the writer owns the terminal (where they can
    // be): a glyph in the last column then leaves the cursor there, in a known place, and can
    // never scroll the screen.
    bool no_wrap;
    int width = 0, height = 0;

    Parameterised hpa, vpa, cuf, cub, cuu, cud, indn, rin, ech, setaf, setab;
    CursorAddress cup;

    std::vector<Cell> shown;              // what the terminal shows, where known
    std::vector<std::uint8_t> known;      // one a cell: shown is what the terminal displays
    std::vector<std::uint8_t> dirty;      // one a row: look at it whatever the screen says
    std::vector<CellMove> moves;          // noted since the last update
    std::array<Pen, 16 * 16 * 2> pens{};  // the pen of each cell style, (fg * 16 + bg) * 2 + u

    // The terminal's state as the writer left it.
    bool fresh = true;  // nothing known: modes to set up at the next update
    int cursor_column = kUnknown, cursor_row = kUnknown;
    bool pen_known = false;
    Pen pen;
    int line_drawing = kUnknown;            // 0 off, 1 on
    int top = kUnknown, bottom = kUnknown;  // scroll region; unknown until set
    bool margins_enabled = false;           // the terminal confirmed left/right margins
    bool margins_set = false;               // margins other than the full width are in force
    int left = 0, right = 0;                // those margins
    bool sgr0_ends_line_drawing = false;
    bool rmul_keeps_colours = false;

    State(std::shared_ptr<const OutputCapabilities> c, bool u)
        : caps(std::move(c)),
          utf8(u),
          no_wrap(!caps->rmam.empty() && !caps->smam.empty()),
          hpa(caps->hpa),
          vpa(caps->vpa),
          cuf(caps->cuf),
          cub(caps->cub),
          cuu(caps->cuu),
          cud(caps->cud),
          indn(caps->indn),
          rin(caps->rin),
          ech(caps->ech),
          setaf(caps->setaf),
          setab(caps->setab),
          cup(caps->cup) {
        for (int fg = 0; fg < 16; ++fg) {
            for (int bg = 0; bg < 16; ++bg) {
                for (int u = 0; u < 2; ++u) {
                    Pen& p = pens[static_cast<std::size_t>((fg * 16 + bg) * 2 + u)];
                    p.style = terminal_style(static_cast<Color>(fg), static_cast<Color>(bg),
                                             caps->colors);
                    p.underline = u != 0;
                }
            }
        }
        sgr0_ends_line_drawing =
            caps->rmacs.empty() || caps->sgr0.find(caps->rmacs) != std::string::npos;
        // An rmul that is a full attribute reset (some old entries) is no rmul.
        rmul_keeps_colours = caps->rmul == "\x1b[24m";
    }

    void reset_size(int columns, int rows) {
        width = std::clamp(columns, 1, kMaxColumns);
        height = std::clamp(rows, 1, kMaxRows);
        const auto cells = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        shown.assign(cells, Cell());
        known.assign(cells, 0);
        dirty.assign(static_cast<std::size_t>(height), 1);
        moves.clear();
        cup.forget();
        fresh = true;
        cursor_column = cursor_row = kUnknown;
        pen_known = false;
        line_drawing = kUnknown;
        top = bottom = kUnknown;
        margins_set = false;
    }

    std::size_t index(int column, int row) const {
        return static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
               static_cast<std::size_t>(column);
    }

    const Pen& pen_of(const Cell& cell) const {
        return pens[(static_cast<std::size_t>(cell.fg()) % 16 * 16 +
                     static_cast<std::size_t>(cell.bg()) % 16) *
                        2 +
                    (cell.underline() ? 1 : 0)];
    }

    GlyphBytes glyph_of(const Cell& cell) const {
        GlyphBytes g;
        const char32_t c = cell.glyph();
        g.size = 1;
        if (c < 0x7F) {
            g.bytes[0] = static_cast<char>(c);
        } else if (utf8) {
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
            const NarrowGlyph narrow = narrow_glyph(c, caps->acsc);
            g.line_drawing = narrow.line_drawing && !caps->smacs.empty() && !caps->rmacs.empty();
            g.bytes[0] =
                narrow.line_drawing && !g.line_drawing ? ascii_fallback(c) : narrow.character;
        }
        return g;
    }

    // The last column a glyph written in `column` can reach along its row without a wrap:
    // the right margin for a cursor inside the margins, else the screen's last column.
    bool at_edge(int column) const {
        return column == width - 1 || (margins_set && column == right);
    }

    // Cursor motion ------------------------------------------------------------------------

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

    // A way along the cursor's row: `prefix`, then `text` `repeat` times, or (`through`)
    // the cells up to the target written again as they are.
    struct Step {
        std::string_view prefix, text;
        int repeat = 1;
        bool through = false;
        std::size_t size = std::numeric_limits<std::size_t>::max();
    };

    static void consider(Step& best, std::string_view text, int repeat = 1,
                         std::string_view prefix = {}) {
        const std::size_t size = prefix.size() + text.size() * static_cast<std::size_t>(repeat);
        if (size < best.size)
            best = Step{prefix, text, repeat, false, size};
    }

    // The shortest way along `row` from column `from` to `to`; `through` allows writing over
    // cells already right.
    Step along(int from, int to, int row, bool through) {
        Step best;
        if (from == to) {
            best = Step{{}, {}, 0, false, 0};
            return best;
        }
        const OutputCapabilities& c = *caps;
        const int n = std::abs(to - from);
        if (hpa.present())
            consider(best, hpa(to));
        if (horizontal_move_safe(from, to)) {
            Parameterised& by = to > from ? cuf : cub;
            const std::string& one = to > from ? c.cuf1 : c.cub1;
            if (by.present())
                consider(best, by(n));
            if (!one.empty() && n <= 8)
                consider(best, one, n);
        }
        if (through && to > from && n <= 8) {
            const std::size_t size = through_size(from, to, row);
            if (size < best.size)
                best = Step{{}, {}, 0, true, size};
        }
        // A carriage return inside left/right margins goes to the left margin in some
        // terminals and to the first column in others: used only where both are the same.
        if (!c.cr.empty() && to < from && (!margins_set || left == 0 || from < left)) {
            if (to == 0)
                consider(best, c.cr);
            else if (horizontal_move_safe(0, to) && cuf.present())
                consider(best, cuf(to), 1, c.cr);
        }
        return best;
    }

    // The bytes that rewrite cells [from, to) of `row` as the terminal already shows them,
    // leaving the cursor at `to`; the maximum where that cannot be done in the present pen.
    std::size_t through_size(int from, int to, int row) const {
        constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
        if (!pen_known)
            return kNone;
        std::size_t size = 0;
        for (int column = from; column < to; ++column) {
            const std::size_t i = index(column, row);
            if (!known[i] || at_edge(column))
                return kNone;
            const Cell& cell = shown[i];
            if (!(pen_of(cell) == pen))
                return kNone;
            const GlyphBytes g = glyph_of(cell);
            if (!utf8 && !caps->smacs.empty() && line_drawing != (g.line_drawing ? 1 : 0))
                return kNone;
            size += g.size;
        }
        return size;
    }

    void move_to(int column, int row, std::string& out) {
        if (cursor_row == row && cursor_column == column)
            return;
        const std::string_view absolute = cup(row, column);
        std::size_t best = absolute.size();
        Step horizontal;
        bool relative = false;
        if (cursor_row != kUnknown && cursor_column != kUnknown) {
            if (cursor_row == row) {
                horizontal = along(cursor_column, column, row, true);
                relative = horizontal.size < best;
                best = std::min(best, horizontal.size);
            } else {
                // Down or up first, then along the new row.
                const OutputCapabilities& c = *caps;
                const int n = std::abs(row - cursor_row);
                std::string_view down;
                std::size_t down_size = std::numeric_limits<std::size_t>::max();
                int down_repeat = 1;
                const auto consider_vertical = [&](std::string_view v, int repeat = 1) {
                    const std::size_t size = v.size() * static_cast<std::size_t>(repeat);
                    if (!v.empty() && size < down_size) {
                        down = v;
                        down_size = size;
                        down_repeat = repeat;
                    }
                };
                if (vpa.present())
                    consider_vertical(vpa(row));
                if (vertical_move_safe(cursor_row, row)) {
                    if (row > cursor_row) {
                        if (cud.present())
                            consider_vertical(cud(n));
                        // A line feed on the region's bottom row would scroll.
                        if (n <= 2 && (row - 1 < bottom || cursor_row > bottom))
                            consider_vertical(c.cud1, n);
                    } else {
                        if (cuu.present())
                            consider_vertical(cuu(n));
                        if (n == 1 && c.cuu1 != c.ri)
                            consider_vertical(c.cuu1);
                    }
                }
                if (down_size < best) {
                    horizontal = along(cursor_column, column, row, false);
                    if (down_size + horizontal.size < best) {
                        best = down_size + horizontal.size;
                        relative = true;
                        for (int i = 0; i < down_repeat; ++i)
                            out += down;
                    }
                }
            }
        }
        if (!relative) {
            out += absolute;
        } else if (horizontal.through) {
            for (int c = cursor_column; c < column; ++c)
                out += glyph_of(shown[index(c, row)]).view();
        } else {
            out += horizontal.prefix;
            for (int i = 0; i < horizontal.repeat; ++i)
                out += horizontal.text;
        }
        cursor_column = column;
        cursor_row = row;
    }

    // Pen and glyphs -----------------------------------------------------------------------

    void reset_pen(std::string& out) {
        out += caps->sgr0;
        pen = Pen{TerminalStyle{-1, -1, false}, false};
        pen_known = true;
        line_drawing = sgr0_ends_line_drawing ? 0 : kUnknown;
    }

    void set_pen(const Pen& want, std::string& out) {
        if (pen_known && pen == want)
            return;
        if (!pen_known || (pen.style.reverse && !want.style.reverse) ||
            (pen.underline && !want.underline && !rmul_keeps_colours))
            reset_pen(out);
        if (want.style.reverse && !pen.style.reverse)
            out += caps->rev;
        if (want.underline && !pen.underline)
            out += caps->smul;
        else if (!want.underline && pen.underline)
            out += caps->rmul;
        const bool fg = want.style.fg != pen.style.fg && want.style.fg >= 0;
        const bool bg = want.style.bg != pen.style.bg && want.style.bg >= 0;
        const std::string_view f = fg ? setaf(want.style.fg) : std::string_view();
        const std::string_view b = bg ? setab(want.style.bg) : std::string_view();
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
        out += on ? caps->smacs : caps->rmacs;
        line_drawing = want;
    }

    void emit(const Cell& cell, std::string& out) {
        set_pen(pen_of(cell), out);
        const GlyphBytes g = glyph_of(cell);
        if (!utf8 && !caps->smacs.empty())
            set_line_drawing(g.line_drawing, out);
        out += g.view();
    }

    // After a cell was written at the cursor.
    void record(int column, int row, const Cell& cell) {
        const std::size_t i = index(column, row);
        shown[i] = cell;
        known[i] = 1;
        // At the last column without automatic margins the cursor stays. At a right margin
        // terminals differ (it stays, or goes on past it), and with automatic margins a wrap
        // is pending or made: the cursor is then taken as unknown.
        if (!at_edge(column))
            ++cursor_column;
        else if (!(no_wrap && column == width - 1))
            cursor_column = cursor_row = kUnknown;
    }

    // Writes the screen's cell (column, row) and records it as shown.
    void put(const CellScreen& screen, int column, int row, std::string& out) {
        const Cell& cell = screen.at(column, row);
        // Automatic margins without the VT100's delayed wrap: the last cell of the region's
        // bottom row would scroll it. It is written one to the left and pushed into place by
        // inserting the cell before it.
        if (!no_wrap && caps->am && !caps->xenl && column == width - 1 &&
            (row == height - 1 || row == bottom)) {
            put_by_insert(screen, column, row, out);
            return;
        }
        move_to(column, row, out);
        emit(cell, out);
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
        emit(cell, out);
        cursor_column = column;
        move_to(column - 1, row, out);
        out += insert;
        emit(before, out);
        record(column - 1, row, before);
        const std::size_t i = index(column, row);
        shown[i] = cell;
        known[i] = 1;
    }

    // Whether erasing (el, ech) makes `cell`: a blank whose colours the pen's erase gives.
    bool erasable(const Cell& cell) const {
        if (cell.glyph() != U' ' || cell.underline())
            return false;
        const Pen& p = pen_of(cell);
        if (p.style.reverse)
            return false;
        return caps->bce || p.style.bg < 0;
    }

    // Scrolling ----------------------------------------------------------------------------

    void set_region(int first, int last, std::string& out) {
        if (top == first && bottom == last)
            return;
        out += format_capability(caps->csr, first, last);
        top = first;
        bottom = last;
        cursor_column = cursor_row = kUnknown;  // the cursor goes home
    }

    void set_margins(bool on, int first, int last, std::string& out) {
        if (on) {
            if (margins_set && left == first && right == last)
                return;
            out += format_capability(caps->smglr, first, last);
            margins_set = true;
            left = first;
            right = last;
        } else {
            if (!margins_set)
                return;
            out += caps->mgc.empty() ? format_capability(caps->smglr, 0, width - 1) : caps->mgc;
            margins_set = false;
        }
        cursor_column = cursor_row = kUnknown;  // the cursor goes home
    }

    // Replays a vertical move on the terminal where its own scrolling does it, and in
    // `shown`; marks the rows it touched for a look.
    void scroll(const CellMove& move, std::string& out) {
        if (move.empty() || move.columns != 0 || move.rows == 0)
            return;
        const int by = move.rows;  // > 0: the contents go down
        const int n = std::abs(by);
        const int first = std::max(0, std::min(move.first_row, move.first_row - by));
        const int last = std::min(height - 1, std::max(move.end_row, move.end_row - by) - 1);
        if (last - first + 1 <= n)
            return;
        const int first_column = std::max(0, move.first_column);
        const int end_column = std::min(width, move.end_column);
        const int moved = end_column - first_column;
        const bool use_margins = margins_enabled && !caps->smglr.empty() && moved < width;
        // Without margins every column of the region moves: the cells beside the moved ones
        // are repaired after, worth it only where the moved ones are most of the row.
        if (!use_margins && 2 * moved < width)
            return;
        const bool whole_screen = first == 0 && last == height - 1;
        if (caps->csr.empty() && !whole_screen)
            return;
        const bool up = by < 0;
        const std::string& single = up ? caps->ind : caps->ri;
        Parameterised& multi = up ? indn : rin;
        if (single.empty() && !multi.present())
            return;
        if (!caps->csr.empty())
            set_region(first, last, out);
        if (use_margins)
            set_margins(true, first_column, end_column - 1, out);
        else
            set_margins(false, 0, 0, out);
        if (multi.present() && (single.empty() || n > 2)) {
            out += multi(n);
        } else {
            // A line feed (reverse line feed) on the region's bottom (top) row, inside the
            // margins; where the cursor already is when it can.
            const int row = up ? last : first;
            const bool here =
                cursor_row == row && cursor_column != kUnknown &&
                (!use_margins || (cursor_column >= first_column && cursor_column < end_column));
            move_to(here ? cursor_column : first_column, row, out);
            for (int i = 0; i < n; ++i)
                out += single;
        }
        // The same in `shown`: the rows' spans moved whole, the rows brought in unknown.
        const int from_column = use_margins ? first_column : 0;
        const auto span = static_cast<std::ptrdiff_t>(use_margins ? moved : width);
        const auto move_row = [&](int to_row, int from_row) {
            const auto to = static_cast<std::ptrdiff_t>(index(from_column, to_row));
            if (from_row < first || from_row > last) {
                std::fill_n(known.begin() + to, span, std::uint8_t{0});
                return;
            }
            const auto from = static_cast<std::ptrdiff_t>(index(from_column, from_row));
            std::copy_n(shown.begin() + from, span, shown.begin() + to);
            std::copy_n(known.begin() + from, span, known.begin() + to);
        };
        if (up) {
            for (int row = first; row <= last; ++row)
                move_row(row, row + n);
        } else {
            for (int row = last; row >= first; --row)
                move_row(row, row - n);
        }
        for (int row = first; row <= last; ++row)
            dirty[static_cast<std::size_t>(row)] = 1;
    }

    // Rows ---------------------------------------------------------------------------------

    // One row of the screen beside the same row of `shown`.
    struct RowView {
        const Cell* want;
        const Cell* have;
        const std::uint8_t* known;
        bool same(int column) const {
            return known[column] && same_cell(have[column], want[column]);
        }
    };

    RowView row_view(const CellScreen& screen, int row) const {
        return RowView{&screen.at(0, row), &shown[index(0, row)], &known[index(0, row)]};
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
            cost = ech(end - column).size() + (rest_same ? 0 : cuf(end - column).size());
        } else {
            return column;
        }
        if (cost >= static_cast<std::size_t>(differing))
            return column;
        move_to(column, row, out);
        set_pen(pen_of(cell), out);
        out += to_end ? std::string_view(caps->el) : ech(end - column);
        const auto at = static_cast<std::ptrdiff_t>(index(column, row));
        std::fill_n(shown.begin() + at, end - column, cell);
        std::fill_n(known.begin() + at, end - column, std::uint8_t{1});
        return end;
    }

    void write_row(const CellScreen& screen, int row, std::string& out) {
        const RowView line = row_view(screen, row);
        // Most rows looked at are as they were, or as a scroll left them: found so by their
        // bytes at once.
        const auto cells = static_cast<std::size_t>(width);
        if (std::memcmp(line.want, line.have, cells * sizeof(Cell)) == 0 &&
            std::memchr(line.known, 0, cells) == nullptr)
            return;
        int column = 0;
        while (column < width) {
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
            // The plain letters after it in the same pen go out as they are.
            const bool plain_set = utf8 || caps->smacs.empty() || line_drawing == 0;
            while (plain_set && column < width && cursor_column == column && !line.same(column) &&
                   line.want[column].glyph() > U' ' && line.want[column].glyph() < 0x7F &&
                   !at_edge(column) && pen_of(line.want[column]) == pen) {
                out += static_cast<char>(line.want[column].glyph());
                shown[index(column, row)] = line.want[column];
                known[index(column, row)] = 1;
                ++cursor_column;
                ++column;
            }
        }
    }

    // Sets up what the writer relies on, whatever the terminal was left in.
    void start(std::string& out) {
        moves.clear();
        if (margins_enabled && !caps->smglr.empty()) {
            margins_set = true;
            set_margins(false, 0, 0, out);
        }
        if (!caps->csr.empty()) {
            set_region(0, height - 1, out);
        } else {
            top = 0;
            bottom = height - 1;
        }
        if (no_wrap)
            out += caps->rmam;
        if (!utf8)
            out += caps->enacs;
        reset_pen(out);
        if (!utf8 && !caps->rmacs.empty() && line_drawing != 0) {
            out += caps->rmacs;
            line_drawing = 0;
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
    state_->moves.push_back(move);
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
        auto& dirty = s.dirty[static_cast<std::size_t>(row)];
        if (!dirty && !screen.row_touched(row))
            continue;
        s.write_row(screen, row, out);
        dirty = 0;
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
    if (!s.utf8 && !s.sgr0_ends_line_drawing)
        out += s.caps->rmacs;
}

}  // namespace kelx::display
