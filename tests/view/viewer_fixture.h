// viewer_fixture.h: the viewer started on a file in a headless window, without its message
// loop, so that tests can send it messages and watch what reaches the display.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "display/headless.h"
#include "document/document_fixture.h"
#include "platform.h"
#include "shell/exports.h"
#include "view/view.h"

namespace kelx::test {

// A headless display that also notes the rows of text drawn in the OEM font (the viewer's
// lines) and every pixel move.
class RecordingDisplay : public display::HeadlessDisplay {
  public:
    using HeadlessDisplay::HeadlessDisplay;

    void text(int x, int y, display::Font font, const display::Ink& ink, std::u32string_view glyphs,
              const display::Rect& clip) override {
        if (font == display::Font::Oem)
            text_rows.push_back(y / screen().cell_height());
        HeadlessDisplay::text(x, y, font, ink, glyphs, clip);
    }
    void copy(const display::Rect& src, int dx, int dy, const display::Rect& clip) override {
        moves.push_back({dx, dy});
        HeadlessDisplay::copy(src, dx, dy, clip);
    }
    void clear_log() {
        text_rows.clear();
        moves.clear();
    }

    struct Move {
        int dx, dy;
        friend bool operator==(const Move&, const Move&) = default;
    };
    std::vector<int> text_rows;  // screen rows, in drawing order
    std::vector<Move> moves;
};

inline void reset_view() {
    AvgCharWidth = AvgCharHeight = WinWidth = WinHeight = 0;
    nVscrollMax = nVscrollPos = nVscrollInc = 0;
    nHscrollMax = nHscrollPos = nHscrollInc = 0;
    first_paint = 1;
}

// Lines "line 0000" ... of the given count, each padded to `width` characters when wider.
inline std::string numbered_lines(int count, int width = 9) {
    std::string bytes;
    for (int i = 0; i < count; ++i) {
        std::string line = "line " + std::to_string(10000 + i).substr(1);
        if (static_cast<int>(line.size()) < width)
            line.append(width - line.size(), '.');
        bytes += line + "\n";
    }
    return bytes;
}

class ViewerTest : public testing::Test {
  protected:
    void SetUp() override {
        reset_document();
        reset_view();
        dir_ = make_test_dir("kelx_view_");
    }
    void TearDown() override {
        if (hwnd_ != 0 && IsWindow(hwnd_))
            DestroyWindow(hwnd_);
        platform::detach_display();
        reset_document();
        reset_view();
        std::filesystem::remove_all(dir_);
    }

    // Starts the viewer as the entry routine does, up to its first paint, on `bytes` shown on
    // a screen of columns x rows cells; `args` follows the file name on the command line.
    void open(const std::string& bytes, int columns, int rows, const std::string& args = "",
              int cell_height = 16) {
        const auto path = dir_ / "file.txt";
        write_file(path, bytes);
        open_tail(path.string() + args, columns, rows, cell_height);
    }

    // The same with the whole command-line tail given.
    void open_tail(std::string tail, int columns, int rows, int cell_height = 16) {
        auto d = std::make_unique<RecordingDisplay>(columns, rows, 8, cell_height);
        display_ = d.get();
        platform::attach_display(std::move(d));

        K_analyze_cmdline(tail.data());
        WNDCLASS wc{};
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = WNDPROC;
        wc.hInstance = 1;
        wc.hbrBackground = GetStockObject(WHITE_BRUSH);
        wc.lpszMenuName = "KELX_MENU";
        wc.lpszClassName = "KELXView";
        ASSERT_TRUE(RegisterClass(&wc));
        hwnd_ = CreateWindow("KELXView", "Kelvane Viewer",
                             WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_HSCROLL, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, 1, nullptr);
        ASSERT_NE(hwnd_, 0);
        ShowWindow(hwnd_, SW_SHOWNORMAL);
        UpdateWindow(hwnd_);
        // A bar that the first paint hides leaves its strip to paint, which the message loop
        // would do next.
        UpdateWindow(hwnd_);
        display_->clear_log();
    }

    void vscroll(WPARAM code, int thumb = 0) {
        SendMessage(hwnd_, WM_VSCROLL, code, MAKELONG(static_cast<WORD>(thumb), 0));
    }
    void hscroll(WPARAM code, int thumb = 0) {
        SendMessage(hwnd_, WM_HSCROLL, code, MAKELONG(static_cast<WORD>(thumb), 0));
    }
    void key(WPARAM vk) { SendMessage(hwnd_, WM_KEYDOWN, vk, 0); }
    void repaint_all() {
        InvalidateRect(hwnd_, nullptr, TRUE);
        UpdateWindow(hwnd_);
    }

    // The text of client row `row` (0 is the top row of the client area), trailing blanks cut.
    std::string client_row(int row) const {
        const auto& s = display_->screen();
        std::string out;
        const int line = kClientTop + row;
        for (int c = 0; c < WinWidth; ++c)
            display::append_utf8(out, s.at(c, line).glyph());
        return out.substr(0, out.find_last_not_of(' ') + 1);
    }

    static constexpr int kClientTop = 2;  // caption and menu bar
    std::filesystem::path dir_;
    RecordingDisplay* display_ = nullptr;
    HWND hwnd_ = 0;
};

}  // namespace kelx::test
