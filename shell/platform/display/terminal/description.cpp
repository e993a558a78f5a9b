// description.cpp: reading the terminal's description from terminfo.
//
// Every terminfo read and format is here, alone in its file, because <term.h> defines a macro for
// every capability name (lines, columns, bell, ...), which must not leak into other code.
#include "display/terminal/description.h"

#include <fcntl.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "display/terminal/input.h"

namespace kelx::display {

namespace {

// A capability string without its padding (`$<5>`, `$<2*/>`): the terminals of today need
// none, and every string is sent as it is, not through tputs.
std::string without_padding(std::string_view value) {
    std::size_t i = value.find("$<");
    if (i == std::string_view::npos)
        return std::string(value);
    std::string out(value.substr(0, i));
    for (; i < value.size(); ++i) {
        if (value[i] == '$' && i + 1 < value.size() && value[i + 1] == '<') {
            const std::size_t end = value.find('>', i + 2);
            if (end != std::string_view::npos) {
                i = end;
                continue;
            }
        }
        out += value[i];
    }
    return out;
}

// A string capability without its padding, or empty when the terminal has none (tigetstr's
// null) or the name is not a string capability (its -1). The session's strings and the
// writer's alike come from here.
std::string capability(const char* name) {
    const char* value = tigetstr(name);
    if (!value || value == reinterpret_cast<const char*>(-1))
        return {};
    return without_padding(value);
}

// Whether a compiled description of `term` is in one of the places the terminfo library
// looks (the environment's directories, the user's, the system's), in either layout (a
// directory named by the first letter or by its code in hex).
bool description_file_exists(const char* term) {
    if (!*term || std::strchr(term, '/'))
        return false;
    std::vector<std::string> dirs;
    if (const char* own = std::getenv("TERMINFO"); own && *own)
        dirs.emplace_back(own);
    if (const char* home = std::getenv("HOME"); home && *home)
        dirs.push_back(std::string(home) + "/.terminfo");
    if (const char* list = std::getenv("TERMINFO_DIRS"); list && *list) {
        std::string_view rest = list;
        while (!rest.empty()) {
            const std::size_t colon = std::min(rest.find(':'), rest.size());
            if (colon > 0)
                dirs.emplace_back(rest.substr(0, colon));
            rest.remove_prefix(std::min(colon + 1, rest.size()));
        }
    }
    for (const char* system : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"})
        dirs.emplace_back(system);
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(term[0]));
    for (const std::string& dir : dirs)
        for (const std::string& sub : {std::string(1, term[0]), std::string(hex)})
            if (access((dir + "/" + sub + "/" + term).c_str(), R_OK) == 0)
                return true;
    return false;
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
    // The library refuses a description marked generic (gn) just as a missing one: one
    // that is there was refused for being generic.
    if (description_file_exists(term))
        return std::string("terminal type '") + term +
               "' (TERM) is a generic description, not one of a real terminal; set TERM to "
               "the terminal's own type (or use --headless)";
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
    description.cup = capability("cup");
    const std::string kmous = capability("kmous");
    description.xterm_mouse = kmous.starts_with("\033[");
    description.sgr_mouse =
        description.xterm_mouse &&
        (kmous == "\033[<" || capability("XM").find("1006") != std::string::npos);
    description.meta_sends_escape = capability("smm") == "\033[?1034h";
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
    caps->cup = capability("cup");
    caps->hpa = capability("hpa");
    caps->vpa = capability("vpa");
    caps->cuf = capability("cuf");
    caps->cub = capability("cub");
    caps->cuu = capability("cuu");
    caps->cud = capability("cud");
    caps->cuf1 = capability("cuf1");
    caps->cub1 = capability("cub1");
    caps->cuu1 = capability("cuu1");
    caps->cud1 = capability("cud1");
    caps->cr = capability("cr");
    caps->csr = capability("csr");
    caps->ind = capability("ind");
    caps->ri = capability("ri");
    caps->indn = capability("indn");
    caps->rin = capability("rin");
    caps->smglr = capability("smglr");
    caps->mgc = capability("mgc");
    caps->el = capability("el");
    caps->ech = capability("ech");
    caps->ich = capability("ich");
    caps->ich1 = capability("ich1");
    caps->sgr0 = capability("sgr0");
    caps->rev = capability("rev");
    caps->smul = capability("smul");
    caps->rmul = capability("rmul");
    caps->setaf = capability("setaf");
    caps->setab = capability("setab");
    caps->acsc = capability("acsc");
    caps->smacs = capability("smacs");
    caps->rmacs = capability("rmacs");
    caps->enacs = capability("enacs");
    caps->rmam = capability("rmam");
    caps->smam = capability("smam");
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

std::string library_format(const std::string& format, int first, int second) {
    const char* out = tiparm(format.c_str(), first, second);
    return out ? std::string(out) : std::string();
}

}  // namespace kelx::display
