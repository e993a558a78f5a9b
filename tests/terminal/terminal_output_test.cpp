// The terminal output writer against a terminal emulator (libvterm): whatever the cell screen
// went through, the bytes written leave the emulator showing exactly the cell screen's picture,
// glyphs and colours, on real terminal descriptions; and a few costs that must not creep up.
#include "display/terminal/output.h"

#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <random>
#include <regex>
#include <string>

#include "display/terminal/ascii_fallback.h"
#include "display/terminal/palette.h"
#include "vterm_screen.h"

namespace kelx::display {
namespace {

constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;

struct Mode {
    const char* term;
    int colors;  // -1: as the entry says
    bool utf8;
    bool margins;
};

std::string describe(const Mode& m) {
    return std::string(m.term) + " colors " + std::to_string(m.colors) +
           (m.utf8 ? " utf8" : " narrow") + (m.margins ? " margins" : "");
}

// The bytes written, control codes made visible, for a failure's message.
std::string visible(const std::string& bytes) {
    std::string out;
    for (const char c : bytes) {
        if (c == '\x1b')
            out += "\\E";
        else if (static_cast<unsigned char>(c) < 0x20)
            out += "^" + std::string(1, static_cast<char>(c + 0x40));
        else
            out += c;
    }
    return out;
}

Rect cells(int column, int row, int end_column, int end_row) {
    return Rect{column * kCellWidth, row * kCellHeight, end_column * kCellWidth,
                end_row * kCellHeight};
}

// Random drawing on a screen laid out as the viewer's window: a text area with a vertical bar
// at its right, moved up and down as a scroll moves it, and everything else drawn anywhere.
class Scribbler {
  public:
    Scribbler(unsigned seed, int columns, int rows)
        : random_(seed), columns_(columns), rows_(rows) {}

    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    Color colour() { return static_cast<Color>(pick(0, 15)); }

    char32_t glyph() {
        static constexpr char32_t kOdd[] = {U'░', U'▒', U'█',  U'▲',      U'▼', U'◄', U'►',
                                            U'─', U'│', U'┌',  U'┐',      U'└', U'┘', U'═',
                                            U'é', U'·', U'中', U'\u0301', U'€', U'£'};
        if (pick(0, 4) == 0)
            return kOdd[pick(0, static_cast<int>(std::size(kOdd)) - 1)];
        return static_cast<char32_t>(pick(0x20, 0x7E));
    }

    // One drawing step; a move goes to the writer as the platform's copy would.
    void step(CellScreen& screen, TerminalOutput& writer) {
        const int what = pick(0, 9);
        if (what <= 2) {
            const int column = pick(0, columns_ - 1);
            const int row = pick(0, rows_ - 1);
            std::u32string text;
            for (int i = pick(1, columns_); i > 0; --i)
                text += pick(0, 3) == 0 ? U' ' : glyph();
            const Ink ink{colour(), colour(), pick(0, 5) == 0 ? pick(0, 3) : -1};
            screen.text(column * kCellWidth, row * kCellHeight, ink, text,
                        cells(0, 0, columns_, rows_));
        } else if (what <= 4) {
            const int column = pick(0, columns_ - 1);
            const int row = pick(0, rows_ - 1);
            screen.fill(cells(column, row, pick(column + 1, columns_), pick(row + 1, rows_)),
                        colour());
        } else {
            // A move: the text area (all but the bar's column, or all of the width, or a part
            // of it) scrolled by some rows, or sideways.
            const int shape = pick(0, 3);
            int left = 0;
            int right = columns_;
            if (shape == 0)
                right = columns_ - 1;
            else if (shape == 1)
                left = 1, right = columns_ - 1;
            else if (shape == 2)
                left = pick(0, columns_ / 2), right = pick(left + 1, columns_);
            const int top = pick(0, rows_ - 2);
            const int bottom = pick(top + 2, rows_);
            const Rect area = cells(left, top, right, bottom);
            int dx = 0;
            int dy = 0;
            if (pick(0, 4) == 0)
                dx = pick(-3, 3) * kCellWidth;
            else
                dy = (pick(0, 1) ? 1 : -1) * pick(1, std::max(1, (bottom - top) / 2)) * kCellHeight;
            const CellMove move = screen.copy(area, dx, dy, area);
            writer.note_move(move);
            // The strip it leaves is redrawn most of the time, as a window would.
            if (pick(0, 3) != 0 && dy != 0) {
                const int n = std::abs(dy) / kCellHeight;
                const int first = dy < 0 ? bottom - n : top;
                screen.fill(cells(left, first, right, first + n), colour());
            }
        }
    }

  private:
    std::mt19937 random_;
    int columns_, rows_;
};

class OutputOracle : public ::testing::TestWithParam<Mode> {};

TEST_P(OutputOracle, EmulatorShowsTheCellScreenAfterRandomDrawingAndMoves) {
    const Mode mode = GetParam();
    std::setlocale(LC_CTYPE, "C.UTF-8");
    const auto caps = capabilities_of(mode.term, mode.colors);
    if (!caps)
        GTEST_SKIP() << "no terminfo entry " << mode.term;
    const std::pair<int, int> sizes[] = {{80, 25}, {20, 6}, {132, 43}, {37, 11}};
    unsigned seed = 1;
    for (const auto& [columns, rows] : sizes) {
        for (int run = 0; run < 6; ++run, ++seed) {
            CellScreen screen(columns, rows, kCellWidth, kCellHeight);
            TerminalOutput writer(caps, mode.utf8, columns, rows);
            if (mode.margins)
                writer.enable_margins();
            Emulator emulator(columns, rows, mode.utf8);
            Scribbler scribbler(seed, columns, rows);
            for (int update = 0; update < 40; ++update) {
                for (int steps = scribbler.pick(1, 4); steps > 0; --steps)
                    scribbler.step(screen, writer);
                if (scribbler.pick(0, 15) == 0) {
                    // As after a stop and continue: the terminal left in some other state
                    // (a region and margins where it has them, colours, wrapping, text),
                    // nothing known of it.
                    emulator.feed(std::string(caps->csr.empty() ? "" : "\x1b[2;4r") +
                                  (mode.margins ? "\x1b[?69h\x1b[2;5s" : "") +
                                  "\x1b[31;44;4m\x1b[?7h\x1b[3;3Hjunk");
                    writer.invalidate(columns, rows);
                }
                std::string out;
                writer.update(screen, out);
                screen.forget_touched();
                emulator.feed(out);
                const std::string diff = difference(emulator, screen, *caps, mode.utf8);
                ASSERT_EQ(diff, "") << describe(mode) << " " << columns << "x" << rows << " seed "
                                    << seed << " update " << update << ": " << visible(out);
            }
            // Handing the terminal back leaves no region, margins or colours behind: a line
            // feed on the bottom row scrolls the whole screen, and text comes in the default
            // colours.
            std::string out;
            writer.reset(out);
            const VTermScreenCell second = emulator.cell(columns - 1, 1);
            emulator.feed(out + "\x1b[" + std::to_string(rows) + ";1H\nx");
            const VTermScreenCell moved = emulator.cell(columns - 1, 0);
            EXPECT_EQ(moved.chars[0], second.chars[0]) << describe(mode);
            const VTermScreenCell x = emulator.cell(0, rows - 1);
            EXPECT_TRUE(x.chars[0] == 'x' && VTERM_COLOR_IS_DEFAULT_FG(&x.fg) &&
                        VTERM_COLOR_IS_DEFAULT_BG(&x.bg) && !x.attrs.reverse && !x.attrs.underline)
                << describe(mode);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, OutputOracle,
    ::testing::Values(Mode{"xterm-256color", -1, true, false},
                      Mode{"xterm-256color", -1, true, true},
                      Mode{"xterm-256color", 16, true, true},
                      Mode{"xterm-256color", 16, false, false}, Mode{"xterm", -1, true, false},
                      Mode{"xterm", -1, false, true}, Mode{"tmux-256color", -1, true, false},
                      Mode{"tmux-256color", -1, false, false}, Mode{"vt100", -1, false, false},
                      Mode{"vt100", -1, true, false}, Mode{"xterm-mono", -1, true, false},
                      Mode{"linux", -1, false, false}, Mode{"ansi", -1, false, false},
                      Mode{"rxvt-unicode-256color", -1, true, false}),
    [](const ::testing::TestParamInfo<Mode>& info) {
        std::string name = describe(info.param);
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

// The viewer's window at 80 x 25: caption, menu bar, text rows 2-23 in columns 0-78 with the
// vertical bar in column 79 (arrows at both ends, the thumb below the top arrow), the
// horizontal bar on the last row.
class ViewerWindow {
  public:
    static constexpr int kColumns = 80, kRows = 25, kTop = 2, kBottom = 24;

    ViewerWindow() : screen_(kColumns, kRows, kCellWidth, kCellHeight) {
        const Rect all = cells(0, 0, kColumns, kRows);
        screen_.fill(cells(0, 0, kColumns, 1), Color::Navy);
        screen_.text(32 * kCellWidth, 0, Ink{Color::White, Color::Navy}, U"Kelvane Viewer", all);
        screen_.fill(cells(0, 1, kColumns, 2), Color::White);
        screen_.text(kCellWidth, kCellHeight, Ink{Color::Black, Color::White, 0}, U"Help", all);
        for (int row = kTop; row < kBottom; ++row)
            draw_line(row, row);
        draw_bar();
        screen_.fill(cells(0, kBottom, kColumns, kRows), Color::Silver);
    }

    CellScreen& screen() { return screen_; }

    // A text line of about 70 characters, different for each number.
    static std::u32string line(int number) {
        std::u32string text;
        std::mt19937 random(static_cast<unsigned>(number));
        while (text.size() < 70)
            text += static_cast<char32_t>(pick(random) ? U'a' + random() % 26 : U' ');
        return text;
    }

    void draw_line(int row, int number) {
        const Rect area = text_area();
        screen_.fill(cells(0, row, kColumns - 1, row + 1), Color::White);
        screen_.text(0, row * kCellHeight, Ink{Color::Black, Color::White}, line(number), area);
    }

    void draw_bar(int thumb = kTop + 1) {
        const Rect all = cells(0, 0, kColumns, kRows);
        const int x = (kColumns - 1) * kCellWidth;
        for (int row = kTop; row < kBottom; ++row) {
            const bool arrow = row == kTop || row == kBottom - 1;
            const Ink ink{arrow          ? Color::Black
                          : row == thumb ? Color::White
                                         : Color::Gray,
                          Color::Silver};
            const char32_t glyph = row == kTop          ? U'▲'
                                   : row == kBottom - 1 ? U'▼'
                                   : row == thumb       ? U'█'
                                                        : U'░';
            screen_.text(x, row * kCellHeight, ink, std::u32string(1, glyph), all);
        }
    }

    Rect text_area() const { return cells(0, kTop, kColumns - 1, kBottom); }

    // One line down as the viewer does it: the text's cells up a row, the new bottom line
    // drawn, the bar drawn again.
    void down(TerminalOutput& writer, int number) {
        writer.note_move(screen_.copy(text_area(), 0, -kCellHeight, text_area()));
        draw_line(kBottom - 1, number);
        draw_bar();
    }

  private:
    static bool pick(std::mt19937& random) { return random() % 6 != 0; }
    CellScreen screen_;
};

std::string update(TerminalOutput& writer, CellScreen& screen) {
    std::string out;
    writer.update(screen, out);
    screen.forget_touched();
    return out;
}

TEST(OutputCost, OneLineDownCostsTheNewLineAndLittleMore) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    const auto caps = capabilities_of("xterm-256color");
    ASSERT_TRUE(caps);
    // The new line's text, and what each way of scrolling may add to it: the scroll, the
    // moves, two colour changes and, without margins, the four bar cells the scroll moved
    // (all in one pen, whose silver from the 256-colour ramp takes a few bytes more than a
    // palette colour).
    struct Case {
        bool margins;
        std::size_t overhead;
    } const cases[] = {{false, 56}, {true, 16}};
    for (const Case& c : cases) {
        ViewerWindow window;
        TerminalOutput writer(caps, true, ViewerWindow::kColumns, ViewerWindow::kRows);
        if (c.margins)
            writer.enable_margins();
        Emulator emulator(ViewerWindow::kColumns, ViewerWindow::kRows, true);
        emulator.feed(update(writer, window.screen()));
        for (int i = 0; i < 5; ++i) {
            const int number = ViewerWindow::kBottom + i;
            window.down(writer, number);
            const std::string out = update(writer, window.screen());
            emulator.feed(out);
            ASSERT_EQ(difference(emulator, window.screen(), *caps, true), "");
            const std::u32string line = ViewerWindow::line(number);
            const std::size_t text = line.find_last_not_of(U' ') + 1;
            // The first scroll also sets the scroll region (and the margins).
            EXPECT_LE(out.size(), text + c.overhead + (i == 0 ? 30 : 0))
                << (c.margins ? "margins " : "") << "down " << i << ": " << visible(out);
        }
    }
}

TEST(OutputCost, ABackwardMoveMayRewriteTheCellsBeforeIt) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    const auto caps = capabilities_of("xterm-256color");
    ASSERT_TRUE(caps);
    ViewerWindow window;
    TerminalOutput writer(caps, true, ViewerWindow::kColumns, ViewerWindow::kRows);
    Emulator emulator(ViewerWindow::kColumns, ViewerWindow::kRows, true);
    emulator.feed(update(writer, window.screen()));
    // Two rows changed from their second column on (a page of lines that share a first
    // letter): from the end of the first, the way to the second's column 1 is a line feed, a
    // carriage return and the first letter again (3 bytes), not a move to the column (5).
    const Ink ink{Color::Black, Color::White};
    for (int row : {5, 6})
        window.screen().text(kCellWidth, row * kCellHeight, ink, U"changed", window.text_area());
    const std::string out = update(writer, window.screen());
    emulator.feed(out);
    ASSERT_EQ(difference(emulator, window.screen(), *caps, true), "");
    const std::string first(1, static_cast<char>(ViewerWindow::line(6)[0]));
    EXPECT_NE(out.find("changed\n\r" + first + "changed"), std::string::npos) << visible(out);
}

TEST(OutputCost, NothingForCellsThatDidNotChangeAndNoColourResent) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    const auto caps = capabilities_of("xterm-256color");
    ASSERT_TRUE(caps);
    ViewerWindow window;
    TerminalOutput writer(caps, true, ViewerWindow::kColumns, ViewerWindow::kRows);
    update(writer, window.screen());
    // Drawn again as it was: nothing at all.
    window.draw_bar();
    window.draw_line(5, 5);
    EXPECT_EQ(update(writer, window.screen()), "");
    // A word changed in one text line, then another in the next, in the same colours: the
    // colours are not sent again, only a move and the letters.
    window.screen().text(10 * kCellWidth, 6 * kCellHeight, Ink{Color::Black, Color::White},
                         U"changed", window.text_area());
    const std::string first = update(writer, window.screen());
    window.screen().text(10 * kCellWidth, 7 * kCellHeight, Ink{Color::Black, Color::White},
                         U"changed", window.text_area());
    const std::string second = update(writer, window.screen());
    const std::regex sgr("\x1b\\[[0-9;]*m");
    EXPECT_NE(first.find("changed"), std::string::npos) << visible(first);
    EXPECT_NE(second.find("changed"), std::string::npos) << visible(second);
    EXPECT_FALSE(std::regex_search(second, sgr)) << visible(second);
    EXPECT_LE(second.size(), std::string("\x1b[8;11Hchanged").size()) << visible(second);
    // A colour that does change goes out once for the run, and back once after it.
    window.screen().text(10 * kCellWidth, 8 * kCellHeight, Ink{Color::Red, Color::White},
                         U"red red", window.text_area());
    window.screen().text(20 * kCellWidth, 8 * kCellHeight, Ink{Color::Black, Color::White},
                         U"black", window.text_area());
    const std::string red = update(writer, window.screen());
    const auto count =
        std::distance(std::sregex_iterator(red.begin(), red.end(), sgr), std::sregex_iterator());
    EXPECT_EQ(count, 2) << visible(red);
}

}  // namespace
}  // namespace kelx::display
