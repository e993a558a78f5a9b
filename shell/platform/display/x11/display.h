// display.h: the X11 display: a real window drawn with Xlib and Xft.
//
// Everything is drawn into a backing pixmap the size of the window and shown by present(),
// which copies what changed to the window in one request. A copy moves pixels inside the
// pixmap, so its source is never obscured and an expose needs only a blit: the window never
// flickers and never shows a half-drawn picture. The fixed fonts are DejaVu Sans Mono and the
// proportional system font (menus, dialog texts) DejaVu Sans Bold, all at one pixel size that
// follows the screen's density (16 pixels at 96 dpi); their metrics are the fonts' own, so the
// caller's cell arithmetic runs on real numbers. Window parts are drawn as Windows 3.0 draws
// them, in its system colours, with lines and bevels as thick as the density asks.
#pragma once

#include <memory>
#include <string>

#include "display/driver.h"

namespace kelx::display {

class X11Display : public Driver {
  public:
    struct Options {
        std::string display_name;  // empty: $DISPLAY
        int pixel_size = 0;        // of every font; 0: 16 at 96 dpi, following the screen's
        int columns = 80;          // first size of the client area, in system fixed cells
        int rows = 25;
    };

    // Connects, opens the fonts and creates and maps the window. Null with a one-line reason
    // in `error` when the display cannot be reached or the fonts cannot be opened.
    static std::unique_ptr<X11Display> open(const Options& options, std::string& error);
    ~X11Display() override;
    X11Display(const X11Display&) = delete;
    X11Display& operator=(const X11Display&) = delete;

    // The X window id, for tools that look at the window from outside (tests, screenshots).
    unsigned long window_id() const;

    Size screen_size() const override;
    FontMetrics font_metrics(Font font) const override;
    FrameMetrics frame_metrics() const override;
    void set_title(std::string_view utf8) override;
    void set_icon(const Image& icon) override;
    void fill(const Rect& rect, Color color) override;
    void text(int x, int y, Font font, const Ink& ink, std::u32string_view glyphs,
              const Rect& clip) override;
    void copy(const Rect& src, int dx, int dy, const Rect& clip) override;
    void image(const Rect& dst, const Image& picture, const Rect& clip) override;
    int text_width(Font font, std::u32string_view glyphs) const override;
    void button(const Rect& rect, bool pressed, const Rect& clip) override;
    void arrow(const Rect& rect, Direction direction, const Rect& clip) override;
    void trough(const Rect& rect, const Rect& clip) override;
    void thumb(const Rect& rect, const Rect& clip) override;
    void push_button(const PushButton& button, const Rect& clip) override;
    void frame(const Rect& rect, int thickness, const Rect& clip) override;
    void line(const Rect& rect, Color color, const Rect& clip) override;
    void focus_rect(const Rect& rect, const Rect& clip) override;
    void caption_button(const Rect& rect, CaptionButton which, bool pressed,
                        const Rect& clip) override;
    void system_box(const Rect& rect, const Rect& clip) override;
    void sizing_border(const Rect& rect, int thickness, int corner, const Rect& clip) override;
    void present() override;
    std::optional<Event> next_event(std::optional<std::chrono::milliseconds> timeout) override;
    // True once the window manager asked to close the window (WM_DELETE_WINDOW) or the window
    // is gone; reads what the server has sent without waiting.
    bool close_requested() override;
    WindowAbilities window_abilities() const override;
    void set_window_state(WindowState state) override;
    void begin_move(int x, int y) override;
    void begin_size(Edge edge, int x, int y) override;
    void move_window(int dx, int dy) override;
    void size_window(Edge edge, int dx, int dy) override;
    void set_cursor(display::Cursor cursor) override;

  private:
    struct State;
    explicit X11Display(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The X11 display with its standard options, for the program's start-up: null with a
// one-line reason when no display is reachable.
std::unique_ptr<Driver> open_x11_display(std::string& error);

}  // namespace kelx::display
