// display.cpp: the terminal display: cells written into ncurses' screen, one update per
// present(), input read with poll() from the terminal and the signal pipe.
//
// ncurses compares the screen we write with what the terminal shows and sends only the
// difference; when whole rows have moved (a scroll of the text) it finds them by hashing rows
// and moves them with the terminal's own scrolling. So present() writes the picture as it is,
// and a one-row scroll costs a few dozen bytes as long as the columns beside the text are the
// same on every row.
#include "display/terminal/display.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string_view>
#include <vector>

#include "display/terminal/ascii_fallback.h"
#include "display/terminal/palette.h"

namespace kelx::display {

namespace {

constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;

int terminal_colors() {
    if (!has_colors() || start_color() == ERR)
        return 0;
    return COLORS;
}

bool locale_is_utf8() {
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

}  // namespace

// Cells turned into ncurses characters. A blank character in each cell style, index
// (fg * 16 + bg) * 2 + underline, is made on first use: setcchar is the costly part of the
// turning, and a screen has only a handful of styles.
struct TerminalDisplay::Characters {
    std::array<std::optional<cchar_t>, 512> blanks{};
    std::vector<cchar_t> row;  // one row's characters on their way to ncurses

    cchar_t of(TerminalDisplay& display, const Cell& cell);
};

TerminalDisplay::TerminalDisplay(std::unique_ptr<TerminalSession> session, bool utf8)
    : CellDisplay(COLS, LINES, kCellWidth, kCellHeight),
      session_(std::move(session)),
      utf8_(utf8),
      colors_(terminal_colors()),
      shown_(COLS, LINES, kCellWidth, kCellHeight),
      stale_rows_(static_cast<std::size_t>(std::max(LINES, 0)), false),
      decoder_(kCellWidth, kCellHeight),
      characters_(std::make_unique<Characters>()) {
    // Whatever ncurses clears itself (after a resize) is white, like the client area, and
    // never the user's default background.
    if (colors_ > 0) {
        // No cell is ever drawn in colour pair 0, but ncurses returns to it at the end of
        // every update: as the terminal's own default colours that costs a reset alone, not
        // a reset and two colours (ten bytes an update).
        use_default_colors();
        const TerminalStyle style = terminal_style(Color::Black, Color::White, colors_);
        wbkgdset(stdscr, static_cast<chtype>(COLOR_PAIR(pair_for(style.fg, style.bg))) | ' ');
    }
}

TerminalDisplay::~TerminalDisplay() = default;

short TerminalDisplay::pair_for(short fg, short bg) {
    short& pair = pairs_[static_cast<std::size_t>((fg & 15) * 16 + (bg & 15))];
    if (pair == 0) {
        // An eight-colour terminal has 63 pairs for 64 combinations: should all be asked for,
        // the last reuses the first rather than fall back on the user's default colours.
        if (next_pair_ >= COLOR_PAIRS || next_pair_ > 256)
            return 1;
        init_pair(next_pair_, fg, bg);
        pair = next_pair_++;
    }
    return pair;
}

cchar_t TerminalDisplay::Characters::of(TerminalDisplay& display, const Cell& cell) {
    const std::size_t style_index =
        (static_cast<std::size_t>(cell.fg()) % 16 * 16 + static_cast<std::size_t>(cell.bg()) % 16) *
            2 +
        (cell.underline() ? 1 : 0);
    std::optional<cchar_t>& blank = blanks[style_index];
    if (!blank) {
        const TerminalStyle style = terminal_style(cell.fg(), cell.bg(), display.colors_);
        attr_t attrs = A_NORMAL;
        short pair = 0;
        if (display.colors_ > 0)
            pair = display.pair_for(style.fg, style.bg);
        if (style.reverse)
            attrs |= A_REVERSE;
        if (cell.underline())
            attrs |= A_UNDERLINE;
        const wchar_t space[2] = {L' ', 0};
        cchar_t cc{};
        setcchar(&cc, space, attrs, pair, nullptr);
        blank = cc;
    }
    // A cell holds no control code; a glyph that is not one column wide (a CJK character, a
    // combining mark) would shift the rest of the row, so it shows as '?'. The character is
    // the style's blank with its one spacing character replaced (ncurses' cchar_t keeps it
    // in chars[0], the rest zero for no combining marks).
    const char32_t glyph = cell.glyph();
    wchar_t shown;
    if (glyph >= 0x20 && glyph < 0x7F)
        shown = static_cast<wchar_t>(glyph);
    else if (display.utf8_)
        shown = wcwidth(static_cast<wchar_t>(glyph)) == 1 ? static_cast<wchar_t>(glyph) : L'?';
    else
        shown = static_cast<wchar_t>(ascii_fallback(glyph));
    cchar_t cc = *blank;
    cc.chars[0] = shown;
    return cc;
}

void TerminalDisplay::copy(const Rect& src, int dx, int dy, const Rect& clip) {
    const CellMove move = screen_.copy(src, dx, dy, clip);
    // Text scrolled up or down over most of the width is scrolled in ncurses' screen as well
    // (and in shown_, its mirror): the update then writes only the rows that came in and the
    // few cells beside the moved ones that differ, not every moved cell. ncurses finds the
    // same terminal scroll either way; this only spares the work of rewriting the rows.
    const int height = screen_.rows();
    if (redraw_all_ || move.empty() || move.columns != 0 || move.rows == 0 ||
        2 * (move.end_column - move.first_column) < screen_.columns())
        return;
    const int by = move.rows;  // > 0: down
    const int top = by > 0 ? move.first_row - by : move.first_row;
    const int bottom = by > 0 ? move.end_row - 1 : move.end_row - 1 - by;  // inclusive
    if (top < 0 || bottom >= height || bottom - top + 1 <= std::abs(by))
        return;
    scrollok(stdscr, TRUE);
    const bool scrolled = wsetscrreg(stdscr, top, bottom) == OK && wscrl(stdscr, -by) == OK;
    wsetscrreg(stdscr, 0, height - 1);
    scrollok(stdscr, FALSE);
    if (!scrolled) {
        redraw_all_ = true;
        return;
    }
    const int width_px = screen_.columns() * kCellWidth;
    const Rect region{0, top * kCellHeight, width_px, (bottom + 1) * kCellHeight};
    shown_.copy(region, 0, by * kCellHeight, region);
    // Rows still waiting to be rewritten move with the scroll, as their contents did in
    // ncurses' screen; the rows the scroll brought in are blank there.
    const std::vector<bool> before = stale_rows_;
    for (int row = top; row <= bottom; ++row) {
        const int from = row - by;
        stale_rows_[static_cast<std::size_t>(row)] =
            from >= top && from <= bottom && before[static_cast<std::size_t>(from)];
    }
    const int first_new = by > 0 ? top : bottom + 1 + by;
    for (int row = first_new; row < first_new + std::abs(by); ++row)
        stale_rows_[static_cast<std::size_t>(row)] = true;
}

void TerminalDisplay::present() {
    // Only the rows drawn on since the last update are looked at, and of those only the span
    // from the first to the last cell that differs from what the terminal shows goes to
    // ncurses, as one row of characters: ncurses then finds what to send.
    for (int row = 0; row < screen_.rows(); ++row) {
        const bool whole = redraw_all_ || stale_rows_[static_cast<std::size_t>(row)];
        if (!whole && !screen_.row_touched(row))
            continue;
        int first = 0;
        int end = screen_.columns();
        if (!whole) {
            while (first < end && screen_.at(first, row) == shown_.at(first, row))
                ++first;
            while (end > first && screen_.at(end - 1, row) == shown_.at(end - 1, row))
                --end;
        }
        if (first == end)
            continue;
        characters_->row.clear();
        for (int column = first; column < end; ++column)
            characters_->row.push_back(characters_->of(*this, screen_.at(column, row)));
        shown_.take_cells(screen_, row, first, end);
        // Unlike adding characters one by one, this neither wraps nor moves the cursor, so the
        // bottom right cell is written like any other.
        mvwadd_wchnstr(stdscr, row, first, characters_->row.data(), end - first);
    }
    screen_.forget_touched();
    stale_rows_.assign(static_cast<std::size_t>(screen_.rows()), false);
    redraw_all_ = false;
    wnoutrefresh(stdscr);
    doupdate();
    session_->report_drags();
}

void TerminalDisplay::read_ready_input() {
    std::vector<TerminalInput> batch;
    for (;;) {
        wint_t ch = 0;
        const int rc = wget_wch(stdscr, &ch);
        if (rc == ERR)
            break;
        TerminalInput input;
        if (rc == KEY_CODE_YES) {
            if (ch == KEY_RESIZE) {
                input.kind = TerminalInput::Kind::Resize;
                input.column = COLS;
                input.row = LINES;
            } else if (ch == KEY_MOUSE) {
                MEVENT mouse{};
                if (getmouse(&mouse) != OK)
                    continue;
                input.kind = TerminalInput::Kind::Mouse;
                input.bstate = static_cast<std::uint32_t>(mouse.bstate);
                input.column = mouse.x;
                input.row = mouse.y;
            } else {
                input.kind = TerminalInput::Kind::Keycode;
                input.value = static_cast<std::uint32_t>(ch);
                if (const char* name = keyname(static_cast<int>(ch)))
                    input.name = name;
            }
        } else {
            input.kind = TerminalInput::Kind::Char;
            input.value = static_cast<std::uint32_t>(ch);
        }
        batch.push_back(std::move(input));
    }
    for (Event& event : decoder_.decode(batch)) {
        if (const auto* resize = std::get_if<ResizeEvent>(&event)) {
            screen_.resize(resize->size.width / kCellWidth, resize->size.height / kCellHeight);
            shown_.resize(screen_.columns(), screen_.rows());
            stale_rows_.assign(static_cast<std::size_t>(screen_.rows()), false);
            // The terminal may have reflowed or cleared what it showed: draw it all anew.
            redraw_all_ = true;
            clearok(curscr, TRUE);
        }
        pending_.push_back(std::move(event));
    }
}

std::optional<Event> TerminalDisplay::next_event(std::optional<std::chrono::milliseconds> timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = timeout ? Clock::now() + *timeout : Clock::time_point::max();
    while (pending_.empty()) {
        int wait_ms = -1;
        if (timeout) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return std::nullopt;
            wait_ms = static_cast<int>(std::min<long long>(left, 1 << 30));
        }
        std::array<pollfd, 2> fds{
            {{session_->signal_fd(), POLLIN, 0}, {hung_up_ ? -1 : STDIN_FILENO, POLLIN, 0}}};
        const int ready = poll(fds.data(), fds.size(), wait_ms);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            // poll cannot fail otherwise with these arguments; end the run rather than spin.
            pending_.push_back(CloseEvent{});
            break;
        }
        if (fds[0].revents & POLLIN) {
            const SignalNews news = session_->take_signal_news();
            if (news.resize)
                read_ready_input();  // ncurses answers with KEY_RESIZE
            if (news.close)
                pending_.push_back(CloseEvent{});
        }
        if (fds[1].revents & POLLIN)
            read_ready_input();
        if (!hung_up_ && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL))) {
            // The terminal has gone (its window closed): nothing will come from it again.
            hung_up_ = true;
            pending_.push_back(CloseEvent{});
        }
    }
    Event event = std::move(pending_.front());
    pending_.pop_front();
    return event;
}

std::unique_ptr<Driver> open_terminal_display(std::string& error) {
    const bool utf8 = locale_is_utf8();
    auto session = TerminalSession::open(kMinColumns, kMinRows, error);
    if (!session)
        return nullptr;
    return std::make_unique<TerminalDisplay>(std::move(session), utf8);
}

}  // namespace kelx::display
