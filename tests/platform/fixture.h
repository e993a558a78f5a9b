// fixture.h: a headless display attached for each test, and a window procedure that records
// every message it gets (and paints rows of text when asked to).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "display/headless.h"
#include "platform.h"
#include "resources/resources.h"
#include "user/user_internal.h"
#include "win16.h"

namespace kelx::test {

struct Recorded {
    HWND hwnd = 0;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    RECT rcPaint{};                 // WM_PAINT: what BeginPaint gave
    HINSTANCE create_instance = 0;  // WM_CREATE: read through the CREATESTRUCT
    std::int16_t create_cx = 0;
};

inline std::vector<Recorded>& recorded() {
    static std::vector<Recorded> log;
    return log;
}

// What the recording procedure does inside BeginPaint/EndPaint; none: nothing.
inline std::function<void(HWND, HDC, const PAINTSTRUCT&)>& painter() {
    static std::function<void(HWND, HDC, const PAINTSTRUCT&)> f;
    return f;
}

inline LRESULT recording_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Recorded r{hwnd, message, wParam, lParam, {}, 0, 0};
    if (message == WM_CREATE) {
        const auto* cs = static_cast<const CREATESTRUCT*>(PtrFromLParam(lParam));
        if (cs) {
            r.create_instance = cs->hInstance;
            r.create_cx = cs->cx;
        }
    }
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        const HDC hdc = BeginPaint(hwnd, &ps);
        r.rcPaint = ps.rcPaint;
        recorded().push_back(r);
        if (painter())
            painter()(hwnd, hdc, ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    recorded().push_back(r);
    if (message == WM_DESTROY)
        PostQuitMessage(7);
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// The messages recorded, restricted to those a program acts on (not hit tests, focus, ...).
inline std::vector<UINT> messages_among(std::initializer_list<UINT> wanted) {
    std::vector<UINT> out;
    for (const Recorded& r : recorded())
        for (const UINT w : wanted)
            if (r.message == w)
                out.push_back(r.message);
    return out;
}

inline std::vector<Recorded> only(UINT message) {
    std::vector<Recorded> out;
    for (const Recorded& r : recorded())
        if (r.message == message)
            out.push_back(r);
    return out;
}

inline std::string rect_text(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "-" + std::to_string(r.right) +
           "," + std::to_string(r.bottom);
}

// The resources every platform test runs with: the recording class's menu (empty: a blank
// bar), a Help menu (one popup with an About item, 200), an About box shaped like the
// viewer's, a 2 x 2 icon, and a module definition that exports the recording procedure.
inline constexpr UINT kAboutCommand = 200;

inline platform::ModuleResources test_resources() {
    using platform::ControlClass;
    using platform::DialogControl;
    platform::ModuleResources r;
    platform::IconResource icon;
    icon.name.text = "KELX";
    icon.colors = 16;
    icon.image.width = 2;
    icon.image.height = 2;
    icon.image.pixels = {display::Color::Red, display::Color::Blue, display::Color::Lime,
                         display::Color::Yellow};
    icon.image.transparent = {false, false, false, false};
    r.icons.push_back(icon);
    platform::MenuResource empty;  // the recording class's: a bar with nothing on it
    empty.name.text = "MENU";
    r.menus.push_back(empty);
    platform::MenuResource menu;
    menu.name.text = "HELP_MENU";
    platform::MenuItem help{"&Help", 0, MF_POPUP, {}};
    help.items.push_back(
        platform::MenuItem{"&About Kelvane Viewer...", kAboutCommand, MF_STRING, {}});
    menu.items.push_back(help);
    r.menus.push_back(menu);
    platform::DialogResource about;
    about.name.text = "ABOUT";
    about.style = WS_POPUP | WS_DLGFRAME | WS_SYSMENU | DS_MODALFRAME;
    about.x = 15;
    about.y = 6;
    about.cx = 119;
    about.cy = 49;
    const LONG visible = WS_CHILD | WS_VISIBLE;
    about.controls = {
        DialogControl{ControlClass::Static, -1, "KELX", visible | SS_ICON, 2, 4, 17, 17},
        DialogControl{ControlClass::Button, 1, "OK", visible | BS_DEFPUSHBUTTON | WS_TABSTOP, 50,
                      34, 24, 12},
        DialogControl{ControlClass::Static, -1, "Kelvane Viewer", visible | SS_CENTER, 33, 7, 53,
                      12},
        DialogControl{ControlClass::Static, 2, "A small, faithful viewer", visible | SS_CENTER, 19,
                      19, 80, 12},
    };
    r.dialogs.push_back(about);
    r.module.name = "TEST";
    r.module.exports.push_back(
        platform::ModuleExport{"RECORDING_PROC", 1, reinterpret_cast<FARPROC>(&recording_proc)});
    return r;
}

class PlatformTest : public ::testing::Test {
  protected:
    // 40 columns, 12 rows of 8 x 16 cells: caption row 0, menu row 1, client rows 2-10 and
    // columns 0-38, the vertical bar in column 39 and the horizontal bar in row 11.
    static constexpr int kColumns = 40;
    static constexpr int kRows = 12;

    void SetUp() override {
        platform::register_resources(test_resources());
        attach(kColumns, kRows);
    }
    void TearDown() override {
        platform::detach_display();
        recorded().clear();
        painter() = nullptr;
    }

    // Attaches a new headless display (or one derived from it) and hands it back.
    template <class Display = display::HeadlessDisplay>
    Display* attach(int columns, int rows, int cell_width = 8, int cell_height = 16) {
        auto d = std::make_unique<Display>(columns, rows, cell_width, cell_height);
        Display* attached = d.get();
        display_ = attached;
        platform::attach_display(std::move(d));
        return attached;
    }

    // Lets `proc` be a window procedure: the module exports it too.
    static void export_procedure(const char* name, WindowProc proc) {
        platform::ModuleResources r = test_resources();
        r.module.exports.push_back(
            platform::ModuleExport{name, 2, reinterpret_cast<FARPROC>(proc)});
        platform::register_resources(std::move(r));
    }

    HWND create_main(LONG extra_style = WS_VSCROLL | WS_HSCROLL,
                     UINT class_style = CS_HREDRAW | CS_VREDRAW) {
        WNDCLASS wc{};
        wc.style = class_style;
        wc.lpfnWndProc = recording_proc;
        wc.hInstance = 0x55;
        wc.hbrBackground = GetStockObject(WHITE_BRUSH);
        wc.lpszMenuName = "MENU";
        wc.lpszClassName = "Recorder";
        RegisterClass(&wc);
        return CreateWindow("Recorder", "Kelvane Viewer", WS_OVERLAPPEDWINDOW | extra_style,
                            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, 0x55,
                            nullptr);
    }

    // A shown and painted main window, with the log cleared.
    HWND shown_main(LONG extra_style = WS_VSCROLL | WS_HSCROLL,
                    UINT class_style = CS_HREDRAW | CS_VREDRAW) {
        const HWND hwnd = create_main(extra_style, class_style);
        ShowWindow(hwnd, SW_SHOWNORMAL);
        UpdateWindow(hwnd);
        recorded().clear();
        return hwnd;
    }

    // Runs the message loop until WM_QUIT; its wParam.
    WPARAM run_loop() {
        MSG msg;
        while (GetMessage(&msg, 0, 0, 0)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        return msg.wParam;
    }

    // Delivers what is queued and painted, without waiting for input.
    void pump() {
        MSG msg;
        while (next_queued(msg))
            DispatchMessage(&msg);
    }

    std::u32string row(int r) const { return display_->screen().row_text(r); }
    int x_of(int column) const { return display_->screen().centre_x(column); }
    int y_of(int r) const { return display_->screen().centre_y(r); }

    void key(std::uint8_t vk, char32_t ch = 0, std::uint8_t mods = 0) {
        display_->push(display::KeyEvent{vk, mods, ch});
    }
    void click(int column, int r) {
        press(column, r);
        release(column, r);
    }

    void press(int column, int r) {
        display_->push(
            display::MouseEvent{display::MouseEvent::Kind::Press, 1, x_of(column), y_of(r), 0});
    }
    void move(int column, int r) {
        display_->push(
            display::MouseEvent{display::MouseEvent::Kind::Move, 1, x_of(column), y_of(r), 0});
    }
    void release(int column, int r) {
        display_->push(
            display::MouseEvent{display::MouseEvent::Kind::Release, 1, x_of(column), y_of(r), 0});
    }

    display::HeadlessDisplay* display_ = nullptr;

  private:
    static bool next_queued(MSG& msg) { return user::next_message(msg, 0, 0, 0, false); }
};

}  // namespace kelx::test
