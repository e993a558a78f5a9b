// boundary.h: the boundary of a display module (X11, Wayland), as the loader and the module
// both see it.
//
// The program links its C++ runtime in (a faster start in the terminal); the X11 module uses
// the system's shared one, the Wayland module a copy of its own (less memory beside its
// picture's buffer). Two runtimes may live in one process only if nothing of either crosses
// between them, so the boundary is plain C: one entry point that opens the display and hands
// back a table of functions over an opaque handle. Only integers, char32_t, pointers to
// arrays the caller keeps for the length of the call, and the driver interface's plain
// structs (trivially copyable, standard layout: their form is the platform ABI's, not a
// runtime's) pass through it. No std:: object, vtable, exception or allocation crosses: each
// side frees what it made, and every entry point is noexcept.
//
// The table is made from one list of the Driver's calls (KELX_MODULE_DRIVER_CALLS): each call's
// C function type follows from its Driver signature through Wire, which says how each
// parameter and result type crosses; the module's entries (entry.h) and the loader's
// forwarding driver (loader.cpp) are made from the same list. A call added to Driver is added
// to the list, and the version changes with it.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "display/driver.h"

// Every Driver call, as CALL(name, result, (parameters), (arguments), qualifier): the
// loader's forwarding driver declares its overrides from these, the table takes each call's
// type from the Driver member of that name.
#define KELX_MODULE_DRIVER_CALLS(CALL)                                                            \
    CALL(screen_size, Size, (), (), const)                                                        \
    CALL(font_metrics, FontMetrics, (Font font), (font), const)                                   \
    CALL(frame_metrics, FrameMetrics, (), (), const)                                              \
    CALL(set_title, void, (std::string_view utf8), (utf8), )                                      \
    CALL(set_icon, void, (const Image& icon), (icon), )                                           \
    CALL(fill, void, (const Rect& rect, Color color), (rect, color), )                            \
    CALL(text, void,                                                                              \
         (int x, int y, Font font, const Ink& ink, std::u32string_view glyphs, const Rect& clip), \
         (x, y, font, ink, glyphs, clip), )                                                       \
    CALL(copy, void, (const Rect& src, int dx, int dy, const Rect& clip), (src, dx, dy, clip), )  \
    CALL(image, void, (const Rect& dst, const Image& image, const Rect& clip),                    \
         (dst, image, clip), )                                                                    \
    CALL(text_width, int, (Font font, std::u32string_view glyphs), (font, glyphs), const)         \
    CALL(button, void, (const Rect& rect, bool pressed, const Rect& clip),                        \
         (rect, pressed, clip), )                                                                 \
    CALL(arrow, void, (const Rect& rect, Direction direction, const Rect& clip),                  \
         (rect, direction, clip), )                                                               \
    CALL(trough, void, (const Rect& rect, const Rect& clip), (rect, clip), )                      \
    CALL(thumb, void, (const Rect& rect, const Rect& clip), (rect, clip), )                       \
    CALL(push_button, void, (const PushButton& button, const Rect& clip), (button, clip), )       \
    CALL(frame, void, (const Rect& rect, int thickness, const Rect& clip),                        \
         (rect, thickness, clip), )                                                               \
    CALL(line, void, (const Rect& rect, Color color, const Rect& clip), (rect, color, clip), )    \
    CALL(focus_rect, void, (const Rect& rect, const Rect& clip), (rect, clip), )                  \
    CALL(caption_button, void,                                                                    \
         (const Rect& rect, CaptionButton which, bool pressed, const Rect& clip),                 \
         (rect, which, pressed, clip), )                                                          \
    CALL(system_box, void, (const Rect& rect, const Rect& clip), (rect, clip), )                  \
    CALL(sizing_border, void, (const Rect& rect, int thickness, int corner, const Rect& clip),    \
         (rect, thickness, corner, clip), )                                                       \
    CALL(present, void, (), (), )                                                                 \
    CALL(next_event, std::optional<Event>, (std::optional<std::chrono::milliseconds> timeout),    \
         (timeout), )                                                                             \
    CALL(close_requested, bool, (), (), )                                                         \
    CALL(window_abilities, WindowAbilities, (), (), const)                                        \
    CALL(window_state, WindowState, (), (), const)                                                \
    CALL(set_window_state, void, (WindowState state), (state), )                                  \
    CALL(begin_move, void, (int x, int y), (x, y), )                                              \
    CALL(begin_size, void, (Edge edge, int x, int y), (edge, x, y), )                             \
    CALL(move_window, void, (int dx, int dy), (dx, dy), )                                         \
    CALL(size_window, void, (Edge edge, int dx, int dy), (edge, dx, dy), )                        \
    CALL(set_cursor, void, (Cursor cursor), (cursor), )

namespace kelx::display {

extern "C" {

// The display inside the module; only the module looks into it.
struct ModuleDisplay;

// An Image as plain arrays: width * height colours and as many transparency flags (0 or 1).
struct ModuleImage {
    std::int32_t width;
    std::int32_t height;
    const Color* pixels;
    const std::uint8_t* transparent;
};

// A string's bytes and a run of glyphs, as pointer and length.
struct ModuleString {
    const char* data;
    std::size_t size;
};
struct ModuleGlyphs {
    const char32_t* data;
    std::size_t size;
};

// An Event, or none (the time ran out): `kind` says which member holds it.
struct ModuleEvent {
    enum Kind : std::uint8_t { None, Key, Mouse, Resize, Damage, Close, State };
    Kind kind;
    KeyEvent key;
    MouseEvent mouse;
    Size size;               // Resize
    Rect rect;               // Damage
    CloseEvent close;        // Close
    WindowStateEvent state;  // State
};

}  // extern "C"

// How a value of a Driver call's type T crosses the boundary: as Wire<T>::type, made with
// to() on the side that has the value and turned back with from() on the other. The loader
// makes the parameters and the module the results, each with its own runtime.
//
// Plain values (integers, enumerations, the interface's plain structs) cross as they are.
template <class T>
struct Wire {
    static_assert(std::is_trivially_copyable_v<T> && std::is_standard_layout_v<T>);
    using type = T;
    static T to(T value) { return value; }
    static T from(T value) { return value; }
};
// A plain struct by reference crosses as a pointer to the caller's.
template <class T>
struct Wire<const T&> {
    static_assert(std::is_trivially_copyable_v<T> && std::is_standard_layout_v<T>);
    using type = const T*;
    static const T* to(const T& value) { return &value; }
    static const T& from(const T* value) { return *value; }
};
template <>
struct Wire<void> {
    using type = void;
};
template <>
struct Wire<bool> {
    using type = int;
    static int to(bool value) { return value ? 1 : 0; }
    static bool from(int value) { return value != 0; }
};
template <>
struct Wire<std::string_view> {
    using type = ModuleString;
    static ModuleString to(std::string_view text) { return {text.data(), text.size()}; }
    static std::string_view from(ModuleString text) { return {text.data, text.size}; }
};
template <>
struct Wire<std::u32string_view> {
    using type = ModuleGlyphs;
    static ModuleGlyphs to(std::u32string_view glyphs) { return {glyphs.data(), glyphs.size()}; }
    static std::u32string_view from(ModuleGlyphs glyphs) { return {glyphs.data, glyphs.size}; }
};
// A wait in milliseconds, negative for none.
template <>
struct Wire<std::optional<std::chrono::milliseconds>> {
    using type = std::int64_t;
    static std::int64_t to(std::optional<std::chrono::milliseconds> timeout) {
        return timeout ? std::max<std::int64_t>(0, timeout->count()) : -1;
    }
    static std::optional<std::chrono::milliseconds> from(std::int64_t timeout) {
        if (timeout < 0)
            return std::nullopt;
        return std::chrono::milliseconds(timeout);
    }
};
// An image crosses as plain arrays the caller's side keeps (a vector<bool> has none: its flags
// are copied into bytes for the call) and is rebuilt on the other side.
template <>
struct Wire<const Image&> {
    class Arrays {
      public:
        explicit Arrays(const Image& image)
            : transparent_(image.transparent.begin(), image.transparent.end()) {
            transparent_.resize(image.pixels.size());
            plain_ = {image.width, image.height, image.pixels.data(), transparent_.data()};
        }
        operator const ModuleImage*() const { return &plain_; }

      private:
        std::vector<std::uint8_t> transparent_;
        ModuleImage plain_{};
    };
    using type = const ModuleImage*;
    static Arrays to(const Image& image) { return Arrays(image); }
    static Image from(const ModuleImage* image) {
        Image picture;
        picture.width = image->width;
        picture.height = image->height;
        const std::size_t count = static_cast<std::size_t>(std::max(0, image->width)) *
                                  static_cast<std::size_t>(std::max(0, image->height));
        picture.pixels.assign(image->pixels, image->pixels + count);
        picture.transparent.assign(image->transparent, image->transparent + count);
        return picture;
    }
};
template <>
struct Wire<std::optional<Event>> {
    using type = ModuleEvent;
    static ModuleEvent to(const std::optional<Event>& event) {
        ModuleEvent out{};
        if (!event)
            return out;
        std::visit(
            [&out](const auto& e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, KeyEvent>) {
                    out.kind = ModuleEvent::Key;
                    out.key = e;
                } else if constexpr (std::is_same_v<E, MouseEvent>) {
                    out.kind = ModuleEvent::Mouse;
                    out.mouse = e;
                } else if constexpr (std::is_same_v<E, ResizeEvent>) {
                    out.kind = ModuleEvent::Resize;
                    out.size = e.size;
                } else if constexpr (std::is_same_v<E, DamageEvent>) {
                    out.kind = ModuleEvent::Damage;
                    out.rect = e.rect;
                } else if constexpr (std::is_same_v<E, CloseEvent>) {
                    out.kind = ModuleEvent::Close;
                    out.close = e;
                } else {
                    static_assert(std::is_same_v<E, WindowStateEvent>);
                    out.kind = ModuleEvent::State;
                    out.state = e;
                }
            },
            *event);
        return out;
    }
    static std::optional<Event> from(const ModuleEvent& event) {
        switch (event.kind) {
            case ModuleEvent::None:
                return std::nullopt;
            case ModuleEvent::Key:
                return event.key;
            case ModuleEvent::Mouse:
                return event.mouse;
            case ModuleEvent::Resize:
                return ResizeEvent{event.size};
            case ModuleEvent::Damage:
                return DamageEvent{event.rect};
            case ModuleEvent::State:
                return event.state;
            case ModuleEvent::Close:
                break;
        }
        return event.close;
    }
};

// The C function that stands for the Driver member of type M: the display handle (const for a
// const member) first, then each parameter as it crosses.
template <class M>
struct WireCall;
template <class R, class... A>
struct WireCall<R (Driver::*)(A...)> {
    using type = typename Wire<R>::type (*)(ModuleDisplay*, typename Wire<A>::type...) noexcept;
};
template <class R, class... A>
struct WireCall<R (Driver::*)(A...) const> {
    using type = typename Wire<R>::type (*)(const ModuleDisplay*,
                                            typename Wire<A>::type...) noexcept;
};

// The display's functions, each the Driver function of the same name, after the one that
// closes the display.
struct ModuleTable {
    void (*close)(ModuleDisplay* display) noexcept;
#define KELX_MODULE_TABLE_ENTRY(name, result, parameters, arguments, qualifier) \
    WireCall<decltype(&Driver::name)>::type name;
    KELX_MODULE_DRIVER_CALLS(KELX_MODULE_TABLE_ENTRY)
#undef KELX_MODULE_TABLE_ENTRY
};
static_assert(std::is_standard_layout_v<ModuleTable> && std::is_trivially_copyable_v<ModuleTable>);

extern "C" {

// Opens the module's display with its standard options: its table, with the display in *display.
// Null on failure, with a one-line reason written, NUL-terminated, into error[0..size); also
// when `version` (the caller's kModuleVersion) is not the module's own.
using ModuleOpen = const ModuleTable* (*)(std::uint32_t version, ModuleDisplay** display,
                                          char* error, std::size_t size) noexcept;

}  // extern "C"

// The version follows the list of calls by itself (a hash of its text); kModuleRevision
// changes when the way a value crosses does (Wire, the Module structs, the layout of a plain
// struct that crosses as it is).
inline constexpr std::uint32_t kModuleRevision = 6;
#define KELX_MODULE_CALL_TEXT(name, result, parameters, arguments, qualifier) \
#result " " #name #parameters #qualifier ";"
inline constexpr std::uint32_t kModuleVersion = [] {
    std::uint32_t hash = 2166136261U ^ kModuleRevision;  // FNV-1a
    for (const char c : std::string_view(KELX_MODULE_DRIVER_CALLS(KELX_MODULE_CALL_TEXT)))
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619U;
    return hash;
}();
#undef KELX_MODULE_CALL_TEXT

}  // namespace kelx::display
