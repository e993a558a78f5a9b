// model_check.cpp: random files, random input, and after every step the screen must show
// exactly the file's display lines from the top line on, cut at the horizontal position.
//
// The viewer runs in this process on a headless display whose input is generated one action
// at a time from the state on the screen (where the thumb is, how big the window is). Before
// each new action the picture is compared with a model built here from the file's bytes.
// A failure prints everything needed to reproduce it: the seed, the file's shape, the screen,
// the start line and the script so far in the headless script syntax.
//
//     model_check --seed N [--steps M] [--bound]
//
// --bound draws from the table's bound instead: files past 28,672 display lines or at one of
// the table's growth steps, start lines near the bound, and screens of up to 1,023 rows.
#include <algorithm>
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

class ModelDisplay : public HeadlessDisplay {
  public:
    ModelDisplay(int columns, int rows, std::uint64_t seed, int steps, bool bound,
                 std::string bytes, std::string context)
        : HeadlessDisplay(columns, rows),
          max_rows_(bound ? 1023 : 60),
          rng_(seed * 7919 + 1),
          steps_left_(steps),
          bytes_(std::move(bytes)),
          lines_(display_lines(bytes_)),
          context_(std::move(context)) {}

    std::optional<Event> next_event(std::optional<std::chrono::milliseconds> timeout) override {
        if (!input_pending()) {
            if (stage_ != Stage::None) {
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
    bool vbar() const { return nVscrollMax != 0; }
    bool hbar() const { return nHscrollMax != 0; }
    int client_columns() const { return columns() - (vbar() ? 1 : 0); }
    int client_rows() const { return rows() - kClientTop - (hbar() ? 1 : 0); }

    [[noreturn]] void fail(const std::string& what) {
        std::fprintf(stderr, "model check failed after %d steps: %s\n", checks_, what.c_str());
        std::fprintf(stderr, "  %s\n", context_.c_str());
        std::fprintf(stderr,
                     "  state: top_line_in_screen %d, nHscrollPos %d, nVscrollPos %d, "
                     "nVscrollMax %d, nHscrollMax %d, WinHeight %d, WinWidth %d, screen %dx%d\n",
                     top_line_in_screen, nHscrollPos, nVscrollPos, nVscrollMax, nHscrollMax,
                     WinHeight, WinWidth, columns(), rows());
        std::fprintf(stderr, "  script:%s\n", script_.c_str());
        std::fprintf(stderr, "  screen:\n%s\n", screen().text_dump().c_str());
        std::exit(1);
    }

    void check() {
        ++checks_;
        if (WinWidth != client_columns() || WinHeight != client_rows()) {
            fail("client area is " + std::to_string(WinWidth) + "x" + std::to_string(WinHeight) +
                 " cells, the screen leaves " + std::to_string(client_columns()) + "x" +
                 std::to_string(client_rows()));
        }
        check_frame();
        for (int row = 0; row < client_rows(); ++row) {
            const std::u32string want = expected_row(top_line_in_screen + row);
            std::u32string got = screen().row_text(kClientTop + row).substr(0, client_columns());
            if (got != want) {
                std::string w, g;
                for (char32_t c : want)
                    kelx::display::append_utf8(w, c);
                for (char32_t c : got)
                    kelx::display::append_utf8(g, c);
                fail("client row " + std::to_string(row) + " (line " +
                     std::to_string(top_line_in_screen + row) + ")\n    want |" + w +
                     "|\n    got  |" + g + "|");
            }
        }
    }

    // The caption and both bars stay whole: nothing of the text lands on the frame.
    void check_frame() {
        if (screen().row_text(0).find(U"Kelvane Viewer") == std::u32string::npos)
            fail("the caption lost its title");
        auto bar = [&](bool vertical, int length, char32_t first_arrow, char32_t last_arrow) {
            for (int i = 0; i < length; ++i) {
                const char32_t g = vertical ? screen().at(columns() - 1, kClientTop + i).glyph()
                                            : screen().at(i, rows() - 1).glyph();
                const char32_t want = i == 0 ? first_arrow : i == length - 1 ? last_arrow : 0;
                if (want ? g != want : g != U'\u2591' && g != U'\u2588')
                    fail(std::string(vertical ? "vertical" : "horizontal") + " bar damaged at " +
                         std::to_string(i));
            }
        };
        if (vbar() && client_rows() >= 2)
            bar(true, client_rows(), U'\u25B2', U'\u25BC');
        if (hbar() && client_columns() >= 2)
            bar(false, client_columns(), U'\u25C4', U'\u25BA');
    }

    std::u32string expected_row(int line) const {
        std::u32string row;
        if (line >= 0 && line < static_cast<int>(lines_.size())) {
            const DisplayLine& l = lines_[static_cast<std::size_t>(line)];
            for (int i = nHscrollPos;
                 i < l.length && static_cast<int>(row.size()) < client_columns(); ++i)
                row += kelx::gdi::cp437_glyph(
                    static_cast<unsigned char>(bytes_[static_cast<std::size_t>(l.position + i)]));
        }
        row.resize(static_cast<std::size_t>(std::max(client_columns(), 0)), U' ');
        return row;
    }

    // --- the Help menu and the About box ----------------------------------------------------
    //
    // Opening the box is a few actions in a row, each played once the previous one has been
    // handled: open the menu (by Alt+H, F10 or a click), choose the item, press keys that must
    // not reach the viewer (Escape among them, which leaves the box open), then close it with
    // Enter or a click on OK. The text is checked again once the box has gone.
    enum class Stage { None, MenuOpen, BoxOpen, Closing };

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
                        play("resize:" + std::to_string(pick(40, 140)) + "x" +
                             std::to_string(pick(12, 60)));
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

    // The thumb of a bar: the one cell of its trough drawn unlike the others.
    int find_thumb(bool vertical) const {
        const int first = vertical ? kClientTop + 1 : 1;
        const int last = vertical ? kClientTop + client_rows() - 2 : client_columns() - 2;
        auto cell = [&](int i) {
            return vertical ? screen().at(columns() - 1, i) : screen().at(i, rows() - 1);
        };
        for (int i = first; i <= last; ++i) {
            int same = 0;
            for (int j = first; j <= last; ++j)
                same += cell(j) == cell(i);
            if (same == 1 && last > first)
                return i;
        }
        return -1;
    }

    void drag_thumb(bool vertical) {
        const int thumb = find_thumb(vertical);
        if (thumb < 0)
            return play("Down");
        const int bar = vertical ? columns() - 1 : rows() - 1;
        auto cell = [&](const char* verb, int i) {
            return vertical ? at(verb, bar, i) : at(verb, i, bar);
        };
        std::string tokens = cell("press", thumb);
        int i = thumb;
        for (int m = pick(1, 4); m > 0; --m) {
            i = vertical ? pick(kClientTop, kClientTop + client_rows() - 1)
                         : pick(0, client_columns() - 1);
            tokens += " " + cell("move", i);
        }
        play(tokens + " " + cell("release", i));
    }

    void next_action() {
        const int kind = pick(0, 99);
        const int last_column = client_columns() - 1, last_row = kClientTop + client_rows() - 1;
        if (kind < 50) {
            static const char* const keys[] = {"Down", "Up",    "PageDown", "PageUp", "Home", "End",
                                               "Left", "Right", "Tab",      "Enter",  "x"};
            play(keys[rng_() % (sizeof keys / sizeof keys[0])]);
        } else if (kind < 60) {
            play(at(rng_() % 2 ? "wheelup" : "wheeldown", pick(0, last_column),
                    pick(kClientTop, last_row)));
        } else if (kind < 72 && vbar() && client_rows() >= 2) {
            const int which = pick(0, 2);
            const int row = which == 0   ? kClientTop
                            : which == 1 ? last_row
                                         : pick(kClientTop + 1, last_row - 1);
            play(at("click", columns() - 1, row));
        } else if (kind < 80 && hbar() && client_columns() >= 2) {
            const int which = pick(0, 2);
            const int column = which == 0 ? 0 : which == 1 ? last_column : pick(1, last_column - 1);
            play(at("click", column, rows() - 1));
        } else if (kind < 88 && vbar() && client_rows() >= 3) {
            drag_thumb(true);
        } else if (kind < 93 && hbar() && client_columns() >= 3) {
            drag_thumb(false);
        } else if (kind >= 93 && kind < 97 && columns() >= 40 && rows() >= 12) {
            start_about();
        } else if (kind >= 97) {
            play("resize:" + std::to_string(pick(20, 140)) + "x" +
                 std::to_string(pick(6, max_rows_)));
        } else {
            play("Down");
        }
    }

    int max_rows_;  // a resize takes the screen up to this many rows
    std::mt19937_64 rng_;
    int steps_left_;
    std::string bytes_;
    std::vector<DisplayLine> lines_;
    std::string context_;
    std::string script_;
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

    auto display =
        std::make_unique<ModelDisplay>(columns, rows, seed, steps, bound, bytes, context.str());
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
