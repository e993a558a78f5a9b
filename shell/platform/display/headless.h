// headless.h: a display with no device behind it: a screen of character cells kept in
// memory, input fed from a queue (a script, a test), and the picture readable at any time.
#pragma once

#include <deque>

#include "display/cell_screen.h"
#include "display/driver.h"

namespace kelx::display {

class HeadlessDisplay : public CellDisplay {
  public:
    HeadlessDisplay(int columns, int rows, int cell_width = 8, int cell_height = 16);

    // Input to deliver, in order. When the queue is empty the display asks to close, so a
    // program run on it always ends.
    void push(const Event& event) { input_.push_back(event); }
    bool input_pending() const { return !input_.empty(); }

    // The picture as last shown by present() (screen(): as drawn so far).
    const CellScreen& shown() const { return shown_; }
    int present_count() const { return presents_; }

    // Resizes the screen now (tests); a ResizeEvent in the input does the same when it is read.
    void resize(int columns, int rows);

    void present() override;
    std::optional<Event> next_event(std::optional<std::chrono::milliseconds> timeout) override;
    // True when the input has begun to be read and the next event queued is a close request
    // (a script's `close`). Before the first read nothing is pending: a script is played
    // after the first paint, so its `close` never cuts that paint short. The end of the queue
    // is not one either: it means the input is over, not that someone asked to close.
    bool close_requested() override;

  private:
    CellScreen shown_;
    std::deque<Event> input_;
    bool reading_ = false;  // next_event has been called
    int presents_ = 0;
};

}  // namespace kelx::display
