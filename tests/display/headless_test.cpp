// The headless display's close request: pending only once its input is being read and a
// `close` is next; it stays queued for next_event.
#include "display/headless.h"

#include <gtest/gtest.h>

#include <variant>

namespace kelx::display {
namespace {

TEST(Headless, CloseIsPendingOnlyWhenNextOnceTheInputIsRead) {
    HeadlessDisplay d(20, 6);
    d.push(CloseEvent{});
    d.push(KeyEvent{0x28, 0, 0});
    d.push(CloseEvent{});
    EXPECT_FALSE(d.close_requested()) << "a script plays after the first paint";

    auto event = d.next_event(std::nullopt);
    ASSERT_TRUE(event);
    EXPECT_TRUE(std::holds_alternative<CloseEvent>(*event));
    EXPECT_FALSE(d.close_requested()) << "a key is next";
    event = d.next_event(std::nullopt);
    ASSERT_TRUE(event);
    EXPECT_TRUE(std::holds_alternative<KeyEvent>(*event));
    EXPECT_TRUE(d.close_requested());
    EXPECT_TRUE(d.close_requested()) << "asking takes nothing from the input";
    event = d.next_event(std::nullopt);
    ASSERT_TRUE(event);
    EXPECT_TRUE(std::holds_alternative<CloseEvent>(*event));
    EXPECT_FALSE(d.close_requested()) << "the end of the input is not a request";
}

}  // namespace
}  // namespace kelx::display
