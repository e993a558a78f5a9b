// The terminal display in a pseudo-terminal that answers as a terminal would: the start's
// bytes (the alternate screen entered once, the margin query), left/right margins used only
// once the terminal has confirmed them, and focus reports.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "terminal/pty_process.h"

namespace {

// The probe (terminal_probe) on the slave side of a pty of 80x25.
class ProbeInPty : public kelx::test::PtyProcess {
  public:
    explicit ProbeInPty(const std::string& log = "/dev/null")
        : PtyProcess({KELX_TERMINAL_PROBE, log}, 80, 25) {}

    // Reads what the probe writes until `want` has appeared in all it has written, or for
    // at most `wait`; true when it appeared.
    bool read_until(std::string_view want, std::chrono::milliseconds wait) {
        return PtyProcess::read_until(out_, want, wait);
    }
    void send(std::string_view bytes) {
        ASSERT_EQ(write(master(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // All written so far, and from here on only what comes after.
    std::string take() { return std::exchange(out_, {}); }

  private:
    std::string out_;
};

using namespace std::chrono_literals;

std::size_t count(std::string_view text, std::string_view what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(TerminalPty, StartsOnTheAlternateScreenOnceAndAsksForMargins) {
    ProbeInPty probe;
    ASSERT_TRUE(probe.read_until("line 21", 5s));
    ASSERT_TRUE(probe.read_until("\u25BA\u2518", 2s));  // the last cells of the first screen
    const std::string start = probe.take();
    EXPECT_EQ(count(start, "\033[?1049h"), 1u);
    EXPECT_EQ(count(start, "\033[?1049l"), 0u);
    EXPECT_EQ(count(start, "\033[?69$p\033[c"), 1u);
    // Mouse modes, keypad transmit, meta-sends-escape; never xterm's 8-bit meta (smm).
    EXPECT_NE(start.find("\033[?1002h"), std::string::npos);
    EXPECT_NE(start.find("\033[?1006h"), std::string::npos);
    EXPECT_NE(start.find("\033[?1h\033="), std::string::npos);
    EXPECT_NE(start.find("\033[?1036h"), std::string::npos);
    EXPECT_EQ(start.find("\033[?1034h"), std::string::npos);
    // The first screen did not wait for an answer, and margins stay off without one.
    EXPECT_EQ(start.find("\033[?69h"), std::string::npos);
}

// The probe's log of events, in a file of its own removed at the end.
class ProbeLog {
  public:
    ProbeLog() {
        char name[] = "/tmp/kelx-probe-XXXXXX";
        close(mkstemp(name));
        path_ = name;
    }
    ~ProbeLog() { unlink(path_.c_str()); }
    const std::string& path() const { return path_; }
    // Waits at most `wait` for `line` to be logged; true when it was.
    bool wait_for(const std::string& line, std::chrono::milliseconds wait) const {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        do {
            if (count(text(), line + "\n") > 0)
                return true;
            usleep(5000);
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }
    std::string text() const {
        std::ifstream in(path_);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

  private:
    std::string path_;
};

TEST(TerminalPty, FocusReportsAreAskedForAndMakeTheWindowsStateEvents) {
    ProbeLog log;
    ProbeInPty probe(log.path());
    ASSERT_TRUE(probe.read_until("\u25BA\u2518", 5s));
    EXPECT_EQ(count(probe.take(), "\033[?1004h"), 1u);
    // Each report twice, as tmux sends them, with keys between: one event for each change, the
    // window still maximized.
    probe.send("\033[O\033[Oa\033[I\033[Ib");
    ASSERT_TRUE(log.wait_for("key vk=0x42 mods=0 ch=0x62", 2s)) << log.text();
    const std::string want =
        "key vk=0x41 mods=0 ch=0x61\n"
        "window maximized active\n"
        "key vk=0x42 mods=0 ch=0x62\n";
    EXPECT_NE(log.text().find("window maximized inactive\n" + want), std::string::npos)
        << log.text();
    // Stopped and continued from the shell (fg), the terminal has the focus: whatever its last
    // report said, the window is active again, and its reports are asked for again.
    probe.send("\033[O");
    ASSERT_TRUE(log.wait_for("window maximized inactive", 2s));
    probe.take();
    ASSERT_EQ(kill(probe.pid(), SIGSTOP), 0);
    ASSERT_EQ(kill(probe.pid(), SIGCONT), 0);
    EXPECT_TRUE(probe.read_until("\033[?1004h", 2s));
    probe.send("c");
    ASSERT_TRUE(log.wait_for("key vk=0x43 mods=0 ch=0x63", 2s));
    EXPECT_NE(log.text().find("window maximized inactive\n"
                              "window maximized active\n"
                              "key vk=0x43 mods=0 ch=0x63\n"),
              std::string::npos)
        << log.text();
    // Turned off when the terminal is given back.
    probe.send("\x03");
    EXPECT_TRUE(probe.read_until("\033[?1004l", 2s));
}

// The bytes of one scroll of the text after the terminal gave `reply` to the margin query.
std::string scroll_after_reply(std::string_view reply) {
    ProbeInPty probe;
    EXPECT_TRUE(probe.read_until("\u25BA\u2518", 5s));
    probe.send(reply);
    probe.take();
    probe.send("s");
    EXPECT_TRUE(probe.read_until("line 22", 2s));
    EXPECT_FALSE(probe.read_until("never", 100ms));  // the rest of the update
    return probe.take();
}

TEST(TerminalPty, MarginsOnlyWhenTheTerminalConfirmsThem) {
    struct Case {
        const char* reply;
        bool margins;
    };
    const Case cases[] = {
        {"\033[?69;2$y\033[?64;1;2;6;9;15;16;17;18;21;22;28c", true},  // xterm
        {"\033[?69;1$y\033[?62c", true},
        {"\033[?69;0$y\033[?62c", false},
        {"\033[?62;22c", false},  // a terminal that ignored the query
    };
    for (const Case& c : cases) {
        const std::string bytes = scroll_after_reply(c.reply);
        EXPECT_EQ(bytes.find("\033[?69h") != std::string::npos, c.margins)
            << testing::PrintToString(std::string(c.reply)) << " gave "
            << testing::PrintToString(bytes);
    }
}

}  // namespace
