// event_queue.h: a display's queue of events not yet handed out, as the pixel displays keep it.
#pragma once

#include <deque>

#include "display/driver.h"

namespace kelx::display {

// Appends `event` to `queue`, or replaces the queue's last event with it when both are pointer
// motion or both are resizes: motion and resizes that pile up while the program is busy are
// only worth their last value. Anything between them (a press, a key) keeps them apart.
void push_coalesced(std::deque<Event>& queue, const Event& event);

}  // namespace kelx::display
