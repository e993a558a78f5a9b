// Windows and the message loop: the order of messages at start-up, sent against posted
// messages, keys, the close request, destruction and disabled windows.
#include "fixture.h"

namespace kelx::test {
namespace {

using display::CloseEvent;
using display::KeyEvent;

using WindowTest = PlatformTest;

TEST_F(WindowTest, StartUpSendsCreateInsideCreateWindowThenSizeThenPaint) {
    const HWND hwnd = create_main();
    ASSERT_NE(hwnd, 0);
    ASSERT_EQ(messages_among({WM_CREATE, WM_SIZE, WM_PAINT}), std::vector<UINT>{WM_CREATE});
    const Recorded create = only(WM_CREATE).front();
    EXPECT_EQ(create.create_instance, 0x55);
    EXPECT_EQ(create.create_cx, kColumns * 8);  // placed by default: the whole screen

    ShowWindow(hwnd, SW_SHOWNORMAL);
    ASSERT_EQ(messages_among({WM_CREATE, WM_SIZE, WM_PAINT}),
              (std::vector<UINT>{WM_CREATE, WM_SIZE}));
    const Recorded size = only(WM_SIZE).front();
    EXPECT_EQ(size.wParam, SIZE_MAXIMIZED);  // a character display is a maximized window
    EXPECT_EQ(LOWORD(size.lParam), 39 * 8);  // all columns but the vertical bar's
    EXPECT_EQ(HIWORD(size.lParam), 9 * 16);  // all rows but caption, menu bar, horizontal bar

    UpdateWindow(hwnd);
    ASSERT_EQ(messages_among({WM_CREATE, WM_SIZE, WM_PAINT}),
              (std::vector<UINT>{WM_CREATE, WM_SIZE, WM_PAINT}));
    EXPECT_EQ(rect_text(only(WM_PAINT).front().rcPaint), "0,0-312,144");
    UpdateWindow(hwnd);  // nothing is invalid any more
    EXPECT_EQ(only(WM_PAINT).size(), 1u);
}

TEST_F(WindowTest, RegisterClassRefusesADuplicateName) {
    WNDCLASS wc{};
    wc.lpfnWndProc = recording_proc;
    wc.lpszClassName = "Twice";
    EXPECT_NE(RegisterClass(&wc), 0);
    // Class names are compared without regard to case, so this one counts as taken and
    // registration returns 0. Creating a window of an unregistered class likewise returns 0
    // instead of a handle.
    wc.lpszClassName = "TWICE";
    EXPECT_EQ(RegisterClass(&wc), 0);
    EXPECT_EQ(CreateWindow("NoSuchClass", "", 0, 0, 0, 1, 1, 0, 0, 0, nullptr), 0);
}

TEST_F(WindowTest, SendMessageIsHandledBeforeItReturnsAndPostMessageWaitsForTheLoop) {
    const HWND hwnd = shown_main();
    SendMessage(hwnd, WM_USER + 1, 1, 0);
    EXPECT_EQ(messages_among({WM_USER + 1, WM_USER + 2}), std::vector<UINT>{WM_USER + 1});
    EXPECT_TRUE(PostMessage(hwnd, WM_USER + 2, 2, 0));
    // Sent after the post, yet handled before it: the sent message goes straight to the procedure,
    // while WM_USER + 2 stays queued until pump() runs.
    SendMessage(hwnd, WM_USER + 1, 3, 0);
    EXPECT_EQ(messages_among({WM_USER + 1, WM_USER + 2}),
              (std::vector<UINT>{WM_USER + 1, WM_USER + 1}));
    pump();
    EXPECT_EQ(messages_among({WM_USER + 1, WM_USER + 2}),
              (std::vector<UINT>{WM_USER + 1, WM_USER + 1, WM_USER + 2}));
    EXPECT_FALSE(PostMessage(0x7777, WM_USER, 0, 0));  // no such window
}

TEST_F(WindowTest, CloseRequestClosesTheWindowAndEndsTheLoopWithTheQuitCode) {
    const HWND hwnd = shown_main();
    display_->push(CloseEvent{});
    // The script holds nothing but the close request, so the loop can end only by way of WM_CLOSE,
    // destruction and the quit message, whose code it returns.
    EXPECT_EQ(run_loop(), 7u);
    EXPECT_EQ(messages_among({WM_CLOSE, WM_DESTROY, WM_NCDESTROY}),
              (std::vector<UINT>{WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_GE(display_->present_count(), 1);  // the screen was shown before waiting
}

TEST_F(WindowTest, TheLoopShowsTheScreenOnceEachTimeItWaits) {
    shown_main();
    display_->push(KeyEvent{VK_DOWN, 0, 0});
    display_->push(KeyEvent{VK_UP, 0, 0});
    run_loop();  // waits three times: two keys, then the close request
    EXPECT_EQ(display_->present_count(), 3);
}

TEST_F(WindowTest, DestroyingAWindowDestroysItsOwnedPopupsFirst) {
    const HWND main = shown_main();
    // For a WS_POPUP window the parent argument names its owner, which ties its lifetime to the
    // main window's.
    const HWND popup = CreateWindow("Recorder", "", WS_POPUP, 8, 16, 80, 48, main, 0, 0, nullptr);
    ASSERT_NE(popup, 0);
    recorded().clear();
    DestroyWindow(main);
    std::vector<HWND> destroyed;
    // Both windows share one record, so the order of the handles in it is the order of
    // destruction.
    for (const Recorded& r : only(WM_DESTROY))
        destroyed.push_back(r.hwnd);
    EXPECT_EQ(destroyed, (std::vector<HWND>{popup, main}));
    EXPECT_FALSE(IsWindow(popup));
    // The handle is dead by now, so a second destruction is refused with FALSE.
    EXPECT_FALSE(DestroyWindow(main));
}

// One key event and what it should produce. The two vectors run in parallel: wparams[i] belongs to
// messages[i], so a letter gives the virtual key 'A' with WM_KEYDOWN, then the character 'a' with
// WM_CHAR.
struct KeyCase {
    const char* name;
    KeyEvent key;
    std::vector<UINT> messages;
    std::vector<WPARAM> wparams;
};

TEST_F(WindowTest, KeysBecomeKeyAndCharacterMessages) {
    const KeyCase cases[] = {
        {"arrow", KeyEvent{VK_DOWN, 0, 0}, {WM_KEYDOWN}, {VK_DOWN}},
        {"letter", KeyEvent{'A', 0, U'a'}, {WM_KEYDOWN, WM_CHAR}, {'A', 'a'}},
        {"alt letter",
         KeyEvent{'H', display::mod::alt, U'h'},
         {WM_SYSKEYDOWN, WM_SYSCHAR},
         {'H', 'h'}},
        {"alt alone", KeyEvent{VK_MENU, display::mod::alt, 0}, {WM_SYSKEYDOWN}, {VK_MENU}},
        {"F10", KeyEvent{VK_F10, 0, 0}, {WM_SYSKEYDOWN}, {VK_F10}},
        {"beyond ANSI", KeyEvent{'E', 0, U'\u20AC'}, {WM_KEYDOWN}, {'E'}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        shown_main();
        display_->push(c.key);
        run_loop();
        std::vector<UINT> messages;
        std::vector<WPARAM> wparams;
        // The range takes in the key-up and dead-character codes as well, so an unexpected one of
        // those would fail the case too.
        for (const Recorded& r : recorded())
            if (r.message >= WM_KEYDOWN && r.message <= WM_SYSCHAR) {
                messages.push_back(r.message);
                wparams.push_back(r.wParam);
            }
        EXPECT_EQ(messages, c.messages);
        EXPECT_EQ(wparams, c.wparams);
        // run_loop() ends by closing the window, so the next case needs a fresh fixture. Keeping
        // the order TearDown, SetUp leaves one set up for the framework's own TearDown at the end.
        TearDown();
        SetUp();
    }
}

TEST_F(WindowTest, ADisabledWindowGetsNoInput) {
    const HWND hwnd = shown_main(WS_VSCROLL | WS_HSCROLL);
    EnableWindow(hwnd, FALSE);
    EXPECT_FALSE(IsWindowEnabled(hwnd));
    display_->push(KeyEvent{VK_DOWN, 0, 0});
    press(39, 10);  // the down arrow
    release(39, 10);
    // The wheel is turned over the client area, where an enabled window with a vertical bar would
    // get WM_VSCROLL.
    display_->push(
        display::MouseEvent{display::MouseEvent::Kind::WheelDown, 1, x_of(5), y_of(5), 0});
    run_loop();
    EXPECT_TRUE(only(WM_KEYDOWN).empty());
    EXPECT_TRUE(only(WM_VSCROLL).empty());
    EXPECT_TRUE(only(WM_NCLBUTTONDOWN).empty());
}

TEST_F(WindowTest, AnAltF4ClosesThroughTheSystemCommand) {
    shown_main();
    display_->push(KeyEvent{0x73, display::mod::alt, 0});
    display_->push(KeyEvent{VK_DOWN, 0, 0});  // never read: the window is gone
    EXPECT_EQ(run_loop(), 7u);
    EXPECT_EQ(messages_among({WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY}),
              (std::vector<UINT>{WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY}));
    EXPECT_TRUE(only(WM_KEYDOWN).empty());
}

TEST_F(WindowTest, TheCaptionAndMenuBarTakeTheTopRows) {
    shown_main();
    const std::u32string caption = row(0);
    // Centred between the system-menu box and the two buttons: 1 + (40 - 3 - 14) / 2 = 12.
    EXPECT_EQ(caption.substr(12, 14), U"Kelvane Viewer");
    EXPECT_EQ(caption[0], U'\u25AC');                // the system-menu box
    EXPECT_EQ(caption.substr(38), U"\u25BC\u2195");  // minimize, and restore (maximized)
    EXPECT_EQ(display_->screen().at(20, 0).bg(), display::Color::Navy);
    EXPECT_EQ(display_->screen().at(20, 0).fg(), display::Color::White);
    EXPECT_EQ(row(1), std::u32string(kColumns, U' '));
    EXPECT_EQ(display_->screen().at(5, 1).bg(), display::Color::White);
}

TEST_F(WindowTest, AResizeGivesTheNewClientSizeAndRepaintsAll) {
    shown_main();
    display_->push(display::ResizeEvent{{50 * 8, 20 * 16}});
    run_loop();
    const std::vector<Recorded> sizes = only(WM_SIZE);
    // Exactly one WM_SIZE counts on shown_main() leaving none in the record from the first
    // showing. The new client is 50 - 1 = 49 columns by 20 - 3 = 17 rows, or 392 by 272 pixels.
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(LOWORD(sizes[0].lParam), 49 * 8);
    EXPECT_EQ(HIWORD(sizes[0].lParam), 17 * 16);
    ASSERT_FALSE(only(WM_PAINT).empty());
    EXPECT_EQ(rect_text(only(WM_PAINT).front().rcPaint), "0,0-392,272");
}

TEST_F(WindowTest, DamageInvalidatesThatPartOfTheClientArea) {
    shown_main();
    // Damage comes in screen pixels and must be moved into client coordinates: the client starts
    // at y = 32, so 64-80 becomes 32-48, and the right edge is cut from 320 to 312, where the
    // vertical bar begins.
    display_->push(display::DamageEvent{{0, 4 * 16, 40 * 8, 5 * 16}});  // screen row 4
    run_loop();
    ASSERT_EQ(only(WM_PAINT).size(), 1u);
    EXPECT_EQ(rect_text(only(WM_PAINT).front().rcPaint), "0,32-312,48");  // client row 2
}

TEST_F(WindowTest, TheClientAreaIsClampedTo1023Cells) {
    // The display from SetUp has to go before a larger one is attached. With cells of one pixel,
    // the limit in cells can be read directly as pixels.
    TearDown();
    attach(1100, 1030, 1, 1);
    const HWND hwnd = create_main();
    ShowWindow(hwnd, SW_SHOWNORMAL);
    RECT client;
    GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right, 1023);
    EXPECT_EQ(client.bottom, 1023);
    EXPECT_EQ(LOWORD(only(WM_SIZE).front().lParam), 1023);
}

TEST_F(WindowTest, FarPointersRoundTripAndNullStaysNull) {
    int value = 0;
    const LPARAM l = LParamFromPtr(&value);
    // A non-zero high word keeps a real pointer distinct from null, which is the value 0.
    EXPECT_NE(HIWORD(l), 0);
    EXPECT_EQ(PtrFromLParam(l), &value);
    // Converting the same address again gives the same value, so callers may compare the results.
    EXPECT_EQ(LParamFromPtr(&value), l);
    EXPECT_EQ(LParamFromPtr(nullptr), 0);
    EXPECT_EQ(PtrFromLParam(0), nullptr);
    // A high word that came from no conversion gives null rather than an arbitrary address.
    EXPECT_EQ(PtrFromLParam(MAKELONG(0, 0x1234)), nullptr);
}

}  // namespace
}  // namespace kelx::test
