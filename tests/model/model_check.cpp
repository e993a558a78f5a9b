// model_check.cpp: random files, random input, and after every step the picture must be the
// one a model of the viewer's rules predicts: the client rows (the file's display lines from
// the model's top line on, cut at its horizontal position) and both scroll bars, arrows,
// trough and the thumb's cell.
//
// The model (ViewModel below) keeps its own top line, both bars' positions and ranges, the
// bar's drift past either end and its stops at the 16-bit ends, and the client area as the
// bars come and go; it is told every action as it is played and never reads the viewer's
// state. The viewer runs in this process on a headless display whose input is generated one
// action at a time from the model (where it has the thumb, how big the window is). A failure
// prints everything needed to reproduce it: the seed, the file's shape, the screen, the start
// line, the model's and the viewer's state and the script so far in the headless script syntax.
//
//     model_check --seed N [--steps M] [--bound]
//
// --bound draws from the table's bound instead: files past 28,672 display lines or at one of
// the table's growth steps, start lines near the bound, and screens of up to 1,023 rows.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "display/headless.h"
#include "document/document.h"
#include "document/reference_scan.h"
#include "gdi/gdi_internal.h"
#include "platform.h"
#include "startup/script.h"
#include "view/view.h"

namespace {

using kelx::display::CloseEvent;
using kelx::display::Event;
using kelx::display::HeadlessDisplay;

using kelx::test::display_lines;
using kelx::test::DisplayLine;

struct Shape {
    std::string name;
    int lines = 0;
    int min_length = 0;
    int max_length = 0;
    double cr = 0;        // chance of a carriage return inside a line
    double crlf = 0;      // chance that a line ends in CR LF
    double odd_byte = 0;  // chance of a NUL, control or high byte
    bool final_newline = true;
};

std::string describe(const Shape& s, std::size_t bytes) {
    std::ostringstream out;
    out << s.name << ": " << s.lines << " lines of " << s.min_length << "-" << s.max_length
        << " bytes, CR " << s.cr << ", CRLF " << s.crlf << ", odd bytes " << s.odd_byte
        << (s.final_newline ? ", final LF" : ", no final LF") << ", " << bytes << " bytes";
    return out.str();
}

Shape random_shape(std::mt19937_64& rng) {
    std::uniform_real_distribution<double> p(0, 1);
    Shape s;
    switch (rng() % 6) {
        case 0:
            s = {"empty", 0, 0, 0};
            break;
        case 1:
            s = {"short", 1 + int(rng() % 30), 0, 40};
            break;
        case 2:
            s = {"medium", 60 + int(rng() % 500), 0, 100};
            break;
        case 3:
            s = {"long", 3000 + int(rng() % 2500), 0, 12};
            break;
        case 4:
            s = {"wide", 20 + int(rng() % 200), 100, 700};
            break;
        default:
            s = {"mixed", 50 + int(rng() % 400), 0, 300};
            break;
    }
    s.cr = p(rng) < 0.3 ? 0.02 : 0;
    s.crlf = p(rng) < 0.4 ? 0.9 : 0;
    s.odd_byte = p(rng) < 0.4 ? 0.05 : 0;
    s.final_newline = p(rng) < 0.7;
    return s;
}

// Files at the table's bound: past its 28,672 records (short lines, or long ones each cut
// into several display lines), or within a few lines of a size where the table grows.
Shape bound_shape(std::mt19937_64& rng) {
    std::uniform_real_distribution<double> p(0, 1);
    static constexpr int kGrowthSteps[] = {3072, 6144, 12288, 24576, 28672};
    Shape s;
    switch (rng() % 3) {
        case 0:
            s = {"past the bound", 28673 + int(rng() % 6000), 0, 12};
            break;
        case 1:
            s = {"cut past the bound", 9600 + int(rng() % 2000), 700, 780};  // 3 cuts a line
            break;
        default:
            s = {"at a growth step", kGrowthSteps[rng() % 5] - 2 + int(rng() % 5), 0, 12};
            break;
    }
    s.cr = p(rng) < 0.3 ? 0.02 : 0;
    s.crlf = p(rng) < 0.4 ? 0.9 : 0;
    s.final_newline = p(rng) < 0.7;
    return s;
}

std::string make_file(const Shape& s, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> p(0, 1);
    std::string bytes;
    for (int line = 0; line < s.lines; ++line) {
        const int length = s.min_length + int(rng() % (s.max_length - s.min_length + 1));
        for (int i = 0; i < length; ++i) {
            if (p(rng) < s.cr) {
                bytes += '\r';
            } else if (p(rng) < s.odd_byte) {
                static const char odd[] = {'\0',   '\x1b', '\x07', '\x7f', '\x9b',
                                           '\xff', '\xb0', '\x0c', '\x08', '\xe1'};
                bytes += odd[rng() % sizeof odd];
            } else {
                bytes += static_cast<char>(' ' + rng() % 95);
            }
        }
        if (line + 1 < s.lines || s.final_newline) {
            if (p(rng) < s.crlf)
                bytes += '\r';
            bytes += '\n';
        }
    }
    return bytes;
}

// --- the model of the view --------------------------------------------------------------------
//
// What the viewer's rules say the view does, restated on their own terms and apart from the
// viewer's code: plain ints, with the 16-bit wrap and the stops at the 16-bit ends written
// out where the rules ask for them. Of the platform it knows what the viewer relies on: a bar
// is hidden while its range is empty, the client area that gains or loses the bar is told its
// new size at once (inside the call that set the range), the wheel is three clicks on an
// arrow, and the thumb of a character display takes one cell of its trough.

int wrap16(int v) {
    return static_cast<std::int16_t>(v);  // modular, as 16-bit arithmetic is
}
int stop16(int v) {
    return std::clamp(v, -32767, 32767);
}

enum class Scroll {
    LineUp,
    LineDown,
    PageUp,
    PageDown,
    ThumbPosition,
    ThumbTrack,
    Top,
    Bottom,
    End
};

struct ViewModel {
    int columns = 0;  // the screen, in cells
    int rows = 0;
    int lines = 60;  // what the ranges are computed for: 60 lines of width 0 before the file
    int widest = 0;
    int top = 0;  // the line in the client area's first row
    int vpos = 0, vmax = 0;
    int hpos = 0, hmax = 0;
    int height = 0, width = 0;  // the client area in rows and columns
    bool vbar = false, hbar = false;

    // The window shown (a first size, for 60 lines), then the first paint with the file read.
    void start(int screen_columns, int screen_rows, int start_line, int file_lines,
               int file_widest) {
        columns = screen_columns;
        rows = screen_rows;
        top = wrap16(start_line);
        new_size();
        lines = file_lines;
        widest = file_widest;
        vpos = top;
        set_ranges();
    }

    // Below the caption and the menu bar, beside and above the bars that are shown.
    int client_rows() const { return rows - 2 - (hbar ? 1 : 0); }
    int client_columns() const { return columns - (vbar ? 1 : 0); }

    void new_size() {
        height = client_rows();
        width = client_columns();
        set_ranges();
    }

    void set_ranges() {
        vmax = std::max(lines + 2 - height, 0);
        vpos = std::min(vpos, vmax);
        show(vbar, vmax != 0);
        hmax = std::max(widest + 2 - width, 0);
        hpos = std::min(hpos, hmax);
        show(hbar, hmax != 0);
    }

    void show(bool& bar, bool shown) {
        if (bar != shown) {
            bar = shown;
            new_size();
        }
    }

    void resize(int screen_columns, int screen_rows) {
        columns = screen_columns;
        rows = screen_rows;
        if (client_rows() != height || client_columns() != width)
            new_size();
    }

    void vscroll(Scroll code, int thumb = 0) {
        int step = 0;
        switch (code) {
            case Scroll::LineUp:
                step = -1;
                top = wrap16(top - 1);
                break;
            case Scroll::LineDown:
                step = 1;
                top = wrap16(top + 1);
                break;
            case Scroll::PageUp:
                step = std::min(-height, -1);
                top = wrap16(top - height);
                break;
            case Scroll::PageDown:
                step = std::max(height, 1);
                top = wrap16(top + height);
                break;
            case Scroll::ThumbTrack:
                step = wrap16(thumb - vpos);
                top = wrap16(top + step);
                break;
            case Scroll::Top:
                step = wrap16(-vpos);
                top = 0;
                break;
            case Scroll::Bottom:
                step = wrap16(vmax - vpos);
                top = wrap16(lines - height);
                break;
            default:
                break;
        }
        const int last_top = lines - height;
        if (top < 0 || top > last_top) {
            // Past an end: the top line goes back, the bar's position takes the whole step.
            top = std::max(std::min(top, last_top), 0);
            vpos = stop16(vpos + step);
            return;
        }
        vpos = stop16(vpos + std::max(wrap16(-vpos), std::min(step, wrap16(vmax - vpos))));
    }

    void hscroll(Scroll code, int thumb = 0) {
        int step = 0;
        switch (code) {
            case Scroll::LineUp:
                step = -1;
                break;
            case Scroll::LineDown:
                step = 1;
                break;
            case Scroll::PageUp:
                step = -8;
                break;
            case Scroll::PageDown:
                step = 8;
                break;
            case Scroll::ThumbPosition:
                step = wrap16(thumb - hpos);
                break;
            default:
                break;
        }
        hpos += std::max(-hpos, std::min(step, hmax - hpos));
    }

    void scroll(bool vertical, Scroll code, int thumb = 0) {
        if (vertical)
            vscroll(code, thumb);
        else
            hscroll(code, thumb);
    }

    void wheel(bool up) {
        if (!vbar)
            return;  // only a window whose vertical bar is shown takes the wheel
        for (int i = 0; i < 3; ++i) {
            vscroll(up ? Scroll::LineUp : Scroll::LineDown);
            vscroll(Scroll::End);
        }
    }

    // A bar's cells: 0 and length - 1 are its arrows, the trough lies between them.
    int bar_length(bool vertical) const { return vertical ? height : width; }
    int range(bool vertical) const { return vertical ? vmax : hmax; }
    // Where the bar shows its position: the bar itself keeps it within its range.
    int shown_pos(bool vertical) const {
        return std::clamp(vertical ? vpos : hpos, 0, range(vertical));
    }
    // The thumb's cell for a position: the trough's first cell for the range's start, its last
    // for the end, the nearest cell in proportion between them; -1 when there is no thumb.
    int thumb_cell(bool vertical, int pos) const {
        const int moves = bar_length(vertical) - 3;
        if (range(vertical) == 0 || moves < 0)
            return -1;
        return 1 + static_cast<int>(std::lround(double(pos) * moves / range(vertical)));
    }
    int thumb_cell(bool vertical) const { return thumb_cell(vertical, shown_pos(vertical)); }
    // The position of a thumb dragged to `cell`: the nearest in proportion, within the range.
    int position_at(bool vertical, int cell) const {
        const int moves = bar_length(vertical) - 3;
        if (moves <= 0)
            return 0;
        const long p = std::lround(double(cell - 1) * range(vertical) / moves);
        return static_cast<int>(std::clamp(p, 0L, static_cast<long>(range(vertical))));
    }

    // The thumb, pressed where the bar showed its position (the drag's `last` position at
    // first), follows the pointer: each new position on the way is announced at once, and
    // the release announces the last one, then the end.
    void drag_to(bool vertical, int cell, int& last) {
        const int p = position_at(vertical, cell);
        if (p != last) {
            last = p;
            scroll(vertical, Scroll::ThumbTrack, p);
        }
    }
    void release_thumb(bool vertical, int last) {
        scroll(vertical, Scroll::ThumbPosition, last);
        scroll(vertical, Scroll::End);
    }

    // A press and release on one cell of a bar.
    void click(bool vertical, int cell) {
        const int thumb = thumb_cell(vertical);
        if (cell == thumb) {
            int last = shown_pos(vertical);  // a drag that goes nowhere
            drag_to(vertical, cell, last);
            return release_thumb(vertical, last);
        }
        Scroll code;
        if (cell == 0)
            code = Scroll::LineUp;
        else if (cell == bar_length(vertical) - 1)
            code = Scroll::LineDown;
        else if (thumb < 0)
            return;  // a trough without a thumb takes no clicks
        else
            code = cell < thumb ? Scroll::PageUp : Scroll::PageDown;
        scroll(vertical, code);
        scroll(vertical, Scroll::End);
    }

    std::string describe() const {
        std::ostringstream out;
        out << "top " << top << ", vpos " << vpos << " of " << vmax << ", hpos " << hpos << " of "
            << hmax << ", client " << width << "x" << height << ", " << lines << " lines, widest "
            << widest;
        return out.str();
    }
};

// The keys the model check presses, and what each does to the view.
struct Key {
    const char* name;
    bool scrolls;
    bool vertical;
    Scroll code;
};
constexpr Key kKeys[] = {
    {"Down", true, true, Scroll::LineDown},     {"Up", true, true, Scroll::LineUp},
    {"PageDown", true, true, Scroll::PageDown}, {"PageUp", true, true, Scroll::PageUp},
    {"Home", true, true, Scroll::Top},          {"End", true, true, Scroll::Bottom},
    {"Left", true, false, Scroll::PageUp},      {"Right", true, false, Scroll::PageDown},
    {"Tab", false, false, Scroll::End},         {"Enter", false, false, Scroll::End},
    {"x", false, false, Scroll::End},
};

// --- the program under the check ---------------------------------------------------------------

class ModelDisplay : public HeadlessDisplay {
  public:
    ModelDisplay(int columns, int rows, int start, std::uint64_t seed, int steps, bool bound,
                 std::string bytes, std::string context)
        : HeadlessDisplay(columns, rows),
          max_rows_(bound ? 1023 : 60),
          rng_(seed * 7919 + 1),
          steps_left_(steps),
          bytes_(std::move(bytes)),
          lines_(display_lines(bytes_)),
          context_(std::move(context)) {
        int widest = 0;
        for (const DisplayLine& l : lines_)
            widest = std::max(widest, l.length);
        model_.start(columns, rows, start, static_cast<int>(lines_.size()), widest);
    }

    std::optional<Event> next_event(std::optional<std::chrono::milliseconds> timeout) override {
        if (!input_pending()) {
            if (stage_ == Stage::Dragging) {
                drag_step();
            } else if (stage_ != Stage::None) {
                about_step();
            } else {
                check();
                if (steps_left_-- <= 0)
                    return CloseEvent{};
                next_action();
            }
        }
        return HeadlessDisplay::next_event(timeout);
    }

    int checks() const { return checks_; }
    int abouts() const { return abouts_; }

  private:
    int columns() const { return screen().columns(); }
    int rows() const { return screen().rows(); }
    static constexpr int kClientTop = 2;  // caption and menu bar rows

    [[noreturn]] void fail(const std::string& what) {
        std::fprintf(stderr, "model check failed after %d steps: %s\n", checks_, what.c_str());
        std::fprintf(stderr, "  %s\n", context_.c_str());
        std::fprintf(stderr, "  model: %s\n", model_.describe().c_str());
        std::fprintf(stderr,
                     "  viewer: top_line_in_screen %d, nVscrollPos %d of %d, nHscrollPos %d of "
                     "%d, WinWidth %d, WinHeight %d, screen %dx%d\n",
                     top_line_in_screen, nVscrollPos, nVscrollMax, nHscrollPos, nHscrollMax,
                     WinWidth, WinHeight, columns(), rows());
        std::fprintf(stderr, "  script:%s\n", script_.c_str());
        std::fprintf(stderr, "  screen:\n%s\n", screen().text_dump().c_str());
        std::exit(1);
    }

    static std::string utf8(const std::u32string& text) {
        std::string out;
        for (char32_t c : text)
            kelx::display::append_utf8(out, c);
        return out;
    }

    // The picture must be the model's: the caption, every client row, both bars.
    void check() {
        ++checks_;
        check_picture();
    }

    void check_picture() {
        if (screen().row_text(0).find(U"Kelvane Viewer") == std::u32string::npos)
            fail("the caption lost its title");
        for (int row = 0; row < model_.height; ++row) {
            const int line = model_.top + row;
            const std::u32string want = expected_row(line);
            const std::u32string got = screen()
                                           .row_text(kClientTop + row)
                                           .substr(0, static_cast<std::size_t>(model_.width));
            if (got != want)
                fail("client row " + std::to_string(row) + " (line " + std::to_string(line) +
                     ")\n    want |" + utf8(want) + "|\n    got  |" + utf8(got) + "|");
        }
        check_bar(true);
        check_bar(false);
    }

    void check_bar(bool vertical) {
        const bool shown = vertical ? model_.vbar : model_.hbar;
        if (!shown)
            return;  // the client rows cover its place
        const int length = model_.bar_length(vertical);
        // A thumb being dragged is drawn where the pointer has taken it.
        const int thumb = stage_ == Stage::Dragging && drag_.vertical == vertical
                              ? model_.thumb_cell(vertical, drag_.last)
                              : model_.thumb_cell(vertical);
        std::u32string want, got;
        for (int i = 0; i < length; ++i) {
            want += i == 0            ? (vertical ? U'\u25B2' : U'\u25C4')
                    : i == length - 1 ? (vertical ? U'\u25BC' : U'\u25BA')
                    : i == thumb      ? U'\u2588'
                                      : U'\u2591';
            got += vertical ? screen().at(columns() - 1, kClientTop + i).glyph()
                            : screen().at(i, rows() - 1).glyph();
        }
        if (got != want)
            fail(std::string(vertical ? "vertical" : "horizontal") + " bar (thumb at " +
                 std::to_string(thumb) + ")\n    want |" + utf8(want) + "|\n    got  |" +
                 utf8(got) + "|");
    }

    std::u32string expected_row(int line) const {
        std::u32string row;
        if (line >= 0 && line < static_cast<int>(lines_.size())) {
            const DisplayLine& l = lines_[static_cast<std::size_t>(line)];
            for (int i = model_.hpos; i < l.length && static_cast<int>(row.size()) < model_.width;
                 ++i)
                row += kelx::gdi::cp437_glyph(
                    static_cast<unsigned char>(bytes_[static_cast<std::size_t>(l.position + i)]));
        }
        row.resize(static_cast<std::size_t>(std::max(model_.width, 0)), U' ');
        return row;
    }

    // --- the Help menu and the About box ----------------------------------------------------
    //
    // Opening the box is a few actions in a row, each played once the previous one has been
    // handled: open the menu (by Alt+H, F10 or a click), choose the item, press keys that must
    // not reach the viewer (Escape among them, which leaves the box open), then close it with
    // Enter or a click on OK. The picture is checked again once the box has gone; a resize
    // while it is open reaches the view, nothing else does.
    enum class Stage { None, MenuOpen, BoxOpen, Closing, Dragging };

    // Where `text` stands on the screen, or nothing.
    std::optional<std::pair<int, int>> find_text(std::u32string_view text) const {
        for (int row = 0; row < rows(); ++row) {
            const auto column = screen().row_text(row).find(text);
            if (column != std::u32string::npos)
                return std::pair{static_cast<int>(column), row};
        }
        return std::nullopt;
    }

    void start_about() {
        ++abouts_;
        saved_top_ = top_line_in_screen;
        saved_hpos_ = nHscrollPos;
        extra_keys_ = pick(0, 2);
        switch (pick(0, 2)) {
            case 0:
                play("Alt+H Enter");
                stage_ = Stage::BoxOpen;
                break;
            case 1:
                play("F10 Down Enter");
                stage_ = Stage::BoxOpen;
                break;
            default: {
                const auto help = find_text(U"Help");
                if (!help)
                    fail("the menu bar shows no Help");
                play(at("click", help->first, help->second));
                stage_ = Stage::MenuOpen;
                break;
            }
        }
    }

    void about_step() {
        // A resize may clamp the horizontal position; nothing else may move the view.
        if (top_line_in_screen != saved_top_ || (!resized_ && nHscrollPos != saved_hpos_))
            fail("input meant for the menu or the About box reached the viewer");
        saved_hpos_ = nHscrollPos;
        resized_ = false;
        switch (stage_) {
            case Stage::MenuOpen: {
                const auto item = find_text(U"About Kelvane Viewer...");
                if (!item)
                    fail("the Help menu did not open");
                play(at("click", item->first + 2, item->second));
                stage_ = Stage::BoxOpen;
                break;
            }
            case Stage::BoxOpen: {
                const auto ok = find_text(U"[ OK ]");  // the button, not an "OK" in the text
                if (!ok || !find_text(U"A small, faithful viewer"))
                    fail("the About box is not open");
                if (extra_keys_-- > 0) {
                    static const char* const keys[] = {"Escape", "Down", "PageDown",
                                                       "Right",  "End",  "x"};
                    resized_ = rng_() % 5 == 0;
                    if (resized_)
                        play_resize(pick(40, 140), pick(12, 60));
                    else
                        play(keys[rng_() % (sizeof keys / sizeof keys[0])]);
                } else if (rng_() % 2) {
                    play("Enter");
                    stage_ = Stage::Closing;
                } else {
                    play(at("click", ok->first + 2, ok->second));
                    stage_ = Stage::Closing;
                }
                break;
            }
            case Stage::Closing:
                if (find_text(U"A small, faithful viewer"))
                    fail("the About box did not close");
                stage_ = Stage::None;
                check();
                if (steps_left_-- <= 0)
                    return push(CloseEvent{});
                next_action();
                break;
            case Stage::None:
            case Stage::Dragging:
                break;
        }
    }

    int pick(int lo, int hi) {
        return hi <= lo ? lo : lo + static_cast<int>(rng_() % (hi - lo + 1));
    }

    // Plays `tokens` (the headless script's syntax) as the next input and notes them, so a
    // failure prints exactly the script that reproduces it.
    void play(const std::string& tokens) {
        const auto parsed =
            kelx::startup::parse_script(tokens, {screen().cell_width(), screen().cell_height()});
        if (!parsed.ok())
            fail("bad script from the model: " + parsed.error);
        for (const Event& e : parsed.events)
            push(e);
        script_ += " " + tokens;
    }
    static std::string at(const char* verb, int column, int row) {
        return std::string(verb) + ":" + std::to_string(column) + "," + std::to_string(row);
    }

    void play_key(const Key& key) {
        if (key.scrolls)
            model_.scroll(key.vertical, key.code);
        play(key.name);
    }

    void play_resize(int columns, int rows) {
        model_.resize(columns, rows);
        play("resize:" + std::to_string(columns) + "x" + std::to_string(rows));
    }

    // The screen cell of a bar's cell `i` (counted from its first arrow), for a verb.
    std::string on_bar(const char* verb, bool vertical, int i) const {
        return vertical ? at(verb, columns() - 1, kClientTop + i) : at(verb, i, rows() - 1);
    }

    // A click on an arrow or anywhere on the trough (the thumb too).
    void click_bar(bool vertical) {
        const int length = model_.bar_length(vertical);
        const int which = pick(0, 2);
        const int i = which == 0 ? 0 : which == 1 ? length - 1 : pick(1, length - 2);
        model_.click(vertical, i);
        play(on_bar("click", vertical, i));
    }

    // The thumb pressed where the model has it, moved a few times along the bar (now and then
    // a cell beyond either end of it) and released where the pointer went last. The moves are
    // played one at a time, and the picture is checked after each: the vertical bar's view
    // follows the thumb while it moves, the horizontal one waits for the release.
    void drag_thumb(bool vertical) {
        const int thumb = model_.thumb_cell(vertical);
        if (thumb < 0)
            return play_key(kKeys[0]);
        const int length = model_.bar_length(vertical);
        // One cell past the bar's ends where the screen has one: the menu bar's row or the
        // horizontal bar's, the corner or the last column.
        const int lowest = vertical ? -1 : 0;
        const int highest =
            vertical ? std::min(length, rows() - 1 - kClientTop) : std::min(length, columns() - 1);
        drag_ = {vertical, {}, 0, model_.shown_pos(vertical)};
        for (int m = pick(1, 4); m > 0; --m)
            drag_.cells.push_back(pick(0, 9) == 0 ? pick(lowest, highest) : pick(0, length - 1));
        stage_ = Stage::Dragging;
        play(on_bar("press", vertical, thumb));
    }

    void drag_step() {
        check_picture();
        const bool vertical = drag_.vertical;
        const int cell = drag_.cells[std::min(drag_.next, drag_.cells.size() - 1)];
        if (drag_.next++ < drag_.cells.size()) {
            model_.drag_to(vertical, cell, drag_.last);
            play(on_bar("move", vertical, cell));
        } else {
            model_.release_thumb(vertical, drag_.last);
            stage_ = Stage::None;
            play(on_bar("release", vertical, cell));
        }
    }

    void next_action() {
        const int kind = pick(0, 99);
        if (kind < 50) {
            play_key(kKeys[rng_() % (sizeof kKeys / sizeof kKeys[0])]);
        } else if (kind < 60) {
            const bool up = rng_() % 2;
            model_.wheel(up);
            play(at(up ? "wheelup" : "wheeldown", pick(0, model_.width - 1),
                    pick(kClientTop, kClientTop + model_.height - 1)));
        } else if (kind < 72 && model_.vbar) {
            click_bar(true);
        } else if (kind < 80 && model_.hbar) {
            click_bar(false);
        } else if (kind < 88 && model_.vbar) {
            drag_thumb(true);
        } else if (kind < 93 && model_.hbar) {
            drag_thumb(false);
        } else if (kind >= 93 && kind < 97 && columns() >= 40 && rows() >= 12) {
            start_about();
        } else if (kind >= 97) {
            play_resize(pick(20, 140), pick(6, max_rows_));
        } else {
            play_key(kKeys[0]);
        }
    }

    int max_rows_;  // a resize takes the screen up to this many rows
    std::mt19937_64 rng_;
    int steps_left_;
    std::string bytes_;
    std::vector<DisplayLine> lines_;
    std::string context_;
    std::string script_;
    ViewModel model_;
    struct Drag {
        bool vertical = true;
        std::vector<int> cells;  // where the pointer goes, one move each; released on the last
        std::size_t next = 0;
        int last = 0;  // the position the thumb stands for
    } drag_;
    Stage stage_ = Stage::None;
    std::int16_t saved_top_ = 0;
    std::int16_t saved_hpos_ = 0;
    int extra_keys_ = 0;
    int abouts_ = 0;
    bool resized_ = false;
    int checks_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t seed = 1;
    int steps = 300;
    bool bound = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--bound"))
            bound = true;
        else if (!std::strcmp(argv[i], "--seed") && i + 1 < argc)
            seed = std::strtoull(argv[++i], nullptr, 10);
        else if (!std::strcmp(argv[i], "--steps") && i + 1 < argc)
            steps = std::atoi(argv[++i]);
    }

    std::mt19937_64 rng(seed);
    const Shape shape = bound ? bound_shape(rng) : random_shape(rng);
    const std::string bytes = make_file(shape, rng);
    const int columns = 20 + static_cast<int>(rng() % 121);
    // At the bound, half the screens are very tall (900 rows or more).
    const int rows = !bound           ? 6 + static_cast<int>(rng() % 55)
                     : rng() % 2 == 0 ? 900 + static_cast<int>(rng() % 124)
                                      : 6 + static_cast<int>(rng() % 1018);
    const auto lines = display_lines(bytes);
    int start = 0;
    if (bound) {
        // Near the last record: within a screen or two of it, either side.
        const int last = static_cast<int>(lines.size());
        start = last - rows - 2 + static_cast<int>(rng() % static_cast<unsigned>(2 * rows + 4));
    } else
        switch (rng() % 6) {
            case 0:
                start = static_cast<int>(rng() % (lines.size() + 1));
                break;
            case 1:
                start = static_cast<int>(lines.size() + rng() % 100);
                break;
            case 2:
                start = 30000 + static_cast<int>(rng() % 50000);
                break;  // wraps below 0
            default:
                break;
        }

    const auto dir = std::filesystem::temp_directory_path() /
                     ("kelx-model-" + std::to_string(seed) + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto path = dir / "file.txt";
    std::ofstream(path, std::ios::binary) << bytes;

    std::ostringstream context;
    context << "seed " << seed << ", " << describe(shape, bytes.size()) << ", screen " << columns
            << "x" << rows << ", start line " << start << " (reproduce: model_check --seed " << seed
            << " --steps " << steps << (bound ? " --bound" : "") << ")";

    auto display = std::make_unique<ModelDisplay>(columns, rows, start, seed, steps, bound, bytes,
                                                  context.str());
    ModelDisplay* model = display.get();
    kelx::platform::attach_display(std::move(display));

    std::string tail = path.string() + (start ? " " + std::to_string(start) : "");
    const int status = WINMAIN(1, 0, tail.data(), SW_SHOWNORMAL);
    const int checked = model->checks();
    const int abouts = model->abouts();
    std::filesystem::remove_all(dir);
    if (status != 0) {
        std::fprintf(stderr, "WINMAIN returned %d\n%s\n", status, context.str().c_str());
        return 1;
    }
    std::printf("seed %llu: %d steps checked, %d About boxes (%s)\n",
                static_cast<unsigned long long>(seed), checked, abouts,
                describe(shape, bytes.size()).c_str());
    return 0;
}
