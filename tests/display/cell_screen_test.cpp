// Character-cell screen: pixel calls land on the right cells, and no control code survives.
#include "display/cell_screen.h"

#include <gtest/gtest.h>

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

TEST(CellScreen, DumpIsUtf8) {
    CellScreen screen(2, 2);
    screen.text(0, 0, Ink{Color::Black, Color::White}, U"\u2591a", Rect{0, 0, 16, 32});
    EXPECT_EQ(screen.text_dump(),
              "\xE2\x96\x91"
              "a\n  ");
}

}  // namespace
}  // namespace kelx::display
