// Window scroll bars: range and position, hiding on an empty range, drawing, and the
// messages that mouse clicks, drags, held buttons and the wheel send.
#include <set>

#include "fixture.h"

namespace kelx::test {
namespace {

using display::MouseEvent;

// A headless display whose clock runs where the script says: tick() queues a moment at
// which a wait with a timeout times out (a wait without one passes over it).
class TickingDisplay : public display::HeadlessDisplay {
  public:
    using HeadlessDisplay::HeadlessDisplay;
    std::vector<int> timeouts_ms;

    void tick() { push(display::DamageEvent{kTick}); }

    std::optional<display::Event> next_event(
        std::optional<std::chrono::milliseconds> timeout) override {
        for (;;) {
            std::optional<display::Event> event = HeadlessDisplay::next_event(timeout);
            const auto* damage = event ? std::get_if<display::DamageEvent>(&*event) : nullptr;
            if (!damage || damage->rect != kTick)
                return event;
            if (timeout) {
                timeouts_ms.push_back(static_cast<int>(timeout->count()));
                return std::nullopt;
            }
        }
    }

  private:
    static constexpr display::Rect kTick{-7, -7, -7, -7};
};

class ScrollBarTest : public PlatformTest {
  protected:
    void SetUp() override {
        platform::register_resources(test_resources());
        ticking_ = attach<TickingDisplay>(kColumns, kRows);
    }

    // The codes of every WM_VSCROLL (or WM_HSCROLL) received, with the position carried by the
    // thumb codes.
    static std::vector<std::string> scrolls(UINT message = WM_VSCROLL) {
        std::vector<std::string> out;
        static const char* names[] = {"LINEUP",   "LINEDOWN",      "PAGEUP",
                                      "PAGEDOWN", "THUMBPOSITION", "THUMBTRACK",
                                      "TOP",      "BOTTOM",        "ENDSCROLL"};
        for (const Recorded& r : only(message)) {
            std::string s = r.wParam <= 8 ? names[r.wParam] : std::to_string(r.wParam);
            if (r.wParam == SB_THUMBTRACK || r.wParam == SB_THUMBPOSITION)
                s += " " + std::to_string(static_cast<std::int16_t>(LOWORD(r.lParam)));
            out.push_back(s);
        }
        return out;
    }

    // Column 39 holds the vertical bar: rows 2 (up arrow) to 10 (down arrow), the track rows
    // 3-9; row 11 the horizontal bar: columns 0 (left arrow) to 38 (right arrow).
    std::u32string bar_column() const {
        std::u32string out;
        for (int r = 2; r <= 10; ++r)
            out += display_->screen().at(39, r).glyph();
        return out;
    }

    TickingDisplay* ticking_ = nullptr;
};

TEST_F(ScrollBarTest, PositionIsKeptWithinTheRangeAndSetReturnsTheOld) {
    const HWND hwnd = shown_main();
    SetScrollRange(hwnd, SB_VERT, 0, 50, FALSE);
    EXPECT_EQ(SetScrollPos(hwnd, SB_VERT, 20, TRUE), 0);
    EXPECT_EQ(SetScrollPos(hwnd, SB_VERT, 80, TRUE), 20);
    EXPECT_EQ(GetScrollPos(hwnd, SB_VERT), 50);
    EXPECT_EQ(SetScrollPos(hwnd, SB_VERT, -3, TRUE), 50);
    EXPECT_EQ(GetScrollPos(hwnd, SB_VERT), 0);
    SetScrollPos(hwnd, SB_VERT, 40, FALSE);
    SetScrollRange(hwnd, SB_VERT, 0, 10, FALSE);  // a smaller range pulls the position in
    EXPECT_EQ(GetScrollPos(hwnd, SB_VERT), 10);
    std::int16_t lo = -1, hi = -1;
    GetScrollRange(hwnd, SB_VERT, &lo, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 10);
}

TEST_F(ScrollBarTest, TheThumbStandsByPositionWithinTheRange) {
    const HWND hwnd = shown_main();
    SetScrollRange(hwnd, SB_VERT, 0, 60, FALSE);
    struct Case {
        std::int16_t pos;
        const char32_t* column;
    };
    const Case cases[] = {
        {0, U"\u25B2\u2588\u2591\u2591\u2591\u2591\u2591\u2591\u25BC"},
        {30, U"\u25B2\u2591\u2591\u2591\u2588\u2591\u2591\u2591\u25BC"},
        {60, U"\u25B2\u2591\u2591\u2591\u2591\u2591\u2591\u2588\u25BC"},
        {6, U"\u25B2\u2591\u2588\u2591\u2591\u2591\u2591\u2591\u25BC"},  // 6 of 60: 0.6 of a slot
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pos);
        SetScrollPos(hwnd, SB_VERT, c.pos, TRUE);
        EXPECT_EQ(bar_column(), c.column);
    }
    SetScrollRange(hwnd, SB_HORZ, 0, 10, FALSE);
    SetScrollPos(hwnd, SB_HORZ, 10, TRUE);
    const std::u32string bottom = row(11);
    EXPECT_EQ(bottom[0], U'\u25C4');
    EXPECT_EQ(bottom[37], U'\u2588');
    EXPECT_EQ(bottom[38], U'\u25BA');
    EXPECT_EQ(display_->screen().at(39, 11).bg(), display::Color::Silver);  // the corner
}

// A headless display that notes the rows of every clip the bars' parts are drawn in.
class BarPartsDisplay : public display::HeadlessDisplay {
  public:
    using HeadlessDisplay::HeadlessDisplay;
    std::set<int> rows_drawn;

    void button(const display::Rect& r, bool pressed, const display::Rect& clip) override {
        note(r, clip);
        HeadlessDisplay::button(r, pressed, clip);
    }
    void arrow(const display::Rect& r, display::Direction d, const display::Rect& clip) override {
        note(r, clip);
        HeadlessDisplay::arrow(r, d, clip);
    }
    void trough(const display::Rect& r, const display::Rect& clip) override {
        note(r, clip);
        HeadlessDisplay::trough(r, clip);
    }
    void thumb(const display::Rect& r, const display::Rect& clip) override {
        note(r, clip);
        HeadlessDisplay::thumb(r, clip);
    }

  private:
    void note(const display::Rect& r, const display::Rect& clip) {
        const display::Rect drawn = r.intersect(clip);
        for (int row = drawn.top / 16; row * 16 < drawn.bottom; ++row)
            rows_drawn.insert(row);
    }
};

// A new position repaints the thumb's old and new cells, nothing where the thumb stays, and
// leaves the bar as a whole repaint draws it.
TEST_F(ScrollBarTest, ANewPositionRepaintsOnlyWhereTheThumbWasAndIs) {
    auto* parts = attach<BarPartsDisplay>(kColumns, kRows);
    const HWND hwnd = shown_main();
    SetScrollRange(hwnd, SB_VERT, 0, 60, TRUE);
    struct Case {
        std::int16_t from, to;
        std::set<int> rows;  // the track's rows 3-9 hold slots 0-6
    };
    const Case cases[] = {
        {0, 6, {3, 4}}, {6, 7, {}}, {7, 60, {4, 9}}, {60, 59, {}}, {60, 0, {3, 9}}, {30, 30, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        SetScrollPos(hwnd, SB_VERT, c.from, TRUE);
        parts->rows_drawn.clear();
        SetScrollPos(hwnd, SB_VERT, c.to, TRUE);
        EXPECT_EQ(parts->rows_drawn, c.rows);
        const std::u32string partial = bar_column();
        SetScrollRange(hwnd, SB_VERT, 0, 60, TRUE);  // the whole bar again
        EXPECT_EQ(partial, bar_column());
    }
    // A range changed without a redraw has moved the thumb from where it was drawn: the next
    // position repaints from what the bar shows, not from the old position in the new range.
    SetScrollPos(hwnd, SB_VERT, 30, TRUE);
    SetScrollRange(hwnd, SB_VERT, 0, 120, FALSE);
    SetScrollPos(hwnd, SB_VERT, 31, TRUE);
    const std::u32string partial = bar_column();
    SetScrollRange(hwnd, SB_VERT, 0, 120, TRUE);
    EXPECT_EQ(partial, bar_column());
}

TEST_F(ScrollBarTest, AnEmptyRangeHidesTheBarAndTheClientTakesItsPlace) {
    const HWND hwnd = shown_main();
    SetScrollRange(hwnd, SB_VERT, 0, 5, FALSE);
    recorded().clear();
    SetScrollRange(hwnd, SB_VERT, 3, 3, FALSE);
    // WM_SIZE arrived inside the call, with the bar's column given to the client.
    ASSERT_EQ(only(WM_SIZE).size(), 1u);
    EXPECT_EQ(LOWORD(only(WM_SIZE).front().lParam), 40 * 8);
    EXPECT_EQ(HIWORD(only(WM_SIZE).front().lParam), 9 * 16);
    RECT client;
    GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right, 320);
    UpdateWindow(hwnd);
    ASSERT_EQ(only(WM_PAINT).size(), 1u);
    EXPECT_EQ(rect_text(only(WM_PAINT).front().rcPaint), "0,0-320,144");  // CS_HREDRAW: all
    EXPECT_EQ(row(2)[39], U' ');
    EXPECT_EQ(display_->screen().at(39, 2).bg(), display::Color::White);
    EXPECT_EQ(row(11)[39], U'\u25BA');  // the horizontal bar now runs to the last column

    recorded().clear();
    SetScrollRange(hwnd, SB_VERT, 3, 3, FALSE);  // no change: no message
    EXPECT_TRUE(only(WM_SIZE).empty());
    SetScrollRange(hwnd, SB_VERT, 0, 9, FALSE);  // non-empty again: the bar comes back
    ASSERT_EQ(only(WM_SIZE).size(), 1u);
    EXPECT_EQ(LOWORD(only(WM_SIZE).front().lParam), 39 * 8);
    EXPECT_EQ(row(2)[39], U'\u25B2');
}

// A viewer learns its real range while painting: the bar it hides then leaves the whole
// client to paint again, which the loop delivers before it waits for input.
TEST_F(ScrollBarTest, ABarHiddenDuringAPaintBringsAnotherPaintFromTheLoop) {
    const HWND hwnd = create_main();
    painter() = [](HWND h, HDC, const PAINTSTRUCT&) {
        SetScrollRange(h, SB_VERT, 0, 0, FALSE);
        SetScrollRange(h, SB_HORZ, 0, 0, FALSE);
    };
    ShowWindow(hwnd, SW_SHOWNORMAL);
    UpdateWindow(hwnd);
    run_loop();
    EXPECT_EQ(messages_among({WM_SIZE, WM_PAINT}),
              (std::vector<UINT>{WM_SIZE, WM_PAINT, WM_SIZE, WM_SIZE, WM_PAINT}));
    const std::vector<Recorded> paints = only(WM_PAINT);
    EXPECT_EQ(rect_text(paints.back().rcPaint), "0,0-320,160");
    EXPECT_EQ(HIWORD(only(WM_SIZE).back().lParam), 10 * 16);
    EXPECT_EQ(row(11), std::u32string(kColumns, U' '));  // no bar left in the last row
}

TEST_F(ScrollBarTest, WithoutRedrawStylesOnlyTheExposedColumnIsRepainted) {
    const HWND hwnd = shown_main(WS_VSCROLL | WS_HSCROLL, 0);
    SetScrollRange(hwnd, SB_VERT, 0, 0, FALSE);
    UpdateWindow(hwnd);
    ASSERT_EQ(only(WM_PAINT).size(), 1u);
    EXPECT_EQ(rect_text(only(WM_PAINT).front().rcPaint), "312,0-320,144");
}

struct ClickCase {
    const char* name;
    std::int16_t pos;  // of the vertical bar, range 0-60
    int column;
    int row;
    UINT message;
    std::vector<std::string> sent;
};

TEST_F(ScrollBarTest, AClickSendsItsCodeThenEndScroll) {
    const ClickCase cases[] = {
        {"down arrow", 0, 39, 10, WM_VSCROLL, {"LINEDOWN", "ENDSCROLL"}},
        {"up arrow", 30, 39, 2, WM_VSCROLL, {"LINEUP", "ENDSCROLL"}},
        {"trough below", 0, 39, 8, WM_VSCROLL, {"PAGEDOWN", "ENDSCROLL"}},
        {"trough above", 60, 39, 4, WM_VSCROLL, {"PAGEUP", "ENDSCROLL"}},
        {"thumb, not moved", 30, 39, 6, WM_VSCROLL, {"THUMBPOSITION 30", "ENDSCROLL"}},
        {"right arrow", 0, 38, 11, WM_HSCROLL, {"LINEDOWN", "ENDSCROLL"}},
        {"left arrow", 0, 0, 11, WM_HSCROLL, {"LINEUP", "ENDSCROLL"}},
        {"horizontal trough", 0, 20, 11, WM_HSCROLL, {"PAGEDOWN", "ENDSCROLL"}},
    };
    for (const ClickCase& c : cases) {
        SCOPED_TRACE(c.name);
        const HWND hwnd = shown_main();
        SetScrollRange(hwnd, SB_VERT, 0, 60, FALSE);
        SetScrollPos(hwnd, SB_VERT, c.pos, TRUE);
        SetScrollRange(hwnd, SB_HORZ, 0, 100, TRUE);
        press(c.column, c.row);
        release(c.column, c.row);
        run_loop();
        EXPECT_EQ(scrolls(c.message), c.sent);
        EXPECT_TRUE(scrolls(c.message == WM_VSCROLL ? WM_HSCROLL : WM_VSCROLL).empty());
        TearDown();
        SetUp();
    }
}

TEST_F(ScrollBarTest, DraggingTheThumbTracksThePositionUnderThePointer) {
    const HWND hwnd = shown_main();
    SetScrollRange(hwnd, SB_VERT, 0, 60, FALSE);  // 6 slots: 10 positions a row
    press(39, 3);
    move(39, 5);
    move(39, 5);  // no new position: nothing sent
    move(39, 8);
    EXPECT_EQ(bar_column().size(), 9u);
    move(30, 12);  // past the end of the bar: the last position
    release(30, 7);
    run_loop();
    EXPECT_EQ(scrolls(),
              (std::vector<std::string>{"THUMBTRACK 20", "THUMBTRACK 50", "THUMBTRACK 60",
                                        "THUMBTRACK 40", "THUMBPOSITION 40", "ENDSCROLL"}));
}

TEST_F(ScrollBarTest, TheDraggedThumbIsDrawnUnderThePointerThenAtThePosition) {
    const HWND hwnd = shown_main();
    SetScrollRange(hwnd, SB_VERT, 0, 60, FALSE);
    press(39, 3);
    move(39, 6);
    // The loop is still tracking when the script runs dry; the close request ends the drag.
    run_loop();
    EXPECT_EQ(scrolls(),
              (std::vector<std::string>{"THUMBTRACK 30", "THUMBPOSITION 30", "ENDSCROLL"}));
    // The procedure never moved the position, so the thumb went back to 0 after the drag.
    EXPECT_EQ(display_->screen().at(39, 3).glyph(), U'\u2588');
}

TEST_F(ScrollBarTest, AHeldArrowRepeatsAfterADelayThenSteadily) {
    const HWND hwnd = shown_main();
    SetScrollRange(hwnd, SB_VERT, 0, 60, FALSE);
    press(39, 10);
    for (int i = 0; i < 3; ++i)
        ticking_->tick();
    release(39, 10);
    run_loop();
    EXPECT_EQ(scrolls(), (std::vector<std::string>{"LINEDOWN", "LINEDOWN", "LINEDOWN", "LINEDOWN",
                                                   "ENDSCROLL"}));
    EXPECT_EQ(ticking_->timeouts_ms,
              (std::vector<int>{user::SCROLL_FIRST_DELAY_MS, user::SCROLL_REPEAT_DELAY_MS,
                                user::SCROLL_REPEAT_DELAY_MS}));
}

// A procedure that moves the bar as a viewer does, so that the thumb travels.
LRESULT following_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_VSCROLL) {
        const std::int16_t pos = GetScrollPos(hwnd, SB_VERT);
        if (wParam == SB_PAGEDOWN)
            SetScrollPos(hwnd, SB_VERT, static_cast<std::int16_t>(pos + 10), TRUE);
        if (wParam == SB_LINEDOWN)
            SetScrollPos(hwnd, SB_VERT, static_cast<std::int16_t>(pos + 1), TRUE);
    }
    return recording_proc(hwnd, message, wParam, lParam);
}

TEST_F(ScrollBarTest, AHeldTroughRepeatsOnlyWhileThePointerIsOnTheSameSideOfTheThumb) {
    WNDCLASS wc{};
    export_procedure("FOLLOWING_PROC", following_proc);
    wc.lpfnWndProc = following_proc;
    wc.hbrBackground = GetStockObject(WHITE_BRUSH);
    wc.lpszMenuName = "MENU";
    wc.lpszClassName = "Follower";
    RegisterClass(&wc);
    const HWND hwnd = CreateWindow("Follower", "", WS_OVERLAPPEDWINDOW | WS_VSCROLL, CW_USEDEFAULT,
                                   0, CW_USEDEFAULT, 0, 0, 0, 0, nullptr);
    ShowWindow(hwnd, SW_SHOW);
    SetScrollRange(hwnd, SB_VERT, 0, 70, FALSE);  // 8 track rows (3-10): 7 slots, 10 a row
    // Pressed at row 6 (position 30's row): pages from 0 to 30, then the thumb is under the
    // pointer and the repeats stop.
    press(39, 6);
    for (int i = 0; i < 6; ++i)
        ticking_->tick();
    release(39, 6);
    run_loop();
    EXPECT_EQ(scrolls(),
              (std::vector<std::string>{"PAGEDOWN", "PAGEDOWN", "PAGEDOWN", "ENDSCROLL"}));
}

TEST_F(ScrollBarTest, ThePointerLeavingAHeldArrowStopsTheRepeats) {
    const HWND hwnd = shown_main();
    SetScrollRange(hwnd, SB_VERT, 0, 60, FALSE);
    press(39, 10);
    move(20, 5);
    ticking_->tick();  // the repeat's moment comes with the pointer elsewhere
    move(39, 10);
    ticking_->tick();  // and back on the arrow: repeating again
    release(39, 10);
    run_loop();
    EXPECT_EQ(scrolls(), (std::vector<std::string>{"LINEDOWN", "LINEDOWN", "ENDSCROLL"}));
}

TEST_F(ScrollBarTest, TheWheelSendsThreeArrowClicks) {
    struct Case {
        MouseEvent::Kind kind;
        const char* code;
    };
    for (const Case c : {Case{MouseEvent::Kind::WheelDown, "LINEDOWN"},
                         Case{MouseEvent::Kind::WheelUp, "LINEUP"}}) {
        SCOPED_TRACE(c.code);
        const HWND hwnd = shown_main();
        SetScrollRange(hwnd, SB_VERT, 0, 60, FALSE);
        display_->push(MouseEvent{c.kind, 0, x_of(10), y_of(5), 0});
        run_loop();
        const std::string code = c.code;
        EXPECT_EQ(scrolls(), (std::vector<std::string>{code, "ENDSCROLL", code, "ENDSCROLL", code,
                                                       "ENDSCROLL"}));
        TearDown();
        SetUp();
    }
    const HWND hwnd = shown_main();
    SetScrollRange(hwnd, SB_VERT, 0, 0, FALSE);  // no bar, no wheel
    display_->push(MouseEvent{MouseEvent::Kind::WheelDown, 0, x_of(10), y_of(5), 0});
    run_loop();
    EXPECT_TRUE(scrolls().empty());
}

// A swipe on a touch screen: as many steps as it counts, lines or, across, horizontal pages,
// each to the bar that is shown.
TEST_F(ScrollBarTest, TheWheelTakesCountedStepsAndGoesAcross) {
    struct Case {
        MouseEvent::Kind kind;
        int steps;
        bool across;
        UINT message;
        const char* code;
        std::size_t clicks;
    };
    for (const Case c :
         {Case{MouseEvent::Kind::WheelDown, 5, false, WM_VSCROLL, "LINEDOWN", 5},
          Case{MouseEvent::Kind::WheelUp, 1, false, WM_VSCROLL, "LINEUP", 1},
          Case{MouseEvent::Kind::WheelDown, 2, true, WM_HSCROLL, "PAGEDOWN", 2},
          Case{MouseEvent::Kind::WheelUp, 0, true, WM_HSCROLL, "PAGEUP", 3},
          Case{MouseEvent::Kind::WheelDown, 5000, false, WM_VSCROLL, "LINEDOWN", 1023}}) {
        SCOPED_TRACE(std::string(c.code) + " " + std::to_string(c.steps));
        const HWND hwnd = shown_main();
        SetScrollRange(hwnd, SB_VERT, 0, 60, FALSE);
        SetScrollRange(hwnd, SB_HORZ, 0, 60, FALSE);
        MouseEvent wheel{c.kind, 0, x_of(10), y_of(5), 0};
        wheel.steps = c.steps;
        wheel.across = c.across;
        display_->push(wheel);
        run_loop();
        std::vector<std::string> want;
        for (std::size_t i = 0; i < c.clicks; ++i)
            want.insert(want.end(), {c.code, "ENDSCROLL"});
        EXPECT_EQ(scrolls(c.message), want);
        EXPECT_TRUE(scrolls(c.message == WM_VSCROLL ? WM_HSCROLL : WM_VSCROLL).empty());
        TearDown();
        SetUp();
    }
    const HWND hwnd = shown_main();
    SetScrollRange(hwnd, SB_VERT, 0, 60, FALSE);
    SetScrollRange(hwnd, SB_HORZ, 0, 0, FALSE);  // no horizontal bar: nothing goes across
    MouseEvent wheel{MouseEvent::Kind::WheelDown, 0, x_of(10), y_of(5), 0};
    wheel.steps = 2;
    wheel.across = true;
    display_->push(wheel);
    run_loop();
    EXPECT_TRUE(scrolls(WM_HSCROLL).empty());
    EXPECT_TRUE(scrolls(WM_VSCROLL).empty());
}

// Assistive technology hears of each bar of the main window with its range and position as
// they change, of a bar's going when its range empties, and of the client area the bars
// leave.
TEST_F(ScrollBarTest, TheListenerHearsOfTheBarsAndTheirPositions) {
    using Part = platform::AccessiblePart;
    std::vector<std::string> heard;
    std::vector<display::Rect> clients;  // the client area as it was told
    platform::set_accessibility_listener([&](std::string_view layer,
                                             const std::vector<Part>& parts) {
        if (layer == "client") {
            ASSERT_EQ(parts.size(), 1u);
            EXPECT_EQ(parts[0].role, Part::Role::Client);
            clients.push_back(parts[0].rect);
            return;
        }
        std::string said(layer);
        for (const Part& p : parts)
            said += " " + p.name + " " + std::to_string(p.value) + " of " + std::to_string(p.min) +
                    "-" + std::to_string(p.max) + " to " + std::to_string(p.rect.bottom) +
                    (p.role == Part::Role::ScrollBar ? "" : "?");
        heard.push_back(parts.empty() ? said + " gone" : said);
    });
    // Column 39 holds the vertical bar, rows 2-10 (down to pixel 176); row 11 the horizontal
    // bar, which reaches across column 39 too once the vertical one has gone.
    const HWND hwnd = shown_main();
    heard.clear();
    SetScrollRange(hwnd, SB_VERT, 0, 60, TRUE);
    SetScrollPos(hwnd, SB_VERT, 5, TRUE);
    SetScrollPos(hwnd, SB_VERT, 5, TRUE);  // no change: nothing more heard
    SetScrollRange(hwnd, SB_HORZ, 0, 9, TRUE);
    SetScrollRange(hwnd, SB_VERT, 0, 0, TRUE);
    ASSERT_EQ(heard, (std::vector<std::string>{"vscroll Vertical 0 of 0-60 to 176",
                                               "vscroll Vertical 5 of 0-60 to 176",
                                               "hscroll Horizontal 0 of 0-9 to 192", "vscroll gone",
                                               "hscroll Horizontal 0 of 0-9 to 192"}));
    // The client area took the vertical bar's column.
    ASSERT_FALSE(clients.empty());
    EXPECT_EQ(clients.back(), (display::Rect{0, 32, 40 * 8, 11 * 16}));
}

TEST_F(ScrollBarTest, InputDuringATrackIsKeptForTheLoop) {
    const HWND hwnd = shown_main();
    SetScrollRange(hwnd, SB_VERT, 0, 60, FALSE);
    press(39, 10);
    display_->push(display::KeyEvent{VK_NEXT, 0, 0});
    release(39, 10);
    run_loop();
    EXPECT_EQ(scrolls(), (std::vector<std::string>{"LINEDOWN", "ENDSCROLL"}));
    ASSERT_EQ(only(WM_KEYDOWN).size(), 1u);
    EXPECT_EQ(only(WM_KEYDOWN).front().wParam, VK_NEXT);
}

TEST_F(ScrollBarTest, ClicksInTheClientAreaAreButtonMessagesInClientCoordinates) {
    shown_main();
    press(3, 4);
    move(5, 20);  // held: still this window's, even off the screen
    release(5, 20);
    run_loop();
    const std::vector<UINT> got = messages_among({WM_LBUTTONDOWN, WM_MOUSEMOVE, WM_LBUTTONUP});
    EXPECT_EQ(got, (std::vector<UINT>{WM_LBUTTONDOWN, WM_MOUSEMOVE, WM_LBUTTONUP}));
    const Recorded down = only(WM_LBUTTONDOWN).front();
    EXPECT_EQ(LOWORD(down.lParam), 3 * 8 + 4);
    EXPECT_EQ(HIWORD(down.lParam), 2 * 16 + 8);
    EXPECT_TRUE(only(WM_VSCROLL).empty());
}

// A display of pixels, as the X11 one is: every pixel a cell, a font of 10 x 19 pixels, arrows
// and thumb 19 pixels square, laid out on a one-pixel grid. It notes where the bars' parts
// were last drawn.
class PixelBarDisplay : public display::HeadlessDisplay {
  public:
    static constexpr int kArrow = 19;
    using HeadlessDisplay::HeadlessDisplay;
    display::Rect vthumb, hthumb, vtrough, htrough;

    display::FontMetrics font_metrics(display::Font) const override {
        return {
            .height = 19, .ascent = 15, .descent = 4, .ave_char_width = 10, .max_char_width = 10};
    }
    display::FrameMetrics frame_metrics() const override {
        display::FrameMetrics m = HeadlessDisplay::frame_metrics();
        m.caption_height = m.menu_height = 20;
        m.vscroll_width = m.hscroll_height = kArrow;
        m.grid = {1, 1};
        return m;
    }
    void trough(const display::Rect& rect, const display::Rect& clip) override {
        (rect.height() > rect.width() ? vtrough : htrough) = rect;
        HeadlessDisplay::trough(rect, clip);
    }
    void thumb(const display::Rect& rect, const display::Rect& clip) override {
        (rect.left == vtrough.left && rect.top >= vtrough.top ? vthumb : hthumb) = rect;
        HeadlessDisplay::thumb(rect, clip);
    }
};

class PixelScrollBarTest : public ScrollBarTest {
  protected:
    void SetUp() override {}  // each case attaches its own size
    PixelBarDisplay* open(int width, int height) {
        platform::register_resources(test_resources());
        pixels_ = attach<PixelBarDisplay>(width, height, 1, 1);
        return pixels_;
    }
    // The place of the thumb's start along its trough for `pos` of 0..max, as the platform
    // computes it: the thumb's travel (the trough less the thumb) times the position's share
    // of the range, rounded to the nearest pixel.
    static int windows_place(const display::Rect& trough, bool vertical, int pos, int max) {
        const int length = vertical ? trough.height() : trough.width();
        const int travel = length - PixelBarDisplay::kArrow;
        return (vertical ? trough.top : trough.left) + (2 * travel * pos + max) / (2 * max);
    }
    void mouse(display::MouseEvent::Kind kind, int x, int y) {
        pixels_->push(display::MouseEvent{kind, 1, x, y, 0});
    }
    PixelBarDisplay* pixels_ = nullptr;
};

TEST_F(PixelScrollBarTest, TheThumbStandsInProportionAndTouchesTheFarArrowAtTheEnd) {
    // Window sizes whose troughs leave every remainder of a 19-pixel cell, and ranges smaller
    // and larger than the thumb's travel in pixels.
    const int sizes[][2] = {{640, 480}, {654, 494}, {643, 489}, {300, 131}, {817, 516}};
    const int maxima[] = {127, 30000, 7, 400};
    for (const auto& size : sizes) {
        for (const int max : maxima) {
            SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1] << " max " << max);
            PixelBarDisplay* d = open(size[0], size[1]);
            const HWND hwnd = shown_main();
            SetScrollRange(hwnd, SB_VERT, 0, static_cast<std::int16_t>(max), TRUE);
            SetScrollRange(hwnd, SB_HORZ, 0, static_cast<std::int16_t>(max), TRUE);
            for (const int quarter : {0, 1, 2, 3, 4}) {
                const int pos = max * quarter / 4;
                SetScrollPos(hwnd, SB_VERT, static_cast<std::int16_t>(pos), TRUE);
                SetScrollPos(hwnd, SB_HORZ, static_cast<std::int16_t>(pos), TRUE);
                EXPECT_EQ(d->vthumb.top, windows_place(d->vtrough, true, pos, max)) << pos;
                EXPECT_EQ(d->hthumb.left, windows_place(d->htrough, false, pos, max)) << pos;
                EXPECT_EQ(d->vthumb.height(), PixelBarDisplay::kArrow);
            }
            // At the end the thumb touches the far arrow; at the start, the near one.
            EXPECT_EQ(d->vthumb.bottom, d->vtrough.bottom);
            EXPECT_EQ(d->hthumb.right, d->htrough.right);
            SetScrollPos(hwnd, SB_VERT, 0, TRUE);
            EXPECT_EQ(d->vthumb.top, d->vtrough.top);
            TearDown();
        }
    }
}

TEST_F(PixelScrollBarTest, ADragKeepsThePointWhereTheThumbWasGrabbed) {
    using Kind = display::MouseEvent::Kind;
    struct Case {
        const char* name;
        int pos;       // where the drag starts
        int grab;      // pixels from the thumb's top
        int moves[2];  // pixels along the bar, one move after the other
        int lowest;    // the range the position may end in
        int highest;
    };
    // A range of 127 over a travel of some 400 pixels: 2 pixels stand for less than a
    // position, so the position moves by 0 or 1, and only the pointer's way; far moves clamp
    // at the ends.
    const Case cases[] = {
        {"2 px down from the top edge", 88, 1, {1, 2}, 88, 89},
        {"2 px up from the bottom edge", 88, PixelBarDisplay::kArrow - 2, {-1, -2}, 87, 88},
        {"far past the end", 88, 5, {100, 2000}, 127, 127},
        {"far past the start", 40, 5, {-100, -2000}, 0, 0},
        {"back to where it was grabbed", 60, 9, {50, 0}, 60, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PixelBarDisplay* d = open(817, 516);
        const HWND hwnd = shown_main();
        SetScrollRange(hwnd, SB_VERT, 0, 127, TRUE);
        SetScrollPos(hwnd, SB_VERT, static_cast<std::int16_t>(c.pos), TRUE);
        ASSERT_GT(d->vtrough.height() - PixelBarDisplay::kArrow, 2 * 127);
        const int x = d->vthumb.left + 5;
        const int y = d->vthumb.top + c.grab;
        mouse(Kind::Press, x, y);
        for (const int m : c.moves)
            mouse(Kind::Move, x, y + m);
        mouse(Kind::Release, x, y + c.moves[1]);
        run_loop();
        const std::vector<std::string> sent = scrolls();
        ASSERT_GE(sent.size(), 2u);
        EXPECT_EQ(sent.back(), "ENDSCROLL");
        const std::string& released = sent[sent.size() - 2];
        ASSERT_EQ(released.rfind("THUMBPOSITION ", 0), 0u) << released;
        const int at = std::stoi(released.substr(14));
        EXPECT_GE(at, c.lowest);
        EXPECT_LE(at, c.highest);
        // Every position tracked on the way lies on the pointer's side of the start.
        for (const std::string& s : sent)
            if (s.rfind("THUMBTRACK ", 0) == 0) {
                const int p = std::stoi(s.substr(11));
                EXPECT_TRUE(c.moves[0] > 0 ? p >= c.pos : p <= c.pos) << s;
            }
        TearDown();
    }
}

TEST_F(PixelScrollBarTest, AClickTellsThumbFromTroughByTheThumbsPixels) {
    PixelBarDisplay* d = open(817, 516);
    const HWND hwnd = shown_main();
    SetScrollRange(hwnd, SB_VERT, 0, 127, TRUE);
    SetScrollPos(hwnd, SB_VERT, 127, TRUE);
    const int x = d->vthumb.left + 5;
    using Kind = display::MouseEvent::Kind;
    // The last pixel before the thumb is trough; the thumb's last pixel, touching the down
    // arrow, is the thumb.
    for (const int y : {d->vthumb.top - 1, d->vthumb.bottom - 1}) {
        mouse(Kind::Press, x, y);
        mouse(Kind::Release, x, y);
    }
    run_loop();
    EXPECT_EQ(scrolls(),
              (std::vector<std::string>{"PAGEUP", "ENDSCROLL", "THUMBPOSITION 127", "ENDSCROLL"}));
}

}  // namespace
}  // namespace kelx::test
