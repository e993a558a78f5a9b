// Painting: update regions, BeginPaint's rectangle and erase, ScrollWindow's strip, and that
// a scroll plus a partial repaint leaves the same screen as a full repaint.
#include "fixture.h"

namespace kelx::test {
namespace {

using PaintingTest = PlatformTest;

// The test's document: client row i shows "line <top + i>", drawn only for the rows the
// update rectangle touches, as a viewer does.
int g_top = 0;
int g_left = 0;

void paint_lines(HWND, HDC hdc, const PAINTSTRUCT& ps) {
    SelectObject(hdc, GetStockObject(OEM_FIXED_FONT));
    for (int i = ps.rcPaint.top / 16; i * 16 < ps.rcPaint.bottom; ++i) {
        const std::string text = "line " + std::to_string(g_top + i);
        TextOut(hdc, 0, static_cast<std::int16_t>(i * 16), text.c_str(),
                static_cast<std::int16_t>(text.size()));
    }
}

TEST_F(PaintingTest, TwoInvalidationsGiveOnePaintOfTheirUnion) {
    const HWND hwnd = shown_main();
    const RECT a{8, 16, 24, 32};
    const RECT b{40, 64, 80, 96};
    InvalidateRect(hwnd, &a, FALSE);
    InvalidateRect(hwnd, &b, TRUE);
    RECT update;
    EXPECT_TRUE(GetUpdateRect(hwnd, &update, FALSE));
    EXPECT_EQ(rect_text(update), "8,16-80,96");
    UpdateWindow(hwnd);
    ASSERT_EQ(only(WM_PAINT).size(), 1u);
    EXPECT_EQ(rect_text(only(WM_PAINT).front().rcPaint), "8,16-80,96");
    EXPECT_FALSE(GetUpdateRect(hwnd, &update, FALSE));  // BeginPaint validated it all
    UpdateWindow(hwnd);
    EXPECT_EQ(only(WM_PAINT).size(), 1u);
}

TEST_F(PaintingTest, InvalidatingIsClippedToTheClientAreaAndValidateRemovesIt) {
    const HWND hwnd = shown_main();
    const RECT outside{-50, -50, 400, 20};
    InvalidateRect(hwnd, &outside, FALSE);
    RECT update;
    GetUpdateRect(hwnd, &update, FALSE);
    EXPECT_EQ(rect_text(update), "0,0-312,20");
    ValidateRect(hwnd, nullptr);
    EXPECT_FALSE(GetUpdateRect(hwnd, &update, FALSE));
    UpdateWindow(hwnd);
    EXPECT_TRUE(only(WM_PAINT).empty());
    InvalidateRect(hwnd, nullptr, TRUE);
    GetUpdateRect(hwnd, &update, FALSE);
    EXPECT_EQ(rect_text(update), "0,0-312,144");
}

TEST_F(PaintingTest, BeginPaintErasesWithTheClassBrushOnlyWhenAsked) {
    painter() = paint_lines;
    g_top = 0;
    const HWND hwnd = shown_main();
    painter() = nullptr;
    ASSERT_EQ(row(2).substr(0, 6), U"line 0");
    const RECT first_row{0, 0, 312, 16};
    InvalidateRect(hwnd, &first_row, FALSE);
    UpdateWindow(hwnd);
    EXPECT_EQ(row(2).substr(0, 6), U"line 0");  // not erased, and nothing drew
    InvalidateRect(hwnd, &first_row, TRUE);
    UpdateWindow(hwnd);
    EXPECT_EQ(row(2).substr(0, 6), U"      ");
    EXPECT_EQ(display_->screen().at(0, 2).bg(), display::Color::White);
    EXPECT_EQ(row(3).substr(0, 6), U"line 1");  // outside the update region
}

TEST_F(PaintingTest, ScrollWindowMovesThePixelsAndPaintsOnlyTheUncoveredStrip) {
    painter() = paint_lines;
    g_top = 0;
    const HWND hwnd = shown_main();
    g_top = 2;
    ScrollWindow(hwnd, 0, -32, nullptr, nullptr);
    EXPECT_EQ(row(2).substr(0, 6), U"line 2");  // moved before any paint
    UpdateWindow(hwnd);
    ASSERT_EQ(only(WM_PAINT).size(), 1u);
    EXPECT_EQ(rect_text(only(WM_PAINT).front().rcPaint), "0,112-312,144");
    EXPECT_EQ(row(9).substr(0, 7), U"line 9 ");
    EXPECT_EQ(row(10).substr(0, 7), U"line 10");
    // The frame stays where it was: the bar column and the caption are not moved.
    EXPECT_EQ(row(0).substr(12, 14), U"Kelvane Viewer");
    EXPECT_EQ(row(2)[39], U'\u25B2');
}

TEST_F(PaintingTest, ScrollWindowCarriesWhatWasAlreadyInvalid) {
    const HWND hwnd = shown_main();
    const RECT r{0, 64, 312, 80};  // client row 4
    InvalidateRect(hwnd, &r, TRUE);
    ScrollWindow(hwnd, 0, -16, nullptr, nullptr);
    RECT update;
    GetUpdateRect(hwnd, &update, FALSE);
    EXPECT_EQ(rect_text(update), "0,48-312,144");  // row 3 (moved up) to the new bottom row
    UpdateWindow(hwnd);
    EXPECT_EQ(only(WM_PAINT).size(), 1u);
}

// After any scroll and the strip's repaint the screen must be what a full repaint draws.
TEST_F(PaintingTest, ScrollPlusPartialRepaintEqualsAFullRepaint) {
    struct Case {
        int dx_cells;
        int dy_rows;
    };
    const Case cases[] = {{0, 1}, {0, 3}, {0, -2}, {0, 8}, {0, -9}, {0, 12}, {2, 0}, {-5, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dx_cells) + "," + std::to_string(c.dy_rows));
        painter() = [](HWND, HDC hdc, const PAINTSTRUCT& ps) {
            SelectObject(hdc, GetStockObject(OEM_FIXED_FONT));
            for (int i = ps.rcPaint.top / 16; i * 16 < ps.rcPaint.bottom; ++i) {
                std::string text;
                for (int col = 0; col < 70; ++col)
                    text += static_cast<char>('a' + (g_top + i + col + 26 * 100) % 26);
                TextOut(hdc, 0, static_cast<std::int16_t>(i * 16), text.c_str() + 10 + g_left, 50);
            }
        };
        g_top = 0;
        g_left = 0;
        const HWND hwnd = shown_main();
        g_top += c.dy_rows;
        g_left += c.dx_cells;
        ScrollWindow(hwnd, static_cast<std::int16_t>(-8 * c.dx_cells),
                     static_cast<std::int16_t>(-16 * c.dy_rows), nullptr, nullptr);
        UpdateWindow(hwnd);
        const std::string partial = display_->screen().text_dump();
        InvalidateRect(hwnd, nullptr, TRUE);
        UpdateWindow(hwnd);
        EXPECT_EQ(partial, display_->screen().text_dump());
        TearDown();
        SetUp();
    }
}

// A painted popup of `main`'s over screen columns 4-13 and rows 4-6; the log cleared.
HWND shown_popup(HWND main) {
    const HWND popup = CreateWindow("Recorder", "", WS_POPUP | WS_VISIBLE, 8 * 4, 16 * 4, 8 * 10,
                                    16 * 3, main, 0, 0, nullptr);
    UpdateWindow(popup);
    recorded().clear();
    return popup;
}

TEST_F(PaintingTest, ADestroyedPopupLeavesItsAreaToRepaintBelow) {
    const HWND main = shown_main();
    DestroyWindow(shown_popup(main));
    UpdateWindow(main);
    const std::vector<Recorded> paints = only(WM_PAINT);
    ASSERT_EQ(paints.size(), 1u);
    EXPECT_EQ(paints.front().hwnd, main);
    EXPECT_EQ(rect_text(paints.front().rcPaint), "32,32-112,80");
}

TEST_F(PaintingTest, ScrollingUnderAPopupRepaintsInsteadOfMovingItsPicture) {
    const HWND main = shown_main();
    shown_popup(main);
    ScrollWindow(main, 0, -16, nullptr, nullptr);
    RECT update;
    GetUpdateRect(main, &update, FALSE);
    EXPECT_EQ(rect_text(update), "0,0-312,144");
}

}  // namespace
}  // namespace kelx::test
