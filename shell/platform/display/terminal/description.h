// description.h: the terminal's description read from terminfo: what the session sends to
// take the terminal over and give it back, the strings its keys send, and the capabilities
// the output writer writes with. Every terminfo read is here.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "display/driver.h"

namespace kelx::display {

struct TerminalDescription {
    // Capability strings by their terminfo names, each empty when the terminal lacks it:
    // the alternate screen on and off, the cursor hidden and shown, keypad transmit mode on
    // and off, attributes off, cursor addressing. All without their padding, as every string
    // read here: the terminals of today need none, and the strings are sent as they are, not
    // through tputs.
    std::string smcup, rmcup, civis, cnorm, smkx, rmkx, sgr0, cup;
    bool xterm_mouse = false;  // kmous is xterm's: the terminal reports the mouse
    // kmous (or XM) names the SGR form of the reports (mode 1006); otherwise they come in
    // X10's form, which the decoder reads as well.
    bool sgr_mouse = false;
    // smm is xterm's 8-bit meta mode (1034): the terminal is xterm's kind and has its
    // meta-sends-escape mode (1036) too.
    bool meta_sends_escape = false;
    bool left_right_margins = false;  // smglr: the terminal may have left/right margins
    // The strings of the keys the description names, each with its key.
    std::vector<std::pair<std::string, KeyEvent>> keys;
};

// Loads the description of terminal type `term` with setupterm, and leaves it loaded as the
// current terminal for the output writer's capabilities. False, with a one-line reason in
// `error`, when there is no description or only a generic one, when the terminal cannot
// address the cursor (a dumb terminal, a hardcopy one), or when it cannot be read (the
// system's reason).
bool load_terminal_description(const char* term, TerminalDescription& description,
                               std::string& error);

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

// The capabilities of the terminal whose description was loaded last.
std::shared_ptr<const OutputCapabilities> output_capabilities();

// A parameterised capability string with its two numbers put in by the terminfo library
// (tiparm): for the strings Capability (capability.h) cannot compile.
std::string library_format(const std::string& format, int first, int second);

}  // namespace kelx::display
