// description.cpp: reading the terminal's description from terminfo.
//
// Alone in its file because <term.h> defines a macro for every capability name (lines,
// columns, bell, ...), which must not leak into other code.
#include "display/terminal/description.h"

#include <fcntl.h>
#include <term.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "display/terminal/input.h"

namespace kelx::display {

namespace {

// A string capability, or empty when the terminal has none (tigetstr's null) or the name is
// not a string capability (its -1).
std::string capability(const char* name) {
    const char* value = tigetstr(name);
    if (!value || value == reinterpret_cast<const char*>(-1))
        return {};
    return value;
}

// Why setupterm found no description: most often there is none, but a process out of file
// descriptors (or memory) cannot read one that is there, and setupterm cannot tell. Taking a
// descriptor shows which.
std::string missing_description_error(const char* term) {
    const int fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0 && (errno == EMFILE || errno == ENFILE || errno == ENOMEM))
        return std::string("cannot read the description of terminal type '") + term +
               "': " + std::strerror(errno);
    if (fd >= 0)
        close(fd);
    return std::string("unknown terminal type '") + term +
           "' (TERM): no terminal description for it (use --headless)";
}

std::string no_cursor_error(const char* term) {
    return std::string("terminal type '") + term +
           "' (TERM) cannot move the cursor; kelx needs one that can (use --headless)";
}

}  // namespace

bool load_terminal_description(const char* term, TerminalDescription& description,
                               std::string& error) {
    // The description loaded before (if any) is freed once this one takes its place.
    TERMINAL* const previous = cur_term;
    int status = 0;
    if (setupterm(term, STDOUT_FILENO, &status) != 0) {
        // 1: a printing terminal, 0: no description, -1: no database.
        if (status == 1)
            error = no_cursor_error(term);
        else if (status == 0)
            error = missing_description_error(term);
        else
            error = "the terminal description database cannot be found (use --headless)";
        return false;
    }
    if (tigetflag("hc") > 0 || capability("cup").empty()) {
        error = no_cursor_error(term);
        del_curterm(set_curterm(previous));
        return false;
    }
    if (previous && previous != cur_term)
        del_curterm(previous);
    description.smcup = capability("smcup");
    description.rmcup = capability("rmcup");
    description.civis = capability("civis");
    description.cnorm = capability("cnorm");
    description.smkx = capability("smkx");
    description.rmkx = capability("rmkx");
    description.sgr0 = capability("sgr0");
    description.xterm_mouse = capability("kmous").starts_with("\033[");
    description.left_right_margins = !capability("smglr").empty();
    description.keys.clear();
    for (const KeyCapability& key : key_capabilities()) {
        std::string sequence = capability(key.name);
        // Only sequences: a key that sends a lone control character (Backspace as ^H, say)
        // is read as that character.
        if (sequence.size() >= 2 && sequence[0] == '\033')
            description.keys.emplace_back(std::move(sequence), key.key);
    }
    return true;
}

}  // namespace kelx::display
