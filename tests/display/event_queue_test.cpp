// The pixel displays' event queue: motion and resizes that follow their own kind are coalesced,
// anything else is queued in order.
#include "display/event_queue.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace kelx::display {
namespace {

// Feeds short event sequences one by one through push_coalesced and compares what is left with a
// hand-written queue. The builders vary only an x or a width, which acts as a serial number: it
// shows which event of a run survived, not just how many. Whole queues are compared, so a lost,
// extra or reordered event fails too.
MouseEvent mouse(MouseEvent::Kind kind, int x) {
    return MouseEvent{.kind = kind, .x = x};
}
MouseEvent move(int x) {
    return mouse(MouseEvent::Kind::Move, x);
}
ResizeEvent resize(int width) {
    return ResizeEvent{Size{width, 100}};
}

TEST(EventQueue, OnlyARunOfMotionOrOfResizesKeepsItsLast) {
    struct Case {
        const char* name;
        std::vector<Event> pushed;
        std::vector<Event> queued;
    };
    // Alternating move(1), resize(10), move(2), resize(20) must keep all four: merging looks only
    // at the newest queued event, not further back for one of the same kind.
    const Case cases[] = {
        {"motion", {move(1), move(2), move(3)}, {move(3)}},
        {"resizes", {resize(10), resize(20)}, {resize(20)}},
        {"a press keeps the motion on either side",
         {move(1), mouse(MouseEvent::Kind::Press, 1), move(2), move(3)},
         {move(1), mouse(MouseEvent::Kind::Press, 1), move(3)}},
        {"a wheel step is no motion",
         {mouse(MouseEvent::Kind::WheelDown, 1), move(2)},
         {mouse(MouseEvent::Kind::WheelDown, 1), move(2)}},
        {"motion and a resize stay apart",
         {move(1), resize(10), move(2), resize(20)},
         {move(1), resize(10), move(2), resize(20)}},
        {"a key between resizes",
         {resize(10), KeyEvent{}, resize(20)},
         {resize(10), KeyEvent{}, resize(20)}},
    };
    for (const Case& c : cases) {
        // A fresh queue per case, or leftovers would spoil the next comparison.
        std::deque<Event> queue;
        for (const Event& event : c.pushed)
            push_coalesced(queue, event);
        // Copied to a vector because a deque does not compare with one.
        EXPECT_EQ(std::vector<Event>(queue.begin(), queue.end()), c.queued) << c.name;
    }
}

}  // namespace
}  // namespace kelx::display
