// menu_test.cpp: the menu bar and the system menu: what mouse and keyboard sequences post,
// how the bar and the popup look, and that a resize closes an open menu.
#include <string>

#include "fixture.h"

namespace kelx::test {
namespace {

using display::KeyEvent;
using display::MouseEvent;
namespace mod = display::mod;

// Keeps a copy of the picture each time input is asked for, so a test can look at an open
// menu (the screen is shown just before every read).
class SnapshotDisplay : public display::HeadlessDisplay {
  public:
    using HeadlessDisplay::HeadlessDisplay;
    std::optional<display::Event> next_event(std::optional<std::chrono::milliseconds> t) override {
        snapshots.push_back(screen());
        return HeadlessDisplay::next_event(t);
    }
    std::vector<display::CellScreen> snapshots;
};

class MenuTest : public PlatformTest {
  protected:
    void SetUp() override {
        platform::register_resources(test_resources());
        snap_ = attach<SnapshotDisplay>(kColumns, kRows);
    }

    // A main window with the Help menu: caption row 0, bar row 1 (" Help " in columns 0-5).
    HWND shown_with_help() {
        WNDCLASS wc{};
        wc.lpfnWndProc = recording_proc;
        wc.hbrBackground = GetStockObject(WHITE_BRUSH);
        wc.lpszMenuName = "HELP_MENU";
        wc.lpszClassName = "WithHelp";
        RegisterClass(&wc);
        const HWND hwnd = CreateWindow("WithHelp", "Kelvane Viewer", WS_OVERLAPPEDWINDOW,
                                       CW_USEDEFAULT, 0, CW_USEDEFAULT, 0, 0, 0, 0, nullptr);
        ShowWindow(hwnd, SW_SHOW);
        UpdateWindow(hwnd);
        recorded().clear();
        return hwnd;
    }

    std::vector<WPARAM> wparams_of(UINT message, WPARAM only_this = 0) const {
        std::vector<WPARAM> out;
        for (const Recorded& r : recorded())
            if (r.message == message && (only_this == 0 || r.wParam == only_this))
                out.push_back(r.wParam);
        return out;
    }

    SnapshotDisplay* snap_ = nullptr;
};

struct Sequence {
    const char* name;
    std::vector<display::Event> input;
    std::vector<WPARAM> commands;   // WM_COMMAND wParams delivered
    bool closes = false;            // WM_SYSCOMMAND SC_CLOSE delivered
    std::vector<WPARAM> keys = {};  // WM_KEYDOWN the window got (keys after the menu closed)
};

KeyEvent alt(std::uint8_t vk) {
    return KeyEvent{vk, mod::alt, 0};
}
KeyEvent key_of(std::uint8_t vk, char32_t ch = 0) {
    return KeyEvent{vk, 0, ch};
}
MouseEvent mouse(MouseEvent::Kind kind, int column, int row) {
    return MouseEvent{kind, 1, column * 8 + 4, row * 16 + 8, 0};
}
MouseEvent down(int column, int row) {
    return mouse(MouseEvent::Kind::Press, column, row);
}
MouseEvent up(int column, int row) {
    return mouse(MouseEvent::Kind::Release, column, row);
}
MouseEvent at_time(MouseEvent e, std::uint32_t ms) {
    e.time = ms;
    return e;
}

const KeyEvent kEnter = key_of(VK_RETURN, U'\r');
const KeyEvent kEscape = key_of(VK_ESCAPE, 0x1B);
const KeyEvent kDown = key_of(VK_DOWN);

TEST_F(MenuTest, KeyboardAndMouseSequencesPostTheChosenCommand) {
    // The Help popup: frame row 2, its item row 3, columns 0-26. The system menu: frame row 1,
    // Restore row 2, ..., Close row 8.
    const std::vector<Sequence> table = {
        {"Alt+H Enter", {alt('H'), kEnter}, {kAboutCommand}},
        {"Alt+H then the mnemonic", {alt('H'), key_of('A', U'a')}, {kAboutCommand}},
        {"Alt+H Down wraps to the one item", {alt('H'), kDown, kEnter}, {kAboutCommand}},
        {"Alt+H Escape", {alt('H'), kEscape}, {}},
        {"Alt+H then Alt alone", {alt('H'), KeyEvent{VK_MENU, mod::alt, 0}}, {}},
        {"Alt+H then a letter no item has", {alt('H'), key_of('Q', U'q')}, {}},
        {"Alt+Q names no menu", {alt('Q'), kEnter}, {}, false, {VK_RETURN}},
        {"F10 Enter only opens", {key_of(VK_F10), kEnter}, {}},
        {"F10 Enter Enter", {key_of(VK_F10), kEnter, kEnter}, {kAboutCommand}},
        {"F10 Down Enter", {key_of(VK_F10), kDown, kEnter}, {kAboutCommand}},
        {"F10 Escape", {key_of(VK_F10), kEscape, kEnter}, {}, false, {VK_RETURN}},
        {"click Help, click the item",
         {down(2, 1), up(2, 1), down(5, 3), up(5, 3)},
         {kAboutCommand}},
        {"drag from Help onto the item",
         {down(2, 1), mouse(MouseEvent::Kind::Move, 5, 3), up(5, 3)},
         {kAboutCommand}},
        {"click Help, click outside", {down(2, 1), up(2, 1), down(30, 8), up(30, 8)}, {}},
        {"click Help twice closes",
         {down(2, 1), up(2, 1), down(2, 1), up(2, 1), kEnter},
         {},
         false,
         {VK_RETURN}},
        {"click Help, click the popup's frame", {down(2, 1), up(2, 1), down(5, 2), up(5, 2)}, {}},
        {"Alt+Space Enter", {alt(VK_SPACE), kEnter}, {}, true},
        {"Alt+Space then C", {alt(VK_SPACE), key_of('C', U'c')}, {}, true},
        {"click the system box, click Close",
         {down(0, 0), up(0, 0), down(3, 8), up(3, 8)},
         {},
         true},
        {"click the system box, Escape", {down(0, 0), up(0, 0), kEscape}, {}, false},
        // A character display can do nothing to its window: every item but Close is greyed,
        // and neither a click nor a mnemonic chooses one.
        {"click the system box, click greyed Restore",
         {down(0, 0), up(0, 0), down(3, 2), up(3, 2), kEscape},
         {},
         false},
        {"Alt+Space then greyed Maximize's X", {alt(VK_SPACE), key_of('X', U'x'), kEscape}, {}},
        {"Alt+Space then Switch To's W", {alt(VK_SPACE), key_of('W', U'w'), kEscape}, {}},
        // A double-click on the box closes the window; two presses further apart in time, or
        // from a display that keeps no time, only open and close the menu.
        {"double-click the system box",
         {at_time(down(0, 0), 1000), up(0, 0), at_time(down(0, 0), 1300), up(0, 0)},
         {},
         true},
        {"two slow clicks on the system box",
         {at_time(down(0, 0), 1000), up(0, 0), at_time(down(0, 0), 1600), up(0, 0), kEnter},
         {},
         false,
         {VK_RETURN}},
        {"two untimed clicks on the system box",
         {down(0, 0), up(0, 0), down(0, 0), up(0, 0), kEnter},
         {},
         false,
         {VK_RETURN}},
        {"Alt+F4", {alt(0x73)}, {}, true},
    };
    for (const Sequence& s : table) {
        SCOPED_TRACE(s.name);
        const HWND hwnd = shown_with_help();
        for (const display::Event& e : s.input)
            display_->push(e);
        EXPECT_EQ(run_loop(), 7u);  // the end of the input closes the window
        EXPECT_EQ(wparams_of(WM_COMMAND), s.commands);
        EXPECT_EQ(wparams_of(WM_SYSCOMMAND, SC_CLOSE).size(), s.closes ? 1u : 0u);
        // What the menu took never reached the window as a click or a key.
        EXPECT_TRUE(only(WM_LBUTTONDOWN).empty());
        EXPECT_EQ(wparams_of(WM_KEYDOWN), s.keys);
        EXPECT_FALSE(IsWindow(hwnd));
        TearDown();
        SetUp();
    }
}

TEST_F(MenuTest, TheBarAndThePopupShowTheirMnemonicsAndThePopupLeavesNoTrace) {
    shown_with_help();
    display_->push(alt('H'));
    display_->push(kEscape);
    EXPECT_EQ(run_loop(), 7u);
    // The picture read with Escape is the open popup.
    ASSERT_GE(snap_->snapshots.size(), 2u);
    const display::CellScreen* open = nullptr;
    for (const display::CellScreen& s : snap_->snapshots)
        if (s.row_text(3).find(U"About Kelvane Viewer...") != std::u32string::npos)
            open = &s;
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->row_text(1).substr(0, 6), U" Help ");
    EXPECT_TRUE(open->at(1, 1).underline());  // H
    EXPECT_FALSE(open->at(2, 1).underline());
    EXPECT_EQ(open->row_text(2).substr(0, 1), U"┌");
    EXPECT_EQ(open->row_text(3).substr(0, 3), U"│ A");
    EXPECT_TRUE(open->at(2, 3).underline());                // A
    EXPECT_EQ(open->at(2, 3).bg(), display::Color::Black);  // selected: inverted
    EXPECT_EQ(open->row_text(4).substr(0, 1), U"└");
    // Before the window went, the popup's rows were painted over again.
    const display::CellScreen& after = snap_->snapshots.back();
    EXPECT_EQ(after.row_text(3).find(U"About"), std::u32string::npos);
    EXPECT_FALSE(after.at(1, 1).bg() == display::Color::Black);  // the bar is no longer lit
}

// Assistive technology hears of the bar, of the open menu (its items, the one selected) and
// of the menu's close, each once it changes, with the places the parts have on the screen.
TEST_F(MenuTest, TheListenerHearsOfTheBarAndTheOpenMenu) {
    using Part = platform::AccessiblePart;
    std::vector<std::pair<std::string, std::vector<Part>>> heard;
    platform::set_accessibility_listener(
        [&heard](std::string_view layer, const std::vector<Part>& parts) {
            if (layer == "menubar" || layer == "menu")
                heard.emplace_back(std::string(layer), parts);
        });
    shown_with_help();
    display_->push(alt('H'));
    display_->push(kEscape);
    EXPECT_EQ(run_loop(), 7u);

    std::vector<std::string> layers;
    for (const auto& [layer, parts] : heard)
        layers.push_back(layer + (parts.empty() ? " gone" : ""));
    // The bar, lit while its menu is open, the menu, its close, the bar unlit again.
    EXPECT_EQ(layers,
              (std::vector<std::string>{"menubar", "menubar", "menu", "menu gone", "menubar"}));
    ASSERT_EQ(heard.size(), 5u);
    ASSERT_EQ(heard[0].second.size(), 1u);
    const Part& bar = heard[0].second[0];
    EXPECT_EQ(bar.role, Part::Role::MenuBar);
    EXPECT_EQ(bar.name, "Kelvane Viewer");
    ASSERT_EQ(bar.children.size(), 1u);
    EXPECT_EQ(bar.children[0].name, "Help");
    EXPECT_TRUE(bar.children[0].has_popup);
    EXPECT_FALSE(bar.children[0].selected);
    EXPECT_EQ(bar.children[0].rect, (display::Rect{0, 16, 48, 32}));  // " Help " on row 1
    EXPECT_TRUE(heard[1].second[0].children[0].selected);
    const Part& menu = heard[2].second.at(0);
    EXPECT_EQ(menu.role, Part::Role::Menu);
    EXPECT_EQ(menu.name, "Help");
    ASSERT_EQ(menu.children.size(), 1u);
    EXPECT_EQ(menu.children[0].role, Part::Role::MenuItem);
    EXPECT_EQ(menu.children[0].name, "About Kelvane Viewer...");
    EXPECT_TRUE(menu.children[0].selected);
    EXPECT_EQ(menu.children[0].rect.top, 3 * 16);  // the item's row
    EXPECT_EQ(heard[4].second, heard[0].second);
}

// A display whose host can do some of what the system menu asks, the window in a given state.
class HostedDisplay : public SnapshotDisplay {
  public:
    using SnapshotDisplay::SnapshotDisplay;
    display::WindowAbilities window_abilities() const override { return abilities; }
    display::WindowAbilities abilities;
};

TEST_F(MenuTest, TheSystemMenuHoldsEveryItemGreyedWhereItCannotAct) {
    using display::WindowState;
    constexpr display::WindowAbilities kAll{true, true, true, true};
    struct Case {
        const char* name;
        display::WindowAbilities abilities;
        WindowState state;
        const char* enabled;  // of Restore, Move, Size, Minimize, Maximize, Close, Switch To
    };
    const std::vector<Case> table = {
        {"a character display", {}, WindowState::Maximized, "-----C-"},
        {"a host that can do all, normal", kAll, WindowState::Normal, "-MSNXC-"},
        {"a host that can do all, maximized", kAll, WindowState::Maximized, "R--N-C-"},
        {"a host that can do all, minimized", kAll, WindowState::Minimized, "R---XC-"},
        {"a host that only moves", {true, false, false, false}, WindowState::Normal, "-M---C-"},
        {"a host that moves only under the pointer",
         {true, true, true, true, false},
         WindowState::Normal,
         "--SNXC-"},
    };
    // The rows of the popup (frame row 1): the items, separators before Close and Switch To.
    const std::vector<std::u32string> rows = {
        U"│ Restore                │", U"│ Move                   │", U"│ Size                   │",
        U"│ Minimize               │", U"│ Maximize               │", U"│────────────────────────│",
        U"│ Close           Alt+F4 │", U"│────────────────────────│", U"│ Switch To...  Ctrl+Esc │",
    };
    // Each item's row and the column of its underlined mnemonic.
    const std::vector<std::pair<int, int>> items = {{2, 2}, {3, 2}, {4, 2}, {5, 4},
                                                    {6, 4}, {8, 2}, {10, 3}};
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        platform::detach_display();
        platform::register_resources(test_resources());
        HostedDisplay* hosted = attach<HostedDisplay>(kColumns, kRows);
        hosted->abilities = c.abilities;
        snap_ = hosted;
        shown_with_help();
        display_->push(display::WindowStateEvent{c.state, true});
        display_->push(alt(VK_SPACE));
        display_->push(kEscape);
        run_loop();
        const display::CellScreen* open = nullptr;
        for (const display::CellScreen& shot : snap_->snapshots)
            if (shot.row_text(2).starts_with(U"│ Restore"))
                open = &shot;
        ASSERT_NE(open, nullptr);
        for (std::size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(open->row_text(static_cast<int>(i) + 2).substr(0, 26), rows[i]) << i;
        std::string seen;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const auto [row, column] = items[i];
            EXPECT_TRUE(open->at(column, row).underline()) << i;
            EXPECT_FALSE(open->at(column + 1, row).underline()) << i;
            const bool grey = open->at(column, row).fg() == display::Color::Gray;
            seen += grey ? '-' : "RMSNXCW"[i];
        }
        EXPECT_EQ(seen, c.enabled);
        recorded().clear();
    }
}

// A display that draws no caption of its own (a window manager does) and frames its popups
// with a line, as the X11 display does.
class NativeCaptionDisplay : public SnapshotDisplay {
  public:
    using SnapshotDisplay::SnapshotDisplay;
    display::FrameMetrics frame_metrics() const override {
        display::FrameMetrics m = SnapshotDisplay::frame_metrics();
        m.caption_height = 0;
        m.popup_border = {1, 1};
        return m;
    }
};

TEST_F(MenuTest, WithoutItsOwnCaptionAltSpaceOpensTheSystemMenuAtTheWindowsTopLeft) {
    platform::detach_display();
    platform::register_resources(test_resources());
    snap_ = attach<NativeCaptionDisplay>(kColumns, kRows);
    const HWND hwnd = shown_with_help();
    display_->push(alt(VK_SPACE));
    display_->push(kEnter);
    run_loop();
    // The menu opened over the window's top left corner (the menu bar is row 0 now), its
    // items a pixel inside the frame, and Enter chose Close, the first item not greyed.
    bool seen = false;
    for (const display::CellScreen& s : snap_->snapshots)
        seen = seen || s.row_text(0).starts_with(U" Restore ");
    EXPECT_TRUE(seen);
    EXPECT_EQ(wparams_of(WM_SYSCOMMAND, SC_CLOSE).size(), 1u);
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(MenuTest, AResizeWhileAMenuIsOpenClosesItAndIsHandled) {
    shown_with_help();
    display_->push(alt('H'));
    display_->push(display::ResizeEvent{{30 * 8, 10 * 16}});
    display_->push(kEnter);  // the menu is closed: this is the window's key
    run_loop();
    EXPECT_TRUE(wparams_of(WM_COMMAND).empty());
    EXPECT_FALSE(only(WM_SIZE).empty());
    EXPECT_EQ(wparams_of(WM_KEYDOWN), (std::vector<WPARAM>{VK_RETURN}));
}

TEST_F(MenuTest, OnlyExportedProceduresBecomeWindowProceduresOrInstances) {
    const auto stray = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        return DefWindowProc(h, m, w, l);
    };
    WNDCLASS wc{};
    wc.lpfnWndProc = stray;
    wc.lpszClassName = "Stray";
    EXPECT_EQ(RegisterClass(&wc), FALSE);
    EXPECT_EQ(MakeProcInstance(reinterpret_cast<FARPROC>(+stray), 0), nullptr);
    const FARPROC exported = reinterpret_cast<FARPROC>(&recording_proc);
    EXPECT_EQ(MakeProcInstance(exported, 0), exported);
    EXPECT_EQ(LoadMenu(0, "NO_SUCH_MENU"), 0);
    EXPECT_NE(LoadIcon(0, "KELX"), 0);
    EXPECT_EQ(LoadIcon(0, "KELX"), LoadIcon(0, "kelx"));
    EXPECT_EQ(LoadIcon(0, "NO_SUCH_ICON"), 0);
}

}  // namespace
}  // namespace kelx::test
