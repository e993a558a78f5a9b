// display.cpp: the terminal display: each update one write of what the output writer made,
// input read with poll() from the terminal and the signal pipe.
#include "display/terminal/display.h"

#include "display/terminal/display_internal.h"

#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <cstring>

namespace kelx::display {

namespace {

constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;
// How long after an ESC the rest of a key's sequence may come before the ESC is taken for the
// Escape key. 20 ms, so that with the reading and decoding after it a lone Escape arrives
// within 25 ms of the key press.
constexpr std::chrono::milliseconds kEscapeDelay{20};
// At most this many events wait to be taken: past it the terminal's input is left unread until
// the program catches up (the terminal then holds what it sends), so a flood of input costs
// no memory; signals are still looked at.
constexpr std::size_t kMaxPending = 1024;
// The reads one look at the terminal makes at most, so that input that keeps coming is never
// read without end before anything else is looked at.
constexpr int kReadsPerLook = 16;

bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

bool locale_is_utf8() {
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

Size clamped(Size cells) {
    return {std::clamp(cells.width, 1, kMaxColumns), std::clamp(cells.height, 1, kMaxRows)};
}

}  // namespace

TerminalDisplay::TerminalDisplay(std::unique_ptr<TerminalSession> session,
                                 TerminalDescription description, bool utf8)
    : CellDisplay(clamped(session->size()).width, clamped(session->size()).height, kCellWidth,
                  kCellHeight),
      session_(std::move(session)),
      output_(output_capabilities(), utf8, screen_.columns(), screen_.rows()),
      decoder_(kCellWidth, kCellHeight, std::move(description.keys), utf8) {
    publish_output_reset();
}

TerminalDisplay::~TerminalDisplay() = default;

void TerminalDisplay::copy(const Rect& src, int dx, int dy, const Rect& clip) {
    output_.note_move(screen_.copy(src, dx, dy, clip));
}

void TerminalDisplay::write_update() {
    out_.clear();
    output_.update(screen_, out_);
    screen_.forget_touched();
    if (!send(out_)) {
        // What the terminal shows is no longer known.
        output_.invalidate(screen_.columns(), screen_.rows());
    }
}

bool TerminalDisplay::send(std::string_view bytes) {
    const int fd = session_->output_fd();
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Should the terminal have gone, its hang-up ends the run.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || closing_)
            return false;
        // The terminal takes no more for now. Wait for room, but not past a close request:
        // a signal, or the Ctrl+C byte among the input, which is read (and decoded) meanwhile.
        std::array<pollfd, 3> fds{{{fd, POLLOUT, 0},
                                   {session_->signal_fd(), POLLIN, 0},
                                   {input_open() ? STDIN_FILENO : -1, POLLIN, 0}}};
        if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            return false;
        if (fds[1].revents & POLLIN) {
            // A close is acted on now; the rest of the news waits for the next look.
            merge_news(session_->take_signal_news());
            if (std::exchange(news_.close, false))
                request_close();
        }
        if (fds[2].revents & POLLIN)
            read_input();
        else if (fds[2].revents & (POLLHUP | POLLERR | POLLNVAL))
            hang_up();
        if (closing_)
            return false;
    }
    return true;
}

void TerminalDisplay::present() {
    write_update();
}

void TerminalDisplay::publish_output_reset() {
    std::string reset;
    output_.reset(reset);
    session_->set_output_reset(reset, screen_.rows());
}

void TerminalDisplay::request_close() {
    // A close goes before every event still waiting: it must not wait behind a flood of
    // keys. One is enough.
    closing_ = true;
    if (pending_.empty() || !std::holds_alternative<CloseEvent>(pending_.front()))
        pending_.push_front(CloseEvent{});
}

void TerminalDisplay::hang_up() {
    // The terminal has gone (its window closed): nothing will come from it again.
    if (hung_up_)
        return;
    hung_up_ = true;
    request_close();
}

bool TerminalDisplay::input_open() const {
    return !hung_up_ && pending_.size() < kMaxPending;
}

void TerminalDisplay::follow_size() {
    const Size now = TerminalSession::terminal_size();
    if (now.width <= 0 || now.height <= 0)
        return;
    const Size cells = clamped(now);
    if (cells.width == screen_.columns() && cells.height == screen_.rows())
        return;
    screen_.resize(cells.width, cells.height);
    // The terminal may have reflowed or cleared what it showed: the next update writes it all.
    output_.invalidate(cells.width, cells.height);
    publish_output_reset();
    pending_.push_back(ResizeEvent{screen_.pixel_size()});
}

void TerminalDisplay::set_active(bool active) {
    if (active == active_)
        return;
    active_ = active;
    pending_.push_back(WindowStateEvent{window_state(), active});
}

void TerminalDisplay::continued() {
    // The size may have changed while the process was stopped; what the terminal shows and
    // the modes the writer left are unknown.
    follow_size();
    // The process is continued from the terminal's shell (fg), so its window has the focus;
    // a terminal reports no change that came while its reports were off.
    set_active(true);
    output_.invalidate(screen_.columns(), screen_.rows());
    write_update();
}

void TerminalDisplay::take_decoded(DecodedInput& decoded) {
    // Mouse reports carry no time: each is stamped as it is read, which is close enough to
    // tell a double-click (never 0, which would mean no time at all).
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    const auto stamp = static_cast<std::uint32_t>(now.count());
    for (Event& event : decoded.events) {
        if (auto* mouse = std::get_if<MouseEvent>(&event))
            mouse->time = stamp != 0 ? stamp : 1;
        if (const auto* report = std::get_if<WindowStateEvent>(&event)) {
            // A focus report. Some terminals (tmux) send each one twice: only a change counts.
            set_active(report->active);
            continue;
        }
        if (std::holds_alternative<CloseEvent>(event))
            request_close();
        else
            pending_.push_back(std::move(event));
    }
    if (!margins_ && decoder_.margins().value_or(false)) {
        margins_ = true;
        output_.enable_margins();
        publish_output_reset();
    }
    // Acted on by take_input: input is also read while an update waits for the terminal.
    if (decoded.suspend)
        suspend_ = true;
}

void TerminalDisplay::read_input() {
    // Each read follows a poll that found input: the terminal's reads wait for a byte.
    std::array<char, 4096> buffer;  // only what a read fills is looked at
    for (int reads = 0; reads < kReadsPerLook && input_open(); ++reads) {
        if (reads > 0 && !readable(STDIN_FILENO))
            break;
        const ssize_t n = read(STDIN_FILENO, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0 || errno == EIO)
                hang_up();
            break;
        }
        last_input_ = std::chrono::steady_clock::now();
        // The events' room is kept from one read to the next.
        DecodedInput& decoded = decoded_;
        decoded.events.clear();
        decoded.suspend = false;
        decoder_.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)), decoded);
        take_decoded(decoded);
        // A read shorter than the buffer took all the terminal had. What comes later wakes
        // the next poll.
        if (static_cast<std::size_t>(n) < buffer.size())
            break;
    }
}

void TerminalDisplay::merge_news(const SignalNews& news) {
    news_.close = news_.close || news.close;
    news_.resize = news_.resize || news.resize;
    news_.stop = news_.stop || news.stop;
    news_.resume = news_.resume || news.resume;
}

void TerminalDisplay::take_signal_news() {
    merge_news(session_->take_signal_news());
    const SignalNews news = std::exchange(news_, {});
    if (news.resume) {
        session_->resume();
        continued();
    }
    if (news.resize)
        follow_size();
    if (news.close)
        request_close();
    if (news.stop) {
        session_->stop();
        continued();
    }
}

void TerminalDisplay::take_input(int wait_ms) {
    std::array<pollfd, 2> fds{
        {{session_->signal_fd(), POLLIN, 0}, {input_open() ? STDIN_FILENO : -1, POLLIN, 0}}};
    // News read while an update waited is acted on without waiting for more.
    const int ready = poll(fds.data(), fds.size(), news_waiting() ? 0 : wait_ms);
    if (ready < 0 && errno != EINTR) {
        // poll cannot fail otherwise with these arguments; end the run rather than spin.
        request_close();
        return;
    }
    if ((ready > 0 && (fds[0].revents & POLLIN)) || news_waiting())
        take_signal_news();
    if (ready > 0) {
        if (fds[1].revents & POLLIN)
            read_input();
        else if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL))
            hang_up();
    }
    if (std::exchange(suspend_, false) && !closing_) {
        session_->stop();
        continued();
    }
    if (decoder_.waiting() && std::chrono::steady_clock::now() - last_input_ >= kEscapeDelay) {
        DecodedInput decoded;
        decoder_.flush(decoded);
        take_decoded(decoded);
    }
}

bool TerminalDisplay::close_requested() {
    take_input(0);
    return std::any_of(pending_.begin(), pending_.end(), [](const Event& event) {
        return std::holds_alternative<CloseEvent>(event);
    });
}

std::optional<Event> TerminalDisplay::next_event(std::optional<std::chrono::milliseconds> timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = timeout ? Clock::now() + *timeout : Clock::time_point::max();
    // Signals are looked at before each event, so that a close never waits behind a queue.
    if (!pending_.empty())
        take_input(0);
    while (pending_.empty()) {
        // Wait for input, a signal, the end of the escape delay or the caller's time-out.
        auto until = deadline;
        if (decoder_.waiting())
            until = std::min(until, last_input_ + kEscapeDelay);
        int wait_ms = -1;
        if (until != Clock::time_point::max()) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
            wait_ms = static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
        }
        take_input(wait_ms);
        if (pending_.empty() && timeout && Clock::now() >= deadline)
            return std::nullopt;
    }
    Event event = std::move(pending_.front());
    pending_.pop_front();
    return event;
}

std::unique_ptr<Driver> open_terminal_display(std::string& error) {
    const bool utf8 = locale_is_utf8();
    TerminalDescription description;
    auto session = TerminalSession::open(kMinColumns, kMinRows, description, error);
    if (!session)
        return nullptr;
    return std::make_unique<TerminalDisplay>(std::move(session), std::move(description), utf8);
}

}  // namespace kelx::display
