// read_progress.cpp: the status line on the terminal while input is read, and the signals
// that stop the read (SIGINT) or end the program (SIGTERM, SIGHUP, SIGQUIT) meanwhile.
#include "startup/read_progress.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

namespace kelx::startup {

namespace {

// The signals held while the read runs: Ctrl+C's stops the read, the others end the program
// as they would have, the line cleared first.
constexpr std::array<int, 3> kEndSignals{SIGTERM, SIGHUP, SIGQUIT};

// What the handlers reach. The bytes that clear the line are made before the line is drawn,
// so a handler only writes them.
volatile sig_atomic_t g_tty = -1;
volatile sig_atomic_t g_wake_write = -1;
volatile sig_atomic_t g_clear_size = 0;  // 0 while no line is shown
std::array<char, 1024> g_clear{};
// The columns after the line that the terminal's echo of Ctrl+C may take.
constexpr int kEchoRoom = 2;

struct sigaction g_old_interrupt {};
std::array<struct sigaction, kEndSignals.size()> g_old_end{};

void on_interrupt(int) {
    const int saved_errno = errno;
    if (g_wake_write >= 0) {
        // A full pipe already says enough.
        [[maybe_unused]] const ssize_t n = write(g_wake_write, "i", 1);
    }
    errno = saved_errno;
}

// Clears the line, then lets the signal do what it does by default (SA_RESETHAND has put that
// back): end the process. The terminal's descriptor is non-blocking: nothing here waits.
void on_end(int sig) {
    if (g_clear_size > 0 && g_tty >= 0) {
        [[maybe_unused]] const ssize_t n =
            write(g_tty, g_clear.data(), static_cast<std::size_t>(g_clear_size));
    }
    raise(sig);
}

// 1234567 as "1,234,567".
std::string grouped(std::size_t n) {
    std::string digits = std::to_string(n);
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, 1, ',');
    return digits;
}

int columns_of(int fd) {
    struct winsize ws {};
    if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
        return ws.ws_col;
    return 80;
}

}  // namespace

ReadProgress::ReadProgress(std::string what) : what_(std::move(what)), started_(Clock::now()) {
    next_due_ = started_ + kFirstShown;
    const int tty = open("/dev/tty", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (tty < 0)
        return;
    // A job in the background neither gets the terminal's Ctrl+C nor may write there (with
    // tostop set, a write would stop it): it reads on quietly.
    if (tcgetpgrp(tty) != getpgrp()) {
        close(tty);
        return;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        close(tty);
        return;
    }
    tty_ = tty;
    wake_read_ = fds[0];
    g_tty = tty;
    g_wake_write = fds[1];
    g_clear_size = 0;

    // A signal ignored when the program started (SIGINT for a job started in the background,
    // nohup's SIGHUP) stays ignored.
    struct sigaction interrupt {};
    interrupt.sa_handler = on_interrupt;
    sigemptyset(&interrupt.sa_mask);
    interrupt.sa_flags = SA_RESTART;
    sigaction(SIGINT, nullptr, &g_old_interrupt);
    if (g_old_interrupt.sa_handler != SIG_IGN)
        sigaction(SIGINT, &interrupt, nullptr);
    struct sigaction end {};
    end.sa_handler = on_end;
    sigemptyset(&end.sa_mask);
    end.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (std::size_t i = 0; i < kEndSignals.size(); ++i) {
        sigaction(kEndSignals[i], nullptr, &g_old_end[i]);
        if (g_old_end[i].sa_handler != SIG_IGN)
            sigaction(kEndSignals[i], &end, nullptr);
    }
}

ReadProgress::~ReadProgress() {
    if (!active())
        return;
    clear();
    sigaction(SIGINT, &g_old_interrupt, nullptr);
    for (std::size_t i = 0; i < kEndSignals.size(); ++i)
        sigaction(kEndSignals[i], &g_old_end[i], nullptr);
    const int wake_write = g_wake_write;
    g_wake_write = -1;
    g_tty = -1;
    close(wake_write);
    close(wake_read_);
    close(tty_);
}

bool ReadProgress::interrupted() {
    if (!active())
        return false;
    char buffer[16];
    bool any = false;
    while (read(wake_read_, buffer, sizeof buffer) > 0)
        any = true;
    return any;
}

std::string ReadProgress::line_text(const std::string& what, std::size_t lines, std::size_t bytes,
                                    int columns) {
    std::string text = "kelx: reading " + what + ": " + grouped(lines) +
                       (lines == 1 ? " line, " : " lines, ") + grouped(bytes) +
                       (bytes == 1 ? " byte" : " bytes") + " (Ctrl+C shows what has come)";
    // Room is left for the terminal's echo of Ctrl+C ("^C") after it, which the blanks that
    // clear it cover too; and it is never longer than they can be.
    const int room =
        std::clamp(columns - 1 - kEchoRoom, 0, static_cast<int>(g_clear.size()) - 2 - kEchoRoom);
    text.resize(std::min(text.size(), static_cast<std::size_t>(room)));
    return text;
}

int ReadProgress::update(std::size_t lines, std::size_t bytes) {
    if (!active())
        return -1;
    const Clock::time_point now = Clock::now();
    if (now >= next_due_) {
        next_due_ = now + kRefresh;
        if (!shown_ || lines != shown_lines_ || bytes != shown_bytes_) {
            const std::string text = line_text(what_, lines, bytes, columns_of(tty_));
            // The clearing bytes, blanks over the longest line drawn, are set before the line
            // is drawn: a signal between the two clears what might already show.
            const auto clear_size = std::min(
                std::max(text.size() + 2 + kEchoRoom, static_cast<std::size_t>(g_clear_size)),
                g_clear.size());
            g_clear_size = 0;
            g_clear[0] = '\r';
            std::fill(g_clear.begin() + 1, g_clear.begin() + static_cast<long>(clear_size) - 1,
                      ' ');
            g_clear[clear_size - 1] = '\r';
            g_clear_size = static_cast<sig_atomic_t>(clear_size);
            const std::string line = "\r" + text;
            // A terminal that takes nothing now gets this line later or never: the read does
            // not wait for it.
            [[maybe_unused]] const ssize_t n = write(tty_, line.data(), line.size());
            shown_ = true;
            shown_lines_ = lines;
            shown_bytes_ = bytes;
        }
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(next_due_ - now).count();
    return static_cast<int>(std::max<long long>(left, 0)) + 1;
}

void ReadProgress::clear() {
    if (g_clear_size > 0) {
        [[maybe_unused]] const ssize_t n =
            write(tty_, g_clear.data(), static_cast<std::size_t>(g_clear_size));
    }
    g_clear_size = 0;
    shown_ = false;
}

}  // namespace kelx::startup
