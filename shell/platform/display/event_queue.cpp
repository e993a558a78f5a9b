// event_queue.cpp: the pixel displays' coalescing of queued motion and resizes.
#include "display/event_queue.h"

#include <variant>

namespace kelx::display {

namespace {

bool is_move(const Event& event) {
    // Null for any event that isn't a mouse event, so `kind` is read only after the test.
    const auto* mouse = std::get_if<MouseEvent>(&event);
    return mouse && mouse->kind == MouseEvent::Kind::Move;
}

}  // namespace

void push_coalesced(std::deque<Event>& queue, const Event& event) {
    // back() on an empty deque is undefined.
    if (!queue.empty()) {
        Event& last = queue.back();
        if ((std::holds_alternative<ResizeEvent>(event) &&
             std::holds_alternative<ResizeEvent>(last)) ||
            (is_move(event) && is_move(last))) {
            // Only the last event is ever replaced, so order holds: moves to 1, then 5, a key, a
            // move to 9 leave 5, key, 9.
            last = event;
            return;
        }
    }
    queue.push_back(event);
}

}  // namespace kelx::display
