// View: ranges and clamps, the rows a paint draws, vertical and horizontal scrolling with their
// pixel moves and bar positions, and the keys, on the platform with the headless display.
#include <algorithm>
#include <ostream>
#include <set>

#include "view/viewer_fixture.h"

namespace kelx::test {
namespace {

using Move = RecordingDisplay::Move;

class ViewTest : public ViewerTest {
  protected:
    // After any scroll, the picture must be what a whole repaint of the same state draws.
    void expect_same_as_full_repaint() {
        const std::string partial = display_->screen().text_dump();
        repaint_all();
        EXPECT_EQ(display_->screen().text_dump(), partial);
    }
    std::set<int> client_text_rows() const {
        std::set<int> rows;
        for (int r : display_->text_rows)
            rows.insert(r - kClientTop);
        return rows;
    }
};

// --- metrics and scroll ranges --------------------------------------------------------------

TEST_F(ViewTest, RangesFollowTheLineCountAndTheClientArea) {
    struct Case {
        int lines, width, columns, rows;
        int want_win_height, want_vmax, want_hmax;
    } cases[] = {
        {100, 9, 40, 22, 20, 82, 0},    // 100 lines in 20 rows
        {10, 9, 40, 32, 30, 0, 0},      // fits: no range
        {10, 300, 81, 23, 20, 2, 178},  // 300 wide: records of 256 and 44, in 80 columns
        {20, 40, 81, 22, 20, 2, 0},     // 40 wide in 80 columns
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lines << " lines of " << c.width);
        open(numbered_lines(c.lines, c.width), c.columns, c.rows);
        EXPECT_EQ(WinHeight, c.want_win_height);
        EXPECT_EQ(nVscrollMax, c.want_vmax);
        EXPECT_EQ(nHscrollMax, c.want_hmax);
        std::int16_t lo = -1, hi = -1;
        GetScrollRange(hwnd_, SB_VERT, &lo, &hi);
        EXPECT_EQ(hi, c.want_vmax);
        TearDown();
        SetUp();
    }
}

TEST_F(ViewTest, ResizeClampsPositionsDownOnlyAndPartialRowsDoNotCount) {
    open(numbered_lines(100), 40, 22);
    nVscrollPos = 50;
    K_win_resized(hwnd_, MAKELONG(39 * 8, 250));  // 250 px with 16 px cells: 15 rows
    EXPECT_EQ(WinHeight, 15);
    EXPECT_EQ(nVscrollMax, 87);
    EXPECT_EQ(nVscrollPos, 50);
    K_win_resized(hwnd_, MAKELONG(39 * 8, 16 * 90));
    EXPECT_EQ(nVscrollMax, 12);
    EXPECT_EQ(nVscrollPos, 12);
    K_win_resized(hwnd_, MAKELONG(39 * 8, 16 * 20));
    EXPECT_EQ(nVscrollPos, 12);  // growing the range never moves the position up
}

TEST_F(ViewTest, CellIsMeasuredInTheSystemFixedFont) {
    open(numbered_lines(5), 40, 22, "", 12);
    EXPECT_EQ(AvgCharWidth, 8);
    EXPECT_EQ(AvgCharHeight, 12);
    K_win_resized(hwnd_, MAKELONG(320, 250));
    EXPECT_EQ(WinHeight, 20);
}

TEST_F(ViewTest, RangesBeforeTheFirstPaintAreForSixtyLines) {
    lines_in_file = 60;
    open(numbered_lines(5), 40, 22);
    first_paint = 1;  // as if the file were not read yet
    lines_in_file = 60;
    K_win_resized(hwnd_, MAKELONG(39 * 8, 20 * 16));
    EXPECT_EQ(nVscrollMax, 42);
}

// --- painting -------------------------------------------------------------------------------

TEST_F(ViewTest, FirstPaintShowsTheLinesFromTheCommandLinesTopLine) {
    open(numbered_lines(100), 40, 22, " 30");
    EXPECT_EQ(top_line_in_screen, 30);
    EXPECT_EQ(nVscrollPos, 30);
    EXPECT_EQ(client_row(0), "line 0030");
    EXPECT_EQ(client_row(19), "line 0049");
}

TEST_F(ViewTest, FirstPaintOfATallWindowShowsEveryRow) {
    // 70 rows: more than the 60 lines assumed before the file is read, and more than the
    // loaded window's standard 80 lines can cover once it scrolls a page up.
    open(numbered_lines(300), 40, 72);
    ASSERT_EQ(WinHeight, 70);
    for (int row = 0; row < 70; ++row)
        EXPECT_EQ(client_row(row), "line " + std::to_string(10000 + row).substr(1)) << row;
    vscroll(SB_PAGEDOWN);
    vscroll(SB_PAGEDOWN);
    vscroll(SB_PAGEUP);
    EXPECT_EQ(top_line_in_screen, 70);
    for (int row = 0; row < 70; ++row)
        EXPECT_EQ(client_row(row), "line " + std::to_string(10070 + row).substr(1)) << row;
}

// The paint also draws the row above the strip, which the clip keeps from the display.
TEST_F(ViewTest, PaintDrawsTheTouchedRows) {
    open(numbered_lines(100), 40, 30, "", 12);
    InvalidateRect(hwnd_, nullptr, FALSE);
    ValidateRect(hwnd_, nullptr);
    RECT strip{0, 100, 100, 130};  // rows 8 to 10 with a 12-pixel cell
    InvalidateRect(hwnd_, &strip, TRUE);
    UpdateWindow(hwnd_);
    EXPECT_EQ(client_text_rows(), (std::set<int>{8, 9, 10}));
    for (int row = 8; row <= 10; ++row)
        EXPECT_EQ(client_row(row), "line " + std::to_string(10000 + row).substr(1));
}

TEST_F(ViewTest, HorizontalPositionSkipsLeadingCharacters) {
    open("12345\nabcdefghijklmnop\n" + numbered_lines(3, 120), 60, 10);
    nHscrollPos = 8;
    repaint_all();
    EXPECT_EQ(client_row(0), "");
    EXPECT_EQ(client_row(1), "ijklmnop");
}

TEST_F(ViewTest, ScrollingAboveTheLoadedWindowLoadsAPageAbove) {
    open(numbered_lines(300), 40, 22);
    vscroll(SB_THUMBTRACK, 100);
    ASSERT_EQ(first_line_loaded, 100);
    ASSERT_EQ(last_line_loaded, 179);
    vscroll(SB_THUMBTRACK, 95);
    EXPECT_EQ(first_line_loaded, 75);
    EXPECT_EQ(last_line_loaded, 154);
    EXPECT_EQ(client_row(0), "line 0095");
}

TEST_F(ViewTest, MissingFileLeavesTheWindowEmpty) {
    open_tail("/nonexistent/kelx/file", 40, 12);
    EXPECT_EQ(file_handle, -1);
    EXPECT_EQ(lines_in_file, 0);
    EXPECT_EQ(nVscrollMax, 0);
    for (int row = 0; row < WinHeight; ++row)
        EXPECT_EQ(client_row(row), "");
    vscroll(SB_LINEDOWN);
    EXPECT_EQ(top_line_in_screen, 0);
}

// --- vertical scrolling ---------------------------------------------------------------------

enum class Repaint { None, Move, Whole };

struct VCase {
    const char* name;
    int lines, rows;  // file lines, client rows
    int top, pos;     // state before
    WPARAM code;
    int thumb;
    int want_top, want_pos;
    Repaint repaint;
    int rows_moved;  // for Move: the rows the picture moves up (negative: down)
};
// The case's name, so that test lists show it rather than the struct's bytes (a pointer among
// them, different in every build).
void PrintTo(const VCase& c, std::ostream* os) {
    *os << c.name;
}

class VScroll : public ViewTest, public testing::WithParamInterface<VCase> {};

TEST_P(VScroll, MovesTopLinePositionAndPixels) {
    const VCase& c = GetParam();
    open(numbered_lines(c.lines), 40, c.rows + 2);
    ASSERT_EQ(WinHeight, c.rows);
    top_line_in_screen = static_cast<std::int16_t>(c.top);
    nVscrollPos = static_cast<std::int16_t>(c.pos);
    SetScrollPos(hwnd_, SB_VERT, nVscrollPos, TRUE);
    repaint_all();
    display_->clear_log();

    vscroll(c.code, c.thumb);
    EXPECT_EQ(top_line_in_screen, c.want_top);
    EXPECT_EQ(nVscrollPos, c.want_pos);
    // The bar itself never shows a position outside its range.
    EXPECT_EQ(GetScrollPos(hwnd_, SB_VERT), std::clamp<int>(c.want_pos, 0, nVscrollMax));
    switch (c.repaint) {
        case Repaint::None:
            EXPECT_TRUE(display_->moves.empty());
            EXPECT_TRUE(display_->text_rows.empty());
            break;
        case Repaint::Move: {
            ASSERT_EQ(display_->moves.size(), 1u);
            EXPECT_EQ(display_->moves[0], (Move{0, -16 * c.rows_moved}));
            // Only the uncovered strip and the row above it are drawn.
            const int strip = std::abs(c.rows_moved);
            for (int r : client_text_rows())
                EXPECT_TRUE(c.rows_moved > 0 ? r >= c.rows - strip - 1 : r <= strip) << r;
            break;
        }
        case Repaint::Whole:
            EXPECT_TRUE(display_->moves.empty());
            EXPECT_GE(client_text_rows().size(),
                      static_cast<std::size_t>(std::min(c.rows, c.lines)));
            break;
    }
    for (int row = 0; row < c.rows; ++row) {
        const int line = c.want_top + row;
        EXPECT_EQ(client_row(row),
                  line < c.lines ? "line " + std::to_string(10000 + line).substr(1) : "")
            << "row " << row;
    }
    expect_same_as_full_repaint();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VScroll,
    testing::Values(
        VCase{"LineDown", 100, 20, 0, 0, SB_LINEDOWN, 0, 1, 1, Repaint::Move, 1},
        VCase{"LineUp", 100, 20, 10, 10, SB_LINEUP, 0, 9, 9, Repaint::Move, -1},
        VCase{"PageDown", 100, 20, 10, 10, SB_PAGEDOWN, 0, 30, 30, Repaint::Whole, 0},
        VCase{"Bottom", 100, 20, 0, 0, SB_BOTTOM, 0, 80, 82, Repaint::Whole, 0},
        VCase{"Top", 100, 20, 50, 50, SB_TOP, 0, 0, 0, Repaint::Whole, 0},
        VCase{"PageDownPastTheEnd", 100, 20, 70, 70, SB_PAGEDOWN, 0, 80, 90, Repaint::Whole, 0},
        // After the bar drifted past its range: the bar is clamped by 8, the text moves by 1.
        VCase{"UpAfterDrift", 100, 20, 80, 90, SB_LINEUP, 0, 79, 82, Repaint::Move, -1},
        VCase{"PageUpPastTheTop", 100, 20, 5, 5, SB_PAGEUP, 0, 0, -15, Repaint::Whole, 0},
        VCase{"DownAfterDriftAbove", 100, 20, 0, -15, SB_LINEDOWN, 0, 1, 0, Repaint::Move, 1},
        // The bar is at its end, the text is not: the text still moves.
        VCase{"DownWithTheBarAtItsEnd", 100, 20, 79, 82, SB_LINEDOWN, 0, 80, 82, Repaint::Move, 1},
        VCase{"DownInAShortFile", 10, 30, 0, 0, SB_LINEDOWN, 0, 0, 1, Repaint::Whole, 0},
        VCase{"BottomInAShortFile", 10, 30, 0, 0, SB_BOTTOM, 0, 0, 0, Repaint::Whole, 0},
        VCase{"ThumbPositionDoesNothing", 100, 20, 10, 10, SB_THUMBPOSITION, 40, 10, 10,
              Repaint::None, 0},
        VCase{"EndScrollDoesNothing", 100, 20, 10, 10, SB_ENDSCROLL, 0, 10, 10, Repaint::None, 0},
        VCase{"ThumbTrack", 100, 20, 10, 10, SB_THUMBTRACK, 13, 13, 13, Repaint::Move, 3},
        VCase{"TopPastTheEndIsClampedByAnyMessage", 100, 20, 500, 82, SB_ENDSCROLL, 0, 80, 82,
              Repaint::Whole, 0},
        // The drift stops at the ends of the 16-bit range: the bar never wraps to the other
        // end of its trough. Below, it stops at -32,767, whose negation still fits 16 bits,
        // so Down after the longest drift above takes the clamp's step back to 0 (-32,768
        // would negate to itself and hold the bar at its stop for good).
        VCase{"UpAtTheEndOf16Bits", 100, 20, 0, -32767, SB_LINEUP, 0, 0, -32767, Repaint::Whole, 0},
        VCase{"PageUpStopsAtTheEndOf16Bits", 100, 20, 0, -32760, SB_PAGEUP, 0, 0, -32767,
              Repaint::Whole, 0},
        VCase{"PageDownStopsAtTheEndOf16Bits", 100, 20, 80, 32760, SB_PAGEDOWN, 0, 80, 32767,
              Repaint::Whole, 0},
        VCase{"DownAfterTheLongestDriftAbove", 100, 20, 0, -32767, SB_LINEDOWN, 0, 1, 0,
              Repaint::Move, 1}),
    [](const testing::TestParamInfo<VCase>& info) { return std::string(info.param.name); });

TEST_F(ViewTest, DraggingTheThumbFollowsItWithPixelMoves) {
    open(numbered_lines(100), 40, 22);
    vscroll(SB_THUMBTRACK, 10);
    display_->clear_log();
    for (int thumb = 12; thumb <= 30; thumb += 6) {
        vscroll(SB_THUMBTRACK, thumb);
        EXPECT_EQ(top_line_in_screen, thumb);
        EXPECT_EQ(nVscrollPos, thumb);
    }
    EXPECT_EQ(display_->moves, (std::vector<Move>{{0, -32}, {0, -96}, {0, -96}, {0, -96}}));
    EXPECT_EQ(client_row(0), "line 0030");
    expect_same_as_full_repaint();
}

// The step clamp works in 16 bits throughout, -position included.
TEST(ScrollStep, ClampIsSixteenBitArithmetic) {
    struct Case {
        std::int16_t inc, pos, max, want;
    } cases[] = {
        {5, 0, 3, 3},
        {-5, 2, 10, -2},
        {4, 2, 10, 4},
        {-1, 0, 0, 0},
        {1, -15, 82, 15},
        {-3, 90, 82, -8},
        {1, -32768, 82, -32686},  // max - pos wraps, and -(-32768) is -32768
        {-1, -32768, 0, -32768},
    };
    for (const Case& c : cases)
        EXPECT_EQ(K_clamp_scroll_step(c.inc, c.pos, c.max), c.want)
            << c.inc << " " << c.pos << " " << c.max;
}

// --- horizontal scrolling -------------------------------------------------------------------

TEST_F(ViewTest, HorizontalSequenceStepsClampsAndMovesPixels) {
    open(numbered_lines(10, 300), 81, 23);
    ASSERT_EQ(WinWidth, 80);
    ASSERT_EQ(nHscrollMax, 178);
    struct Step {
        WPARAM code;
        int thumb;
        int want_pos;
        int want_dx;  // 0: no pixels move
    } steps[] = {
        {SB_PAGEDOWN, 0, 8, -64},
        {SB_PAGEDOWN, 0, 16, -64},
        {SB_PAGEDOWN, 0, 24, -64},
        {SB_THUMBTRACK, 100, 24, 0},
        {SB_THUMBPOSITION, 100, 100, -76 * 8},
        {SB_THUMBPOSITION, 24, 24, 76 * 8},
        {SB_THUMBPOSITION, 200, 178, 0},  // 154 columns: more than the client, repainted
        {SB_LINEDOWN, 0, 178, 0},
        {SB_LINEUP, 0, 177, 8},
        {SB_TOP, 0, 177, 0},
        {SB_BOTTOM, 0, 177, 0},
        {SB_PAGEUP, 0, 169, 64},
    };
    for (const Step& s : steps) {
        display_->clear_log();
        hscroll(s.code, s.thumb);
        EXPECT_EQ(nHscrollPos, s.want_pos) << s.code << " " << s.thumb;
        EXPECT_EQ(GetScrollPos(hwnd_, SB_HORZ), s.want_pos);
        if (s.want_dx == 0)
            EXPECT_TRUE(display_->moves.empty());
        else
            EXPECT_EQ(display_->moves, (std::vector<Move>{{s.want_dx, 0}}));
        expect_same_as_full_repaint();
    }
    EXPECT_EQ(client_row(0), std::string(80, '.'));  // columns 169 to 248 of "line 0000...."
}

TEST_F(ViewTest, HorizontalRangeZeroKeepsPositionZero) {
    open(numbered_lines(20, 30), 81, 22);
    ASSERT_EQ(nHscrollMax, 0);
    for (WPARAM code : {SB_LINEDOWN, SB_PAGEDOWN, SB_THUMBPOSITION, SB_LINEUP}) {
        hscroll(code, 50);
        EXPECT_EQ(nHscrollPos, 0);
    }
    EXPECT_TRUE(display_->moves.empty());
}

// --- keys -----------------------------------------------------------------------------------

TEST_F(ViewTest, KeysDriveTheScrollHandlers) {
    open(numbered_lines(100, 120), 41, 23);
    ASSERT_EQ(WinHeight, 20);
    struct Step {
        WPARAM vk;
        int want_top, want_hpos;
    } steps[] = {
        {VK_DOWN, 1, 0},   {VK_NEXT, 21, 0}, {VK_UP, 20, 0},    {VK_PRIOR, 0, 0}, {VK_END, 80, 0},
        {VK_HOME, 0, 0},   {VK_RIGHT, 0, 8}, {VK_RIGHT, 0, 16}, {VK_LEFT, 0, 8},  {VK_TAB, 0, 8},
        {VK_RETURN, 0, 8}, {'A', 0, 8},      {VK_ESCAPE, 0, 8}, {VK_F1, 0, 8},
    };
    for (const Step& s : steps) {
        key(s.vk);
        EXPECT_EQ(top_line_in_screen, s.want_top) << "vk " << s.vk;
        EXPECT_EQ(nHscrollPos, s.want_hpos) << "vk " << s.vk;
    }
    vscroll(SB_THUMBTRACK, 50);
    key(VK_HOME);
    EXPECT_EQ(top_line_in_screen, 0);
    EXPECT_EQ(nVscrollPos, 0);
    nHscrollPos = nHscrollMax;
    display_->clear_log();
    key(VK_RIGHT);
    EXPECT_EQ(nHscrollPos, nHscrollMax);
    EXPECT_TRUE(display_->moves.empty());
}

}  // namespace
}  // namespace kelx::test
