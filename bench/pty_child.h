// pty_child.h: a program running in a pseudo-terminal of its own, its output drained and
// measured, its CPU time and memory read from /proc.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

struct PtySetup {
    std::vector<std::string> argv;  // run directly, no shell between
    unsigned short rows = 25;
    unsigned short cols = 80;
    std::string term = "xterm-256color";
    std::string lang = "C.UTF-8";
    std::string smkx;  // keypad switches to watch for in the output
    std::string rmkx;
    // Answer the left/right margin query as xterm does: DECRQM for mode 69 with "known, not
    // set", and the primary device attributes that follow it with a VT420's. Without it the
    // pseudo-terminal answers nothing, as one that has no margins.
    bool answer_margin_query = false;
    // When set, the program's standard input is a pipe that `cat` fills from this file, as
    // in `cat FILE | program`; otherwise it is the terminal.
    std::string stdin_from;
};

// What one wait for the output to settle saw.
struct Settled {
    std::uint64_t bytes = 0;        // written to the terminal during the wait
    Clock::time_point last_output;  // when the last of them arrived (the wait's start if none)
    bool exited = false;            // the program closed the terminal or ended
    bool timed_out = false;
};

struct Ending {
    int status = 0;       // as from wait4
    rusage usage{};       // the program's whole life
    bool forced = false;  // SIGTERM (or SIGKILL) was needed
};

class PtyChild {
  public:
    explicit PtyChild(const PtySetup& setup);  // throws std::system_error
    PtyChild(const PtyChild&) = delete;
    PtyChild& operator=(const PtyChild&) = delete;
    ~PtyChild();  // a program still running is killed and reaped

    pid_t pid() const { return pid_; }
    Clock::time_point started() const { return started_; }

    // Waits until the program has written nothing for `quiet` and spent at most a tenth of it
    // on the CPU meanwhile, so that a program busy before its next write is not taken for settled.
    // With `need_output`, at least one byte must have arrived first.
    Settled settle(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout,
                   bool need_output);

    void send(std::string_view bytes);

    // Whether the program has switched the keypad to application mode (smkx, not since undone).
    bool keypad_on() const { return keypad_on_; }

    // CPU time so far, user and system, in nanoseconds; nullopt once it cannot be read.
    std::optional<std::int64_t> cpu_ns() const;
    // Peak resident memory of the running program (VmHWM) in KiB.
    std::optional<long> peak_rss_kib() const;

    // Sends `quit`, waits up to `grace` for the program to end, then SIGTERM, then SIGKILL.
    Ending finish(std::string_view quit, std::chrono::milliseconds grace);

  private:
    bool drain_once(int timeout_ms, std::uint64_t& bytes);  // false at end of output
    void watch_keypad(std::string_view chunk);
    void answer_queries(std::string_view chunk);
    char run_state() const;
    bool wait_exit(std::chrono::milliseconds limit, Ending& ending);

    int master_ = -1;
    pid_t pid_ = -1;
    bool reaped_ = false;
    bool output_closed_ = false;
    Clock::time_point started_;
    std::string smkx_, rmkx_;
    std::string tail_;  // the last bytes of output, so a switch split across reads is seen
    bool keypad_on_ = false;
    bool answer_margin_query_ = false;
    std::string query_tail_;  // the same for the queries answered
};

}  // namespace bench
