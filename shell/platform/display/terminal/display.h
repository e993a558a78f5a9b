// display.h: the display in the terminal the program was started from, on ncurses: the
// terminal's character cells are the screen's cells, its keys, mouse and resizes the input.
#pragma once

#include <array>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "display/cell_screen.h"
#include "display/driver.h"
#include "display/terminal/input.h"
#include "display/terminal/session.h"

namespace kelx::display {

class TerminalDisplay : public CellDisplay {
  public:
    // Use open_terminal_display(); the session is the terminal already taken over.
    TerminalDisplay(std::unique_ptr<TerminalSession> session, bool utf8);
    ~TerminalDisplay() override;

    void copy(const Rect& src, int dx, int dy, const Rect& clip) override;
    void present() override;
    std::optional<Event> next_event(std::optional<std::chrono::milliseconds> timeout) override;

  private:
    void read_ready_input();
    struct Characters;  // ncurses characters (terminal.cpp)
    short pair_for(short fg, short bg);

    std::unique_ptr<TerminalSession> session_;
    bool utf8_;
    int colors_;
    CellScreen shown_;  // what the terminal shows, to write only the cells that changed
    bool redraw_all_ = true;
    std::vector<bool> stale_rows_;  // rows of ncurses' screen (and shown_) to write whole
    TerminalInputDecoder decoder_;
    std::deque<Event> pending_;
    bool hung_up_ = false;
    std::array<short, 256> pairs_{};  // colour pair of (fg * 16 + bg), 0 until made
    short next_pair_ = 1;
    std::unique_ptr<Characters> characters_;
};

// Takes the terminal over for the program's display. Null, with a one-line reason in `error`,
// when standard input and output are not a terminal, TERM is unset or unknown, or the terminal
// is smaller than kMinColumns x kMinRows. A locale that is not UTF-8 is no error: glyphs are
// then shown in ASCII.
std::unique_ptr<Driver> open_terminal_display(std::string& error);

}  // namespace kelx::display
