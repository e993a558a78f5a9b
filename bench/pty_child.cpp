// pty_child.cpp: starting a program in a pseudo-terminal, draining and measuring its output,
// reading its CPU time and memory from /proc, and ending it.
#include "pty_child.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

extern char** environ;

namespace bench {
namespace {

[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

bool starts_with(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// The harness's environment with the terminal and locale set as the measurement wants, and
// with nothing left that would make the program under test behave otherwise: every LESS*
// variable (options, input preprocessor, key files), LINES and COLUMNS (they would override
// the terminal's size) and every LC_* (they would override LANG).
std::vector<std::string> child_environment(const PtySetup& setup) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string_view var(*e);
        if (starts_with(var, "TERM=") || starts_with(var, "LANG=") || starts_with(var, "LC_") ||
            starts_with(var, "LESS") || starts_with(var, "LINES=") ||
            starts_with(var, "COLUMNS=")) {
            continue;
        }
        env.emplace_back(var);
    }
    env.push_back("TERM=" + setup.term);
    env.push_back("LANG=" + setup.lang);
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (auto& s : strings)
        p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

bool read_file(const std::string& path, std::string& text) {
    std::ifstream in(path);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    return true;
}

// Nanoseconds on the CPU of every thread of `pid`, from the scheduler's own accounting;
// /proc/PID/stat's utime and stime count only whole clock ticks, too coarse for a key.
std::optional<std::int64_t> schedstat_ns(pid_t pid) {
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (d == nullptr)
        return std::nullopt;
    std::int64_t total = 0;
    bool any = false;
    while (dirent* entry = readdir(d)) {
        if (entry->d_name[0] == '.')
            continue;
        std::string text;
        if (!read_file(dir + "/" + entry->d_name + "/schedstat", text))
            continue;
        total += std::strtoll(text.c_str(), nullptr, 10);
        any = true;
    }
    closedir(d);
    if (!any)
        return std::nullopt;
    return total;
}

// The fields after the command name in /proc/PID/stat (the name may hold spaces and ')').
std::optional<std::string> stat_fields(pid_t pid) {
    std::string text;
    if (!read_file("/proc/" + std::to_string(pid) + "/stat", text))
        return std::nullopt;
    auto close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size())
        return std::nullopt;
    return text.substr(close + 2);
}

int ms_until(Clock::time_point end) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
    return static_cast<int>(std::max<long long>(left, 0));
}

}  // namespace

PtyChild::PtyChild(const PtySetup& setup)
    : smkx_(setup.smkx), rmkx_(setup.rmkx), answer_margin_query_(setup.answer_margin_query) {
    if (setup.argv.empty())
        throw std::invalid_argument("no command to run");
    std::vector<std::string> args = setup.argv;
    std::vector<std::string> env = child_environment(setup);
    std::vector<char*> argv = pointers(args);
    std::vector<char*> envp = pointers(env);

    winsize size{};
    size.ws_row = setup.rows;
    size.ws_col = setup.cols;
    started_ = Clock::now();
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0)
        fail("forkpty");
    if (pid_ == 0) {
        if (!setup.stdin_from.empty()) {
            int fds[2];
            if (pipe(fds) != 0)
                _exit(127);
            const pid_t cat = fork();
            if (cat == 0) {
                dup2(fds[1], STDOUT_FILENO);
                close(fds[0]);
                close(fds[1]);
                execlp("cat", "cat", setup.stdin_from.c_str(), static_cast<char*>(nullptr));
                _exit(127);
            }
            dup2(fds[0], STDIN_FILENO);
            close(fds[0]);
            close(fds[1]);
        }
        execvpe(argv[0], argv.data(), envp.data());
        // Seen by the harness as output followed by an early end.
        std::fprintf(stderr, "cannot run %s: %s\r\n", argv[0], std::strerror(errno));
        _exit(127);
    }
    fcntl(master_, F_SETFD, FD_CLOEXEC);
}

PtyChild::~PtyChild() {
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0)
        close(master_);
}

bool PtyChild::drain_once(int timeout_ms, std::uint64_t& bytes) {
    if (output_closed_)
        return false;
    pollfd p{master_, POLLIN, 0};
    int n = poll(&p, 1, timeout_ms);
    if (n < 0) {
        if (errno == EINTR)
            return true;
        fail("poll");
    }
    if (n == 0)
        return true;
    char buffer[65536];
    ssize_t got = read(master_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
        return true;
    if (got <= 0) {  // EIO: every descriptor of the terminal's other side is closed
        output_closed_ = true;
        return false;
    }
    bytes += static_cast<std::uint64_t>(got);
    watch_keypad(std::string_view(buffer, static_cast<std::size_t>(got)));
    answer_queries(std::string_view(buffer, static_cast<std::size_t>(got)));
    return true;
}

void PtyChild::answer_queries(std::string_view chunk) {
    if (!answer_margin_query_)
        return;
    struct Query {
        std::string_view asked, answer;
    };
    static constexpr Query kQueries[] = {
        {"\033[?69$p", "\033[?69;2$y"},
        {"\033[c", "\033[?64;1;2;6;9;15;18;21;22c"},
        {"\033[0c", "\033[?64;1;2;6;9;15;18;21;22c"},
    };
    std::string window = query_tail_;
    window.append(chunk);
    // Every query that ends in the new chunk, answered in the order asked.
    std::vector<std::pair<std::size_t, std::string_view>> found;
    std::size_t longest = 0;
    for (const Query& q : kQueries) {
        longest = std::max(longest, q.asked.size());
        for (auto at = window.find(q.asked); at != std::string::npos;
             at = window.find(q.asked, at + 1)) {
            if (at + q.asked.size() > query_tail_.size())
                found.emplace_back(at, q.answer);
        }
    }
    std::sort(found.begin(), found.end());
    for (const auto& [at, answer] : found)
        send(answer);
    query_tail_ = window.substr(window.size() - std::min(longest - 1, window.size()));
}

void PtyChild::watch_keypad(std::string_view chunk) {
    if (smkx_.empty() || rmkx_.empty())
        return;
    std::string window = tail_;
    window.append(chunk);
    // The later of the two switches in the window is the one in force; a switch wholly in
    // the kept tail was seen before and decides the same way again.
    auto on = window.rfind(smkx_);
    auto off = window.rfind(rmkx_);
    if (on != std::string::npos && (off == std::string::npos || on > off))
        keypad_on_ = true;
    if (off != std::string::npos && (on == std::string::npos || off > on))
        keypad_on_ = false;
    std::size_t keep = std::max(smkx_.size(), rmkx_.size()) - 1;
    tail_ = window.substr(window.size() - std::min(keep, window.size()));
}

char PtyChild::run_state() const {
    auto fields = stat_fields(pid_);
    return fields && !fields->empty() ? (*fields)[0] : '?';
}

Settled PtyChild::settle(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout,
                         bool need_output) {
    const auto start = Clock::now();
    const auto deadline = start + timeout;
    Settled s;
    s.last_output = start;
    auto quiet_from = start;
    auto cpu_mark = cpu_ns();
    const std::int64_t idle_limit_ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(quiet).count() / 10;
    for (;;) {
        auto now = Clock::now();
        if (output_closed_) {
            s.exited = true;
            return s;
        }
        if (now >= deadline) {
            s.timed_out = true;
            return s;
        }
        auto quiet_end = quiet_from + quiet;
        if (now >= quiet_end) {
            if (!need_output || s.bytes > 0) {
                auto cpu = cpu_ns();
                char state = run_state();
                // A program that wakes now and then while idle (a timed input poll) still
                // settles; one computing towards its next write does not.
                bool idle = !cpu || !cpu_mark || *cpu - *cpu_mark <= idle_limit_ns;
                if (idle && state != 'R' && state != 'D')
                    return s;
                cpu_mark = cpu;
            }
            quiet_from = now;  // still working: a fresh quiet period from here
            continue;
        }
        std::uint64_t before = s.bytes;
        drain_once(ms_until(std::min(quiet_end, deadline)), s.bytes);
        if (s.bytes != before) {
            s.last_output = Clock::now();
            quiet_from = s.last_output;
            cpu_mark = cpu_ns();
        }
    }
}

void PtyChild::send(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = write(master_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;  // the program has gone; its ending is reported by finish()
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::optional<std::int64_t> PtyChild::cpu_ns() const {
    if (auto ns = schedstat_ns(pid_))
        return ns;
    auto fields = stat_fields(pid_);
    if (!fields)
        return std::nullopt;
    // Fields 14 and 15 of the whole line, utime and stime, are the 12th and 13th after ')'.
    std::istringstream in(*fields);
    std::string skip;
    for (int i = 0; i < 11; ++i)
        in >> skip;
    long long utime = 0, stime = 0;
    if (!(in >> utime >> stime))
        return std::nullopt;
    return (utime + stime) * (1'000'000'000LL / sysconf(_SC_CLK_TCK));
}

std::optional<long> PtyChild::peak_rss_kib() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (starts_with(line, "VmHWM:"))
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return std::nullopt;
}

bool PtyChild::wait_exit(std::chrono::milliseconds limit, Ending& ending) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        int status = 0;
        rusage usage{};
        pid_t got = wait4(pid_, &status, WNOHANG, &usage);
        if (got == pid_) {
            reaped_ = true;
            ending.status = status;
            ending.usage = usage;
            return true;
        }
        if (got < 0 && errno != EINTR)
            fail("wait4");
        if (Clock::now() >= deadline)
            return false;
        // Keep reading, so that a program writing its last screen is never blocked on a
        // full terminal buffer.
        std::uint64_t ignored = 0;
        if (!drain_once(10, ignored))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

Ending PtyChild::finish(std::string_view quit, std::chrono::milliseconds grace) {
    Ending ending;
    if (reaped_)
        return ending;
    send(quit);
    if (wait_exit(grace, ending))
        return ending;
    ending.forced = true;
    kill(pid_, SIGTERM);
    if (wait_exit(grace, ending))
        return ending;
    kill(pid_, SIGKILL);
    wait_exit(std::chrono::hours(1), ending);
    return ending;
}

}  // namespace bench
