// GDI: stock objects, text metrics from the display, TextOut's clipping, and the glyphs each
// font shows for bytes.
#include "fixture.h"
#include "gdi/gdi_internal.h"

namespace kelx::test {
namespace {

using GdiTest = PlatformTest;

TEST_F(GdiTest, StockObjectsAreStableAndSelectObjectReturnsThePrevious) {
    const HGDIOBJ oem = GetStockObject(OEM_FIXED_FONT);
    const HGDIOBJ fixed = GetStockObject(SYSTEM_FIXED_FONT);
    EXPECT_NE(oem, 0);
    EXPECT_NE(oem, fixed);
    EXPECT_EQ(GetStockObject(OEM_FIXED_FONT), oem);
    EXPECT_NE(GetStockObject(WHITE_BRUSH), 0);
    EXPECT_EQ(GetStockObject(9), 0);
    EXPECT_EQ(GetStockObject(-1), 0);
    const HWND hwnd = shown_main();
    const HDC hdc = GetDC(hwnd);
    const HGDIOBJ first = SelectObject(hdc, fixed);
    EXPECT_EQ(first, GetStockObject(SYSTEM_FONT));
    EXPECT_EQ(SelectObject(hdc, oem), fixed);
    EXPECT_EQ(SelectObject(hdc, 0x1234), 0);  // not an object: nothing changes
    EXPECT_EQ(SelectObject(hdc, fixed), oem);
    EXPECT_EQ(ReleaseDC(hwnd, hdc), 1);
    EXPECT_EQ(ReleaseDC(hwnd, hdc), 0);
}

TEST_F(GdiTest, TextMetricsComeFromTheDisplaysCell) {
    for (const int height : {16, 12}) {
        SCOPED_TRACE(height);
        TearDown();
        attach(40, 12, 8, height);
        const HWND hwnd = create_main();
        const HDC hdc = GetDC(hwnd);
        for (const std::int16_t font : {SYSTEM_FIXED_FONT, OEM_FIXED_FONT}) {
            SelectObject(hdc, GetStockObject(font));
            TEXTMETRIC tm;
            ASSERT_TRUE(GetTextMetrics(hdc, &tm));
            EXPECT_EQ(tm.tmAveCharWidth, 8);
            EXPECT_EQ(tm.tmHeight + tm.tmExternalLeading, height);
        }
        ReleaseDC(hwnd, hdc);
    }
}

TEST_F(GdiTest, TextOutIsClippedToTheClientAreaAndDrawsNothingForNoCount) {
    const HWND hwnd = shown_main();
    const HDC hdc = GetDC(hwnd);
    const std::string wide(60, 'x');
    TextOut(hdc, 0, 0, wide.c_str(), 60);
    EXPECT_EQ(row(2).substr(0, 39), std::u32string(39, U'x'));
    EXPECT_EQ(row(2)[39], U'\u25B2');        // the bar's arrow is not drawn over
    TextOut(hdc, 0, -16, wide.c_str(), 60);  // above the client: the menu bar stays blank
    EXPECT_EQ(row(1), std::u32string(40, U' '));
    for (const std::int16_t count : {0, -1, -32768}) {
        TextOut(hdc, 0, 16, "abc", count);
        EXPECT_EQ(row(3).substr(0, 3), U"   ");
    }
    TextOut(hdc, 0, 16, "abc", 2);
    EXPECT_EQ(row(3).substr(0, 3), U"ab ");
    ReleaseDC(hwnd, hdc);
}

TEST_F(GdiTest, APaintDrawsOnlyInsideItsUpdateRegion) {
    const HWND hwnd = shown_main();
    painter() = [](HWND, HDC hdc, const PAINTSTRUCT&) {
        for (int r = 0; r < 9; ++r)
            TextOut(hdc, 0, static_cast<std::int16_t>(16 * r), "painted", 7);
    };
    const RECT a{0, 16, 312, 32};
    const RECT b{0, 80, 312, 96};
    InvalidateRect(hwnd, &a, TRUE);
    InvalidateRect(hwnd, &b, TRUE);
    UpdateWindow(hwnd);
    for (int r = 0; r < 9; ++r) {
        SCOPED_TRACE(r);
        const bool inside = r == 1 || r == 5;
        EXPECT_EQ(row(2 + r).substr(0, 7), inside ? U"painted" : U"       ");
    }
}

// A line of text the clip does not reach goes no further than GDI; one it reaches by a pixel
// goes to the display.
TEST_F(GdiTest, TextOutsideEveryClipRectangleReachesNoDisplay) {
    struct Counting : display::HeadlessDisplay {
        using HeadlessDisplay::HeadlessDisplay;
        void text(int x, int y, display::Font font, const display::Ink& ink,
                  std::u32string_view glyphs, const display::Rect& clip) override {
            tops.push_back(y);
            HeadlessDisplay::text(x, y, font, ink, glyphs, clip);
        }
        std::vector<int> tops;
    };
    TearDown();
    Counting* counting = attach<Counting>(kColumns, kRows);
    const HWND hwnd = shown_main();
    painter() = [](HWND, HDC hdc, const PAINTSTRUCT&) {
        for (const std::int16_t y : {48, 64, 80, 95, 96, 112})
            TextOut(hdc, 0, y, "painted", 7);
    };
    const RECT strip{0, 80, 312, 96};  // client row 5
    InvalidateRect(hwnd, &strip, TRUE);
    counting->tops.clear();
    UpdateWindow(hwnd);
    // Client y 64 ends where the strip starts, 96 starts where it ends; 95 overlaps it by a
    // pixel. The display's y counts from the screen's top, two rows above the client's.
    EXPECT_EQ(counting->tops, (std::vector<int>{32 + 80, 32 + 95}));
    EXPECT_EQ(row(2 + 5).substr(0, 7), U"painted");
    EXPECT_EQ(row(2 + 4).substr(0, 7), U"       ");
    EXPECT_EQ(row(2 + 6).substr(0, 7), U"       ");
}

TEST_F(GdiTest, TheOemFontShowsCodePage437AndTheSystemFontsLatin1) {
    struct Anchor {
        unsigned char byte;
        char32_t oem;
        char32_t ansi;
    };
    const Anchor anchors[] = {
        {0x00, U' ', U' '},           {0x01, U'\u263A', U' '},      {0x0D, U'\u266A', U' '},
        {0x1B, U'\u2190', U' '},      {0x1F, U'\u25BC', U' '},      {'A', U'A', U'A'},
        {0x7F, U'\u2302', U' '},      {0x80, U'\u00C7', U' '},      {0xB0, U'\u2591', U'\u00B0'},
        {0xC9, U'\u2554', U'\u00C9'}, {0xDB, U'\u2588', U'\u00DB'}, {0xE1, U'\u00DF', U'\u00E1'},
        {0xF9, U'\u2219', U'\u00F9'}, {0xFA, U'\u00B7', U'\u00FA'}, {0xFF, U'\u00A0', U'\u00FF'},
    };
    for (const Anchor& a : anchors) {
        SCOPED_TRACE(static_cast<int>(a.byte));
        const std::string_view one(reinterpret_cast<const char*>(&a.byte), 1);
        EXPECT_EQ(gdi::glyphs_for(display::Font::Oem, one), std::u32string(1, a.oem));
        EXPECT_EQ(gdi::glyphs_for(display::Font::SystemFixed, one), std::u32string(1, a.ansi));
    }
    // A long run takes each byte's glyph wherever it lies: runs of plain letters with a
    // control, a DEL or a high byte at each place of a block of sixteen, or none.
    for (const unsigned char odd : {0x00, 0x1F, 0x7F, 0x80, 0xFF, 0x20}) {
        for (std::size_t at = 0; at < 40; at += 3) {
            std::string text;
            for (std::size_t i = 0; i < 45; ++i)
                text += static_cast<char>(i == at ? odd : 0x20 + (i * 7) % 0x5F);
            for (const display::Font font : {display::Font::Oem, display::Font::SystemFixed}) {
                std::u32string one_by_one;
                for (const char c : text)
                    one_by_one += gdi::glyphs_for(font, std::string_view(&c, 1));
                EXPECT_EQ(gdi::glyphs_for(font, text), one_by_one)
                    << "byte " << static_cast<int>(odd) << " at " << at;
            }
        }
    }
    // And on the screen, one cell per byte, so columns stay columns.
    const HWND hwnd = shown_main();
    const HDC hdc = GetDC(hwnd);
    SelectObject(hdc, GetStockObject(OEM_FIXED_FONT));
    const char bytes[] = {'a', 0x0D, 0x1B, '\0', static_cast<char>(0xDB), 'z'};
    TextOut(hdc, 0, 0, bytes, 6);
    EXPECT_EQ(row(2).substr(0, 7), U"a\u266A\u2190 \u2588z ");
    ReleaseDC(hwnd, hdc);
}

}  // namespace
}  // namespace kelx::test
