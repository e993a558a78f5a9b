// The whole program in a pseudo-terminal whose other end misbehaves: it stops reading, or it
// floods kelx with input. A close request must still end kelx at once.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "terminal/pty_process.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The budget for a close request, from the signal (or the byte) to the process's end.
constexpr auto kCloseBudget = 100ms;

// A file of numbered lines for kelx to show, removed at the end.
class LinesFile {
  public:
    LinesFile() {
        char name[] = "/tmp/kelx-pty-XXXXXX";
        const int fd = mkstemp(name);
        path_ = name;
        std::string text;
        for (int i = 0; i < 5000; ++i)
            text += "line " + std::to_string(i) + " with some text to fill the row a little\n";
        EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        fchmod(fd, 0644);  // readable by the other user some runs are made as
        close(fd);
    }
    ~LinesFile() { unlink(path_.c_str()); }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// kelx on the slave side of a pty of `columns` x `rows`.
class KelxInPty : public kelx::test::PtyProcess {
  public:
    KelxInPty(const std::string& file, int columns, int rows, kelx::test::PtyIdentity who = {})
        : PtyProcess({KELX, file}, columns, rows, who) {}

    // Reads what kelx writes until `want` has appeared, for at most `wait`.
    bool read_until(std::string_view want, std::chrono::milliseconds wait) {
        std::string seen;
        return PtyProcess::read_until(seen, want, wait, /*tail_only=*/true);
    }
};

std::string describe(int status) {
    if (status < 0)
        return "still running";
    if (WIFSIGNALED(status))
        return "killed by signal " + std::to_string(WTERMSIG(status));
    return "exit status " + std::to_string(WEXITSTATUS(status));
}

// A close request against a terminal that has stopped reading: kelx is made to write until
// the pty's buffer is full (Page Down repeatedly on a large screen), then `close` asks it to
// end. Tried a few times, so that a loaded machine's stray delay is not taken for a fault;
// a kelx that cannot end fails every try. The time of the best try.
template <typename Close>
std::chrono::milliseconds close_against_a_stalled_terminal(Close close,
                                                           kelx::test::PtyIdentity who = {}) {
    const LinesFile file;
    auto best = std::chrono::milliseconds::max();
    for (int attempt = 0; attempt < 3 && best > kCloseBudget; ++attempt) {
        KelxInPty kelx(file.path(), 200, 60, who);
        EXPECT_TRUE(kelx.read_until("Kelvane Viewer", 10s));
        // From here on nothing is read: every Page Down is a whole screen of new text.
        for (int i = 0; i < 200; ++i)
            kelx.try_send("\033[6~");
        std::this_thread::sleep_for(300ms);
        // kelx is blocked on output now, or would be without non-blocking writes.
        const auto start = Clock::now();
        close(kelx);
        const int status = kelx.wait_end(5s);
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        if (status < 0) {
            char wchan[64] = {};
            const std::string path = "/proc/" + std::to_string(kelx.pid()) + "/wchan";
            if (FILE* f = std::fopen(path.c_str(), "r")) {
                std::fgets(wchan, sizeof wchan, f);
                std::fclose(f);
            }
            ADD_FAILURE() << "kelx did not end on a close request (waiting in " << wchan << ")";
        }
        if (status < 0)
            return took;
        // The terminal's file status flags as they were: a shell sharing them would read
        // the terminal non-blocking.
        if (kelx.slave() >= 0) {
            EXPECT_EQ(fcntl(kelx.slave(), F_GETFL) & O_NONBLOCK, 0) << "left non-blocking";
        }
        best = std::min(best, took);
    }
    return best;
}

struct CloseCase {
    const char* name;
    void (*close)(KelxInPty&);
};
const CloseCase kCloseCases[] = {
    {"SIGTERM", [](KelxInPty& k) { kill(k.pid(), SIGTERM); }},
    {"SIGINT", [](KelxInPty& k) { kill(k.pid(), SIGINT); }},
    {"SIGHUP", [](KelxInPty& k) { kill(k.pid(), SIGHUP); }},
    {"Ctrl+C", [](KelxInPty& k) { EXPECT_TRUE(k.try_send("\003")); }},
};

TEST(KelxPty, ACloseRequestEndsKelxOnATerminalThatStoppedReading) {
    for (const CloseCase& c : kCloseCases) {
        const auto took = close_against_a_stalled_terminal(c.close);
        std::printf("%s: ended %lld ms after the request\n", c.name,
                    static_cast<long long>(took.count()));
        EXPECT_LE(took, kCloseBudget) << c.name;
    }
}

// Run as a user other than the terminal's owner (after su, sudo or in a container), kelx
// cannot open the terminal's own name again: it writes through /dev/tty, or, without a
// controlling terminal, through standard output made non-blocking for the run.
TEST(KelxPty, ACloseRequestEndsKelxRunAsAnotherUserOnATerminalThatStoppedReading) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run kelx as another user";
    constexpr int kNobody = 65534;
    // A build tree under a directory of root's own (0700) is out of that user's reach.
    const pid_t probe = fork();
    if (probe == 0)
        _exit(setresgid(kNobody, kNobody, kNobody) == 0 &&
                      setresuid(kNobody, kNobody, kNobody) == 0 && access(KELX, X_OK) == 0
                  ? 0
                  : 1);
    int probe_status = 0;
    waitpid(probe, &probe_status, 0);
    if (!WIFEXITED(probe_status) || WEXITSTATUS(probe_status) != 0)
        GTEST_SKIP() << "user " << kNobody << " cannot run " << KELX;
    struct Identity {
        const char* name;
        kelx::test::PtyIdentity who;
    };
    const Identity identities[] = {
        {"as nobody", {kNobody, true}},
        {"as nobody without a controlling terminal", {kNobody, false}},
    };
    for (const Identity& identity : identities) {
        for (const CloseCase& c : kCloseCases) {
            const auto took = close_against_a_stalled_terminal(c.close, identity.who);
            std::printf("%s, %s: ended %lld ms after the request\n", identity.name, c.name,
                        static_cast<long long>(took.count()));
            EXPECT_LE(took, kCloseBudget) << identity.name << ", " << c.name;
        }
    }
}

// A pipe that brings a line every few milliseconds: the status line shows early and is
// redrawn as it grows, but never more than ten times a second.
TEST(KelxPty, TheStatusLineOfAPipesReadShowsEarlyAndAtMostTenTimesASecond) {
    const std::string command =
        "while :; do echo line; sleep 0.005; done | exec " + std::string(KELX);
    kelx::test::PtyProcess kelx({"/bin/sh", "-c", command}, 80, 25);
    const auto start = Clock::now();
    std::string seen;
    ASSERT_TRUE(kelx.read_until(seen, "kelx: reading standard input: ", 5s));
    const auto first = Clock::now() - start;
    // The next two seconds of output.
    kelx.read_until(seen, "(never shown)", 2s);
    std::size_t redraws = 0;
    for (auto at = seen.find("\rkelx: reading"); at != std::string::npos;
         at = seen.find("\rkelx: reading", at + 1))
        ++redraws;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    std::printf("first shown after %lld ms, %zu redraws in %lld ms\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(first).count()),
                redraws, static_cast<long long>(elapsed.count()));
    // From the shell's start: kelx's own start comes a little later.
    EXPECT_LE(first, 200ms);
    // The first, then at most one every 100 ms; and the line does follow the read.
    EXPECT_LE(redraws, static_cast<std::size_t>(elapsed / 100ms) + 1);
    EXPECT_GE(redraws, 10u);
}

TEST(KelxPty, SigtermEndsKelxAtOnceAfterAFloodOfInput) {
    const LinesFile file;
    struct Case {
        const char* name;
        std::string_view unit;  // repeated to 1 MB
    };
    const Case cases[] = {
        {"keys", "\033OB\033OA"},                             // Down, Up in keypad transmit mode
        {"mouse reports", "\033[<65;10;10M\033[<64;10;10M"},  // the wheel, down and up
    };
    for (const Case& c : cases) {
        auto best = std::chrono::milliseconds::max();
        int status = 0;
        for (int attempt = 0; attempt < 3 && best > kCloseBudget; ++attempt) {
            KelxInPty kelx(file.path(), 80, 25);
            ASSERT_TRUE(kelx.read_until("Kelvane Viewer", 10s));
            // The output is read all along, as a working terminal does.
            std::atomic<bool> done{false};
            std::thread reader([&kelx, &done] {
                char buffer[65536];
                while (!done) {
                    pollfd fd{kelx.master(), POLLIN, 0};
                    if (poll(&fd, 1, 10) > 0 && read(kelx.master(), buffer, sizeof buffer) <= 0)
                        break;
                }
            });
            std::string flood;
            while (flood.size() < (1u << 20))
                flood += c.unit;
            // Written as fast as the terminal's input takes it, for at most 10 s.
            fcntl(kelx.master(), F_SETFL, fcntl(kelx.master(), F_GETFL) | O_NONBLOCK);
            std::string_view left = flood;
            const auto give_up = Clock::now() + 10s;
            while (!left.empty() && Clock::now() < give_up) {
                pollfd fd{kelx.master(), POLLOUT, 0};
                if (poll(&fd, 1, 10) <= 0)
                    continue;
                const ssize_t n =
                    write(kelx.master(), left.data(), std::min<std::size_t>(left.size(), 4096));
                if (n > 0)
                    left.remove_prefix(static_cast<std::size_t>(n));
            }
            std::printf("%s: %zu bytes sent\n", c.name, flood.size() - left.size());
            const auto start = Clock::now();
            kill(kelx.pid(), SIGTERM);
            status = kelx.wait_end(30s);
            const auto took =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
            done = true;
            reader.join();
            ASSERT_GE(status, 0) << c.name << ": kelx did not end on SIGTERM";
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describe(status);
            best = std::min(best, took);
        }
        std::printf("%s: ended %lld ms after SIGTERM\n", c.name,
                    static_cast<long long>(best.count()));
        EXPECT_LE(best, kCloseBudget) << c.name;
    }
}

}  // namespace
