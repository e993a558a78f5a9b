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

#include <term.h>
// term.h makes every capability's long name a macro; these clash with ordinary words.
#undef columns
#undef lines
#include <wchar.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "display/terminal/ascii_fallback.h"
#include "display/terminal/palette.h"

namespace kelx::display {

namespace {

// A capability string without its padding (`$<5>`): the terminals of today need none, and
// the writer sends the bytes as they are, not through tputs.
std::string without_padding(const char* value) {
    std::string out;
    for (const char* p = value; *p; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* end = p + 2;
            while (*end && *end != '>')
                ++end;
            if (*end == '>') {
                p = end;
                continue;
            }
        }
        out += *p;
    }
    return out;
}

std::string string_capability(const char* name) {
    const char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<const char*>(-1))
        return {};
    return without_padding(value);
}

// A parameterised capability with its arguments put in; empty when the terminal lacks it.
std::string with_parameters(const std::string& format, int first, int second = 0) {
    if (format.empty())
        return {};
    const char* out = tiparm(format.c_str(), first, second);
    return out ? std::string(out) : std::string();
}

}  // namespace

std::shared_ptr<const OutputCapabilities> output_capabilities() {
    auto caps = std::make_shared<OutputCapabilities>();
    caps->cup = string_capability("cup");
    caps->hpa = string_capability("hpa");
    caps->vpa = string_capability("vpa");
    caps->cuf = string_capability("cuf");
    caps->cub = string_capability("cub");
    caps->cuu = string_capability("cuu");
    caps->cud = string_capability("cud");
    caps->cuf1 = string_capability("cuf1");
    caps->cub1 = string_capability("cub1");
    caps->cuu1 = string_capability("cuu1");
    caps->cud1 = string_capability("cud1");
    caps->cr = string_capability("cr");
    caps->csr = string_capability("csr");
    caps->ind = string_capability("ind");
    caps->ri = string_capability("ri");
    caps->indn = string_capability("indn");
    caps->rin = string_capability("rin");
    caps->smglr = string_capability("smglr");
    caps->mgc = string_capability("mgc");
    caps->el = string_capability("el");
    caps->ech = string_capability("ech");
    caps->ich = string_capability("ich");
    caps->ich1 = string_capability("ich1");
    caps->sgr0 = string_capability("sgr0");
    caps->rev = string_capability("rev");
    caps->smul = string_capability("smul");
    caps->rmul = string_capability("rmul");
    caps->setaf = string_capability("setaf");
    caps->setab = string_capability("setab");
    caps->acsc = string_capability("acsc");
    caps->smacs = string_capability("smacs");
    caps->rmacs = string_capability("rmacs");
    caps->enacs = string_capability("enacs");
    caps->rmam = string_capability("rmam");
    caps->smam = string_capability("smam");
    caps->am = tigetflag("am") > 0;
    caps->xenl = tigetflag("xenl") > 0;
    caps->bce = tigetflag("bce") > 0;
    const int colors = tigetnum("colors");
    caps->colors = colors > 0 ? colors : 0;
    // Colours need both the foreground and the background.
    if (caps->setaf.empty() || caps->setab.empty())
        caps->colors = 0;
    return caps;
}

namespace {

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

constexpr int kUnknown = -1;

}  // namespace

struct TerminalOutput::State {
    std::shared_ptr<const OutputCapabilities> caps;
    bool utf8;
    int width = 0, height = 0;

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

    State(std::shared_ptr<const OutputCapabilities> c, bool u) : caps(std::move(c)), utf8(u) {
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
        if (c < 0x7F) {
            g.bytes[0] = static_cast<char>(c);
            g.size = 1;
            return g;
        }
        if (utf8) {
            // A glyph of any width but one would shift the rest of the row.
            if (wcwidth(static_cast<wchar_t>(c)) != 1) {
                g.bytes[0] = '?';
                g.size = 1;
                return g;
            }
            std::string bytes;
            append_utf8(bytes, c);
            g.size = static_cast<std::uint8_t>(bytes.size());
            std::copy(bytes.begin(), bytes.end(), g.bytes.begin());
            return g;
        }
        const NarrowGlyph narrow = narrow_glyph(c, caps->acsc);
        g.bytes[0] = narrow.character;
        g.size = 1;
        g.line_drawing = narrow.line_drawing && !caps->smacs.empty() && !caps->rmacs.empty();
        if (narrow.line_drawing && !g.line_drawing)
            g.bytes[0] = ascii_fallback(c);
        return g;
    }

    // The column after which the cursor's position is left unknown: the last one of the
    // screen, or the right margin for a cursor inside the margins (the next glyph would wrap).
    bool wraps_after(int column) const {
        return column == width - 1 || (margins_set && column == right);
    }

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

    // Cursor motion ------------------------------------------------------------------------

    // The cheapest way along the cursor's row from `from` to `to`, or nothing when there is
    // none but an absolute move. `through` allows writing over cells already right.
    void horizontal(int from, int to, int row, bool through, std::string& best) const {
        best.clear();
        bool found = false;
        const auto offer = [&](std::string&& candidate) {
            if (!found || candidate.size() < best.size()) {
                best = std::move(candidate);
                found = true;
            }
        };
        if (from == to) {
            best.clear();
            return;
        }
        const OutputCapabilities& c = *caps;
        if (!c.hpa.empty())
            offer(with_parameters(c.hpa, to));
        const int n = std::abs(to - from);
        if (horizontal_move_safe(from, to)) {
            if (to > from) {
                if (!c.cuf.empty())
                    offer(with_parameters(c.cuf, n));
                if (!c.cuf1.empty() && n <= 4) {
                    std::string s;
                    for (int i = 0; i < n; ++i)
                        s += c.cuf1;
                    offer(std::move(s));
                }
            } else {
                if (!c.cub.empty())
                    offer(with_parameters(c.cub, n));
                if (!c.cub1.empty() && n <= 4) {
                    std::string s;
                    for (int i = 0; i < n; ++i)
                        s += c.cub1;
                    offer(std::move(s));
                }
            }
        }
        if (through && to > from && to - from <= 12) {
            std::string s;
            if (write_through(from, to, row, s))
                offer(std::move(s));
        }
        // A carriage return inside left/right margins goes to the left margin in some
        // terminals and to the first column in others: used only where both are the same.
        if (!c.cr.empty() && to < from && (!margins_set || left == 0 || from < left)) {
            if (to == 0)
                offer(std::string(c.cr));
            else if (horizontal_move_safe(0, to) && !c.cuf.empty())
                offer(c.cr + with_parameters(c.cuf, to));
        }
        if (!found)
            best = "\x01";  // no way: the caller takes an absolute move
    }

    // The bytes that rewrite cells [from, to) of `row` as the terminal already shows them,
    // leaving the cursor at `to`; false where that cannot be done in the present pen.
    bool write_through(int from, int to, int row, std::string& s) const {
        if (!pen_known)
            return false;
        for (int column = from; column < to; ++column) {
            const std::size_t i = index(column, row);
            if (!known[i] || wraps_after(column))
                return false;
            const Cell& cell = shown[i];
            if (!(pen_of(cell) == pen))
                return false;
            const GlyphBytes g = glyph_of(cell);
            if (!utf8 && !caps->smacs.empty() && line_drawing != (g.line_drawing ? 1 : 0))
                return false;
            s += g.view();
        }
        return true;
    }

    void vertical(int from, int to, std::string& best) const {
        best.clear();
        bool found = false;
        const auto offer = [&](std::string&& candidate) {
            if (!found || candidate.size() < best.size()) {
                best = std::move(candidate);
                found = true;
            }
        };
        const OutputCapabilities& c = *caps;
        if (!c.vpa.empty())
            offer(with_parameters(c.vpa, to));
        if (vertical_move_safe(from, to)) {
            const int n = std::abs(to - from);
            if (to > from) {
                if (!c.cud.empty())
                    offer(with_parameters(c.cud, n));
                // A line feed on the region's bottom row would scroll.
                if (!c.cud1.empty() && n <= 2 && (from + n - 1 < bottom || from > bottom)) {
                    std::string s;
                    for (int i = 0; i < n; ++i)
                        s += c.cud1;
                    offer(std::move(s));
                }
            } else {
                if (!c.cuu.empty())
                    offer(with_parameters(c.cuu, n));
                if (!c.cuu1.empty() && n <= 2 && c.cuu1 != c.ri) {
                    std::string s;
                    for (int i = 0; i < n; ++i)
                        s += c.cuu1;
                    offer(std::move(s));
                }
            }
        }
        if (!found)
            best = "\x01";
    }

    void move_to(int column, int row, std::string& out) {
        if (cursor_row == row && cursor_column == column)
            return;
        std::string best = with_parameters(caps->cup, row, column);
        if (cursor_row != kUnknown && cursor_column != kUnknown) {
            std::string along;
            if (cursor_row == row) {
                horizontal(cursor_column, column, row, true, along);
                if (along != "\x01" && along.size() < best.size())
                    best = std::move(along);
            } else {
                std::string down;
                vertical(cursor_row, row, down);
                if (down != "\x01" && down.size() < best.size()) {
                    horizontal(cursor_column, column, row, false, along);
                    if (along != "\x01" && down.size() + along.size() < best.size())
                        best = down + along;
                }
            }
        }
        out += best;
        cursor_column = column;
        cursor_row = row;
    }

    // Pen and glyphs -----------------------------------------------------------------------

    void reset_pen(std::string& out) {
        out += caps->sgr0;
        pen = Pen{TerminalStyle{-1, -1, false}, false};
        pen_known = true;
        if (sgr0_ends_line_drawing)
            line_drawing = 0;
        else
            line_drawing = kUnknown;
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
        if (want.style.fg != pen.style.fg && want.style.fg >= 0)
            out += with_parameters(caps->setaf, want.style.fg);
        if (want.style.bg != pen.style.bg && want.style.bg >= 0)
            out += with_parameters(caps->setab, want.style.bg);
        pen = want;
    }

    void set_line_drawing(bool on, std::string& out) {
        const int want = on ? 1 : 0;
        if (line_drawing == want)
            return;
        if (on || line_drawing == 1 || !caps->rmacs.empty())
            out += on ? caps->smacs : caps->rmacs;
        line_drawing = want;
    }

    // Writes `cell` at the cursor, at (column, row), and records it as shown.
    void put(const CellScreen& screen, int column, int row, std::string& out) {
        const Cell& cell = screen.at(column, row);
        // Automatic margins without the VT100's delayed wrap: the last cell of the region's
        // bottom row would scroll it. Written with the margins off, or written one to the left
        // and pushed into place by inserting the cell before it.
        const bool scrolls_after =
            caps->am && !caps->xenl && column == width - 1 && (row == height - 1 || row == bottom);
        if (scrolls_after && (caps->rmam.empty() || caps->smam.empty())) {
            put_by_insert(screen, column, row, out);
            return;
        }
        move_to(column, row, out);
        if (scrolls_after)
            out += caps->rmam;
        emit(cell, out);
        if (scrolls_after)
            out += caps->smam;
        record(column, row, cell);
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
        if (wraps_after(column) || (caps->am && !caps->xenl && column == width - 1))
            cursor_column = cursor_row = kUnknown;
        else
            ++cursor_column;
    }

    void put_by_insert(const CellScreen& screen, int column, int row, std::string& out) {
        const std::string insert = caps->ich1.empty() ? with_parameters(caps->ich, 1) : caps->ich1;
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

    // Whether erasing (el, ech) can make `cell`: a blank whose colours the pen's erase gives.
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
        out += with_parameters(caps->csr, first, last);
        top = first;
        bottom = last;
        cursor_column = cursor_row = kUnknown;  // the cursor goes home
    }

    void set_margins(bool on, int first, int last, std::string& out) {
        if (on) {
            if (margins_set && left == first && right == last)
                return;
            out += with_parameters(caps->smglr, first, last);
            margins_set = true;
            left = first;
            right = last;
        } else {
            if (!margins_set)
                return;
            out += caps->mgc.empty() ? with_parameters(caps->smglr, 0, width - 1) : caps->mgc;
            margins_set = false;
        }
        cursor_column = cursor_row = kUnknown;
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
        if (up ? (caps->ind.empty() && caps->indn.empty())
               : (caps->ri.empty() && caps->rin.empty()))
            return;
        if (!caps->csr.empty())
            set_region(first, last, out);
        if (use_margins)
            set_margins(true, first_column, end_column - 1, out);
        else if (margins_set)
            set_margins(false, 0, 0, out);
        const std::string& single = up ? caps->ind : caps->ri;
        const std::string& multi = up ? caps->indn : caps->rin;
        if (!multi.empty() && (single.empty() || n > 2)) {
            out += with_parameters(multi, n);
        } else {
            const int column = use_margins
                                   ? first_column
                                   : (cursor_row == (up ? last : first) && cursor_column != kUnknown
                                          ? cursor_column
                                          : first_column);
            move_to(column, up ? last : first, out);
            for (int i = 0; i < n; ++i)
                out += single;
        }
        // The same in `shown`.
        const int from_column = use_margins ? first_column : 0;
        const int to_column = use_margins ? end_column : width;
        const auto move_row = [&](int to_row, int from_row) {
            for (int column = from_column; column < to_column; ++column) {
                const std::size_t to = index(column, to_row);
                if (from_row < first || from_row > last) {
                    known[to] = 0;
                } else {
                    const std::size_t fromi = index(column, from_row);
                    shown[to] = shown[fromi];
                    known[to] = known[fromi];
                }
            }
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

    bool same(const CellScreen& screen, int column, int row) const {
        const std::size_t i = index(column, row);
        return known[i] && shown[i] == screen.at(column, row);
    }

    void write_row(const CellScreen& screen, int row, std::string& out) {
        int column = 0;
        while (column < width) {
            if (same(screen, column, row)) {
                ++column;
                continue;
            }
            const Cell& cell = screen.at(column, row);
            if (erasable(cell) && !caps->el.empty()) {
                // A run of this blank: to the end of the row, el; a long one inside, ech.
                int end = column + 1;
                int differing = 1;
                while (end < width && screen.at(end, row) == cell) {
                    differing += same(screen, end, row) ? 0 : 1;
                    ++end;
                }
                if (differing >= 3 && (end == width || (!caps->ech.empty() && differing >= 6))) {
                    move_to(column, row, out);
                    set_pen(pen_of(cell), out);
                    if (end == width)
                        out += caps->el;
                    else
                        out += with_parameters(caps->ech, end - column);
                    for (int c = column; c < end; ++c) {
                        shown[index(c, row)] = cell;
                        known[index(c, row)] = 1;
                    }
                    column = end;
                    continue;
                }
            }
            put(screen, column, row, out);
            ++column;
        }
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
    if (s.fresh) {
        // Whatever was left set before: margins, region, pen, character set.
        s.moves.clear();
        if (s.margins_enabled && !s.caps->smglr.empty()) {
            s.margins_set = true;
            s.set_margins(false, 0, 0, out);
        }
        if (!s.caps->csr.empty()) {
            s.set_region(0, s.height - 1, out);
        } else {
            s.top = 0;
            s.bottom = s.height - 1;
        }
        if (!s.utf8)
            out += s.caps->enacs;
        s.reset_pen(out);
        if (!s.utf8 && !s.caps->rmacs.empty() && s.line_drawing != 0) {
            out += s.caps->rmacs;
            s.line_drawing = 0;
        }
        s.fresh = false;
    }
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
    const State& s = *state_;
    if (s.margins_set || (s.fresh && s.margins_enabled)) {
        out += s.caps->mgc.empty() ? with_parameters(s.caps->smglr, 0, s.width - 1) : s.caps->mgc;
    }
    if (!s.caps->csr.empty() && (s.top != 0 || s.bottom != s.height - 1))
        out += with_parameters(s.caps->csr, 0, s.height - 1);
    out += s.caps->sgr0;
    if (!s.utf8 && s.line_drawing != 0 && !s.sgr0_ends_line_drawing)
        out += s.caps->rmacs;
}

}  // namespace kelx::display
