// output.cpp: the terminal display's output writer on terminfo: its state and the update.
//
// The writer is made of parts with one job each: ShownGrid (shown_grid.h) is the grid the
// terminal displays; CursorPlanner (cursor_planner.h) knows where the cursor is and what
// bounds its moves, and writes the shortest way to a cell; GlyphPen (glyph_pen.h) writes the
// bytes of cells, the pen and the glyphs; Capability (capability.h) formats the terminal's
// parameterised strings.
//
// An update (TerminalOutput::State) first replays the platform's vertical moves with the
// terminal's own scrolling (and in the grid), then walks the rows that were drawn on or moved
// and writes every cell that differs from what the terminal shows, left to right.
//
// The terminal state the writer relies on between updates (cursor, pen, line-drawing mode,
// scroll region, left/right margins) is tracked; anything not known is set before it is used.
#include "display/terminal/output.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "display/terminal/capability.h"
#include "display/terminal/cursor_planner.h"
#include "display/terminal/glyph_pen.h"
#include "display/terminal/shown_grid.h"

namespace kelx::display {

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
    Capability indn, rin, ech, ich, csr, smglr;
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
          ech(caps->ech),
          ich(caps->ich),
          csr(caps->csr),
          smglr(caps->smglr) {}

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
        const std::string insert = caps->ich1.empty() ? std::string(ich.text(1)) : caps->ich1;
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
        csr.append(out, first, last);
        cursor.top = first;
        cursor.bottom = last;
        cursor.forget_cursor();  // the cursor goes home
    }

    void set_margins(bool on, int first, int last, std::string& out) {
        if (on) {
            if (cursor.margins_set && cursor.left == first && cursor.right == last)
                return;
            smglr.append(out, first, last);
            cursor.margins_set = true;
            cursor.left = first;
            cursor.right = last;
        } else {
            if (!cursor.margins_set)
                return;
            if (caps->mgc.empty())
                smglr.append(out, 0, width - 1);
            else
                out += caps->mgc;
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
        const Capability& multi = up ? indn : rin;
        if (!caps->csr.empty())
            set_region(first, last, out);
        if (use_margins)
            set_margins(true, first_column, end_column - 1, out);
        else
            set_margins(false, 0, 0, out);
        if (multi.present() && (single.empty() || n > 2)) {
            multi.append(out, n);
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
            ech.append(out, end - column);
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
            // A run stops short of the first edge at or after its start.
            const int edge = cursor.next_edge(column);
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
        out += s.caps->mgc.empty() ? s.smglr.text(0, s.width - 1) : s.caps->mgc;
    if (!s.caps->csr.empty())
        s.csr.append(out, 0, s.height - 1);
    if (s.no_wrap)
        out += s.caps->smam;
    out += s.caps->sgr0;
    if (!s.utf8 && !s.bytes.sgr0_ends_line_drawing)
        out += s.caps->rmacs;
}

}  // namespace kelx::display
