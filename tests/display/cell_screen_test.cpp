// Character-cell screen: pixel calls land on the right cells, and no control code survives.
#include "display/cell_screen.h"

#include <gtest/gtest.h>

#include <string>

namespace kelx::display {
namespace {

TEST(CellScreen, TextStartsAtTheNearestCellAndIsClipped) {
    CellScreen screen(10, 3);
    screen.fill({0, 0, 80, 48}, Color::White);
    screen.text(16, 16, Ink{Color::Black, Color::White}, U"abcdef", Rect{0, 0, 48, 48});
    EXPECT_EQ(screen.row_text(1), U"  abcd    ");
    screen.text(-16, 32, Ink{Color::Black, Color::White}, U"xyz", Rect{0, 0, 80, 48});
    EXPECT_EQ(screen.row_text(2), U"z         ");
}

TEST(CellScreen, ControlCodesBecomeBlanks) {
    CellScreen screen(6, 1);
    screen.text(0, 0, Ink{Color::Black, Color::White}, U"a\x1b[2J", Rect{0, 0, 48, 16});
    EXPECT_EQ(screen.row_text(0), U"a [2J ");
    screen.text(0, 0, Ink{Color::Black, Color::White}, std::u32string(U"\u009b\u007f\n"),
                Rect{0, 0, 48, 16});
    EXPECT_EQ(screen.row_text(0).substr(0, 3), U"   ");
}

TEST(CellScreen, CopyMovesWholeCellsInsideTheClip) {
    CellScreen screen(4, 4);
    for (int r = 0; r < 4; ++r)
        screen.text(0, r * 16, Ink{Color::Black, Color::White}, std::u32string(4, U'0' + r),
                    Rect{0, 0, 32, 64});
    // Scroll rows 0-2 up by one row inside a clip that spares the last column.
    screen.copy(Rect{0, 0, 32, 48}, 0, -16, Rect{0, 0, 24, 48});
    EXPECT_EQ(screen.row_text(0), U"1110");
    EXPECT_EQ(screen.row_text(1), U"2221");
    EXPECT_EQ(screen.row_text(2), U"2222");
    EXPECT_EQ(screen.row_text(3), U"3333");
}

// Moves in every direction, overlapping their source, land as if read from a copy of the
// screen taken before the move; only the clip's cells change, the rows written are the ones
// reported moved, and a row written is touched exactly when it or its source row was. Moves
// of whole rows and of most of each row's width are made by turning the rows round, the rest
// cell by cell: both are here.
TEST(CellScreen, CopyInPlaceMatchesACopyFromASnapshot) {
    struct Case {
        int dc, dr;
        Rect clip;
        int first_column = 1, end_column = 5;  // of the source
    };
    const Case cases[] = {
        {0, -1, {0, 0, 48, 64}},       {0, 1, {0, 0, 48, 64}},       {-1, 0, {0, 0, 48, 64}},
        {2, 0, {0, 0, 48, 64}},        {1, 1, {8, 16, 40, 64}},      {-1, -2, {0, 0, 40, 48}},
        {2, -1, {0, 0, 48, 64}},       {-2, 1, {8, 0, 48, 48}},      {0, 0, {0, 0, 48, 64}},
        {0, -2, {0, 0, 48, 64}},       {0, 2, {0, 0, 48, 64}},       {0, 1, {0, 16, 48, 64}},
        {0, -1, {8, 0, 48, 48}},       {0, 3, {0, 0, 48, 64}},       {0, -1, {0, 0, 48, 64}, 0, 6},
        {0, 2, {0, 16, 48, 64}, 0, 6}, {0, 1, {0, 0, 48, 64}, 2, 4}, {0, -1, {0, 0, 48, 64}, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("dc " + std::to_string(c.dc) + " dr " + std::to_string(c.dr) + " columns " +
                     std::to_string(c.first_column) + "-" + std::to_string(c.end_column - 1));
        // Columns of a 6 x 4 screen.
        const Rect src{c.first_column * 8, 0, c.end_column * 8, 64};
        CellScreen screen(6, 4);
        for (int r = 0; r < 4; ++r)
            for (int col = 0; col < 6; ++col)
                screen.set(
                    col, r,
                    Cell(U'a' + static_cast<char32_t>(r * 6 + col), Color::Black, Color::White));
        screen.forget_touched();
        screen.set(0, 1, Cell(U'*', Color::Black, Color::White));  // row 1 drawn on
        const CellScreen before = screen;
        const CellMove move = screen.copy(src, c.dc * 8, c.dr * 16, c.clip);
        for (int r = 0; r < 4; ++r) {
            const bool moved = r >= move.first_row && r < move.end_row;
            EXPECT_EQ(screen.row_touched(r), r == 1 || (moved && r - c.dr == 1)) << "row " << r;
            for (int col = 0; col < 6; ++col) {
                const int from_col = col - c.dc;
                const int from_row = r - c.dr;
                const bool written = col * 8 + 4 >= c.clip.left && col * 8 + 4 < c.clip.right &&
                                     r * 16 + 8 >= c.clip.top && r * 16 + 8 < c.clip.bottom &&
                                     from_col >= c.first_column && from_col < c.end_column &&
                                     from_row >= 0 && from_row < 4;
                const Cell expected = written ? before.at(from_col, from_row) : before.at(col, r);
                EXPECT_EQ(screen.at(col, r), expected) << "cell " << col << "," << r;
                if (written) {
                    EXPECT_TRUE(col >= move.first_column && col < move.end_column &&
                                r >= move.first_row && r < move.end_row);
                }
            }
        }
        EXPECT_EQ(move.columns, c.dc);
        EXPECT_EQ(move.rows, c.dr);
    }
}

TEST(CellScreen, FillCoversCellsWhoseCentreIsInside) {
    CellScreen screen(4, 2);
    screen.fill({0, 0, 32, 32}, Color::White);
    screen.fill({5, 0, 20, 9}, Color::Navy);  // centres at x 4, 12, 20: only column 1 inside
    EXPECT_EQ(screen.at(0, 0).bg(), Color::White);
    EXPECT_EQ(screen.at(1, 0).bg(), Color::Navy);
    EXPECT_EQ(screen.at(2, 0).bg(), Color::White);
    EXPECT_EQ(screen.at(1, 1).bg(), Color::White);
}

TEST(CellScreen, ImageUsesHalfBlocks) {
    CellScreen screen(1, 1);
    screen.fill({0, 0, 8, 16}, Color::White);
    Image picture{1, 2, {Color::Navy, Color::Red}, {false, false}};
    screen.image({0, 0, 8, 16}, picture, {0, 0, 8, 16});
    EXPECT_EQ(screen.at(0, 0).glyph(), U'\u2580');
    EXPECT_EQ(screen.at(0, 0).fg(), Color::Navy);
    EXPECT_EQ(screen.at(0, 0).bg(), Color::Red);
    picture.transparent = {true, false};
    screen.fill({0, 0, 8, 16}, Color::White);
    screen.image({0, 0, 8, 16}, picture, {0, 0, 8, 16});
    EXPECT_EQ(screen.at(0, 0).glyph(), U'\u2584');
    EXPECT_EQ(screen.at(0, 0).bg(), Color::White);
}

TEST(CellScreen, BoxesDrawTheirRingOnlyInsideTheClip) {
    CellScreen screen(5, 4);
    screen.fill({0, 0, 40, 64}, Color::White);
    screen.box({0, 0, 40, 48}, false, Rect{0, 0, 40, 64});
    screen.box({8, 16, 40, 64}, true, Rect{0, 32, 40, 64});  // its top row is clipped away
    EXPECT_EQ(screen.text_dump(), "┌───┐\n│   │\n└║──║\n ╚══╝");
}

// The character displays' window parts: the glyphs the platform's pictures are made of.
TEST(CellDisplay, WindowPartsAreGlyphs) {
    struct Probe : CellDisplay {
        Probe() : CellDisplay(12, 2, 8, 16) {}
        void present() override {}
        std::optional<Event> next_event(std::optional<std::chrono::milliseconds>) override {
            return std::nullopt;
        }
    } d;
    const Rect all{0, 0, 96, 32};
    d.fill(all, Color::White);
    d.button({0, 0, 8, 16}, false, all);
    d.arrow({0, 0, 8, 16}, Direction::Left, all);
    d.trough({8, 0, 24, 16}, all);
    d.thumb({24, 0, 32, 16}, all);
    d.line({32, 15, 96, 16}, Color::Black, all);  // thinner than a cell: nothing
    d.push_button(PushButton{{0, 16, 64, 32}, {16, 16, 32, 32}, true, false}, all);
    d.text(16, 16, Font::System, Ink{Color::Black, Color::Silver}, U"OK", all);
    d.focus_rect({16, 16, 32, 32}, all);
    EXPECT_EQ(d.screen().text_dump(), "◄░░█        \n[ OK ]      ");
    EXPECT_TRUE(d.screen().at(2, 1).underline());
    EXPECT_FALSE(d.screen().at(3, 1).underline());
    EXPECT_EQ(d.screen().at(4, 1).bg(), Color::Silver);
    EXPECT_EQ(d.text_width(Font::System, U"OK"), 16);
}

TEST(CellScreen, DumpIsUtf8) {
    CellScreen screen(2, 2);
    screen.text(0, 0, Ink{Color::Black, Color::White}, U"\u2591a", Rect{0, 0, 16, 32});
    EXPECT_EQ(screen.text_dump(),
              "\xE2\x96\x91"
              "a\n  ");
}

}  // namespace
}  // namespace kelx::display
