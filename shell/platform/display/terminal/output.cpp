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

// Whether two cells are the same: their eight bytes, none of them padding, as one integer.
static_assert(sizeof(Cell) == sizeof(std::uint64_t) && std::is_trivially_copyable_v<Cell>);
bool same_cell(const Cell& a, const Cell& b) {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

// Whether two cells have the same colours and underline (their pens are then the same).
bool same_style(const Cell& a, const Cell& b) {
    return a.fg() == b.fg() && a.bg() == b.bg() && a.underline() == b.underline();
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
        return text(row, column).size();
    }

    std::string_view text(int row, int column) {
        if (ansi_) {
            char* p = ansi_text_.data();
            *p++ = '\x1b';
            *p++ = '[';
            p = put_number(p, row + 1);
            *p++ = ';';
            p = put_number(p, column + 1);
            *p++ = 'H';
            return {ansi_text_.data(), static_cast<std::size_t>(p - ansi_text_.data())};
        }
        std::string& s = cache_[row * (kMaxColumns + 1) + column];
        if (s.empty())
            s = format_capability(format_, row, column);
        return s;
    }
    void forget() { cache_.clear(); }

  private:
    static std::size_t digits(int n) { return n < 10 ? 1 : n < 100 ? 2 : n < 1000 ? 3 : 4; }
    static char* put_number(char* p, int n) {
        const std::size_t count = digits(n);
        for (std::size_t i = count; i > 0; --i, n /= 10)
            p[i - 1] = static_cast<char>('0' + n % 10);
        return p + count;
    }

    std::string format_;
    bool ansi_;
    std::array<char, 16> ansi_text_{};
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

// The grid of what the terminal shows: a cell each and whether it is known at all, and for
// each row what the next update must look at whatever the screen says.
class ShownGrid {
  public:
    // Nothing known, every row to be looked at whole.
    void reset(int width, int height) {
        width_ = width;
        const auto cells = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        cells_.assign(cells, Cell());
        known_.assign(cells, 0);
        looks_.assign(static_cast<std::size_t>(height), RowLook{RowLook::whole});
        slots_.resize(static_cast<std::size_t>(height));
        for (int r = 0; r < height; ++r)
            slots_[static_cast<std::size_t>(r)] = r;
    }

    const Cell* row(int r) const { return &cells_[index(0, r)]; }
    const std::uint8_t* known_row(int r) const { return &known_[index(0, r)]; }
    const Cell& at(int column, int r) const { return cells_[index(column, r)]; }
    bool known(int column, int r) const { return known_[index(column, r)] != 0; }
    RowLook& look(int r) { return looks_[static_cast<std::size_t>(r)]; }

    // The terminal shows `cell` at (column, r); `cells`, or `n` times `cell`, from there on.
    void set(int column, int r, const Cell& cell) {
        cells_[index(column, r)] = cell;
        known_[index(column, r)] = 1;
    }
    void set_run(int column, int r, const Cell* cells, int n) {
        std::copy_n(cells, n, cells_.begin() + static_cast<std::ptrdiff_t>(index(column, r)));
        std::fill_n(known_.begin() + static_cast<std::ptrdiff_t>(index(column, r)), n,
                    std::uint8_t{1});
    }
    void fill(int column, int r, const Cell& cell, int n) {
        std::fill_n(cells_.begin() + static_cast<std::ptrdiff_t>(index(column, r)), n, cell);
        std::fill_n(known_.begin() + static_cast<std::ptrdiff_t>(index(column, r)), n,
                    std::uint8_t{1});
    }

    // The terminal scrolled rows [first, last] by n, up or down, in the `span` columns from
    // `from_column`: the spans move whole, the rows brought in are not known, and they and
    // the rows a span with unknown cells reached are to be looked at.
    void scroll(int first, int last, int n, bool up, int from_column, int span) {
        if (from_column == 0 && span == width_) {
            // Whole rows: they change places, no cell is copied.
            const auto begin = slots_.begin() + first;
            const auto end = slots_.begin() + last + 1;
            std::rotate(begin, up ? begin + n : end - n, end);
            for (int r = first; r <= last; ++r) {
                const bool brought_in = up ? r > last - n : r < first + n;
                if (brought_in)
                    std::fill_n(known_.begin() + static_cast<std::ptrdiff_t>(index(0, r)), span,
                                std::uint8_t{0});
                if (brought_in || std::memchr(known_row(r), 0, static_cast<std::size_t>(span)))
                    look(r) = RowLook{RowLook::whole};
            }
            return;
        }
        const auto move_row = [&](int to_row, int from_row) {
            const auto to = static_cast<std::ptrdiff_t>(index(from_column, to_row));
            if (from_row < first || from_row > last) {
                std::fill_n(known_.begin() + to, span, std::uint8_t{0});
                look(to_row) = RowLook{RowLook::whole};
                return;
            }
            const auto from = static_cast<std::ptrdiff_t>(index(from_column, from_row));
            std::copy_n(cells_.begin() + from, span, cells_.begin() + to);
            std::copy_n(known_.begin() + from, span, known_.begin() + to);
            if (std::memchr(&known_[static_cast<std::size_t>(to)], 0,
                            static_cast<std::size_t>(span)))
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

  private:
    std::size_t index(int column, int r) const {
        return static_cast<std::size_t>(slots_[static_cast<std::size_t>(r)]) *
                   static_cast<std::size_t>(width_) +
               static_cast<std::size_t>(column);
    }

    int width_ = 0;
    std::vector<int> slots_;  // where each row's cells are: rows scrolled whole swap places
    std::vector<Cell> cells_;
    std::vector<std::uint8_t> known_;
    std::vector<RowLook> looks_;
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

    Parameterised hpa, vpa, cuf, cub, cuu, cud, indn, rin, ech, setaf, setab;
    CursorAddress cup;

    ShownGrid shown;                      // what the terminal shows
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
        shown.reset(width, height);
        moves.clear();
        cup.forget();
        fresh = true;
        cursor_column = cursor_row = kUnknown;
        pen_known = false;
        line_drawing = kUnknown;
        top = bottom = kUnknown;
        margins_set = false;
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
            if (!shown.known(column, row) || at_edge(column))
                return kNone;
            const Cell& cell = shown.at(column, row);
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
        std::size_t best = cup.size(row, column);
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
            out += cup.text(row, column);
        } else if (horizontal.through) {
            for (int c = cursor_column; c < column; ++c)
                out += glyph_of(shown.at(c, row)).view();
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
        shown.set(column, row, cell);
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
        shown.set(column, row, cell);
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
        Parameterised& multi = up ? indn : rin;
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
        const std::uint8_t* known;
        bool same(int column) const {
            return known[column] && same_cell(have[column], want[column]);
        }
    };

    RowView row_view(const CellScreen& screen, int row) const {
        return RowView{&screen.at(0, row), shown.row(row), shown.known_row(row)};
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
        shown.fill(column, row, cell, end - column);
        return end;
    }

    // Whether the screen's cell is a plain letter, or a blank the next cell does not repeat.
    bool plain_in_run(const RowView& line, int column) const {
        const char32_t c = line.want[column].glyph();
        if (c > U' ' && c < 0x7F)
            return true;
        return c == U' ' && column + 1 < width &&
               !same_cell(line.want[column + 1], line.want[column]);
    }

    // Writes the cells of columns [from, to) of `row` that differ from what the terminal shows
    // (an erase may reach past `to`).
    void write_row(const CellScreen& screen, int row, int from, int to, std::string& out) {
        const RowView line = row_view(screen, row);
        // Most rows looked at are as they were, or as a scroll left them: found so by their
        // bytes at once.
        const auto cells = static_cast<std::size_t>(to - from);
        if (std::memcmp(line.want + from, line.have + from, cells * sizeof(Cell)) == 0 &&
            std::memchr(line.known + from, 0, cells) == nullptr)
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
            const bool plain_set = utf8 || caps->smacs.empty() || line_drawing == 0;
            if (!plain_set || cursor_column != column)
                continue;
            const Cell& written = line.want[column - 1];
            int run_end = column;
            while (run_end < width && !line.same(run_end) && plain_in_run(line, run_end) &&
                   !at_edge(run_end) &&
                   (same_style(line.want[run_end], written) || pen_of(line.want[run_end]) == pen))
                ++run_end;
            if (run_end == column)
                continue;
            const std::size_t at = out.size();
            out.resize(at + static_cast<std::size_t>(run_end - column));
            for (int c = column; c < run_end; ++c)
                out[at + static_cast<std::size_t>(c - column)] =
                    static_cast<char>(line.want[c].glyph());
            shown.set_run(column, row, line.want + column, run_end - column);
            cursor_column = run_end;
            column = run_end;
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
        } else if (look.kind == RowLook::beside) {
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
    if (!s.utf8 && !s.sgr0_ends_line_drawing)
        out += s.caps->rmacs;
}

}  // namespace kelx::display
