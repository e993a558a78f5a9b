// read_progress.h: what the terminal shows and does while the launcher reads a pipe or a FIFO
// before the window opens: one status line with the lines and bytes read so far, Ctrl+C to stop
// the read and show what has arrived, SIGTERM, SIGHUP and SIGQUIT to end the program at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace kelx::startup {

// At most one exists at a time: it holds the process's SIGINT, SIGTERM, SIGHUP and SIGQUIT
// while it lives, and gives them back (and clears its line) when it ends.
class ReadProgress {
  public:
    using Clock = std::chrono::steady_clock;
    // The line shows once a read has taken this long (a quick one shows nothing), and is
    // redrawn at most this often.
    static constexpr std::chrono::milliseconds kFirstShown{100};
    static constexpr std::chrono::milliseconds kRefresh{100};

    // On the controlling terminal (/dev/tty) when there is one and the program is in its
    // foreground; otherwise it does nothing and the signals keep their actions. `what` names
    // the input: "standard input", a name.
    explicit ReadProgress(std::string what);
    ~ReadProgress();
    ReadProgress(const ReadProgress&) = delete;
    ReadProgress& operator=(const ReadProgress&) = delete;

    // There is a terminal: the line shows and Ctrl+C stops the read.
    bool active() const { return tty_ >= 0; }
    // Readable once Ctrl+C was pressed (SIGINT came): poll it with the input. -1 when not
    // active.
    int interrupt_fd() const { return wake_read_; }
    bool interrupted();

    // The counts so far: the line is drawn when it is due. The time until the next is due,
    // for the poll's time-out (-1 when nothing will be).
    int update(std::size_t lines, std::size_t bytes);

    // The text of the line, cut so that it never wraps, with the echo of a Ctrl+C after it.
    static std::string line_text(const std::string& what, std::size_t lines, std::size_t bytes,
                                 int columns);

  private:
    void clear();

    std::string what_;
    int tty_ = -1;
    int wake_read_ = -1;
    Clock::time_point started_;
    Clock::time_point next_due_;
    std::size_t shown_lines_ = 0, shown_bytes_ = 0;
    bool shown_ = false;
};

}  // namespace kelx::startup
