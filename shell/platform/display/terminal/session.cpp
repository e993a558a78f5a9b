// session.cpp: taking the terminal over with ncurses, and giving it back on every
// way out (close, signal, exit(), an uncaught exception).
#include "display/terminal/session.h"

#include <curses.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "display/terminal/description.h"

namespace kelx::display {

namespace {

// ncurses turns mouse reporting on for presses and releases only; button-motion reporting is
// what makes a held button's drag report (a thumb that follows the pointer). ncurses' own
// switch-off at endwin clears every mouse mode; ours is said first all the same. Both go out
// through stdio (putp), so each is flushed at once, at a moment when ncurses has nothing of
// its own waiting: a mode set before ncurses' own would be undone by it.
constexpr const char* kButtonMotionOn = "\033[?1002h";
constexpr const char* kButtonMotionOff = "\033[?1002l";
// Escape must be told from an Alt prefix at once: ncurses waits this long (ms) for the rest
// of a key's sequence before it hands ESC over alone. 20 rather than 25 so that, with the
// reading and decoding after it, a lone Escape arrives within 25 ms of the key press.
constexpr int kEscapeDelayMs = 20;

// The signals that ask the program to close. In raw mode Ctrl+C is a byte, not SIGINT, but a
// SIGINT sent from outside means the same.
constexpr std::array<int, 3> kCloseSignals{SIGINT, SIGTERM, SIGHUP};

// Everything the signal handlers and the exit hooks reach. One session per process: there is
// one terminal and one set of signal dispositions.
struct ProcessState {
    SCREEN* screen = nullptr;
    int pipe_read = -1;
    bool button_motion = false;
    std::array<struct sigaction, kCloseSignals.size()> old_close{};
    struct sigaction old_winch {};
    bool winch_installed = false;
    bool hooks_installed = false;
    std::terminate_handler previous_terminate = nullptr;
};
ProcessState g_state;
// Read by the handlers; set before they are installed and cleared after they are removed.
volatile sig_atomic_t g_pipe_write = -1;

void on_signal(int sig, siginfo_t* info, void* context) {
    const int saved_errno = errno;
    const char news = sig == SIGWINCH ? 'w' : 'c';
    if (g_pipe_write >= 0) {
        // A full pipe already holds news enough; nothing else is done here.
        [[maybe_unused]] const ssize_t written = write(g_pipe_write, &news, 1);
    }
    if (sig == SIGWINCH) {
        // ncurses' own handler notes the new size for get_wch's KEY_RESIZE.
        const struct sigaction& old = g_state.old_winch;
        if (old.sa_flags & SA_SIGINFO) {
            if (old.sa_sigaction)
                old.sa_sigaction(sig, info, context);
        } else if (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN) {
            old.sa_handler(sig);
        }
    }
    errno = saved_errno;
}

void install(int sig, struct sigaction& old) {
    struct sigaction action {};
    action.sa_sigaction = on_signal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, &old);
}

void close_pipe() {
    if (g_pipe_write >= 0)
        close(g_pipe_write);
    g_pipe_write = -1;
    if (g_state.pipe_read >= 0)
        close(g_state.pipe_read);
    g_state.pipe_read = -1;
}

void remove_close_handlers() {
    for (std::size_t i = 0; i < kCloseSignals.size(); ++i)
        sigaction(kCloseSignals[i], &g_state.old_close[i], nullptr);
}

// Gives the terminal back: normal screen, cursor shown, the tty modes it had, mouse
// reporting off, the signals as they were. Safe to call at any time, any number of times.
void restore_terminal() {
    if (!g_state.screen)
        return;
    if (g_state.button_motion) {
        putp(kButtonMotionOff);
        std::fflush(stdout);
    }
    endwin();
    delscreen(g_state.screen);
    g_state.screen = nullptr;
    g_state.button_motion = false;
    if (g_state.winch_installed)
        sigaction(SIGWINCH, &g_state.old_winch, nullptr);
    g_state.winch_installed = false;
    remove_close_handlers();
    close_pipe();
}

void restore_at_exit() {
    restore_terminal();
}

[[noreturn]] void restore_and_terminate() {
    restore_terminal();
    if (g_state.previous_terminate)
        g_state.previous_terminate();
    std::abort();
}

// Home and End as the terminals kelx meets send them, whatever TERM says: tmux under
// TERM=xterm-256color sends the \E[1~ forms, for example.
void define_home_end_keys() {
    for (const char* home : {"\033[1~", "\033[7~", "\033[H", "\033OH"})
        define_key(home, KEY_HOME);
    for (const char* end : {"\033[4~", "\033[8~", "\033[F", "\033OF"})
        define_key(end, KEY_END);
}

// Whether the terminal speaks the xterm mouse protocol, which button-motion reporting is
// part of (a console's mouse driver, say, is not).
bool xterm_mouse() {
    const char* kmous = tigetstr("kmous");
    return kmous && kmous != reinterpret_cast<const char*>(-1) &&
           std::string_view(kmous).starts_with("\033[");
}

std::string size_error(int columns, int rows, int min_columns, int min_rows) {
    return "the terminal is " + std::to_string(columns) + "x" + std::to_string(rows) +
           " characters; kelx needs at least " + std::to_string(min_columns) + "x" +
           std::to_string(min_rows);
}

}  // namespace

std::unique_ptr<TerminalSession> TerminalSession::open(int min_columns, int min_rows,
                                                       std::string& error) {
    if (g_state.screen) {
        error = "the terminal is already in use by this program";
        return nullptr;
    }
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        error = "standard input and output are not a terminal (use --headless)";
        return nullptr;
    }
    const char* term = std::getenv("TERM");
    if (!term || !*term) {
        error = "TERM is not set, so the terminal's type is unknown (use --headless)";
        return nullptr;
    }
    if (!terminal_description_exists(term)) {
        error = std::string("unknown terminal type '") + term +
                "' (TERM): no terminal description for it (use --headless)";
        return nullptr;
    }
    // Refuse a small terminal before taking it over, so the screen does not flash.
    struct winsize ws {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0 &&
        (ws.ws_col < min_columns || ws.ws_row < min_rows)) {
        error = size_error(ws.ws_col, ws.ws_row, min_columns, min_rows);
        return nullptr;
    }

    std::array<int, 2> fds{};
    if (pipe2(fds.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::string("cannot set up signal handling: ") + std::strerror(errno);
        return nullptr;
    }
    g_state.pipe_read = fds[0];
    g_pipe_write = fds[1];
    // Installed before ncurses starts, which then leaves these signals to us instead of
    // ending the process from its own handlers.
    for (std::size_t i = 0; i < kCloseSignals.size(); ++i)
        install(kCloseSignals[i], g_state.old_close[i]);

    SCREEN* screen = newterm(nullptr, stdout, stdin);
    if (!screen) {
        remove_close_handlers();
        close_pipe();
        error = std::string("cannot open the terminal of type '") + term + "'";
        return nullptr;
    }
    set_term(screen);
    g_state.screen = screen;
    if (!g_state.hooks_installed) {
        std::atexit(restore_at_exit);
        g_state.previous_terminate = std::set_terminate(restore_and_terminate);
        g_state.hooks_installed = true;
    }
    // Until a program has once left curses mode and come back, ncurses takes it for one that
    // only moves the cursor and flushes its output at every cursor move: an update of a few
    // cells went out in half a dozen writes. Leaving and resuming at once, before anything is
    // drawn and before the modes below are set (leaving turns keypad transmit mode off), makes
    // every later update one write. The resume enters the alternate screen again and clears
    // it, as the first update would have.
    endwin();
    doupdate();

    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    // Input is read when poll() says it is there; nodelay keeps a read from ever blocking.
    nodelay(stdscr, TRUE);
    // The cursor is hidden, so where it is left after an update does not matter: no bytes
    // are spent moving it back.
    leaveok(stdscr, TRUE);
    // An update goes out whole, in one write: by default ncurses polls standard input
    // between rows to cut an update short for typeahead, flushing what it has at each poll.
    // Input waits for the update anyway (one update per batch of input).
    typeahead(-1);
    curs_set(0);
    set_escdelay(kEscapeDelayMs);
    define_home_end_keys();

    if (COLS < min_columns || LINES < min_rows) {
        error = size_error(COLS, LINES, min_columns, min_rows);
        restore_terminal();
        return nullptr;
    }

    std::unique_ptr<TerminalSession> session(new TerminalSession());
    if (xterm_mouse() && mousemask(ALL_MOUSE_EVENTS | REPORT_MOUSE_POSITION, nullptr) != 0) {
        // Presses and releases each as they happen: a held scroll arrow repeats from the
        // press, which a folded-up click would lose.
        mouseinterval(0);
        session->mouse_ = true;
    }
    install(SIGWINCH, g_state.old_winch);
    g_state.winch_installed = true;
    return session;
}

TerminalSession::~TerminalSession() {
    restore_terminal();
}

void TerminalSession::report_drags() {
    if (!mouse_ || g_state.button_motion)
        return;
    putp(kButtonMotionOn);
    std::fflush(stdout);
    g_state.button_motion = true;
}

int TerminalSession::signal_fd() const {
    return g_state.pipe_read;
}

SignalNews TerminalSession::take_signal_news() {
    SignalNews news;
    std::array<char, 64> buffer{};
    for (;;) {
        const ssize_t n = read(g_state.pipe_read, buffer.data(), buffer.size());
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[static_cast<std::size_t>(i)] == 'w')
                news.resize = true;
            else
                news.close = true;
        }
    }
    return news;
}

}  // namespace kelx::display
