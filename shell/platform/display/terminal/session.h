// session.h: the terminal taken over for the program's run (ncurses screen, raw
// mode, alternate screen, mouse reporting, signal handling) and given back on every way out.
#pragma once

#include <memory>
#include <string>

namespace kelx::display {

// What the signal handlers have reported since the last look.
struct SignalNews {
    bool close = false;   // SIGINT, SIGTERM or SIGHUP: the program is asked to close
    bool resize = false;  // SIGWINCH: ncurses has a new size ready for get_wch
};

// At most one session exists in a process. Opening it puts the terminal in raw mode on the
// alternate screen with the cursor hidden and mouse reporting on; closing it (the destructor)
// gives it back as it was. The same restoring runs from exit() and std::terminate, so the
// terminal comes back however the process ends short of a fatal signal.
class TerminalSession {
  public:
    // The session, or null with a one-line reason in `error` (not a terminal, TERM unset or
    // unknown, a terminal smaller than min_columns x min_rows).
    static std::unique_ptr<TerminalSession> open(int min_columns, int min_rows, std::string& error);
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // Readable whenever a signal has news: poll it with standard input.
    int signal_fd() const;
    SignalNews take_signal_news();

    bool mouse() const { return mouse_; }
    // Turns on reports of motion while a button is held, where the mouse is on. Call it right
    // after an update, when ncurses has sent all it had to send.
    void report_drags();

  private:
    TerminalSession() = default;
    bool mouse_ = false;
};

}  // namespace kelx::display
