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

#include "fd_write.h"

namespace kelx::display {

namespace {

constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;
// How long after an ESC the rest of a key's sequence may come before the ESC is taken for the
// Escape key. 20 ms, so that with the reading and decoding after it a lone Escape arrives
// within 25 ms of the key press.
constexpr std::chrono::milliseconds kEscapeDelay{20};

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
    std::string reset;
    output_.reset(reset);
    session_->set_output_reset(reset);
}

TerminalDisplay::~TerminalDisplay() = default;

void TerminalDisplay::copy(const Rect& src, int dx, int dy, const Rect& clip) {
    output_.note_move(screen_.copy(src, dx, dy, clip));
}

void TerminalDisplay::write_update() {
    out_.clear();
    output_.update(screen_, out_);
    screen_.forget_touched();
    // Should the terminal have gone, its hang-up ends the run.
    write_all(STDOUT_FILENO, out_);
}

void TerminalDisplay::present() {
    write_update();
}

void TerminalDisplay::publish_output_reset() {
    std::string reset;
    output_.reset(reset);
    session_->set_output_reset(reset);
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

void TerminalDisplay::continued() {
    // The size may have changed while the process was stopped; what the terminal shows and
    // the modes the writer left are unknown.
    follow_size();
    output_.invalidate(screen_.columns(), screen_.rows());
    write_update();
}

void TerminalDisplay::take_decoded(DecodedInput& decoded) {
    for (Event& event : decoded.events)
        pending_.push_back(std::move(event));
    if (!margins_ && decoder_.margins().value_or(false)) {
        margins_ = true;
        output_.enable_margins();
        publish_output_reset();
    }
    if (decoded.suspend) {
        session_->stop();
        continued();
    }
}

void TerminalDisplay::read_input() {
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        last_input_ = std::chrono::steady_clock::now();
        DecodedInput decoded;
        decoder_.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)), decoded);
        take_decoded(decoded);
        // A read shorter than the buffer took all the terminal had; asking again would only
        // return 0. What comes later wakes the next poll.
        if (static_cast<std::size_t>(n) < buffer.size())
            break;
    }
}

void TerminalDisplay::take_signal_news() {
    const SignalNews news = session_->take_signal_news();
    if (news.resume) {
        session_->resume();
        continued();
    }
    if (news.resize)
        follow_size();
    if (news.close)
        pending_.push_back(CloseEvent{});
    if (news.stop) {
        session_->stop();
        continued();
    }
}

void TerminalDisplay::take_input(int wait_ms) {
    std::array<pollfd, 2> fds{
        {{session_->signal_fd(), POLLIN, 0}, {hung_up_ ? -1 : STDIN_FILENO, POLLIN, 0}}};
    const int ready = poll(fds.data(), fds.size(), wait_ms);
    if (ready < 0 && errno != EINTR) {
        // poll cannot fail otherwise with these arguments; end the run rather than spin.
        pending_.push_back(CloseEvent{});
        return;
    }
    if (ready > 0) {
        if (fds[0].revents & POLLIN)
            take_signal_news();
        if (fds[1].revents & POLLIN)
            read_input();
        if (!hung_up_ && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL))) {
            // The terminal has gone (its window closed): nothing will come from it again.
            hung_up_ = true;
            pending_.push_back(CloseEvent{});
        }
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
