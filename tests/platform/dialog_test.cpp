// dialog_test.cpp: DialogBox from a template: geometry in dialog units, the modal loop (the
// owner disabled, keys kept from it, EndDialog's result), the dialog keys and clicks.
#include <string>

#include "fixture.h"
#include "user/dialog_internal.h"

namespace kelx::test {
namespace {

using display::Color;

struct DialogSeen {
    std::vector<std::pair<UINT, WPARAM>> messages;  // WM_INITDIALOG and WM_COMMAND
    BOOL owner_enabled_at_init = TRUE;
    HWND focus_at_command = 0;
    RECT window_at_init{};
    RECT ok_at_init{};
    std::string screen_at_cancel;  // the picture when Escape arrived
    HWND dialog = 0;
    HWND owner = 0;
};

DialogSeen& seen() {
    static DialogSeen s;
    return s;
}

constexpr std::int16_t kResult = 42;

display::HeadlessDisplay*& current_display() {
    static display::HeadlessDisplay* d = nullptr;
    return d;
}

// Like the viewer's: IDOK ends the box with kResult; IDCANCEL is left to the default.
BOOL test_dialog_proc(HWND hDlg, UINT message, WPARAM wParam, LPARAM) {
    DialogSeen& s = seen();
    if (message == WM_INITDIALOG) {
        s.messages.emplace_back(message, wParam);
        s.dialog = hDlg;
        s.owner_enabled_at_init = IsWindowEnabled(s.owner);
        GetWindowRect(hDlg, &s.window_at_init);
        GetWindowRect(static_cast<HWND>(wParam), &s.ok_at_init);  // the first tab stop: OK
        return TRUE;
    }
    if (message == WM_COMMAND) {
        s.messages.emplace_back(message, wParam);
        s.focus_at_command = GetFocus();
        if (wParam == IDCANCEL) {
            s.screen_at_cancel = current_display()->screen().text_dump();
            return FALSE;
        }
        if (wParam == IDOK) {
            EndDialog(hDlg, kResult);
            return TRUE;
        }
    }
    return FALSE;
}

class DialogTest : public PlatformTest {
  protected:
    void SetUp() override {
        PlatformTest::SetUp();
        seen() = DialogSeen{};
        current_display() = display_;
    }

    std::int16_t run_about(HWND owner) {
        seen().owner = owner;
        return DialogBox(0x55, "ABOUT", owner, reinterpret_cast<FARPROC>(&test_dialog_proc));
    }

    std::vector<WPARAM> commands() const {
        std::vector<WPARAM> out;
        for (const auto& [message, wParam] : seen().messages)
            if (message == WM_COMMAND)
                out.push_back(wParam);
        return out;
    }
};

TEST_F(DialogTest, DialogUnitsBecomePixelsFromTheSystemFontsBaseUnits) {
    struct Case {
        int cell_height;
        user::Rect units;   // the box's client area, before the owner's origin
        user::Rect window;  // GetWindowRect: laid on the cell grid, one-cell frame around
        user::Rect ok;      // the OK button
    };
    // Owner: caption row 0 and menu row 1, so its client area starts at y = 2 cells.
    const Case cases[] = {
        {16, {30, 12, 268, 110}, {24, 32, 280, 160}, {136, 112, 184, 144}},
        {12, {30, 9, 268, 82}, {24, 24, 280, 120}, {136, 84, 184, 108}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell_height);
        platform::detach_display();
        attach(kColumns, kRows, 8, c.cell_height);
        current_display() = display_;
        seen() = DialogSeen{};
        const user::DialogBase base = user::dialog_base_units();
        EXPECT_EQ(base.width, 8);
        EXPECT_EQ(base.height, c.cell_height);
        EXPECT_EQ(user::dialog_rect(base, 15, 6, 119, 49), c.units);
        const HWND owner = shown_main();
        key(VK_RETURN, U'\r');
        EXPECT_EQ(run_about(owner), kResult);
        const RECT& w = seen().window_at_init;
        EXPECT_EQ((user::Rect{w.left, w.top, w.right, w.bottom}), c.window);
        const RECT& ok = seen().ok_at_init;
        EXPECT_EQ((user::Rect{ok.left, ok.top, ok.right, ok.bottom}), c.ok);
    }
}

TEST_F(DialogTest, ModalLoopKeepsKeysFromTheOwnerAndReturnsEndDialogsResult) {
    const HWND owner = shown_main();
    key('X', U'x');
    key(VK_DOWN);
    key(VK_ESCAPE, 0x1B);
    key(VK_TAB, U'\t');
    key(VK_RETURN, U'\r');
    key(VK_DOWN);  // after the box: the owner's again
    EXPECT_EQ(run_about(owner), kResult);

    EXPECT_EQ(seen().owner_enabled_at_init, FALSE);
    ASSERT_FALSE(seen().messages.empty());
    EXPECT_EQ(seen().messages.front().first, WM_INITDIALOG);
    // Escape reached the procedure as IDCANCEL and, left to the default, did not end the box.
    EXPECT_EQ(commands(), (std::vector<WPARAM>{IDCANCEL, IDOK}));
    EXPECT_NE(seen().focus_at_command, 0);  // the OK button had the focus
    EXPECT_NE(seen().focus_at_command, owner);
    EXPECT_NE(seen().screen_at_cancel.find("Kelvane Viewer"), std::string::npos);
    EXPECT_NE(seen().screen_at_cancel.find("[ OK ]"), std::string::npos);
    EXPECT_NE(seen().screen_at_cancel.find("A small, faithful viewer"), std::string::npos);
    EXPECT_NE(seen().screen_at_cancel.find("╔"), std::string::npos);

    // None of the keys pressed while the box was up reached the owner.
    EXPECT_TRUE(messages_among({WM_KEYDOWN, WM_CHAR}).empty());
    EXPECT_FALSE(IsWindow(seen().dialog));
    EXPECT_EQ(IsWindowEnabled(owner), TRUE);
    EXPECT_EQ(GetFocus(), owner);
    // What the box covered is painted again.
    pump();
    EXPECT_FALSE(only(WM_PAINT).empty());
    EXPECT_EQ(row(4).find(U"Kelvane"), std::u32string::npos);

    // The key pressed after the box went to the owner.
    recorded().clear();
    MSG msg;
    ASSERT_TRUE(user::next_message(msg, 0, 0, 0, true));
    EXPECT_EQ(msg.hwnd, owner);
    EXPECT_EQ(msg.message, WM_KEYDOWN);
    EXPECT_EQ(msg.wParam, VK_DOWN);
}

// Assistive technology hears of the box while it is up, named after its first text (it has
// no caption), with its texts and its button where they are; and of its going.
TEST_F(DialogTest, TheListenerHearsOfTheBoxAndItsGoing) {
    using Part = platform::AccessiblePart;
    std::vector<std::pair<std::string, std::vector<Part>>> heard;
    platform::set_accessibility_listener(
        [&heard](std::string_view layer, const std::vector<Part>& parts) {
            if (layer == "dialog")
                heard.emplace_back(std::string(layer), parts);
        });
    const HWND owner = shown_main();
    click(18, 7);  // OK: the box spans columns 3-34 and rows 2-9; OK is at columns 17-22, row 7
    EXPECT_EQ(run_about(owner), kResult);
    ASSERT_EQ(heard.size(), 2u);
    ASSERT_EQ(heard[0].second.size(), 1u);
    const Part& box = heard[0].second[0];
    EXPECT_EQ(box.role, Part::Role::Dialog);
    EXPECT_EQ(box.name, "Kelvane Viewer");
    std::vector<std::pair<Part::Role, std::string>> children;
    for (const Part& c : box.children)
        children.emplace_back(c.role, c.name);
    EXPECT_EQ(children, (std::vector<std::pair<Part::Role, std::string>>{
                            {Part::Role::Button, "OK"},
                            {Part::Role::Text, "Kelvane Viewer"},
                            {Part::Role::Text, "A small, faithful viewer"}}));
    EXPECT_TRUE(box.children[0].rect.contains(18 * 8 + 4, 7 * 16 + 8));
    EXPECT_TRUE(heard[1].second.empty());
}

TEST_F(DialogTest, ClickOnOkEndsTheBoxAndClicksOutsideDoNothing) {
    const HWND owner = shown_main();
    // The box spans columns 3-34 and rows 2-9; OK is at columns 17-22, rows 7-8.
    click(1, 5);   // on the owner's client area, beside the box
    click(20, 1);  // the owner's menu bar
    press(18, 7);
    release(30, 7);  // released off the button: no command
    click(18, 7);
    EXPECT_EQ(run_about(owner), kResult);
    EXPECT_EQ(commands(), (std::vector<WPARAM>{IDOK}));
    EXPECT_TRUE(messages_among({WM_LBUTTONDOWN, WM_LBUTTONUP, WM_NCLBUTTONDOWN}).empty());
}

TEST_F(DialogTest, TheBoxGoesWithItsOwnerWhenTheOwnerIsDestroyed) {
    const HWND owner = shown_main();
    // No input: the display asks to close, the owner gets WM_CLOSE and is destroyed, and its
    // box with it; the loop must stop and leave the quit message for the program's loop.
    EXPECT_EQ(run_about(owner), -1);
    EXPECT_FALSE(IsWindow(owner));
    EXPECT_FALSE(IsWindow(seen().dialog));
    MSG msg;
    EXPECT_FALSE(GetMessage(&msg, 0, 0, 0));
    EXPECT_EQ(msg.wParam, 7);
}

TEST_F(DialogTest, TheWindowsCloseWhileTheBoxIsUpDoesNothingToTheBox) {
    const HWND owner = shown_main();
    // The window system's close of the disabled owner, twice: no WM_CLOSE and no command to
    // the box; Enter still ends the box, and the owner is there and enabled again.
    display_->push(display::CloseEvent{.from_window = true});
    display_->push(display::CloseEvent{.from_window = true});
    key(VK_RETURN, U'\r');
    EXPECT_EQ(run_about(owner), kResult);
    EXPECT_EQ(commands(), (std::vector<WPARAM>{IDOK}));
    EXPECT_TRUE(only(WM_CLOSE).empty());
    EXPECT_TRUE(IsWindow(owner));
    EXPECT_EQ(IsWindowEnabled(owner), TRUE);
}

TEST_F(DialogTest, TheWindowsCloseLeavesThePictureOfTheBoxAsItWas) {
    const HWND owner = shown_main();
    display_->push(display::CloseEvent{.from_window = true});
    key(VK_ESCAPE, 0x1B);  // the procedure notes the picture then, after the close was handled
    key(VK_RETURN, U'\r');
    EXPECT_EQ(run_about(owner), kResult);
    const std::string after_close = seen().screen_at_cancel;
    EXPECT_NE(after_close.find("[ OK ]"), std::string::npos);

    // The same box without the close in front of the Escape: the same picture.
    seen() = DialogSeen{};
    key(VK_ESCAPE, 0x1B);
    key(VK_RETURN, U'\r');
    EXPECT_EQ(run_about(owner), kResult);
    EXPECT_EQ(seen().screen_at_cancel, after_close);
}

TEST_F(DialogTest, AnyOtherCloseRequestEndsTheProgramWithTheBoxUp) {
    const HWND owner = shown_main();
    display_->push(display::CloseEvent{});  // a signal, the end of a script
    key(VK_RETURN, U'\r');                  // never read
    EXPECT_EQ(run_about(owner), -1);
    EXPECT_FALSE(IsWindow(owner));
    EXPECT_TRUE(commands().empty());
}

TEST_F(DialogTest, UnknownTemplateOrNoProcedureFails) {
    const HWND owner = shown_main();
    EXPECT_EQ(DialogBox(0x55, "NOSUCH", owner, reinterpret_cast<FARPROC>(&test_dialog_proc)), -1);
    EXPECT_EQ(DialogBox(0x55, "ABOUT", owner, nullptr), -1);
    EXPECT_EQ(IsWindowEnabled(owner), TRUE);
}

}  // namespace
}  // namespace kelx::test
