// session.h: the terminal taken over for the program's run (raw mode, the alternate screen,
// keypad transmit mode, mouse reporting, the signals) and given back on every way out, for a
// while when the process is stopped, and for good at the end.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "display/driver.h"
#include "display/terminal/description.h"

namespace kelx::display {

// What the signal handlers have reported since the last look.
struct SignalNews {
    bool close = false;   // SIGINT, SIGTERM or SIGHUP: the program is asked to close
    bool resize = false;  // SIGWINCH: the terminal may have a new size
    bool stop = false;    // SIGTSTP: the user asks for the process to be stopped
    bool resume = false;  // SIGCONT: the process was stopped and goes on; the terminal's
                          // modes and contents are unknown
};

// At most one session exists in a process. Opening it puts the terminal in raw mode on the
// alternate screen with the cursor hidden, keypad transmit mode, mouse reporting (presses,
// releases and motion while a button is held, as SGR reports), focus reports and xterm's
// meta-sends-escape, and asks whether the terminal has left/right margins where the
// description says it may.
// Closing it (the destructor) gives it back as it was. The same restoring runs from exit(),
// std::terminate and every signal whose default action ends the process (from a string made
// beforehand, with write, poll and tcsetattr only), so the terminal comes back however the
// process ends; it never waits long on a terminal that has stopped reading.
class TerminalSession {
    struct Opened {};  // only open() makes a session

  public:
    // The session, or null with a one-line reason in `error` (not a terminal, TERM unset,
    // unknown or unusable, a terminal smaller than min_columns x min_rows, no resources).
    static std::unique_ptr<TerminalSession> open(int min_columns, int min_rows,
                                                 TerminalDescription& description,
                                                 std::string& error);
    TerminalSession(Opened, Size size) : size_(size) {}
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // The size in cells the session started with: the terminal's, or LINES and COLUMNS
    // where they are set.
    Size size() const { return size_; }
    // The terminal's size now, in cells; {0, 0} when it cannot be had.
    static Size terminal_size();

    // Readable whenever a signal has news: poll it with standard input.
    int signal_fd() const;
    SignalNews take_signal_news();

    // The bytes that undo what the output writer may have left set (TerminalOutput::reset),
    // sent first whenever the terminal is given back, and the rows of the picture: without an
    // alternate screen the cursor is left below its last row, on a clear line.
    void set_output_reset(std::string_view bytes, int rows);

    // The terminal's output: non-blocking (a write takes what the terminal has room for), so
    // a close request can always be acted on. Poll it for POLLOUT to wait for room.
    int output_fd() const;

    // Gives the terminal back, stops the process (as SIGTSTP does), and takes the terminal
    // again once the process is continued. The caller redraws everything after it.
    void stop();
    // Takes the terminal again after the process was stopped and continued from outside
    // (SIGSTOP, then SIGCONT): the shell may have changed the modes meanwhile.
    void resume();

  private:
    Size size_;
};

}  // namespace kelx::display
