// module.h: the boundary of the X11 display module, as the loader and the module both see it.
//
// The program links its C++ runtime in (a faster start in the terminal); the module uses the
// system's shared one. Two runtimes may live in one process only if nothing of either crosses
// between them, so the boundary is plain C: one entry point that opens the display and hands
// back a table of functions over an opaque handle. Only integers, char32_t, pointers to
// arrays the caller keeps for the length of the call, and the driver interface's plain
// structs (trivially copyable, standard layout: their form is the platform ABI's, not a
// runtime's) pass through it. No std:: object, vtable, exception or allocation crosses: each
// side frees what it made, and every entry point is noexcept.
//
// A Driver function added to the interface needs an entry here, in the loader's forwarding
// driver and in the module's table; kX11ModuleVersion changes with the
// table's layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "display/driver.h"

namespace kelx::display {

static_assert(std::is_trivially_copyable_v<Rect> && std::is_standard_layout_v<Rect>);
static_assert(std::is_trivially_copyable_v<Size> && std::is_standard_layout_v<Size>);
static_assert(std::is_trivially_copyable_v<FontMetrics> && std::is_standard_layout_v<FontMetrics>);
static_assert(std::is_trivially_copyable_v<FrameMetrics> &&
              std::is_standard_layout_v<FrameMetrics>);
static_assert(std::is_trivially_copyable_v<Ink> && std::is_standard_layout_v<Ink>);
static_assert(std::is_trivially_copyable_v<KeyEvent> && std::is_standard_layout_v<KeyEvent>);
static_assert(std::is_trivially_copyable_v<MouseEvent> && std::is_standard_layout_v<MouseEvent>);
static_assert(std::is_trivially_copyable_v<PushButton> && std::is_standard_layout_v<PushButton>);
static_assert(std::is_trivially_copyable_v<CloseEvent> && std::is_standard_layout_v<CloseEvent>);

extern "C" {

// The display inside the module; only the module looks into it.
struct X11ModuleDisplay;

// An Image as plain arrays: width * height colours and as many transparency flags (0 or 1).
struct X11ModuleImage {
    std::int32_t width;
    std::int32_t height;
    const Color* pixels;
    const std::uint8_t* transparent;
};

// An Event: `kind` says which member holds it.
struct X11ModuleEvent {
    enum Kind : std::uint8_t { Key, Mouse, Resize, Damage, Close };
    Kind kind;
    KeyEvent key;
    MouseEvent mouse;
    Size size;         // Resize
    Rect rect;         // Damage
    CloseEvent close;  // Close
};

// The display's functions, each the Driver function of the same name.
struct X11ModuleTable {
    void (*close)(X11ModuleDisplay* display) noexcept;
    Size (*screen_size)(const X11ModuleDisplay* display) noexcept;
    FontMetrics (*font_metrics)(const X11ModuleDisplay* display, Font font) noexcept;
    FrameMetrics (*frame_metrics)(const X11ModuleDisplay* display) noexcept;
    void (*set_title)(X11ModuleDisplay* display, const char* utf8, std::size_t size) noexcept;
    void (*set_icon)(X11ModuleDisplay* display, const X11ModuleImage* icon) noexcept;
    void (*fill)(X11ModuleDisplay* display, const Rect* rect, Color color) noexcept;
    void (*text)(X11ModuleDisplay* display, int x, int y, Font font, const Ink* ink,
                 const char32_t* glyphs, std::size_t count, const Rect* clip) noexcept;
    void (*copy)(X11ModuleDisplay* display, const Rect* src, int dx, int dy,
                 const Rect* clip) noexcept;
    void (*image)(X11ModuleDisplay* display, const Rect* dst, const X11ModuleImage* image,
                  const Rect* clip) noexcept;
    int (*text_width)(const X11ModuleDisplay* display, Font font, const char32_t* glyphs,
                      std::size_t count) noexcept;
    void (*button)(X11ModuleDisplay* display, const Rect* rect, int pressed,
                   const Rect* clip) noexcept;
    void (*arrow)(X11ModuleDisplay* display, const Rect* rect, Direction direction,
                  const Rect* clip) noexcept;
    void (*trough)(X11ModuleDisplay* display, const Rect* rect, const Rect* clip) noexcept;
    void (*thumb)(X11ModuleDisplay* display, const Rect* rect, const Rect* clip) noexcept;
    void (*push_button)(X11ModuleDisplay* display, const PushButton* button,
                        const Rect* clip) noexcept;
    void (*frame)(X11ModuleDisplay* display, const Rect* rect, int thickness,
                  const Rect* clip) noexcept;
    void (*line)(X11ModuleDisplay* display, const Rect* rect, Color color,
                 const Rect* clip) noexcept;
    void (*focus_rect)(X11ModuleDisplay* display, const Rect* rect, const Rect* clip) noexcept;
    void (*present)(X11ModuleDisplay* display) noexcept;
    // Waits at most timeout_ms (forever when negative); 1 with *event filled, 0 when the
    // time ran out.
    int (*next_event)(X11ModuleDisplay* display, std::int64_t timeout_ms,
                      X11ModuleEvent* event) noexcept;
    int (*close_requested)(X11ModuleDisplay* display) noexcept;
};

// Opens the X11 display with its standard options: its table, with the display in *display.
// Null on failure, with a one-line reason written, NUL-terminated, into error[0..size); also
// when `version` (the caller's kX11ModuleVersion) is not the module's own.
using X11ModuleOpen = const X11ModuleTable* (*)(std::uint32_t version, X11ModuleDisplay** display,
                                                char* error, std::size_t size) noexcept;

}  // extern "C"

inline constexpr const char* kX11ModuleEntry = "kelx_open_x11_display";
inline constexpr std::uint32_t kX11ModuleVersion = 3;

}  // namespace kelx::display
