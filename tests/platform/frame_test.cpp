// frame_test.cpp: the overlapped window's frame on a display whose host can move, size,
// minimize and maximize it: where each part lies and what a point on it is, how the caption
// shows the window's state and activation, and what the mouse and the keys on the frame ask
// of the display.
#include <string>

#include "fixture.h"

namespace kelx::test {
namespace {

using display::Edge;
using display::MouseEvent;
using display::WindowState;

// A headless screen standing for a host's window: square cells of 16 pixels, so that a sizing
// border of 16 is one cell on each side; the window shown normal at first, and every
// window-management call written down.
class HostDisplay : public display::HeadlessDisplay {
  public:
    using HeadlessDisplay::HeadlessDisplay;
    display::FrameMetrics frame_metrics() const override {
        display::FrameMetrics m = HeadlessDisplay::frame_metrics();
        m.border = 16;
        return m;
    }
    display::WindowAbilities window_abilities() const override { return abilities; }
    WindowState window_state() const override { return WindowState::Normal; }
    void set_window_state(WindowState state) override {
        calls.push_back("state " + std::to_string(static_cast<int>(state)));
    }
    void begin_move(int x, int y) override {
        calls.push_back("begin_move " + std::to_string(x) + "," + std::to_string(y));
    }
    void begin_size(Edge edge, int x, int y) override {
        calls.push_back("begin_size " + std::to_string(static_cast<int>(edge)) + " " +
                        std::to_string(x) + "," + std::to_string(y));
    }
    void move_window(int dx, int dy) override {
        calls.push_back("move " + std::to_string(dx) + "," + std::to_string(dy));
    }
    void size_window(Edge edge, int dx, int dy) override {
        calls.push_back("size " + std::to_string(static_cast<int>(edge)) + " " +
                        std::to_string(dx) + "," + std::to_string(dy));
    }
    void set_cursor(display::Cursor cursor) override {
        calls.push_back("cursor " + std::to_string(static_cast<int>(cursor)));
    }
    // The picture each time input is asked for (it is shown just before every read).
    std::optional<display::Event> next_event(std::optional<std::chrono::milliseconds> t) override {
        snapshots.push_back(screen());
        return HeadlessDisplay::next_event(t);
    }

    display::WindowAbilities abilities{true, true, true, true};
    std::vector<std::string> calls;
    std::vector<display::CellScreen> snapshots;
};

std::string state_call(WindowState s) {
    return "state " + std::to_string(static_cast<int>(s));
}

class FrameTest : public PlatformTest {
  protected:
    void SetUp() override {
        platform::register_resources(test_resources());
        host_ = attach<HostDisplay>(kColumns, kRows, 16, 16);
    }

    // The main window, shown normal: border row 0 and 11, columns 0 and 39; caption row 1
    // (box column 1, minimize 37, maximize 38); menu bar row 2; vertical bar column 38.
    HWND shown() {
        const HWND hwnd = shown_main();
        host_->calls.clear();
        return hwnd;
    }
    void host_reports(WindowState state, bool active = true) {
        display_->push(display::WindowStateEvent{state, active});
    }
    void timed_press(int column, int r, std::uint32_t ms) {
        display_->push(MouseEvent{MouseEvent::Kind::Press, 1, x_of(column), y_of(r), 0, ms});
    }
    // Plays the input queued so far as the message loop would, but leaves the window open
    // (the end of the input would close it): it stops once the display has nothing left.
    void play() {
        auto deliver = [] {
            MSG msg;
            while (user::next_message(msg, 0, 0, 0, false)) {
                TranslateMessage(&msg);
                DispatchMessage(&msg);
            }
        };
        deliver();
        while (display_->input_pending() || !user::state().deferred.empty()) {
            if (const auto event = user::wait_input(std::nullopt))
                user::handle_input(*event);
            deliver();
        }
    }
    std::vector<std::string> calls_but_cursor() const {
        std::vector<std::string> out;
        for (const std::string& c : host_->calls)
            if (!c.starts_with("cursor"))
                out.push_back(c);
        return out;
    }

    HostDisplay* host_ = nullptr;
};

TEST_F(FrameTest, EachPartOfTheFrameIsHitTestedAsItsOwn) {
    const HWND hwnd = shown();
    struct Point {
        int column, row;
        LRESULT hit;
    };
    // Normal: the sizing border's corners reach a border and a caption (two cells) along it.
    const std::vector<Point> normal = {
        {0, 0, HTTOPLEFT},       {1, 0, HTTOPLEFT},       {2, 0, HTTOP},         {37, 0, HTTOP},
        {38, 0, HTTOPRIGHT},     {39, 0, HTTOPRIGHT},     {0, 1, HTTOPLEFT},     {0, 2, HTLEFT},
        {0, 9, HTLEFT},          {39, 5, HTRIGHT},        {0, 10, HTBOTTOMLEFT}, {20, 11, HTBOTTOM},
        {39, 11, HTBOTTOMRIGHT}, {39, 10, HTBOTTOMRIGHT}, {1, 1, HTSYSMENU},     {20, 1, HTCAPTION},
        {37, 1, HTREDUCE},       {38, 1, HTZOOM},         {5, 2, HTMENU},        {5, 5, HTCLIENT},
        {38, 5, HTVSCROLL},      {5, 10, HTHSCROLL},
    };
    auto check = [&](const std::vector<Point>& points) {
        for (const Point& p : points)
            EXPECT_EQ(SendMessage(hwnd, WM_NCHITTEST, 0, MAKELONG(x_of(p.column), y_of(p.row))),
                      p.hit)
                << p.column << "," << p.row;
    };
    check(normal);
    // Maximized: no border; the box and the buttons are at the screen's corners.
    host_reports(WindowState::Maximized);
    play();
    check({{0, 0, HTSYSMENU},
           {38, 0, HTREDUCE},
           {39, 0, HTZOOM},
           {20, 0, HTCAPTION},
           {39, 5, HTVSCROLL},
           {0, 5, HTCLIENT},
           {20, 11, HTHSCROLL}});
}

TEST_F(FrameTest, TheCaptionShowsTheStateAndTheActivation) {
    shown();
    const display::CellScreen& s = display_->screen();
    // The border: this display's default, a thick frame, around the caption.
    EXPECT_EQ(s.at(0, 0).glyph(), U'\u2554');
    EXPECT_EQ(s.at(0, 1).glyph(), U'\u2551');
    EXPECT_NE(s.at(0, 1).bg(), display::Color::Navy);
    EXPECT_EQ(s.at(1, 1).glyph(), U'\u25AC');          // the box
    EXPECT_EQ(row(1).substr(37, 2), U"\u25BC\u25B2");  // minimize, maximize
    // 2 + (35 - 14) / 2 = 12: centred between the box and the buttons.
    EXPECT_EQ(row(1).substr(12, 14), U"Kelvane Viewer");
    EXPECT_EQ(s.at(20, 1).bg(), display::Color::Navy);
    EXPECT_EQ(s.at(20, 1).fg(), display::Color::White);

    // Another window of the desktop takes the keyboard: white with black text.
    host_reports(WindowState::Normal, false);
    play();
    EXPECT_EQ(s.at(20, 1).bg(), display::Color::White);
    EXPECT_EQ(s.at(20, 1).fg(), display::Color::Black);

    // Maximized and active again: the restore button, the whole screen.
    host_reports(WindowState::Maximized, true);
    play();
    EXPECT_EQ(row(0).substr(38, 2), U"\u25BC\u2195");
    EXPECT_EQ(row(0).substr(12, 14), U"Kelvane Viewer");
    EXPECT_EQ(s.at(20, 0).bg(), display::Color::Navy);
}

TEST_F(FrameTest, AnOwnedPopupTakesTheActiveCaptionWhileItIsUp) {
    const HWND main = shown();
    WNDCLASS wc{};
    wc.lpfnWndProc = recording_proc;
    wc.lpszClassName = "Popup";
    RegisterClass(&wc);
    const HWND popup =
        CreateWindow("Popup", "", WS_POPUP | WS_VISIBLE, 80, 64, 80, 48, main, 0, 0, nullptr);
    ASSERT_NE(popup, 0);
    pump();
    EXPECT_EQ(display_->screen().at(20, 1).bg(), display::Color::White);
    DestroyWindow(popup);
    pump();
    EXPECT_EQ(display_->screen().at(20, 1).bg(), display::Color::Navy);
}

TEST_F(FrameTest, TheHostsStateReachesTheWindowAsItsSize) {
    shown();
    host_reports(WindowState::Maximized);
    play();
    const std::vector<Recorded> sizes = only(WM_SIZE);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0].wParam, SIZE_MAXIMIZED);
    EXPECT_EQ(LOWORD(sizes[0].lParam), 39 * 16);  // the border is gone
    EXPECT_EQ(HIWORD(sizes[0].lParam), 9 * 16);
    recorded().clear();
    host_reports(WindowState::Normal);
    play();
    ASSERT_EQ(only(WM_SIZE).size(), 1u);
    EXPECT_EQ(only(WM_SIZE)[0].wParam, SIZE_RESTORED);
    EXPECT_EQ(LOWORD(only(WM_SIZE)[0].lParam), 37 * 16);
}

TEST_F(FrameTest, TheCaptionButtonsAskTheHostWhenLetGoOverThem) {
    using K = MouseEvent::Kind;
    struct Step {
        K kind;
        int column, row;
    };
    struct Case {
        const char* name;
        bool maximized;
        std::vector<Step> input;
        std::vector<std::string> calls;
    };
    // The caption is row 1 while the window is normal, row 0 when maximized.
    const std::vector<Case> table = {
        {"minimize",
         false,
         {{K::Press, 37, 1}, {K::Release, 37, 1}},
         {state_call(WindowState::Minimized)}},
        {"maximize",
         false,
         {{K::Press, 38, 1}, {K::Release, 38, 1}},
         {state_call(WindowState::Maximized)}},
        {"restore",
         true,
         {{K::Press, 39, 0}, {K::Release, 39, 0}},
         {state_call(WindowState::Normal)}},
        {"pressed, then let go off the button",
         false,
         {{K::Press, 38, 1}, {K::Move, 30, 1}, {K::Release, 30, 1}},
         {}},
        {"let go off it and back on",
         false,
         {{K::Press, 37, 1}, {K::Move, 30, 5}, {K::Move, 37, 1}, {K::Release, 37, 1}},
         {state_call(WindowState::Minimized)}},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        shown();
        if (c.maximized) {
            host_reports(WindowState::Maximized);
            play();
            host_->calls.clear();
        }
        for (const Step& step : c.input)
            display_->push(MouseEvent{step.kind, 1, x_of(step.column), y_of(step.row), 0});
        play();
        EXPECT_EQ(calls_but_cursor(), c.calls);
        TearDown();
        SetUp();
    }
}

// The program is asked to close while a button is held: the button is let go, and its
// command is not sent.
TEST_F(FrameTest, ACloseWhileAButtonIsHeldSendsNoCommand) {
    shown();
    press(37, 1);
    display_->push(display::CloseEvent{});
    play();
    EXPECT_EQ(calls_but_cursor(), std::vector<std::string>{});
    EXPECT_TRUE(only(WM_SYSCOMMAND).empty());
}

TEST_F(FrameTest, AButtonIsDrawnPressedOnlyWhileHeldOverIt) {
    shown();
    press(37, 1);
    move(36, 1);
    move(37, 1);
    release(37, 1);
    host_->snapshots.clear();
    play();
    // The pictures shown as the press, the two moves and the release were read.
    const std::vector<display::CellScreen>& shots = host_->snapshots;
    ASSERT_EQ(shots.size(), 4u);
    EXPECT_EQ(shots[0].at(37, 1).bg(), display::Color::Silver);
    EXPECT_EQ(shots[1].at(37, 1).bg(), display::Color::Gray);    // pressed
    EXPECT_EQ(shots[2].at(37, 1).bg(), display::Color::Silver);  // the pointer went off it
    EXPECT_EQ(shots[3].at(37, 1).bg(), display::Color::Gray);    // and back on
    EXPECT_EQ(display_->screen().at(37, 1).bg(), display::Color::Silver);
    EXPECT_EQ(calls_but_cursor(), std::vector<std::string>{state_call(WindowState::Minimized)});
}

TEST_F(FrameTest, TheCaptionMovesTheWindowOnceDraggedAndADoubleClickMaximizes) {
    shown();
    // A click is no move.
    click(20, 1);
    play();
    EXPECT_EQ(calls_but_cursor(), std::vector<std::string>{});
    // A drag: the host moves the window from where the button went down.
    press(20, 1);
    move(22, 1);
    release(22, 1);
    play();
    EXPECT_EQ(calls_but_cursor(),
              std::vector<std::string>{"begin_move " + std::to_string(x_of(20)) + "," +
                                       std::to_string(y_of(1))});
    host_->calls.clear();
    // Two timed presses in the same place: a double-click, maximize; maximized, restore.
    timed_press(20, 1, 5000);
    release(20, 1);
    timed_press(20, 1, 5200);
    release(20, 1);
    play();
    EXPECT_EQ(calls_but_cursor(), std::vector<std::string>{state_call(WindowState::Maximized)});
    host_reports(WindowState::Maximized);
    play();
    host_->calls.clear();
    timed_press(20, 0, 9000);
    release(20, 0);
    timed_press(20, 0, 9100);
    release(20, 0);
    // Too late for a double-click.
    timed_press(20, 0, 9200);
    release(20, 0);
    timed_press(20, 0, 9800);
    release(20, 0);
    play();
    EXPECT_EQ(calls_but_cursor(), std::vector<std::string>{state_call(WindowState::Normal)});
}

TEST_F(FrameTest, APressOnTheBorderSizesFromThatEdgeAndThePointerShowsWhich) {
    shown();
    const std::vector<std::pair<std::pair<int, int>, Edge>> table = {
        {{0, 5}, Edge::Left},        {{39, 5}, Edge::Right},        {{20, 0}, Edge::Top},
        {{20, 11}, Edge::Bottom},    {{0, 0}, Edge::TopLeft},       {{39, 0}, Edge::TopRight},
        {{0, 11}, Edge::BottomLeft}, {{39, 11}, Edge::BottomRight},
    };
    for (const auto& [at, edge] : table) {
        host_->calls.clear();
        press(at.first, at.second);
        play();
        EXPECT_EQ(host_->calls,
                  std::vector<std::string>{"begin_size " + std::to_string(static_cast<int>(edge)) +
                                           " " + std::to_string(x_of(at.first)) + "," +
                                           std::to_string(y_of(at.second))});
        release(at.first, at.second);
        play();
    }
    // The pointer: the west-east arrows over a side, the arrow again over the client area.
    host_->calls.clear();
    move(0, 5);
    move(5, 5);
    play();
    EXPECT_EQ(host_->calls,
              (std::vector<std::string>{
                  "cursor " + std::to_string(static_cast<int>(display::Cursor::SizeWE)),
                  "cursor " + std::to_string(static_cast<int>(display::Cursor::Arrow))}));
}

TEST_F(FrameTest, AHostThatCannotDoItIsNeverAsked) {
    host_->abilities = {};
    shown();
    click(37, 1);
    click(38, 1);
    press(0, 5);
    release(0, 5);
    press(20, 1);
    move(25, 1);
    release(25, 1);
    timed_press(20, 1, 1000);
    release(20, 1);
    timed_press(20, 1, 1100);
    release(20, 1);
    move(0, 5);
    key(VK_SPACE, 0, display::mod::alt);
    key('M', U'm');
    key(VK_RIGHT);
    key(VK_ESCAPE);
    play();
    EXPECT_EQ(host_->calls, std::vector<std::string>{});
}

TEST_F(FrameTest, AHostThatMovesOnlyUnderThePointerIsAskedForTheDragAlone) {
    host_->abilities.move_by_keys = false;
    shown();
    press(20, 1);
    move(22, 1);
    release(22, 1);
    // The system menu's Move is greyed: its mnemonic and the arrows after it move nothing.
    key(VK_SPACE, 0, display::mod::alt);
    key('M', U'm');
    key(VK_RIGHT);
    key(VK_ESCAPE);
    key(VK_ESCAPE);
    // Size by keys still works.
    key(VK_SPACE, 0, display::mod::alt);
    key('S', U's');
    key(VK_RIGHT);
    key(VK_RIGHT);
    key(VK_RETURN);
    play();
    EXPECT_EQ(calls_but_cursor(),
              (std::vector<std::string>{
                  "begin_move " + std::to_string(x_of(20)) + "," + std::to_string(y_of(1)),
                  "size " + std::to_string(static_cast<int>(Edge::Right)) + " 16,0"}));
}

TEST_F(FrameTest, KeyboardMoveAndSizeStepACellAndEscapeTakesTheStepsBack) {
    using V = std::vector<std::string>;
    const std::string move_cursor =
        "cursor " + std::to_string(static_cast<int>(display::Cursor::Move));
    const std::string arrow_cursor =
        "cursor " + std::to_string(static_cast<int>(display::Cursor::Arrow));
    auto size = [](Edge e, int dx, int dy) {
        return "size " + std::to_string(static_cast<int>(e)) + " " + std::to_string(dx) + "," +
               std::to_string(dy);
    };
    struct Case {
        const char* name;
        char mnemonic;
        std::vector<std::uint8_t> keys;
        V calls;  // the cursor calls left out
    };
    const std::vector<Case> table = {
        {"move, Enter keeps it",
         'M',
         {VK_RIGHT, VK_RIGHT, VK_DOWN, VK_RETURN},
         {"move 16,0", "move 16,0", "move 0,16"}},
        {"move, Escape takes it back",
         'M',
         {VK_LEFT, VK_UP, VK_ESCAPE},
         {"move -16,0", "move 0,-16", "move 16,16"}},
        {"move, Enter at once", 'M', {VK_RETURN}, {}},
        // The first arrow picks the side, an arrow across it the corner, arrows along it size.
        {"size the right side, then the top right corner",
         'S',
         {VK_RIGHT, VK_RIGHT, VK_UP, VK_UP, VK_LEFT, VK_RETURN},
         {size(Edge::Right, 16, 0), size(Edge::TopRight, 0, -16), size(Edge::TopRight, -16, 0)}},
        {"size the bottom, Escape",
         'S',
         {VK_DOWN, VK_DOWN, VK_DOWN, VK_ESCAPE},
         {size(Edge::Bottom, 0, 16), size(Edge::Bottom, 0, 16), size(Edge::Bottom, 0, -32)}},
        {"size, Escape before any step", 'S', {VK_LEFT, VK_ESCAPE}, {}},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        shown();
        key(VK_SPACE, 0, display::mod::alt);
        key(static_cast<std::uint8_t>(c.mnemonic), static_cast<char32_t>(c.mnemonic - 'A' + 'a'));
        for (const std::uint8_t k : c.keys)
            key(k);
        key(VK_DOWN);  // after the loop: the window's own key
        play();
        EXPECT_EQ(calls_but_cursor(), c.calls);
        ASSERT_FALSE(host_->calls.empty());
        EXPECT_EQ(host_->calls.front(), move_cursor);
        EXPECT_EQ(host_->calls.back(), arrow_cursor);
        ASSERT_EQ(only(WM_KEYDOWN).size(), 1u);
        EXPECT_EQ(only(WM_KEYDOWN)[0].wParam, VK_DOWN);
        TearDown();
        SetUp();
    }
}

}  // namespace
}  // namespace kelx::test
