// description.cpp: reading the terminal's description from terminfo.
//
// Every terminfo read and format is here, alone in its file, because <term.h> defines a macro for
// every capability name (lines, columns, bell, ...), which must not leak into other code.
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

// A capability string without its padding (`$<5>`): the terminals of today need none, and
// the writer sends the bytes as they are, not through tputs.
std::string without_padding(const std::string& value) {
    std::string out;
    for (const char* p = value.c_str(); *p; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* end = p + 2;
            while (*end && *end != '>')
                ++end;
            if (*end == '>') {
                p = end;
                continue;
            }
        }
        out += *p;
    }
    return out;
}

// A capability as the output writer sends it: without its padding.
std::string output_capability(const char* name) {
    return without_padding(capability(name));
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

std::shared_ptr<const OutputCapabilities> output_capabilities() {
    auto caps = std::make_shared<OutputCapabilities>();
    caps->cup = output_capability("cup");
    caps->hpa = output_capability("hpa");
    caps->vpa = output_capability("vpa");
    caps->cuf = output_capability("cuf");
    caps->cub = output_capability("cub");
    caps->cuu = output_capability("cuu");
    caps->cud = output_capability("cud");
    caps->cuf1 = output_capability("cuf1");
    caps->cub1 = output_capability("cub1");
    caps->cuu1 = output_capability("cuu1");
    caps->cud1 = output_capability("cud1");
    caps->cr = output_capability("cr");
    caps->csr = output_capability("csr");
    caps->ind = output_capability("ind");
    caps->ri = output_capability("ri");
    caps->indn = output_capability("indn");
    caps->rin = output_capability("rin");
    caps->smglr = output_capability("smglr");
    caps->mgc = output_capability("mgc");
    caps->el = output_capability("el");
    caps->ech = output_capability("ech");
    caps->ich = output_capability("ich");
    caps->ich1 = output_capability("ich1");
    caps->sgr0 = output_capability("sgr0");
    caps->rev = output_capability("rev");
    caps->smul = output_capability("smul");
    caps->rmul = output_capability("rmul");
    caps->setaf = output_capability("setaf");
    caps->setab = output_capability("setab");
    caps->acsc = output_capability("acsc");
    caps->smacs = output_capability("smacs");
    caps->rmacs = output_capability("rmacs");
    caps->enacs = output_capability("enacs");
    caps->rmam = output_capability("rmam");
    caps->smam = output_capability("smam");
    caps->am = tigetflag("am") > 0;
    caps->xenl = tigetflag("xenl") > 0;
    caps->bce = tigetflag("bce") > 0;
    const int colors = tigetnum("colors");
    caps->colors = colors > 0 ? colors : 0;
    // Colours need both the foreground and the background.
    if (caps->setaf.empty() || caps->setab.empty())
        caps->colors = 0;
    return caps;
}

std::string format_capability(const std::string& format, int first, int second) {
    if (format.empty())
        return {};
    const char* out = tiparm(format.c_str(), first, second);
    return out ? std::string(out) : std::string();
}

}  // namespace kelx::display
