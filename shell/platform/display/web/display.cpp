// display.cpp: the web display's side in the program: clipping, metrics, window parts and the
// events read from the page's queue. The page's script (library.js) owns the canvases.
#include "display/web/display.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

// The page's side (library.js).
extern "C" {
// Takes the page's canvas for this run. out (12 ints): canvas width and height (device
// pixels), the fonts' pixel size, the fixed font's ascent, descent, external leading and
// advance, the system font's ascent, descent, external leading and widest advance, and the
// width of the 52 letters a-z A-Z together in the system font.
void kelx_web_open(int* out);
void kelx_web_fill(int x, int y, int width, int height, int rgb);
// Draws `count` glyphs in the box [left, right) x [top, bottom), on an opaque background:
// the fixed font one `advance` cell per glyph, the system font as a run.
void kelx_web_text(int x, int y, int fixed, int advance, int ascent, int fg, int bg, int underline,
                   const char32_t* glyphs, int count, int left, int top, int right, int bottom);
int kelx_web_text_width(int fixed, const char32_t* glyphs, int count);
// Moves the pixels of the rectangle at (sx, sy) to (dx, dy); both lie on the canvas.
void kelx_web_copy(int sx, int sy, int width, int height, int dx, int dy);
void kelx_web_present(int left, int top, int right, int bottom);
// The view's position has changed (WebDisplay::Position).
void kelx_web_position(int position);
void kelx_web_title(const char* utf8);
// Waits up to `timeout_ms` (forever when negative) for an event; 1 when one is queued. The
// page runs meanwhile (Asyncify).
int kelx_web_wait(int timeout_ms);
// Takes the oldest event: out[0] its kind (0 key, 1 mouse, 2 resize, 3 damage, 4 close), the
// rest its fields (9 ints in all; a mouse event's: kind, button, x, y, modifiers, time,
// wheel steps, across). 0 when there is none.
int kelx_web_take(int* out);
int kelx_web_close_pending();
// The window on the page (the page is its desktop). The smallest size the page may give it,
// and the frame's caption and border, for the page's own layout and its tests.
void kelx_web_window_frame(int min_width, int min_height, int caption, int border);
// state: 0 normal, 1 maximized, 2 minimized. edge: -1 for a move, else an Edge.
void kelx_web_set_state(int state);
void kelx_web_begin_drag(int edge, int x, int y);
void kelx_web_move_by(int dx, int dy);
void kelx_web_size_by(int edge, int dx, int dy);
void kelx_web_cursor(int cursor);
// The program's icon, width * height pixels of 0xRRGGBB, -1 where transparent.
void kelx_web_icon(int width, int height, const int* pixels);
}

namespace kelx::display {
namespace {

int rgb_of(Color color) {
    return static_cast<int>(rgb(color));
}

// No control code is ever drawn: each becomes a blank, in its own cell.
std::u32string printable_run(std::u32string_view glyphs) {
    std::u32string run(glyphs.substr(0, kMaxPixelSide));
    for (char32_t& c : run)
        c = drawn_glyph(c);
    return run;
}

}  // namespace

WebDisplay::WebDisplay(Position position)
    : parts_([this](const Rect& r, Color color) { fill(r, color); }, 1),
      position_(std::move(position)) {
    int out[12] = {};
    kelx_web_open(out);
    size_ = {std::clamp(out[0], 1, kMaxPixelSide), std::clamp(out[1], 1, kMaxPixelSide)};
    const int pixel_size = std::max(out[2], 1);

    // Both fonts are measured as an X display measures them: the cell is the ascent and the
    // descent, each rounded up to whole pixels, and the line adds the font's gap.
    auto vertical = [pixel_size](FontMetrics& m, int ascent, int descent, int external) {
        m.ascent = std::max(ascent, 0);
        m.descent = std::max(descent, 0);
        m.height = m.ascent + m.descent;
        m.internal_leading = std::max(0, m.height - pixel_size);
        m.external_leading = std::max(external, 0);
    };
    vertical(mono_, out[3], out[4], out[5]);
    mono_.ave_char_width = mono_.max_char_width = std::max(out[6], 1);
    vertical(sans_, out[7], out[8], out[9]);
    // The proportional font's average is that of the letters, as dialog units expect.
    sans_.ave_char_width = std::max(1, (out[11] + 26) / 52);
    sans_.max_char_width = std::max(sans_.ave_char_width, out[10]);

    // As on an X display of the same density: lines and bevels grow with the font, a pixel for
    // each 16 pixels of it. The page is the window's desktop, and the program draws the
    // window's whole frame.
    const int u = std::max(1, (pixel_size + 8) / 16);
    parts_.set_unit(u);
    parts_.set_screen(screen_rect());
    frame_ = pixel_frame_metrics(mono_, sans_, u);
    const Size least = pixel_min_window_size(frame_, mono_);
    kelx_web_window_frame(least.width, least.height, frame_.caption_height, frame_.border);
}

WebDisplay::~WebDisplay() = default;

Size WebDisplay::screen_size() const {
    return size_;
}

FontMetrics WebDisplay::font_metrics(Font font) const {
    return font == Font::System ? sans_ : mono_;
}

FrameMetrics WebDisplay::frame_metrics() const {
    return frame_;
}

void WebDisplay::set_icon(const Image& icon) {
    const auto count = static_cast<std::size_t>(std::max(icon.width, 0)) *
                       static_cast<std::size_t>(std::max(icon.height, 0));
    if (count == 0 || icon.width > 512 || icon.height > 512 || icon.pixels.size() != count)
        return;
    const bool masked = icon.transparent.size() == count;
    std::vector<int> pixels(count);
    for (std::size_t i = 0; i < count; ++i)
        pixels[i] = masked && icon.transparent[i] ? -1 : rgb_of(icon.pixels[i]);
    kelx_web_icon(icon.width, icon.height, pixels.data());
}

void WebDisplay::set_title(std::string_view utf8) {
    kelx_web_title(std::string(utf8).c_str());
}

void WebDisplay::grow_dirty(const Rect& r) {
    dirty_ = dirty_.united(r);
}

void WebDisplay::fill(const Rect& rect, Color color) {
    const Rect area = rect.intersect(screen_rect());
    if (area.empty())
        return;
    kelx_web_fill(area.left, area.top, area.width(), area.height(), rgb_of(color));
    grow_dirty(area);
}

void WebDisplay::text(int x, int y, Font font, const Ink& ink, std::u32string_view glyphs,
                      const Rect& clip) {
    const Rect area = clip.intersect(screen_rect());
    if (glyphs.empty() || area.empty())
        return;
    const bool fixed = font != Font::System;
    const FontMetrics& m = fixed ? mono_ : sans_;
    const std::u32string run = printable_run(glyphs);
    const int count = static_cast<int>(run.size());
    const int width = text_width(font, run);
    // The run's cells, opaque; the glyphs are clipped to them, so what a cell shows depends on
    // what was drawn in it alone, and a partial repaint draws the same pixels as a full one.
    const Rect box = Rect{x, y, x + width, y + m.height}.intersect(area);
    if (box.empty())
        return;
    const int underline = ink.underline >= 0 && ink.underline < count ? ink.underline : -1;
    kelx_web_text(x, y, fixed ? 1 : 0, mono_.ave_char_width, m.ascent, rgb_of(ink.fg),
                  rgb_of(ink.bg), underline, run.data(), count, box.left, box.top, box.right,
                  box.bottom);
    grow_dirty(box);
}

void WebDisplay::copy(const Rect& src, int dx, int dy, const Rect& clip) {
    const Rect from = src.intersect(screen_rect());
    const Rect to = from.offset(dx, dy).intersect(clip).intersect(screen_rect());
    if (to.empty())
        return;
    kelx_web_copy(to.left - dx, to.top - dy, to.width(), to.height(), to.left, to.top);
    grow_dirty(to);
}

void WebDisplay::image(const Rect& dst, const Image& picture, const Rect& clip) {
    parts_.image(dst, picture, clip);
}

int WebDisplay::text_width(Font font, std::u32string_view glyphs) const {
    const int count = static_cast<int>(std::min<std::size_t>(glyphs.size(), kMaxPixelSide));
    if (font != Font::System)
        return count * mono_.ave_char_width;
    const std::u32string run = printable_run(glyphs);
    return kelx_web_text_width(0, run.data(), count);
}

void WebDisplay::button(const Rect& rect, bool pressed, const Rect& clip) {
    parts_.button(rect, pressed, clip);
}

void WebDisplay::thumb(const Rect& rect, const Rect& clip) {
    parts_.button(rect, false, clip);
}

void WebDisplay::trough(const Rect& rect, const Rect& clip) {
    parts_.trough(rect, clip);
}

void WebDisplay::arrow(const Rect& rect, Direction direction, const Rect& clip) {
    parts_.arrow(rect, direction, clip);
}

void WebDisplay::push_button(const PushButton& button, const Rect& clip) {
    parts_.push_button(button, clip);
}

void WebDisplay::frame(const Rect& rect, int thickness, const Rect& clip) {
    parts_.frame(rect, thickness, clip);
}

void WebDisplay::line(const Rect& rect, Color color, const Rect& clip) {
    parts_.paint(rect, color, clip);
}

void WebDisplay::focus_rect(const Rect& rect, const Rect& clip) {
    parts_.focus_rect(rect, clip);
}

void WebDisplay::caption_button(const Rect& rect, CaptionButton which, bool pressed,
                                const Rect& clip) {
    parts_.caption_button(rect, which, pressed, clip);
}

void WebDisplay::system_box(const Rect& rect, const Rect& clip) {
    parts_.system_box(rect, clip);
}

void WebDisplay::sizing_border(const Rect& rect, int thickness, int corner, const Rect& clip) {
    parts_.sizing_border(rect, thickness, corner, clip);
}

void WebDisplay::present() {
    if (!dirty_.empty())
        kelx_web_present(dirty_.left, dirty_.top, dirty_.right, dirty_.bottom);
    dirty_ = {};
    if (position_) {
        const int now = position_();
        if (told_ != now)
            kelx_web_position(now);
        told_ = now;
    }
}

WindowAbilities WebDisplay::window_abilities() const {
    return {.move = true, .size = true, .minimize = true, .maximize = true};
}

WindowState WebDisplay::window_state() const {
    return WindowState::Maximized;  // the page opens with the window filling it
}

void WebDisplay::set_window_state(WindowState state) {
    kelx_web_set_state(static_cast<int>(state));
}

void WebDisplay::begin_move(int x, int y) {
    kelx_web_begin_drag(-1, x, y);
}

void WebDisplay::begin_size(Edge edge, int x, int y) {
    kelx_web_begin_drag(static_cast<int>(edge), x, y);
}

void WebDisplay::move_window(int dx, int dy) {
    kelx_web_move_by(dx, dy);
}

void WebDisplay::size_window(Edge edge, int dx, int dy) {
    kelx_web_size_by(static_cast<int>(edge), dx, dy);
}

void WebDisplay::set_cursor(Cursor cursor) {
    kelx_web_cursor(static_cast<int>(cursor));
}

bool WebDisplay::close_requested() {
    return kelx_web_close_pending() != 0;
}

std::optional<Event> WebDisplay::next_event(std::optional<std::chrono::milliseconds> timeout) {
    const int wait_ms =
        timeout ? static_cast<int>(std::clamp<long long>(timeout->count(), 0, 1 << 30)) : -1;
    if (!kelx_web_wait(wait_ms))
        return std::nullopt;
    int e[9] = {};
    if (!kelx_web_take(e))
        return std::nullopt;
    switch (e[0]) {
        case 0:
            return KeyEvent{
                static_cast<std::uint8_t>(e[1]), static_cast<std::uint8_t>(e[2]),
                printable(static_cast<char32_t>(e[3])) ? static_cast<char32_t>(e[3]) : char32_t{0}};
        case 1: {
            MouseEvent mouse;
            mouse.kind = static_cast<MouseEvent::Kind>(std::clamp(e[1], 0, 4));
            mouse.button = e[2];
            mouse.x = e[3];
            mouse.y = e[4];
            mouse.mods = static_cast<std::uint8_t>(e[5]);
            mouse.time = static_cast<std::uint32_t>(e[6]);
            mouse.steps = std::max(e[7], 0);
            mouse.across = e[8] != 0;
            return mouse;
        }
        case 2: {
            // The page has already given the backing canvas its new size, keeping what fits.
            size_ = {std::clamp(e[1], 1, kMaxPixelSide), std::clamp(e[2], 1, kMaxPixelSide)};
            parts_.set_screen(screen_rect());
            dirty_ = dirty_.intersect(screen_rect());
            return ResizeEvent{size_};
        }
        case 3:
            return DamageEvent{Rect{e[1], e[2], e[3], e[4]}.intersect(screen_rect())};
        case 5:
            return WindowStateEvent{static_cast<WindowState>(std::clamp(e[1], 0, 2)), e[2] != 0};
        default:
            return CloseEvent{};
    }
}

}  // namespace kelx::display
