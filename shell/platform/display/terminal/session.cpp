// session.cpp: taking the terminal over, and giving it back on every way out (close, stop,
// exit(), an uncaught exception, a signal, a fatal signal).
#include "display/terminal/session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "display/cell_screen.h"
#include "display/terminal/capability.h"

namespace kelx::display {

namespace {

// xterm's mouse modes: presses and releases (1000), motion while a button is held (1002), as
// SGR reports (1006), which carry any coordinate and tell which button was let go.
constexpr std::string_view kMouseOn = "\033[?1000h\033[?1002h\033[?1006h";
constexpr std::string_view kMouseOff = "\033[?1006l\033[?1002l\033[?1000l";
// Motion while a button is held and presses and releases, in X10's form: for terminals whose
// description names no SGR reports.
constexpr std::string_view kX10MouseOn = "\033[?1000h\033[?1002h";
constexpr std::string_view kX10MouseOff = "\033[?1002l\033[?1000l";
// xterm's focus reports (1004): CSI I when the terminal's window gains the keyboard focus,
// CSI O when it loses it. Sent where the mouse modes are: a terminal that takes xterm's private
// modes ignores one it lacks, and then simply never reports.
constexpr std::string_view kFocusOn = "\033[?1004h";
constexpr std::string_view kFocusOff = "\033[?1004l";
// xterm's meta-sends-escape, saved and set: Alt then sends ESC before the key rather than
// setting its top bit (which the decoder reads too, for terminals that ignore the mode). The
// description's smm is never sent: it is what switches xterm to 8-bit meta.
constexpr std::string_view kMetaEscapeOn = "\033[?1036s\033[?1036h";
constexpr std::string_view kMetaEscapeRestore = "\033[?1036r";
// Whether the terminal has left/right margins (DECRQM for mode 69), fenced by the device
// attributes (DA1) that nearly every terminal answers: an answer to the second without one to
// the first means no. Nothing waits for either.
constexpr std::string_view kMarginQuery = "\033[?69$p\033[c";

// The signals whose handlers only note news for the main loop: SIGINT, SIGTERM and SIGHUP
// ask the program to close (in raw mode Ctrl+C is a byte, not SIGINT, but a SIGINT sent from
// outside means the same).
constexpr std::array<int, 6> kNewsSignals{SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGTSTP, SIGCONT};
// The other signals whose default action ends the process (with a core dump or without): the
// terminal is given back first, then the default action runs. The real-time signals are
// added to these when the handlers are installed.
constexpr std::array kFatalSignals{SIGSEGV, SIGBUS,    SIGFPE,  SIGILL,  SIGABRT,  SIGQUIT, SIGTRAP,
                                   SIGSYS,  SIGXCPU,   SIGXFSZ, SIGUSR1, SIGUSR2,  SIGPIPE, SIGALRM,
                                   SIGIO,   SIGVTALRM, SIGPROF, SIGPWR,  SIGSTKFLT};
constexpr int kSignalCount = 65;  // signal numbers are below this (Linux: 1 to 64)

// When the terminal takes none of the bytes that give it back for this long, they are
// dropped: a terminal that has stopped reading (a frozen emulator, a stalled connection) must
// not keep the process from ending.
constexpr int kGiveBackIdleMs = 40;
// What takes the terminal over waits longer for it: nothing is ending.
constexpr int kTakeIdleMs = 1000;

// The bytes that give the terminal back, kept ready for a fatal signal's handler, which may
// only write them. Two buffers: a new string is written into the one not in use, then made
// the one in use, so a handler never sees half of one.
struct RestoreBuffer {
    std::array<char, 1024> bytes{};
    std::size_t size = 0;
};

// Everything the signal handlers and the exit hooks reach. One session per process: there is
// one terminal and one set of signal dispositions.
struct ProcessState {
    bool open = false;  // a session exists
    int pipe_read = -1;
    termios saved{};  // the modes the terminal had
    termios raw{};
    std::string enter;  // what takes the terminal over
    std::string leave;  // what gives it back, after the output writer's reset and the park
    std::string output_reset;
    // Before leaving: the cursor to the picture's last row, then one line down, so that where
    // the picture stays (no alternate screen, or one the terminal ignores, as GNU screen does
    // by default) the shell's prompt comes below it and the row it is on is clear. On a real
    // alternate screen it is not seen.
    std::string cup, sgr0;
    std::string park;
    std::array<RestoreBuffer, 2> restore{};
    std::array<struct sigaction, kNewsSignals.size()> old_news{};
    std::array<struct sigaction, kSignalCount> old_fatal{};
    std::array<bool, kSignalCount> fatal_installed{};
    bool hooks_installed = false;
    std::terminate_handler previous_terminate = nullptr;
    SignalNews news;  // read from the pipe, not yet taken
};
ProcessState g_state;
// Read by the handlers; set before they are installed and cleared after they are removed.
volatile sig_atomic_t g_pipe_write = -1;
// Where the terminal's output goes: a descriptor of its own on the terminal, non-blocking, so
// that no write can keep a close request waiting (standard output itself, shared with the
// shell, keeps its flags unless no such descriptor can be had; see g_stdout_flags).
volatile sig_atomic_t g_out = STDOUT_FILENO;
// When the terminal could not be opened again (a process of another user than the terminal's
// owner, without a controlling terminal), standard output itself is made non-blocking while the
// terminal is ours: its flags before that, to put back whenever it is given back; -1 when
// standard output is not changed.
volatile sig_atomic_t g_stdout_flags = -1;
// The terminal is in our modes (not given back for a stop): a fatal signal restores it.
volatile sig_atomic_t g_taken = 0;
std::atomic<int> g_restore_index{-1};  // the buffer in use, -1 for none
// The fatal signals' handler runs on a stack of its own, so that a stack overflow's SIGSEGV
// still restores the terminal.
alignas(16) std::array<char, 64 * 1024> g_signal_stack;

long now_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

// Writes `bytes` to the non-blocking descriptor `fd`, waiting while the terminal takes them;
// drops the rest when it has taken nothing for `idle_ms`, or at an error. Uses only calls
// that a signal handler may make.
void write_waiting(int fd, const char* bytes, std::size_t size, int idle_ms) {
    long last_progress = now_ms();
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n > 0) {
            bytes += n;
            size -= static_cast<std::size_t>(n);
            last_progress = now_ms();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return;
        const long left = last_progress + idle_ms - now_ms();
        if (left <= 0)
            return;
        pollfd out{fd, POLLOUT, 0};
        poll(&out, 1, static_cast<int>(left));
    }
}

void write_waiting(std::string_view bytes, int idle_ms) {
    write_waiting(g_out, bytes.data(), bytes.size(), idle_ms);
}

void publish_restore() {
    const std::string all = g_state.output_reset + g_state.park + g_state.leave;
    const int next = g_restore_index.load() == 0 ? 1 : 0;
    RestoreBuffer& buffer = g_state.restore[static_cast<std::size_t>(next)];
    buffer.size = std::min(all.size(), buffer.bytes.size());
    std::memcpy(buffer.bytes.data(), all.data(), buffer.size);
    g_restore_index.store(next);
}

void on_news(int sig) {
    const int saved_errno = errno;
    char news = 'c';
    if (sig == SIGWINCH)
        news = 'w';
    else if (sig == SIGTSTP)
        news = 't';
    else if (sig == SIGCONT)
        news = 'r';
    if (g_pipe_write >= 0) {
        // A full pipe already holds news enough; nothing else is done here.
        [[maybe_unused]] const ssize_t written = write(g_pipe_write, &news, 1);
    }
    errno = saved_errno;
}

// Gives the terminal back with write, poll and tcsetattr alone, then lets the signal do what
// it does by default (SA_RESETHAND has put that back): end the process, with a core dump for
// some. The modes are set at once (TCSANOW): waiting for the output to drain could wait for
// ever on a terminal that has stopped reading.
void on_fatal(int sig) {
    const int index = g_restore_index.load();
    if (index >= 0 && g_taken) {
        const RestoreBuffer& buffer = g_state.restore[static_cast<std::size_t>(index)];
        write_waiting(g_out, buffer.bytes.data(), buffer.size, kGiveBackIdleMs);
        tcsetattr(STDIN_FILENO, TCSANOW, &g_state.saved);
        if (g_stdout_flags >= 0)
            fcntl(STDOUT_FILENO, F_SETFL, static_cast<int>(g_stdout_flags));
    }
    raise(sig);
}

template <typename F>
void for_each_fatal_signal(F f) {
    for (const int sig : kFatalSignals)
        f(sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX && sig < kSignalCount; ++sig)
        f(sig);
}

void install_handlers() {
    struct sigaction news {};
    news.sa_handler = on_news;
    news.sa_flags = SA_RESTART;
    sigemptyset(&news.sa_mask);
    for (std::size_t i = 0; i < kNewsSignals.size(); ++i)
        sigaction(kNewsSignals[i], &news, &g_state.old_news[i]);

    stack_t stack{};
    stack.ss_sp = g_signal_stack.data();
    stack.ss_size = g_signal_stack.size();
    sigaltstack(&stack, nullptr);
    struct sigaction fatal {};
    fatal.sa_handler = on_fatal;
    fatal.sa_flags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
    sigemptyset(&fatal.sa_mask);
    for_each_fatal_signal([&fatal](int sig) {
        const auto at = static_cast<std::size_t>(sig);
        // A signal ignored when the program started (nohup's SIGHUP, a shell's SIGPIPE)
        // stays ignored.
        if (sigaction(sig, nullptr, &g_state.old_fatal[at]) == 0 &&
            g_state.old_fatal[at].sa_handler != SIG_IGN)
            g_state.fatal_installed[at] = sigaction(sig, &fatal, nullptr) == 0;
    });
}

void remove_handlers() {
    for (std::size_t i = 0; i < kNewsSignals.size(); ++i)
        sigaction(kNewsSignals[i], &g_state.old_news[i], nullptr);
    for_each_fatal_signal([](int sig) {
        const auto at = static_cast<std::size_t>(sig);
        if (std::exchange(g_state.fatal_installed[at], false))
            sigaction(sig, &g_state.old_fatal[at], nullptr);
    });
}

void close_pipe() {
    if (g_pipe_write >= 0)
        close(g_pipe_write);
    g_pipe_write = -1;
    if (g_out != STDOUT_FILENO)
        close(g_out);
    g_out = STDOUT_FILENO;
    g_stdout_flags = -1;
    if (g_state.pipe_read >= 0)
        close(g_state.pipe_read);
    g_state.pipe_read = -1;
}

// Standard output, when it is where the output goes, non-blocking while the terminal is ours
// (on) and as it was otherwise (off). The shell shares it: a shell whose reads found it
// non-blocking would take the first empty read for the end of its input.
void set_stdout_nonblocking(bool on) {
    if (g_stdout_flags >= 0)
        fcntl(
            STDOUT_FILENO, F_SETFL,
            on ? static_cast<int>(g_stdout_flags) | O_NONBLOCK : static_cast<int>(g_stdout_flags));
}

// The terminal in our modes: raw, and everything the enter string sets.
void take_terminal() {
    set_stdout_nonblocking(true);
    tcsetattr(STDIN_FILENO, TCSANOW, &g_state.raw);
    write_waiting(g_state.enter, kTakeIdleMs);
    g_taken = 1;
}

// The terminal as it was, for a stop or for good. The modes are set without waiting for the
// output to drain, and the bytes dropped should the terminal take none of them for a while.
void give_back_terminal() {
    if (!g_taken)
        return;
    g_taken = 0;
    write_waiting(g_state.output_reset + g_state.park + g_state.leave, kGiveBackIdleMs);
    tcsetattr(STDIN_FILENO, TCSANOW, &g_state.saved);
    set_stdout_nonblocking(false);
}

// Gives the terminal back for good: its modes, the signals as they were. Safe to call at
// any time, any number of times.
void end_session() {
    if (!g_state.open)
        return;
    give_back_terminal();
    g_restore_index.store(-1);
    remove_handlers();
    close_pipe();
    g_state.open = false;
}

void end_at_exit() {
    end_session();
}

[[noreturn]] void end_and_terminate() {
    end_session();
    if (g_state.previous_terminate)
        g_state.previous_terminate();
    std::abort();
}

void read_news() {
    std::array<char, 64> buffer{};
    for (;;) {
        const ssize_t n = read(g_state.pipe_read, buffer.data(), buffer.size());
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i) {
            switch (buffer[static_cast<std::size_t>(i)]) {
                case 'w':
                    g_state.news.resize = true;
                    break;
                case 't':
                    g_state.news.stop = true;
                    break;
                case 'r':
                    g_state.news.resume = true;
                    break;
                default:
                    g_state.news.close = true;
                    break;
            }
        }
    }
}

std::string size_error(int columns, int rows, int min_columns, int min_rows) {
    return "the terminal is " + std::to_string(columns) + "x" + std::to_string(rows) +
           " characters; kelx needs at least " + std::to_string(min_columns) + "x" +
           std::to_string(min_rows);
}

// A number from 1 to kMaxColumns (or kMaxRows) from the environment, 0 when unset or not one.
int environment_number(const char* name, int max) {
    const char* value = std::getenv(name);
    if (!value || *value < '0' || *value > '9')
        return 0;
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(value, &end, 10);
    return *end == 0 && errno == 0 && n > 0 && n <= max ? static_cast<int>(n) : 0;
}

// LINES and COLUMNS, as a size, when both are set to sane numbers; either alone, or one that
// is no number, says nothing reliable about the screen and is not used.
std::optional<Size> environment_size() {
    const int columns = environment_number("COLUMNS", kMaxColumns);
    const int rows = environment_number("LINES", kMaxRows);
    if (columns == 0 || rows == 0)
        return std::nullopt;
    return Size{columns, rows};
}

// `path` opened for writing, non-blocking, when it is the terminal that standard output is;
// -1 otherwise.
int open_same_terminal(const char* path) {
    struct stat out {};
    if (fstat(STDOUT_FILENO, &out) != 0)
        return -1;
    const int fd = ::open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    struct stat opened {};
    if (fd >= 0 && isatty(fd) && fstat(fd, &opened) == 0 && opened.st_rdev == out.st_rdev)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

// A descriptor of its own on the terminal that standard output is, non-blocking: the
// terminal's own name, which only its owner may open, else the controlling terminal
// (/dev/tty, which anyone may open) when it is that one. Failing both, standard output itself,
// made non-blocking for the run with its flags noted to be put back (g_stdout_flags).
int open_output() {
    char name[256];
    if (ttyname_r(STDOUT_FILENO, name, sizeof name) == 0)
        if (const int fd = open_same_terminal(name); fd >= 0)
            return fd;
    if (const int fd = open_same_terminal("/dev/tty"); fd >= 0)
        return fd;
    const int flags = fcntl(STDOUT_FILENO, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) == 0)
        g_stdout_flags = flags;
    return STDOUT_FILENO;
}

termios raw_modes(termios modes) {
    // As cfmakeraw: bytes in as typed (no signals from Ctrl+C or Ctrl+Z, no flow control, no
    // translation), bytes out as written.
    modes.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    modes.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    modes.c_cflag |= CS8;
    // A read waits for one byte, as the shell's own reads do: every read follows a poll() that
    // found input. (With VMIN 0, a shell that got the terminal back raw from a killed process
    // would read nothing, take that for the end of its input and exit.)
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    return modes;
}

}  // namespace

Size TerminalSession::terminal_size() {
    struct winsize ws {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0)
        return {};
    return {ws.ws_col, ws.ws_row};
}

std::unique_ptr<TerminalSession> TerminalSession::open(int min_columns, int min_rows,
                                                       TerminalDescription& description,
                                                       std::string& error) {
    if (g_state.open) {
        error = "the terminal is already in use by this program";
        return nullptr;
    }
    if (!isatty(STDOUT_FILENO)) {
        error = "standard output is not a terminal (use --headless)";
        return nullptr;
    }
    if (!isatty(STDIN_FILENO)) {
        error = "standard input is not a terminal (use --headless)";
        return nullptr;
    }
    const char* term = std::getenv("TERM");
    if (!term || !*term) {
        error = "TERM is not set, so the terminal's type is unknown (use --headless)";
        return nullptr;
    }
    if (!load_terminal_description(term, description, error))
        return nullptr;
    // The size is checked before the terminal is taken over, so the screen does not flash.
    Size size = terminal_size();
    const std::optional<Size> from_environment = environment_size();
    if (from_environment)
        size = *from_environment;
    if (size.width <= 0 || size.height <= 0) {
        error = "the terminal's size is unknown";
        return nullptr;
    }
    if (size.width < min_columns || size.height < min_rows) {
        error = size_error(size.width, size.height, min_columns, min_rows);
        if (from_environment)
            error += " (the size comes from COLUMNS and LINES)";
        return nullptr;
    }
    termios saved{};
    if (tcgetattr(STDIN_FILENO, &saved) != 0) {
        error = std::string("cannot read the terminal's modes: ") + std::strerror(errno);
        return nullptr;
    }
    std::array<int, 2> fds{};
    if (pipe2(fds.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::string("cannot set up signal handling: ") + std::strerror(errno);
        return nullptr;
    }

    g_state.pipe_read = fds[0];
    g_pipe_write = fds[1];
    g_state.saved = saved;
    g_state.raw = raw_modes(saved);
    g_state.news = {};
    // Only what the description vouches for: the mouse (and focus reports) where it names
    // xterm's reports, in SGR form where it names that, meta-sends-escape where the terminal is
    // xterm's kind. A terminal of another kind (a VT52) would show what it does not know as text.
    g_state.enter = description.smcup + description.civis + description.smkx;
    g_state.leave = description.sgr0;
    if (description.xterm_mouse) {
        g_state.enter.append(description.sgr_mouse ? kMouseOn : kX10MouseOn);
        g_state.leave.append(description.sgr_mouse ? kMouseOff : kX10MouseOff);
        g_state.enter.append(kFocusOn);
        g_state.leave.append(kFocusOff);
    }
    if (description.meta_sends_escape)
        g_state.enter.append(kMetaEscapeOn);
    g_state.leave += description.rmkx + description.cnorm + description.rmcup;
    if (description.meta_sends_escape)
        g_state.leave.append(kMetaEscapeRestore);
    g_state.output_reset.clear();
    g_state.cup = description.cup;
    g_state.sgr0 = description.sgr0;
    g_state.park.clear();
    g_out = open_output();
    g_state.open = true;
    publish_restore();
    install_handlers();
    if (!g_state.hooks_installed) {
        std::atexit(end_at_exit);
        g_state.previous_terminate = std::set_terminate(end_and_terminate);
        g_state.hooks_installed = true;
    }
    take_terminal();
    if (description.left_right_margins)
        write_waiting(kMarginQuery, kTakeIdleMs);

    return std::make_unique<TerminalSession>(Opened{}, size);
}

TerminalSession::~TerminalSession() {
    end_session();
}

void TerminalSession::set_output_reset(std::string_view bytes, int rows) {
    g_state.output_reset.assign(bytes);
    // sgr0 first, so that the line the newline opens is cleared in the terminal's own
    // colours rather than the picture's.
    if (!g_state.cup.empty())
        g_state.park =
            g_state.sgr0 + std::string(Capability(g_state.cup).text(rows - 1, 0)) + "\r\n";
    publish_restore();
}

int TerminalSession::signal_fd() const {
    return g_state.pipe_read;
}

int TerminalSession::output_fd() const {
    return g_out;
}

SignalNews TerminalSession::take_signal_news() {
    read_news();
    const SignalNews news = g_state.news;
    g_state.news = {};
    return news;
}

void TerminalSession::stop() {
    give_back_terminal();
    // Stopped the way the terminal's own Ctrl+Z would have: SIGTSTP with its default action,
    // which the shell reports as a stopped job.
    struct sigaction ours {};
    struct sigaction by_default {};
    by_default.sa_handler = SIG_DFL;
    sigemptyset(&by_default.sa_mask);
    sigaction(SIGTSTP, &by_default, &ours);
    raise(SIGTSTP);
    sigaction(SIGTSTP, &ours, nullptr);
    // Continued: the SIGCONT that woke us is news already acted on.
    read_news();
    g_state.news.resume = false;
    take_terminal();
}

void TerminalSession::resume() {
    g_taken = 0;
    take_terminal();
}

}  // namespace kelx::display
