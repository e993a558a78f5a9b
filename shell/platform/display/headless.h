// headless.h: a display with no device behind it: a screen of character cells kept in
// memory, input fed from a queue (a script, a test), and the picture readable at any time.
#pragma once

#include <deque>

#include "display/cell_screen.h"
#include "display/driver.h"

namespace kelx::display {

class HeadlessDisplay : public Driver {
  public:
    HeadlessDisplay(int columns, int rows, int cell_width = 8, int cell_height = 16);

    // Input to deliver, in order. When the queue is empty the display asks to close, so a
    // program run on it always ends.
    void push(const Event& event) { input_.push_back(event); }
    bool input_pending() const { return !input_.empty(); }

    // The picture as drawn so far, and as last shown by present().
    const CellScreen& screen() const { return screen_; }
    const CellScreen& shown() const { return shown_; }
    int present_count() const { return presents_; }

    // Resizes the screen now (tests); a ResizeEvent in the input does the same when it is read.
    void resize(int columns, int rows);

    Size screen_size() const override { return screen_.pixel_size(); }
    FontMetrics font_metrics(Font font) const override;
    FrameMetrics frame_metrics() const override;
    void fill(const Rect& rect, Color color) override { screen_.fill(rect, color); }
    void text(int x, int y, Font font, const Ink& ink, std::u32string_view glyphs,
              const Rect& clip) override;
    void copy(const Rect& src, int dx, int dy, const Rect& clip) override {
        screen_.copy(src, dx, dy, clip);
    }
    void image(const Rect& dst, const Image& picture, const Rect& clip) override {
        screen_.image(dst, picture, clip);
    }
    void present() override;
    std::optional<Event> next_event(std::optional<std::chrono::milliseconds> timeout) override;

  private:
    CellScreen screen_;
    CellScreen shown_;
    std::deque<Event> input_;
    int presents_ = 0;
};

}  // namespace kelx::display
