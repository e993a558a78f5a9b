// A close request from the display while the first paint scans a huge file: the scan stops
// with the lines found so far and the program ends at once, with status 0, through its usual
// close.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "crt/file_calls.h"
#include "display/headless.h"
#include "document/document_fixture.h"
#include "platform.h"
#include "view/viewer_fixture.h"

namespace kelx::test {
namespace {

using clock = std::chrono::steady_clock;

// A headless display that asks to close once the scan has read something, as when the user
// presses Ctrl+C while the first paint is under way; the request waits in its input.
class LateCloseDisplay : public display::HeadlessDisplay {
  public:
    using HeadlessDisplay::HeadlessDisplay;

    bool close_requested() override {
        // Before the first read this answers no, but only after a poll's interval: the next
        // read then asks again however fast the scan is (an optimised build scans the whole
        // file within one interval otherwise, and never sees the request).
        if (platform::file_call_counts().bytes_read == 0) {
            std::this_thread::sleep_for(platform::kReadInterruptPoll +
                                        std::chrono::milliseconds(5));
            return false;
        }
        if (!first_seen)
            first_seen = clock::now();
        return true;
    }

    std::optional<clock::time_point> first_seen;  // when the request first showed
};

class CloseRequestTest : public testing::Test {
  protected:
    void SetUp() override {
        reset_document();
        reset_view();
        dir_ = make_test_dir("kelx_close_");
    }
    void TearDown() override {
        platform::detach_display();
        reset_document();
        reset_view();
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_;
};

TEST_F(CloseRequestTest, CloseDuringTheFirstPaintEndsTheScanAndTheProgram) {
    // One line, then carriage returns that the scan would read to the end (they never count).
    const std::string bytes = "first\n" + std::string(std::size_t{64} << 20, '\r') + "last\n";
    const auto path = dir_ / "crs.txt";
    write_file(path, bytes);

    auto owned = std::make_unique<LateCloseDisplay>(80, 25);
    LateCloseDisplay* d = owned.get();
    d->push(display::CloseEvent{});
    d->push(display::KeyEvent{VK_DOWN, 0, 0});  // never read: the close comes first
    platform::attach_display(std::move(owned));

    std::string tail = path.string();
    const std::int16_t status = WINMAIN(1, 0, tail.data(), SW_SHOWNORMAL);
    const clock::time_point ended = clock::now();

    EXPECT_EQ(status, 0);
    ASSERT_TRUE(d->first_seen);
    EXPECT_LT(ended - *d->first_seen, std::chrono::milliseconds(100));
    EXPECT_EQ(lines_in_file, 1) << "the lines found before the request, and no more";
    EXPECT_LT(platform::file_call_counts().bytes_read, bytes.size());
    EXPECT_TRUE(d->input_pending()) << "the key after the close was read";
    EXPECT_EQ(d->shown().text_dump().find("last"), std::string::npos);
}

}  // namespace
}  // namespace kelx::test
