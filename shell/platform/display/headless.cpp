// headless.cpp: the in-memory display used by --headless and by the tests.
#include "display/headless.h"

namespace kelx::display {

HeadlessDisplay::HeadlessDisplay(int columns, int rows, int cell_width, int cell_height)
    : CellDisplay(columns, rows, cell_width, cell_height),
      shown_(columns, rows, cell_width, cell_height) {}

void HeadlessDisplay::resize(int columns, int rows) {
    screen_.resize(columns, rows);
    shown_.resize(columns, rows);
}

void HeadlessDisplay::present() {
    shown_ = screen_;
    ++presents_;
}

std::optional<Event> HeadlessDisplay::next_event(std::optional<std::chrono::milliseconds>) {
    // No clock runs here: a queued event is always ready, and an empty queue means the input
    // is over, so the program is asked to close rather than wait for ever.
    reading_ = true;
    if (input_.empty())
        return CloseEvent{};
    Event event = input_.front();
    input_.pop_front();
    if (const auto* resize_event = std::get_if<ResizeEvent>(&event))
        resize(resize_event->size.width / screen_.cell_width(),
               resize_event->size.height / screen_.cell_height());
    return event;
}

bool HeadlessDisplay::close_requested() {
    return reading_ && !input_.empty() && std::holds_alternative<CloseEvent>(input_.front());
}

}  // namespace kelx::display
