// display_internal.h: the terminal display's class, the display's own. The session holds the
// terminal, the output writer brings it up to date, the decoder reads its input.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "display/cell_screen.h"
#include "display/driver.h"
#include "display/terminal/input.h"
#include "display/terminal/output.h"
#include "display/terminal/session.h"

namespace kelx::display {

class TerminalDisplay : public CellDisplay {
  public:
    // Use open_terminal_display(); the session is the terminal already taken over.
    TerminalDisplay(std::unique_ptr<TerminalSession> session, TerminalDescription description,
                    bool utf8);
    ~TerminalDisplay() override;

    void copy(const Rect& src, int dx, int dy, const Rect& clip) override;
    void present() override;
    std::optional<Event> next_event(std::optional<std::chrono::milliseconds> timeout) override;
    bool close_requested() override;

  private:
    // Waits at most `wait_ms` (poll's -1: forever) for input or signal news, and takes in
    // what there is, with what the decoder held once the escape delay is over.
    void take_input(int wait_ms);
    void read_input();
    void take_signal_news();
    void merge_news(const SignalNews& news);
    bool news_waiting() const { return news_.resize || news_.stop || news_.resume; }
    void take_decoded(DecodedInput& decoded);
    void follow_size();
    // The terminal's window gained (true) or lost the keyboard focus: the window's state
    // event when that is news.
    void set_active(bool active);
    // The process goes on after a stop: everything drawn so far is written anew.
    void continued();
    void publish_output_reset();
    void write_update();
    // Writes `bytes` to the terminal, waiting while it takes nothing, but only until a close
    // is asked for. False when the bytes were not all written.
    bool send(std::string_view bytes);
    void request_close();
    void hang_up();
    // Whether the terminal's input is to be read now: it is there, and the events read before
    // are not too many.
    bool input_open() const;

    std::unique_ptr<TerminalSession> session_;
    TerminalOutput output_;
    TerminalInputDecoder decoder_;
    std::deque<Event> pending_;
    DecodedInput decoded_;  // what the last read made
    std::string out_;       // one update's bytes
    bool hung_up_ = false;
    bool closing_ = false;  // a close was asked for: nothing waits for the terminal any more
    bool suspend_ = false;  // Ctrl+Z was read, not yet acted on
    SignalNews news_;       // read while an update waited for the terminal, not yet acted on
    bool margins_ = false;
    bool active_ = true;  // the terminal's window has the keyboard focus, as far as it said
    std::chrono::steady_clock::time_point last_input_;  // when bytes last came in
};

}  // namespace kelx::display
