// module.cpp: the X11 display module's entry point and its table of plain C functions, each
// calling the display's Driver function of the same name on this side of the boundary.
#include "display/x11/module.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "display/x11/display.h"

struct kelx::display::X11ModuleDisplay {
    std::unique_ptr<Driver> driver;
};

namespace kelx::display {
namespace {

Image image_from(const X11ModuleImage& image) {
    Image picture;
    picture.width = image.width;
    picture.height = image.height;
    const std::size_t count = static_cast<std::size_t>(std::max(0, image.width)) *
                              static_cast<std::size_t>(std::max(0, image.height));
    picture.pixels.assign(image.pixels, image.pixels + count);
    picture.transparent.assign(image.transparent, image.transparent + count);
    return picture;
}

X11ModuleEvent event_to(const Event& event) {
    X11ModuleEvent out{};
    std::visit(
        [&out](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, KeyEvent>) {
                out.kind = X11ModuleEvent::Key;
                out.key = e;
            } else if constexpr (std::is_same_v<E, MouseEvent>) {
                out.kind = X11ModuleEvent::Mouse;
                out.mouse = e;
            } else if constexpr (std::is_same_v<E, ResizeEvent>) {
                out.kind = X11ModuleEvent::Resize;
                out.size = e.size;
            } else if constexpr (std::is_same_v<E, DamageEvent>) {
                out.kind = X11ModuleEvent::Damage;
                out.rect = e.rect;
            } else {
                static_assert(std::is_same_v<E, CloseEvent>);
                out.kind = X11ModuleEvent::Close;
                out.close = e;
            }
        },
        event);
    return out;
}

Driver& of(X11ModuleDisplay* display) {
    return *display->driver;
}
const Driver& of(const X11ModuleDisplay* display) {
    return *display->driver;
}

constexpr X11ModuleTable kTable = {
    .close =
        [](X11ModuleDisplay* display) noexcept {
            std::unique_ptr<X11ModuleDisplay> closed(display);
        },
    .screen_size =
        [](const X11ModuleDisplay* display) noexcept { return of(display).screen_size(); },
    .font_metrics = [](const X11ModuleDisplay* display,
                       Font font) noexcept { return of(display).font_metrics(font); },
    .frame_metrics =
        [](const X11ModuleDisplay* display) noexcept { return of(display).frame_metrics(); },
    .set_title =
        [](X11ModuleDisplay* display, const char* utf8, std::size_t size) noexcept {
            of(display).set_title(std::string_view(utf8, size));
        },
    .set_icon =
        [](X11ModuleDisplay* display, const X11ModuleImage* icon) noexcept {
            of(display).set_icon(image_from(*icon));
        },
    .fill = [](X11ModuleDisplay* display, const Rect* rect,
               Color color) noexcept { of(display).fill(*rect, color); },
    .text =
        [](X11ModuleDisplay* display, int x, int y, Font font, const Ink* ink,
           const char32_t* glyphs, std::size_t count, const Rect* clip) noexcept {
            of(display).text(x, y, font, *ink, std::u32string_view(glyphs, count), *clip);
        },
    .copy = [](X11ModuleDisplay* display, const Rect* src, int dx, int dy,
               const Rect* clip) noexcept { of(display).copy(*src, dx, dy, *clip); },
    .image = [](X11ModuleDisplay* display, const Rect* dst, const X11ModuleImage* image,
                const Rect* clip) noexcept { of(display).image(*dst, image_from(*image), *clip); },
    .text_width =
        [](const X11ModuleDisplay* display, Font font, const char32_t* glyphs,
           std::size_t count) noexcept {
            return of(display).text_width(font, std::u32string_view(glyphs, count));
        },
    .button = [](X11ModuleDisplay* display, const Rect* rect, int pressed,
                 const Rect* clip) noexcept { of(display).button(*rect, pressed != 0, *clip); },
    .arrow = [](X11ModuleDisplay* display, const Rect* rect, Direction direction,
                const Rect* clip) noexcept { of(display).arrow(*rect, direction, *clip); },
    .trough = [](X11ModuleDisplay* display, const Rect* rect,
                 const Rect* clip) noexcept { of(display).trough(*rect, *clip); },
    .thumb = [](X11ModuleDisplay* display, const Rect* rect,
                const Rect* clip) noexcept { of(display).thumb(*rect, *clip); },
    .push_button = [](X11ModuleDisplay* display, const PushButton* button,
                      const Rect* clip) noexcept { of(display).push_button(*button, *clip); },
    .frame = [](X11ModuleDisplay* display, const Rect* rect, int thickness,
                const Rect* clip) noexcept { of(display).frame(*rect, thickness, *clip); },
    .line = [](X11ModuleDisplay* display, const Rect* rect, Color color,
               const Rect* clip) noexcept { of(display).line(*rect, color, *clip); },
    .focus_rect = [](X11ModuleDisplay* display, const Rect* rect,
                     const Rect* clip) noexcept { of(display).focus_rect(*rect, *clip); },
    .present = [](X11ModuleDisplay* display) noexcept { of(display).present(); },
    .next_event =
        [](X11ModuleDisplay* display, std::int64_t timeout_ms, X11ModuleEvent* event) noexcept {
            std::optional<std::chrono::milliseconds> timeout;
            if (timeout_ms >= 0)
                timeout = std::chrono::milliseconds(timeout_ms);
            const std::optional<Event> next = of(display).next_event(timeout);
            if (!next)
                return 0;
            *event = event_to(*next);
            return 1;
        },
    .close_requested =
        [](X11ModuleDisplay* display) noexcept { return of(display).close_requested() ? 1 : 0; },
};

}  // namespace
}  // namespace kelx::display

extern "C" [[gnu::visibility("default")]] const kelx::display::X11ModuleTable*
kelx_open_x11_display(std::uint32_t version, kelx::display::X11ModuleDisplay** display, char* error,
                      std::size_t size) noexcept {
    using namespace kelx::display;
    std::string reason;
    try {
        std::unique_ptr<Driver> driver;
        if (version != kX11ModuleVersion)
            reason = "the X11 display module is of another kelx build";
        else
            driver = open_x11_display(reason);
        if (driver) {
            *display = std::make_unique<X11ModuleDisplay>(std::move(driver)).release();
            return &kTable;
        }
    } catch (const std::exception& e) {
        reason = e.what();
    }
    if (error && size > 0) {
        const std::size_t n = std::min(reason.size(), size - 1);
        std::memcpy(error, reason.data(), n);
        error[n] = '\0';
    }
    return nullptr;
}

static_assert(std::is_same_v<decltype(&kelx_open_x11_display), kelx::display::X11ModuleOpen>);
