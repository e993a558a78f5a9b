// terminal_probe: opens the terminal display, draws a known scene and writes every event it
// receives to a log, for the end-to-end checks under tmux.
//
//   terminal_probe LOG        exit 0 on a close request, 2 when the display cannot open
//
// Keys with a job: s scrolls the text one row up by moving pixels (as the viewer does), q
// leaves through exit(), x throws an exception nobody catches, w works without reading input
// until the display reports a close request (as a long scan asks for one).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "display/terminal/display.h"

namespace {

using namespace kelx::display;

constexpr int kCellW = 8;
constexpr int kCellH = 16;

FILE* g_log = nullptr;

void log_line(const std::string& line) {
    std::fprintf(g_log, "%s\n", line.c_str());
    std::fflush(g_log);
}

std::u32string text_line(int n) {
    // Code page 437 glyphs as GDI hands them over: a note and a light shade.
    return U"line " + std::u32string(1, U'0' + n / 10) + std::u32string(1, U'0' + n % 10) +
           U" \u266A\u2591 text";
}

struct Scene {
    int columns = 0;
    int rows = 0;
    int top = 0;  // number of the line in the first text row

    int text_rows() const { return rows - 3; }  // caption, menu, horizontal bar
    Rect text_rect() const { return {0, 2 * kCellH, (columns - 1) * kCellW, (rows - 1) * kCellH}; }

    void draw_text_row(Driver& d, int i) const {
        const Rect screen{0, 0, columns * kCellW, rows * kCellH};
        const int y = (2 + i) * kCellH;
        d.fill(Rect{0, y, (columns - 1) * kCellW, y + kCellH}, Color::White);
        d.text(0, y, Font::Oem, Ink{Color::Black, Color::White}, text_line(top + i), screen);
    }

    void draw_bar(Driver& d) const {
        const Rect screen{0, 0, columns * kCellW, rows * kCellH};
        const int x = (columns - 1) * kCellW;
        d.text(x, 2 * kCellH, Font::SystemFixed, Ink{Color::Black, Color::Silver}, U"\u25B2",
               screen);
        for (int r = 3; r < rows - 2; ++r)
            d.text(x, r * kCellH, Font::SystemFixed, Ink{Color::Gray, Color::Silver},
                   r == 3 + top % (rows - 5) ? U" " : U"\u2591", screen);
        const int thumb = 3 + top % (rows - 5);
        d.fill(Rect{x, thumb * kCellH, x + kCellW, (thumb + 1) * kCellH}, Color::Gray);
        d.text(x, (rows - 2) * kCellH, Font::SystemFixed, Ink{Color::Black, Color::Silver},
               U"\u25BC", screen);
    }

    void draw(Driver& d) const {
        const Rect screen{0, 0, columns * kCellW, rows * kCellH};
        d.fill(screen, Color::White);
        d.fill(Rect{0, 0, columns * kCellW, kCellH}, Color::Navy);
        d.text(0, 0, Font::System, Ink{Color::White, Color::Navy}, U"Probe caption", screen);
        d.text(0, kCellH, Font::System, Ink{Color::Black, Color::White, 0}, U"Help", screen);
        for (int i = 0; i < text_rows(); ++i)
            draw_text_row(d, i);
        // Code points that would be terminal commands if they reached it raw: ESC [2J (clear),
        // BEL, C1 CSI, and an OSC that would set the window title.
        d.text(20 * kCellW, 3 * kCellH, Font::Oem, Ink{Color::Black, Color::White},
               U"ctl:\x1b[2J\x07\u009b1m\x1b]0;pwned\x07:end", screen);
        draw_bar(d);
        d.fill(Rect{0, (rows - 1) * kCellH, columns * kCellW, rows * kCellH}, Color::Silver);
        d.text(0, (rows - 1) * kCellH, Font::SystemFixed, Ink{Color::Black, Color::Silver},
               U"\u25C4", screen);
        // The arrow and, in the bottom right corner (the one cell a terminal cannot write
        // without care), a corner glyph.
        d.text((columns - 2) * kCellW, (rows - 1) * kCellH, Font::SystemFixed,
               Ink{Color::Black, Color::Silver}, U"\u25BA\u2518", screen);
    }

    // One line down, the way the viewer does it: move the text's pixels up a row, paint the
    // row that was uncovered, move the thumb.
    void scroll(Driver& d) {
        ++top;
        const Rect text = text_rect();
        d.copy(text, 0, -kCellH, text);
        draw_text_row(d, text_rows() - 1);
        draw_bar(d);
    }

    // One line up: the text's pixels move down a row and the top row is painted.
    void scroll_back(Driver& d) {
        --top;
        const Rect text = text_rect();
        d.copy(text, 0, kCellH, text);
        draw_text_row(d, 0);
        draw_bar(d);
    }
};

const char* mouse_kind(MouseEvent::Kind kind) {
    switch (kind) {
        case MouseEvent::Kind::Press:
            return "press";
        case MouseEvent::Kind::Release:
            return "release";
        case MouseEvent::Kind::Move:
            return "move";
        case MouseEvent::Kind::WheelUp:
            return "wheelup";
        case MouseEvent::Kind::WheelDown:
            return "wheeldown";
    }
    return "?";
}

std::string describe(const KeyEvent& k) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "key vk=0x%02X mods=%d ch=0x%X", k.vk, k.mods,
                  static_cast<unsigned>(k.ch));
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: terminal_probe LOG\n");
        return 2;
    }
    g_log = std::fopen(argv[1], "w");
    if (!g_log) {
        std::perror(argv[1]);
        return 2;
    }
    std::string error;
    std::unique_ptr<Driver> display = open_terminal_display(error);
    if (!display) {
        std::fprintf(stderr, "terminal_probe: %s\n", error.c_str());
        return 2;
    }
    Scene scene;
    scene.columns = display->screen_size().width / kCellW;
    scene.rows = display->screen_size().height / kCellH;
    scene.draw(*display);
    display->present();
    log_line("pid " + std::to_string(getpid()));
    log_line("ready " + std::to_string(scene.columns) + "x" + std::to_string(scene.rows));

    int scrolled = 0;
    for (;;) {
        // A timeout, as the platform's key repeat uses, must come back empty and harmless.
        const auto event = display->next_event(std::chrono::milliseconds(150));
        if (!event)
            continue;
        if (std::holds_alternative<CloseEvent>(*event)) {
            log_line("close");
            return 0;
        }
        if (const auto* k = std::get_if<KeyEvent>(&*event)) {
            log_line(describe(*k));
            if (k->mods == 0 && k->vk == 'S') {
                scene.scroll(*display);
                display->present();
                log_line("scrolled " + std::to_string(++scrolled));
            } else if (k->mods == 0 && k->vk == 'R' && scene.top > 0) {
                scene.scroll_back(*display);
                display->present();
                log_line("scrolled back to " + std::to_string(scene.top));
            } else if (k->mods == 0 && k->vk == 'Q') {
                log_line("exit");
                std::exit(0);
            } else if (k->mods == 0 && k->vk == 'W') {
                log_line("working");
                while (!display->close_requested())
                    usleep(5000);
                log_line("close requested");
            } else if (k->mods == 0 && k->vk == 'X') {
                log_line("throw");
                throw std::runtime_error("probe: uncaught on purpose");
            }
        } else if (const auto* m = std::get_if<MouseEvent>(&*event)) {
            log_line(std::string("mouse ") + mouse_kind(m->kind) +
                     " b=" + std::to_string(m->button) + " x=" + std::to_string(m->x) +
                     " y=" + std::to_string(m->y) + " mods=" + std::to_string(m->mods));
        } else if (const auto* w = std::get_if<WindowStateEvent>(&*event)) {
            log_line(std::string("window ") +
                     (w->state == WindowState::Maximized ? "maximized" : "not maximized") +
                     (w->active ? " active" : " inactive"));
        } else if (const auto* r = std::get_if<ResizeEvent>(&*event)) {
            log_line("resize " + std::to_string(r->size.width) + "x" +
                     std::to_string(r->size.height));
            scene.columns = r->size.width / kCellW;
            scene.rows = r->size.height / kCellH;
            scene.draw(*display);
            display->present();
            log_line("redrawn");
        }
    }
}
