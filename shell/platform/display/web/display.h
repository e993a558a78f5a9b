// display.h: the web page's display: a canvas filling the page, drawn by the page's script.
//
// Everything is drawn into a backing canvas the size of the page's canvas, and present() copies
// what changed to the visible one, so the page never shows a half-drawn picture (the program
// gives the page its turn in the middle of a paint, while a file's block is read). The canvas
// is in device pixels: the fonts (DejaVu Sans Mono for the fixed fonts, DejaVu Sans Bold for
// the system font, served with the page) are 16 pixels at a device pixel ratio of 1 and in
// proportion at any other, so the picture is as crisp as the screen and the lines and bevels
// as thick as on an X display of the same density. Input comes from the page's queue of events;
// next_event() waits on it without blocking the page (Asyncify).
#pragma once

#include <functional>
#include <memory>

#include "display/driver.h"
#include "display/pixel_parts.h"

namespace kelx::display {

class WebDisplay : public Driver {
  public:
    // Where the program's view stands, as its start-up can tell (the line in the top row, a
    // number the program's command line takes back); the page keeps it in its address.
    using Position = std::function<int()>;

    // Sets up the page's canvas for this run and measures the fonts. Each picture shown
    // tells the page `position`, when given, if it has changed.
    explicit WebDisplay(Position position = {});
    ~WebDisplay() override;
    WebDisplay(const WebDisplay&) = delete;
    WebDisplay& operator=(const WebDisplay&) = delete;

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
    bool close_requested() override;
    WindowAbilities window_abilities() const override;
    WindowState window_state() const override;
    void set_window_state(WindowState state) override;
    void begin_move(int x, int y) override;
    void begin_size(Edge edge, int x, int y) override;
    void move_window(int dx, int dy) override;
    void size_window(Edge edge, int dx, int dy) override;
    void set_cursor(Cursor cursor) override;

  private:
    Rect screen_rect() const { return {0, 0, size_.width, size_.height}; }
    void grow_dirty(const Rect& r);

    Size size_;
    FontMetrics mono_;
    FontMetrics sans_;
    FrameMetrics frame_;
    PixelParts parts_;
    Rect dirty_;
    Position position_;
    std::optional<int> told_;  // the position the page last heard
};

}  // namespace kelx::display
