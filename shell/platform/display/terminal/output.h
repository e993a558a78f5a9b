// output.h: the terminal display's output writer. It keeps a grid of what the terminal shows
// and turns the cell screen's changes, and the moves the platform made on it, into the bytes
// that bring the terminal up to date, written from the terminal's capabilities (terminfo).
#pragma once

#include <memory>
#include <string>

#include "display/cell_screen.h"

namespace kelx::display {

// What the writer needs to know of the terminal: its capability strings (without padding;
// empty where the terminal lacks one) and flags, read from terminfo once setupterm has
// succeeded (output_capabilities()), or made up by tests.
struct OutputCapabilities {
    // Cursor motion.
    std::string cup, hpa, vpa, cuf, cub, cuu, cud, cuf1, cub1, cuu1, cud1, cr;
    // Scrolling: region, single and multi-line forms; left/right margins and their reset.
    std::string csr, ind, ri, indn, rin, smglr, mgc;
    // Erasing, and inserting a blank (for the last cell on terminals that scroll after it).
    std::string el, ech, ich, ich1;
    // Attributes and colours.
    std::string sgr0, rev, smul, rmul, setaf, setab;
    // The line-drawing set: pairs of (VT100 name, character to send), and its switches.
    std::string acsc, smacs, rmacs, enacs;
    // Automatic margins and their switch, the VT100 wrap glitch, background colour erase.
    std::string rmam, smam;
    bool am = false, xenl = false, bce = false;
    int colors = 0;
};

// The capabilities of the terminal setupterm was last called for.
std::shared_ptr<const OutputCapabilities> output_capabilities();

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
