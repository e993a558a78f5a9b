// output.h: the terminal display's output writer. It keeps a grid of what the terminal shows
// and turns the cell screen's changes, and the moves the platform made on it, into the bytes
// that bring the terminal up to date, written from the terminal's capabilities (terminfo,
// read by description.h, their parameterised strings formatted by capability.h).
#pragma once

#include <memory>
#include <string>

#include "display/cell_screen.h"
#include "display/terminal/description.h"

namespace kelx::display {

class TerminalOutput {
  public:
    // `utf8`: the locale can show Unicode; otherwise glyphs come from the terminal's
    // line-drawing set or ASCII.
    TerminalOutput(std::shared_ptr<const OutputCapabilities> caps, bool utf8, int columns,
                   int rows);
    ~TerminalOutput();
    TerminalOutput(const TerminalOutput&) = delete;
    TerminalOutput& operator=(const TerminalOutput&) = delete;

    // What the terminal shows, and the state the writer left it in (scroll region, margins,
    // colours, cursor), is unknown: at the start, after a resize to `columns` x `rows`, after
    // the process was stopped and continued. The next update writes every cell.
    void invalidate(int columns, int rows);

    // The terminal has confirmed that it has left/right margins: scrolls may use them.
    void enable_margins();

    // A move the platform made on the cell screen since the last update (CellScreen::copy's
    // result), in the order made.
    void note_move(const CellMove& move);

    // Appends to `out` the bytes that make the terminal show `screen`, and from then on takes
    // that as what it shows. Rows the screen does not mark touched are not looked at, unless
    // a move or an invalidate() makes them differ; the caller forgets the touched rows after.
    void update(const CellScreen& screen, std::string& out);

    // Appends the bytes that undo what the writer may have left set (scroll region, margins,
    // colours), for handing the terminal back.
    void reset(std::string& out) const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kelx::display
