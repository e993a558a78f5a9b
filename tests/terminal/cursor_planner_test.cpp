// The cursor planner alone: from the capabilities, the cursor, the scroll region and the
// margins to the exact bytes of a move; and the one-byte moves' shortcut against the full
// weighing over every pair of cells of a small screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/terminal/cursor_planner.h"

namespace kelx::display {
namespace {

// xterm's moves.
OutputCapabilities xterm() {
    OutputCapabilities caps;
    caps.cup = "\x1b[%i%p1%d;%p2%dH";
    caps.hpa = "\x1b[%i%p1%dG";
    caps.vpa = "\x1b[%i%p1%dd";
    caps.cuf = "\x1b[%p1%dC";
    caps.cub = "\x1b[%p1%dD";
    caps.cuu = "\x1b[%p1%dA";
    caps.cud = "\x1b[%p1%dB";
    caps.cuf1 = "\x1b[C";
    caps.cub1 = "\b";
    caps.cuu1 = "\x1b[A";
    caps.cud1 = "\n";
    caps.cr = "\r";
    caps.ri = "\x1bM";
    return caps;
}

// A terminal of absolute moves and single steps alone: no hpa, vpa or counted moves, and a
// line feed that is not one byte.
OutputCapabilities vt52ish() {
    OutputCapabilities caps = xterm();
    caps.hpa = caps.vpa = caps.cuf = caps.cub = caps.cuu = caps.cud = caps.ri = "";
    caps.cud1 = "\x1b[B";
    return caps;
}

constexpr int kWidth = 10;

struct Start {
    int column, row;
    int top = 0, bottom = 9;
    bool margins = false;
    int left = 0, right = 0;
};

// Where the cells on the way are known (`cells_known`), rewriting them costs a byte each and
// writes the letter of each column ('a' for the first).
struct Row {
    bool cells_known = true;
    std::size_t size(int from, int to) const {
        return cells_known ? static_cast<std::size_t>(to - from) : kNoWay;
    }
    void write(int from, int to, std::string& out) const {
        for (int c = from; c < to; ++c)
            out += static_cast<char>('a' + c);
    }
};

void place(CursorPlanner& planner, const Start& s) {
    planner.reset(kWidth);
    planner.column = s.column;
    planner.row = s.row;
    planner.top = s.top;
    planner.bottom = s.bottom;
    planner.margins_set = s.margins;
    planner.left = s.left;
    planner.right = s.right;
}

std::string move(const OutputCapabilities& caps, const Start& s, int to_column, int to_row,
                 const Row& row = {}) {
    CursorPlanner planner(caps);
    place(planner, s);
    std::string out;
    planner.move_to(
        to_column, to_row, out, [&](int from, int to) { return row.size(from, to); },
        [&](int from, int to, std::string& text) { row.write(from, to, text); });
    EXPECT_EQ(planner.column, to_column);
    EXPECT_EQ(planner.row, to_row);
    return out;
}

TEST(CursorPlannerTest, TakesTheShortestWay) {
    const OutputCapabilities x = xterm();
    const OutputCapabilities v = vt52ish();
    const Row unknown{false};
    struct Case {
        const char* name;
        const OutputCapabilities& caps;
        Start start;
        int to_column, to_row;
        Row row;
        std::string bytes;
    };
    const Case cases[] = {
        {"cursor not known: the address", x, {kUnknown, kUnknown}, 5, 3, {}, "\x1b[4;6H"},
        {"already there: nothing", x, {4, 4}, 4, 4, {}, ""},
        {"down one: a line feed", x, {3, 4}, 3, 5, {}, "\n"},
        {"down one on the region's bottom row: no line feed, it would scroll",
         x,
         {3, 5, 0, 5},
         3,
         6,
         {},
         "\x1b[7d"},
        {"down two: two line feeds", x, {3, 4}, 3, 6, {}, "\n\n"},
        {"up one: cuu1, never the reverse line feed", x, {3, 4}, 3, 3, {}, "\x1b[A"},
        {"back to the first column: a carriage return", x, {5, 2}, 0, 2, {}, "\r"},
        {"from the second column a backspace ties and is taken", x, {1, 2}, 0, 2, {}, "\b"},
        {"down and back: line feed, then carriage return", x, {6, 2}, 0, 3, {}, "\n\r"},
        {"forward over known cells: written again", x, {1, 2}, 4, 2, {}, "bcd"},
        {"forward over unknown cells: cuf1", x, {1, 2}, 2, 2, unknown, "\x1b[C"},
        {"far forward: cuf", x, {1, 2}, 9, 2, unknown, "\x1b[8C"},
        {"back a few with known cells: carriage return and the cells again",
         x,
         {6, 2},
         2,
         2,
         {},
         "\rab"},
        {"back a few over unknown cells: the backspaces", x, {6, 2}, 3, 2, unknown, "\b\b\b"},
        {"back inside left/right margins: no carriage return, no move across the margin",
         x,
         {5, 2, 0, 9, true, 2, 7},
         0,
         2,
         {},
         "\x1b[1G"},
        {"back inside margins that start at the first column: the carriage return",
         x,
         {5, 2, 0, 9, true, 0, 7},
         0,
         2,
         {},
         "\r"},
        {"forward out past the right margin: hpa",
         x,
         {6, 2, 0, 9, true, 2, 7},
         8,
         2,
         unknown,
         "\x1b[9G"},
        {"out of the region upwards: no relative move", x, {3, 2, 2, 7}, 3, 1, {}, "\x1b[2d"},
        {"no one-byte line feed: cud1's three bytes", v, {3, 4}, 3, 5, {}, "\x1b[B"},
        {"no counted moves: the address beats three cud1", v, {3, 4}, 3, 7, {}, "\x1b[8;4H"},
        {"no hpa: down by cud1 and back by carriage return", v, {6, 2}, 0, 3, {}, "\x1b[B\r"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(move(c.caps, c.start, c.to_column, c.to_row, c.row), c.bytes) << c.name;
}

// The shortcut takes the one-byte moves without weighing the rest; the bytes it writes, and
// where it leaves the cursor, must be what the full weighing chooses, from every cell to
// every cell, with and without left/right margins and a scroll region.
TEST(CursorPlannerTest, TheShortcutChoosesWhatTheWeighingChooses) {
    struct Setting {
        const char* name;
        OutputCapabilities caps;
        int top, bottom;
        bool margins;
        int left, right;
    };
    const Setting settings[] = {
        {"xterm, whole screen", xterm(), 0, 9, false, 0, 0},
        {"xterm, region 2-7", xterm(), 2, 7, false, 0, 0},
        {"xterm, margins 2-7", xterm(), 0, 9, true, 2, 7},
        {"xterm, margins 0-6 and region 3-8", xterm(), 3, 8, true, 0, 6},
        {"no one-byte line feed", vt52ish(), 0, 9, false, 0, 0},
    };
    int shortcuts = 0;
    for (const Setting& s : settings) {
        CursorPlanner fast(s.caps), weighed(s.caps);
        for (const bool known : {true, false}) {
            const Row row{known};
            const auto through = [&](int from, int to) { return row.size(from, to); };
            const auto write = [&](int from, int to, std::string& text) {
                row.write(from, to, text);
            };
            for (int from = 0; from < kWidth * 10; ++from) {
                for (int to = 0; to < kWidth * 10; ++to) {
                    const Start start{from % kWidth, from / kWidth, s.top,  s.bottom,
                                      s.margins,     s.left,        s.right};
                    if (start.column == to % kWidth && start.row == to / kWidth)
                        continue;
                    place(fast, start);
                    place(weighed, start);
                    std::string fast_bytes, weighed_bytes;
                    fast.move_to(to % kWidth, to / kWidth, fast_bytes, through, write);
                    weighed.weigh_move(to % kWidth, to / kWidth, weighed_bytes, through, write);
                    ASSERT_EQ(fast_bytes, weighed_bytes)
                        << s.name << (known ? ", cells known" : "") << ": (" << start.column << ", "
                        << start.row << ") to (" << to % kWidth << ", " << to / kWidth << ")";
                    ASSERT_EQ(fast.column, weighed.column);
                    ASSERT_EQ(fast.row, weighed.row);
                    shortcuts += fast_bytes.size() <= 2 ? 1 : 0;
                }
            }
        }
    }
    // The moves of a byte or two, which the shortcut makes, are among them.
    EXPECT_GT(shortcuts, 100);
}

}  // namespace
}  // namespace kelx::display
