// x11_probe.cpp: drives the X11 display from outside for the Xvfb tests.
//
//   x11_probe run          opens the display, draws a scrollable test document, and reports on
//                          stdout its window, metrics, every event, and each finished frame
//   x11_probe wait         reports how long next_event waits with and without input
//   x11_probe delete WID   asks window WID to close, as a window manager does
//   x11_probe cover        covers the whole screen for a moment (no manager takes it), so that
//                          every window under it is exposed all over
//
// The document scrolls as the viewer does: a line scroll moves the pixels with copy() and
// repaints only the uncovered strip (plus the row above it); F5 repaints everything, so the
// tests can compare the two pictures.
//
// The whole window is handled as the platform's frame would: a left press in the top 20 pixels
// begins a move once the pointer has gone 4 pixels with the button held, one in the rightmost 8
// a size from the right side, one in the bottom left 8 x 8 corner a size from that corner; F6
// maximizes, F7 minimizes, F8 restores, F9 moves the window by (10, 5) and F11 sizes its bottom
// side by 12.
#include <X11/Xlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <variant>

#include "display/x11/display.h"

namespace kelx::display {
namespace {

constexpr int kLines = 60;
constexpr std::uint8_t kDown = 0x28, kUp = 0x26, kRight = 0x27, kLeft = 0x25, kEnd = 0x23,
                       kHome = 0x24, kF5 = 0x74, kF6 = 0x75, kF7 = 0x76, kF8 = 0x77, kF9 = 0x78,
                       kF11 = 0x7A;

std::u32string line_text(int line) {
    std::u32string text;
    for (char c : std::to_string(1000 + line).substr(1))
        text += static_cast<char32_t>(c);
    // Box drawing, shades, accents, descenders, and control codes that must come out blank.
    text += U" \u2591\u2592\u2593\u2588\u2502\u2551 The quick brown fox, gjpqy \u00c4\u00d6\u00dc";
    text += U"\u00e4\u00df \u263a\u2665 \x01\x1b\x7f\x9b| jumps over the lazy dog";
    for (int i = 0; i < line % 7; ++i)
        text += U" +-*";
    return text;
}

Image test_icon() {
    Image icon;
    icon.width = icon.height = 8;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            icon.pixels.push_back(static_cast<Color>((x + y) % kColorCount));
            icon.transparent.push_back(x == y);
        }
    return icon;
}

class Scene {
  public:
    explicit Scene(X11Display& display) : display_(display) {
        const FontMetrics m = display.font_metrics(Font::SystemFixed);
        cell_width_ = m.ave_char_width;
        cell_height_ = m.height + m.external_leading;
    }

    Rect screen() const {
        const Size size = display_.screen_size();
        return {0, 0, size.width, size.height};
    }

    // Draws the rows an update rectangle touches, and the row above them, clipped to it.
    void paint(const Rect& update) {
        display_.fill(update, Color::White);
        const int first = std::max(0, update.top / cell_height_ - 1);
        const int last = update.bottom / cell_height_;
        for (int row = first; row <= last; ++row) {
            const int line = top_ + row;
            if (line >= kLines)
                break;
            const std::u32string text = line_text(line);
            if (static_cast<int>(text.size()) <= left_)
                continue;
            Ink ink;
            // The underline marks a column of the document, so it moves with the text.
            if (line % 5 == 0)
                ink = Ink{Color::Navy, Color::Silver,
                          line % 10 - left_ >= 0 ? line % 10 - left_ : -1};
            const int y = row * cell_height_;
            display_.text(0, y, line % 2 ? Font::Oem : Font::SystemFixed, ink,
                          std::u32string_view(text).substr(static_cast<std::size_t>(left_)),
                          update);
            if (line % 4 == 0) {
                const int x = (40 - left_) * cell_width_;
                display_.image({x, y, x + 2 * cell_width_, y + cell_height_}, test_icon(), update);
            }
        }
    }

    // Moves the view by whole cells, as the viewer does for a line or column.
    void scroll(int lines, int columns) {
        const Rect all = screen();
        top_ += lines;
        left_ += columns;
        const int dx = -columns * cell_width_;
        const int dy = -lines * cell_height_;
        display_.copy(all, dx, dy, all);
        if (dy < 0)
            paint({0, all.bottom + dy, all.right, all.bottom});
        if (dy > 0)
            paint({0, 0, all.right, dy});
        if (dx < 0)
            paint({all.right + dx, 0, all.right, all.bottom});
        if (dx > 0)
            paint({0, 0, dx, all.bottom});
    }

    void on_key(std::uint8_t vk) {
        const int rows = screen().bottom / cell_height_;
        if (vk == kDown && top_ < kLines - 1)
            scroll(1, 0);
        else if (vk == kUp && top_ > 0)
            scroll(-1, 0);
        else if (vk == kRight)
            scroll(0, 1);
        else if (vk == kLeft && left_ > 0)
            scroll(0, -1);
        else if (vk == kEnd)
            top_ = std::max(0, kLines - rows), paint(screen());
        else if (vk == kHome)
            top_ = left_ = 0, paint(screen());
        else if (vk == kF5)
            paint(screen());
    }

    int top() const { return top_; }
    int left() const { return left_; }

  private:
    X11Display& display_;
    int cell_width_ = 1;
    int cell_height_ = 1;
    int top_ = 0;
    int left_ = 0;
};

void print_metrics(const char* name, const FontMetrics& m) {
    std::printf("font %s height %d ascent %d descent %d internal %d external %d ave %d max %d\n",
                name, m.height, m.ascent, m.descent, m.internal_leading, m.external_leading,
                m.ave_char_width, m.max_char_width);
}

int run() {
    std::string error;
    auto display = X11Display::open(X11Display::Options{}, error);
    if (!display) {
        std::fprintf(stderr, "x11_probe: %s\n", error.c_str());
        return 2;
    }
    display->set_title("Kelx Probe \u00dcn\u00efc\u00f8de");
    display->set_icon(test_icon());
    std::printf("window %lu\n", display->window_id());
    const Size size = display->screen_size();
    std::printf("screen %d %d\n", size.width, size.height);
    print_metrics("fixed", display->font_metrics(Font::SystemFixed));
    print_metrics("oem", display->font_metrics(Font::Oem));
    print_metrics("system", display->font_metrics(Font::System));
    const FrameMetrics f = display->frame_metrics();
    std::printf("frame caption %d menu %d vscroll %d hscroll %d button %d border %d\n",
                f.caption_height, f.menu_height, f.vscroll_width, f.hscroll_height,
                f.caption_button, f.border);
    const WindowAbilities a = display->window_abilities();
    std::printf("abilities move %d size %d minimize %d maximize %d state %d\n", a.move, a.size,
                a.minimize, a.maximize, static_cast<int>(display->window_state()));

    Scene scene(*display);
    std::optional<MouseEvent> caption_press;  // a press on the top strip, not yet a move
    scene.paint(scene.screen());
    display->present();
    int frames = 0;
    std::printf("painted %d top %d left %d\n", ++frames, scene.top(), scene.left());
    std::fflush(stdout);

    for (;;) {
        const auto event = display->next_event(std::nullopt);
        if (!event)
            continue;
        if (const auto* key = std::get_if<KeyEvent>(&*event)) {
            std::printf("key vk=0x%02x mods=%d ch=%u\n", key->vk, key->mods,
                        static_cast<unsigned>(key->ch));
            scene.on_key(key->vk);
            if (key->vk == kF6)
                display->set_window_state(WindowState::Maximized);
            else if (key->vk == kF7)
                display->set_window_state(WindowState::Minimized);
            else if (key->vk == kF8)
                display->set_window_state(WindowState::Normal);
            else if (key->vk == kF9)
                display->move_window(10, 5);
            else if (key->vk == kF11)
                display->size_window(Edge::Bottom, 0, 12);
        } else if (const auto* mouse = std::get_if<MouseEvent>(&*event)) {
            static const char* const kinds[] = {"press", "release", "move", "wheelup", "wheeldown"};
            std::printf("mouse %s %d %d %d mods=%d\n", kinds[static_cast<int>(mouse->kind)],
                        mouse->button, mouse->x, mouse->y, mouse->mods);
            const Size size = display->screen_size();
            if (caption_press && mouse->kind == MouseEvent::Kind::Move &&
                std::abs(mouse->x - caption_press->x) + std::abs(mouse->y - caption_press->y) > 4) {
                display->begin_move(caption_press->x, caption_press->y);
                caption_press.reset();
            } else if (mouse->kind == MouseEvent::Kind::Release) {
                caption_press.reset();
            }
            if (mouse->kind == MouseEvent::Kind::Press && mouse->button == 1) {
                if (mouse->y < 20)
                    caption_press = *mouse;
                else if (mouse->x >= size.width - 8)
                    display->begin_size(Edge::Right, mouse->x, mouse->y);
                else if (mouse->x < 8 && mouse->y >= size.height - 8)
                    display->begin_size(Edge::BottomLeft, mouse->x, mouse->y);
            }
        } else if (const auto* resize = std::get_if<ResizeEvent>(&*event)) {
            std::printf("resize %d %d\n", resize->size.width, resize->size.height);
            scene.paint(scene.screen());
        } else if (const auto* damage = std::get_if<DamageEvent>(&*event)) {
            std::printf("damage %d %d %d %d\n", damage->rect.left, damage->rect.top,
                        damage->rect.right, damage->rect.bottom);
            scene.paint(damage->rect);
        } else if (const auto* state = std::get_if<WindowStateEvent>(&*event)) {
            std::printf("state %d active %d\n", static_cast<int>(state->state), state->active);
        } else if (std::holds_alternative<CloseEvent>(*event)) {
            std::printf("close\n");
            return 0;
        }
        display->present();
        std::printf("painted %d top %d left %d\n", ++frames, scene.top(), scene.left());
        std::fflush(stdout);
    }
}

// Times next_event: with nothing to read it returns nullopt once the timeout has run out;
// input that arrives while it waits ends the wait at once.
int wait_for_input() {
    using Clock = std::chrono::steady_clock;
    std::string error;
    auto display = X11Display::open(X11Display::Options{}, error);
    if (!display) {
        std::fprintf(stderr, "x11_probe: %s\n", error.c_str());
        return 2;
    }
    std::printf("window %lu\n", display->window_id());
    while (display->next_event(std::chrono::milliseconds(200))) {
    }
    auto start = Clock::now();
    const auto none = display->next_event(std::chrono::milliseconds(300));
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    std::printf("timeout %s %lld\n", none ? "event" : "none",
                static_cast<long long>(elapsed.count()));
    std::printf("waiting\n");
    std::fflush(stdout);
    start = Clock::now();
    const auto key = display->next_event(std::chrono::milliseconds(20000));
    elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    const bool is_key = key && std::holds_alternative<KeyEvent>(*key);
    std::printf("woken %s %lld\n", is_key ? "key" : "other",
                static_cast<long long>(elapsed.count()));
    std::fflush(stdout);
    return 0;
}

// Sends WM_DELETE_WINDOW the way a window manager does when the user closes a window.
int send_delete(const char* id) {
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return 2;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = std::strtoul(id, nullptr, 0);
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(d, event.xclient.window, False, NoEventMask, &event);
    XCloseDisplay(d);
    return sent ? 0 : 1;
}

// Maps a window over the whole screen that no window manager manages, and takes it away.
int cover_screen() {
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return 2;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(d, DefaultScreen(d));
    const Window w = XCreateWindow(
        d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(DisplayWidth(d, DefaultScreen(d))),
        static_cast<unsigned>(DisplayHeight(d, DefaultScreen(d))), 0, CopyFromParent, InputOutput,
        CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(d, w);
    XSync(d, False);
    usleep(300000);
    XDestroyWindow(d, w);
    XSync(d, False);
    XCloseDisplay(d);
    return 0;
}

}  // namespace
}  // namespace kelx::display

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "run")
        return kelx::display::run();
    if (mode == "wait")
        return kelx::display::wait_for_input();
    if (mode == "delete" && argc > 2)
        return kelx::display::send_delete(argv[2]);
    if (mode == "cover")
        return kelx::display::cover_screen();
    std::fprintf(stderr, "usage: x11_probe run | wait | delete WINDOW | cover\n");
    return 2;
}
