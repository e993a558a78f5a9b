// display.cpp: the Wayland display: connection, globals, the toplevel, shared-memory buffers,
// drawing, the keyboard with its repeat, the pointer with its cursors.
//
// Life of a frame: the platform draws with fill/text/copy/image into the back buffer (target()
// picks a free one and copies in what it lacks from the front one, the last shown), growing
// the dirty rectangle; present() attaches it with that damage and commits. Input is read only
// in next_event() and close_requested(): the listeners below turn the compositor's events into
// driver events in `pending`. Held keys repeat from the compositor's repeat_info, on our clock.
#include "display/wayland/display.h"

#include <fcntl.h>
#include <fractional-scale-v1-client-protocol.h>  // made by wayland-scanner
#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <viewporter-client-protocol.h>
#include <wayland-client.h>
#include <wayland-cursor.h>
#include <xdg-decoration-unstable-v1-client-protocol.h>
#include <xdg-shell-client-protocol.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <span>
#include <unordered_map>
#include <vector>

#include "display/event_queue.h"
#include "display/pixel_parts.h"
#include "display/wayland/canvas.h"
#include "display/wayland/cursors.h"
#include "display/wayland/fonts.h"
#include "display/wayland/keyboard.h"

namespace kelx::display {
namespace {

using Clock = std::chrono::steady_clock;

std::uint32_t pixel_of(Color color) {
    return rgb(color) & 0xFFFFFF;
}

std::string printable_name(const char* name) {
    std::string out;
    for (const char* p = name; *p; ++p)
        out += (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F) ? '?' : *p;
    return out;
}

// A buffer in shared memory and the compositor's handle for it.
struct Buffer {
    wl_buffer* buffer = nullptr;
    void* memory = MAP_FAILED;
    std::size_t bytes = 0;
    Canvas canvas;
    bool busy = false;    // attached and not yet released: the compositor may read it
    bool doomed = false;  // of an old size: destroyed once released
    Rect lacks;           // drawn in other buffers since this one was last brought up to date
    // Free to draw into: of the window's size and not held by the compositor.
    bool usable() const { return !busy && !doomed; }

    ~Buffer() {
        if (buffer)
            wl_buffer_destroy(buffer);
        if (memory != MAP_FAILED)
            munmap(memory, bytes);
    }
};

// A buffer of `size` pixels in `format` (4 bytes each) over a new shared-memory file, mapped
// at `memory` (`bytes` long); null, with nothing mapped, when there is no memory for it.
wl_buffer* shm_buffer(wl_shm* shm, Size size, std::uint32_t format, void*& memory,
                      std::size_t& bytes) {
    const int stride = size.width * 4;
    const std::size_t length =
        static_cast<std::size_t>(stride) * static_cast<std::size_t>(size.height);
    const int fd = memfd_create("kelx-buffer", MFD_CLOEXEC);
    if (fd < 0)
        return nullptr;
    void* mapped = MAP_FAILED;
    if (ftruncate(fd, static_cast<off_t>(length)) == 0)
        mapped = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(length));
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, size.width, size.height, stride, format);
    wl_shm_pool_destroy(pool);
    close(fd);
    memory = mapped;
    bytes = length;
    return buffer;
}

// The compositor's keymap as it sent it, a file of text ending in a NUL, held until it is
// compiled.
class KeymapFile {
  public:
    KeymapFile() = default;
    ~KeymapFile() { reset(); }
    KeymapFile(const KeymapFile&) = delete;
    KeymapFile& operator=(const KeymapFile&) = delete;

    bool empty() const { return fd_ < 0; }
    void reset(int fd = -1, std::uint32_t size = 0) {
        if (fd_ >= 0)
            close(fd_);
        fd_ = fd;
        size_ = size;
    }
    // Compiles the keymap into `xkb` (which keeps its old one when this one does not compile)
    // and lets the file go.
    void compile_into(XkbKeyboard& xkb) {
        void* text = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
        if (text != MAP_FAILED) {
            const char* chars = static_cast<const char*>(text);
            xkb.set_keymap({chars, strnlen(chars, size_)});
            munmap(text, size_);
        }
        reset();
    }

  private:
    int fd_ = -1;
    std::uint32_t size_ = 0;
};

// The cursors' names in a cursor theme, in the order of display::Cursor, each with a second
// that libwayland-cursor's own small theme has when no theme is installed.
constexpr const char* kCursorNames[][2] = {
    {"left_ptr", "left_ptr"},
    {"sb_v_double_arrow", "top_side"},
    {"sb_h_double_arrow", "left_side"},
    {"bottom_right_corner", "bottom_right_corner"},
    {"bottom_left_corner", "bottom_left_corner"},
    {"fleur", "grabbing"},
};

}  // namespace

class WaylandDisplay final : public Driver {
  public:
    static std::unique_ptr<WaylandDisplay> open(std::string& error);
    ~WaylandDisplay() override;
    WaylandDisplay(const WaylandDisplay&) = delete;
    WaylandDisplay& operator=(const WaylandDisplay&) = delete;

    Size screen_size() const override { return size_; }
    FontMetrics font_metrics(Font font) const override {
        return font == Font::System ? sans_metrics_ : mono_metrics_;
    }
    FrameMetrics frame_metrics() const override { return frame_; }
    void set_title(std::string_view utf8) override;
    void fill(const Rect& rect, Color color) override;
    void text(int x, int y, Font font, const Ink& ink, std::u32string_view glyphs,
              const Rect& clip) override;
    void copy(const Rect& src, int dx, int dy, const Rect& clip) override;
    void image(const Rect& dst, const Image& picture, const Rect& clip) override {
        parts_.image(dst, picture, clip);
    }
    int text_width(Font font, std::u32string_view glyphs) const override;
    void button(const Rect& rect, bool pressed, const Rect& clip) override {
        parts_.button(rect, pressed, clip);
    }
    void arrow(const Rect& rect, Direction direction, const Rect& clip) override {
        parts_.arrow(rect, direction, clip);
    }
    void trough(const Rect& rect, const Rect& clip) override { parts_.trough(rect, clip); }
    void thumb(const Rect& rect, const Rect& clip) override { parts_.button(rect, false, clip); }
    void push_button(const PushButton& button, const Rect& clip) override {
        parts_.push_button(button, clip);
    }
    void frame(const Rect& rect, int thickness, const Rect& clip) override {
        parts_.frame(rect, thickness, clip);
    }
    void line(const Rect& rect, Color color, const Rect& clip) override {
        parts_.paint(rect, color, clip);
    }
    void focus_rect(const Rect& rect, const Rect& clip) override { parts_.focus_rect(rect, clip); }
    void caption_button(const Rect& rect, CaptionButton which, bool pressed,
                        const Rect& clip) override {
        parts_.caption_button(rect, which, pressed, clip);
    }
    void system_box(const Rect& rect, const Rect& clip) override { parts_.system_box(rect, clip); }
    void sizing_border(const Rect& rect, int thickness, int corner, const Rect& clip) override {
        parts_.sizing_border(rect, thickness, corner, clip);
    }
    void present() override;
    std::optional<Event> next_event(std::optional<std::chrono::milliseconds> timeout) override;
    bool close_requested() override;

    // The window is the compositor's to move, size, minimize and maximize, asked of its
    // xdg_toplevel: a move or a size from the frame as the compositor's own interactive one
    // (from the press that started it), a size by key as a new size of our own (the window
    // grows or shrinks to the right and down: a client cannot place its window). A move by
    // key cannot be asked: the protocol moves a window only with the pointer.
    WindowAbilities window_abilities() const override;
    void set_window_state(WindowState state) override;
    void begin_move(int x, int y) override;
    void begin_size(Edge edge, int x, int y) override;
    void size_window(Edge edge, int dx, int dy) override;
    void set_cursor(Cursor cursor) override;

  private:
    WaylandDisplay() = default;

    // Connection and globals.
    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    xdg_wm_base* wm_base_ = nullptr;
    wl_seat* seat_ = nullptr;
    zxdg_decoration_manager_v1* decoration_manager_ = nullptr;
    wp_viewporter* viewporter_ = nullptr;
    wp_fractional_scale_manager_v1* fractional_manager_ = nullptr;
    struct Output {
        wl_output* output = nullptr;
        std::uint32_t name = 0;
        int scale = 1;
    };
    std::vector<std::unique_ptr<Output>> outputs_;

    // The window.
    wl_surface* surface_ = nullptr;
    xdg_surface* xdg_surface_ = nullptr;
    xdg_toplevel* toplevel_ = nullptr;
    zxdg_toplevel_decoration_v1* decoration_ = nullptr;
    // The density: buffer pixels for each 120 units of the surface. With a viewport (where the
    // compositor offers fractional scales) any, the buffer's scale staying 1; without, a whole
    // output scale, which is the buffer's scale. It is chosen once, when the window opens: the
    // fonts and the frame are sized for it, and the programs that run in the window read their
    // character cell once, when the window is made. A density the compositor prefers later is
    // left to the compositor, which scales the picture.
    int scale120_ = 120;
    // The density in whole steps, rounded up: the cursor's, and without a viewport the buffer's.
    int scale() const { return (scale120_ + 119) / 120; }
    wp_viewport* viewport_ = nullptr;
    wp_fractional_scale_v1* fractional_scale_ = nullptr;
    std::uint32_t preferred_scale_ = 0;  // the compositor's last preferred_scale; 0: none yet
    Size units_;                         // the window's size in surface units
    Size size_;  // in buffer pixels: the surface's times the density, rounded to nearest
    bool configured_ = false;
    Size configured_size_;  // the last configure's, in surface units (0: ours to choose)
    bool maximized_ = false;
    bool activated_ = false;
    WindowStateEvent reported_;  // the state and activation USER was last told of
    bool first_shown_ = false;   // the compositor has answered the first picture
    // What the compositor can do (xdg_toplevel.wm_capabilities; all before version 5).
    bool can_minimize_ = true;
    bool can_maximize_ = true;
    Size min_size_;       // in surface units
    Size floating_size_;  // in surface units: the size when not maximized
    Size size_rest_;      // keyboard sizing not yet a whole surface unit, in 120ths of a pixel

    // Buffers: `front` was shown last, `back` is drawn into.
    std::vector<std::unique_ptr<Buffer>> buffers_;
    Buffer* front_ = nullptr;
    Buffer* back_ = nullptr;
    // The picture shown last is of the window's size (none is before the first).
    bool front_current() const { return front_ && front_->canvas.size() == size_; }
    Rect dirty_;
    bool commit_needed_ = false;          // a configure was acknowledged: the next present commits
    wl_callback* first_frame_ = nullptr;  // asked with the first picture: when it is shown

    // Fonts and window parts.
    std::unique_ptr<FontFace> mono_;
    std::unique_ptr<FontFace> sans_;
    // Cells of the fixed font drawn once: by glyph, text colour and background.
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> cells_;
    FontMetrics mono_metrics_;
    FontMetrics sans_metrics_;
    FrameMetrics frame_;
    PixelParts parts_{[this](const Rect& r, Color color) { fill_drawn(r, color); }, 1};

    // Input.
    wl_keyboard* keyboard_ = nullptr;
    wl_pointer* pointer_ = nullptr;
    XkbKeyboard xkb_;
    // The compositor's keymap, compiled when the first key comes (compiling one costs as much
    // as the whole first picture), and the modifiers' state it reported until then.
    KeymapFile keymap_file_;
    std::array<std::uint32_t, 4> modifiers_{};  // depressed, latched, locked, group
    XkbKeyboard& xkb() {
        if (!keymap_file_.empty()) {
            keymap_file_.compile_into(xkb_);
            xkb_.set_modifiers(modifiers_[0], modifiers_[1], modifiers_[2], modifiers_[3]);
        }
        return xkb_;
    }
    // The modifiers held, for the pointer's events: before the keymap is compiled, from the
    // core modifiers, whose places every keymap keeps (Shift 0, Control 2, Mod1 3: Alt).
    std::uint8_t pointer_mods() const {
        if (keymap_file_.empty())
            return xkb_.mods();
        const std::uint32_t held = modifiers_[0] | modifiers_[1] | modifiers_[2];
        return static_cast<std::uint8_t>(((held & 1U) ? mod::shift : 0) |
                                         ((held & 4U) ? mod::ctrl : 0) |
                                         ((held & 8U) ? mod::alt : 0));
    }
    std::int32_t repeat_rate_ = 25;  // keys a second; 0: no repeat
    std::int32_t repeat_delay_ = 600;
    std::optional<std::uint32_t> repeat_key_;
    KeyEvent repeat_event_;
    Clock::time_point repeat_due_;
    int pointer_x_ = 0;
    int pointer_y_ = 0;
    std::uint32_t pointer_serial_ = 0;  // of the last enter, for the cursor
    std::uint32_t press_serial_ = 0;    // of the last button press, for a move or a size
    bool axis_discrete_seen_ = false;   // this pointer frame's wheel came in steps
    double axis_rest_ = 0;              // a smooth wheel's travel not yet a step
    std::deque<Event> pending_;

    // Cursors.
    // Each shape is read when first shown: from the installed theme's file of it, else from
    // libwayland-cursor's theme (whose buffers the theme owns).
    struct CursorShape {
        wl_buffer* buffer = nullptr;
        bool owned = false;
        bool tried = false;
        int width = 0;
        int height = 0;
        int hot_x = 0;
        int hot_y = 0;
    };
    std::array<CursorShape, std::size(kCursorNames)> cursor_shapes_;
    wl_cursor_theme* cursor_theme_ = nullptr;
    wl_surface* cursor_surface_ = nullptr;
    // The shape `which` (an index of kCursorNames), or the arrow; null when there is neither.
    const CursorShape* cursor_shape(std::size_t which);
    Cursor cursor_ = Cursor::Arrow;

    Rect screen_rect() const { return {0, 0, size_.width, size_.height}; }
    Canvas& target();
    bool fixed_cells(Canvas& canvas, int x, int y, const Ink& ink, std::u32string_view glyphs,
                     const Rect& box);
    Buffer* new_buffer(Size size);
    // Destroys the buffers that no picture needs any more (unmapped, and their memory freed
    // once the compositor lets its mapping go).
    void drop_spare_buffers();
    void fill_drawn(const Rect& r, Color color);
    // The window becomes `surface` (in surface units) and its buffers that times the density.
    void resize_to(Size surface);
    void apply_configure(std::uint32_t serial);
    void report_state();
    void show_cursor();
    [[noreturn]] void connection_lost();
    // Reads and dispatches what the compositor has sent, waiting at most `wait_ms` (-1: until
    // something comes) for it.
    void pump(int wait_ms);
    // Reads what has come and handles the buffers' releases alone, waiting at most `wait_ms`
    // for one; everything else stays queued for pump().
    void read_releases(int wait_ms);
    wl_event_queue* buffer_queue_ = nullptr;
    // Surface units to buffer pixels, rounded halfway away from zero (as fractional-scale-v1
    // wants a toplevel's buffer sized); and back, rounded up.
    int to_buffer(int units) const { return (units * scale120_ + 60) / 120; }
    int to_surface(int pixels) const { return (pixels * 120 + scale120_ - 1) / scale120_; }
    // The widest or highest surface whose buffer stays within kMaxPixelSide.
    int most_units() const { return kMaxPixelSide * 120 / scale120_; }

    // Listeners, as the protocols' C tables want them.
    static const wl_registry_listener kRegistry;
    static const wl_output_listener kOutput;
    static const xdg_wm_base_listener kWmBase;
    static const xdg_surface_listener kXdgSurface;
    static const xdg_toplevel_listener kToplevel;
    static const wl_seat_listener kSeat;
    static const wl_keyboard_listener kKeyboard;
    static const wl_pointer_listener kPointer;
    static const wl_buffer_listener kBuffer;
    static const wl_callback_listener kFirstFrame;
    static const wp_fractional_scale_v1_listener kFractionalScale;

    friend std::unique_ptr<Driver> open_wayland_display(std::string& error);
};

// ---------------------------------------------------------------------------------------------
// Listeners
// ---------------------------------------------------------------------------------------------

namespace {
WaylandDisplay* self(void* data) {
    return static_cast<WaylandDisplay*>(data);
}
// The enum values a wl_array holds (a toplevel's states, its compositor's capabilities).
std::span<const std::uint32_t> values(const wl_array* array) {
    return {static_cast<const std::uint32_t*>(array->data), array->size / sizeof(std::uint32_t)};
}
}  // namespace

const wl_registry_listener WaylandDisplay::kRegistry = {
    .global =
        [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
           std::uint32_t version) {
            WaylandDisplay& d = *self(data);
            auto bind = [&](const wl_interface* which, std::uint32_t most) {
                return wl_registry_bind(registry, name, which, std::min(version, most));
            };
            const std::string_view iface(interface);
            if (iface == wl_compositor_interface.name) {
                d.compositor_ = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
            } else if (iface == wl_shm_interface.name) {
                d.shm_ = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
            } else if (iface == xdg_wm_base_interface.name) {
                d.wm_base_ = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 5));
                xdg_wm_base_add_listener(d.wm_base_, &kWmBase, &d);
            } else if (iface == wl_seat_interface.name && !d.seat_) {
                d.seat_ = static_cast<wl_seat*>(bind(&wl_seat_interface, 5));
                wl_seat_add_listener(d.seat_, &kSeat, &d);
            } else if (iface == zxdg_decoration_manager_v1_interface.name) {
                d.decoration_manager_ = static_cast<zxdg_decoration_manager_v1*>(
                    bind(&zxdg_decoration_manager_v1_interface, 1));
            } else if (iface == wp_viewporter_interface.name) {
                d.viewporter_ = static_cast<wp_viewporter*>(bind(&wp_viewporter_interface, 1));
            } else if (iface == wp_fractional_scale_manager_v1_interface.name) {
                d.fractional_manager_ = static_cast<wp_fractional_scale_manager_v1*>(
                    bind(&wp_fractional_scale_manager_v1_interface, 1));
            } else if (iface == wl_output_interface.name) {
                auto output = std::make_unique<Output>();
                output->name = name;
                output->output = static_cast<wl_output*>(bind(&wl_output_interface, 2));
                wl_output_add_listener(output->output, &kOutput, output.get());
                d.outputs_.push_back(std::move(output));
            }
        },
    .global_remove =
        [](void* data, wl_registry*, std::uint32_t name) {
            auto& outputs = self(data)->outputs_;
            std::erase_if(outputs, [name](const std::unique_ptr<Output>& o) {
                if (o->name != name)
                    return false;
                wl_output_destroy(o->output);
                return true;
            });
        },
};

const wl_output_listener WaylandDisplay::kOutput = {
    .geometry = [](void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                   std::int32_t, const char*, const char*, std::int32_t) {},
    .mode = [](void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) {},
    .done = [](void*, wl_output*) {},
    .scale =
        [](void* data, wl_output*, std::int32_t factor) {
            static_cast<Output*>(data)->scale = std::clamp(factor, 1, 8);
        },
    .name = [](void*, wl_output*, const char*) {},
    .description = [](void*, wl_output*, const char*) {},
};

const xdg_wm_base_listener WaylandDisplay::kWmBase = {
    .ping = [](void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); },
};

const xdg_surface_listener WaylandDisplay::kXdgSurface = {
    .configure = [](void* data, xdg_surface*,
                    std::uint32_t serial) { self(data)->apply_configure(serial); },
};

const xdg_toplevel_listener WaylandDisplay::kToplevel = {
    .configure =
        [](void* data, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array* states) {
            WaylandDisplay& d = *self(data);
            d.configured_size_ = {std::max(0, width), std::max(0, height)};
            d.maximized_ = d.activated_ = false;
            for (const std::uint32_t state : values(states)) {
                if (state == XDG_TOPLEVEL_STATE_MAXIMIZED)
                    d.maximized_ = true;
                else if (state == XDG_TOPLEVEL_STATE_ACTIVATED)
                    d.activated_ = true;
            }
        },
    .close = [](void* data,
                xdg_toplevel*) { self(data)->pending_.push_back(CloseEvent{.from_window = true}); },
    .configure_bounds = [](void*, xdg_toplevel*, std::int32_t, std::int32_t) {},
    .wm_capabilities =
        [](void* data, xdg_toplevel*, wl_array* capabilities) {
            WaylandDisplay& d = *self(data);
            d.can_minimize_ = d.can_maximize_ = false;
            for (const std::uint32_t capability : values(capabilities)) {
                if (capability == XDG_TOPLEVEL_WM_CAPABILITIES_MINIMIZE)
                    d.can_minimize_ = true;
                else if (capability == XDG_TOPLEVEL_WM_CAPABILITIES_MAXIMIZE)
                    d.can_maximize_ = true;
            }
        },
};

const wl_seat_listener WaylandDisplay::kSeat = {
    .capabilities =
        [](void* data, wl_seat* seat, std::uint32_t caps) {
            WaylandDisplay& d = *self(data);
            const bool keyboard = (caps & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
            const bool pointer = (caps & WL_SEAT_CAPABILITY_POINTER) != 0;
            if (keyboard && !d.keyboard_) {
                d.keyboard_ = wl_seat_get_keyboard(seat);
                wl_keyboard_add_listener(d.keyboard_, &kKeyboard, &d);
            } else if (!keyboard && d.keyboard_) {
                wl_keyboard_release(d.keyboard_);
                d.keyboard_ = nullptr;
                d.repeat_key_.reset();
            }
            if (pointer && !d.pointer_) {
                d.pointer_ = wl_seat_get_pointer(seat);
                wl_pointer_add_listener(d.pointer_, &kPointer, &d);
            } else if (!pointer && d.pointer_) {
                wl_pointer_release(d.pointer_);
                d.pointer_ = nullptr;
            }
        },
    .name = [](void*, wl_seat*, const char*) {},
};

const wl_keyboard_listener WaylandDisplay::kKeyboard = {
    .keymap =
        [](void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
            // Kept unread until the first key or modifier comes, which is after the first
            // picture.
            if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0)
                self(data)->keymap_file_.reset(fd, size);
            else
                close(fd);
        },
    .enter = [](void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {},
    .leave = [](void* data, wl_keyboard*, std::uint32_t,
                wl_surface*) { self(data)->repeat_key_.reset(); },
    .key =
        [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key,
           std::uint32_t state) {
            WaylandDisplay& d = *self(data);
            if (state != WL_KEYBOARD_KEY_STATE_PRESSED) {
                if (d.repeat_key_ == key)
                    d.repeat_key_.reset();
                return;
            }
            const std::optional<KeyEvent> event = d.xkb().press(key);
            if (!event)
                return;
            d.pending_.push_back(*event);
            if (d.repeat_rate_ > 0 && d.xkb().repeats(key)) {
                d.repeat_key_ = key;
                d.repeat_event_ = *event;
                d.repeat_due_ = Clock::now() + std::chrono::milliseconds(d.repeat_delay_);
            } else {
                d.repeat_key_.reset();
            }
        },
    .modifiers =
        [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched,
           std::uint32_t locked, std::uint32_t group) {
            WaylandDisplay& d = *self(data);
            d.modifiers_ = {depressed, latched, locked, group};
            if (d.keymap_file_.empty())
                d.xkb_.set_modifiers(depressed, latched, locked, group);
        },
    .repeat_info =
        [](void* data, wl_keyboard*, std::int32_t rate, std::int32_t delay) {
            WaylandDisplay& d = *self(data);
            d.repeat_rate_ = std::clamp(rate, 0, 1000);
            d.repeat_delay_ = std::clamp(delay, 0, 10000);
            if (d.repeat_rate_ == 0)
                d.repeat_key_.reset();
        },
};

const wl_pointer_listener WaylandDisplay::kPointer = {
    .enter =
        [](void* data, wl_pointer*, std::uint32_t serial, wl_surface*, wl_fixed_t x, wl_fixed_t y) {
            WaylandDisplay& d = *self(data);
            d.pointer_serial_ = serial;
            d.pointer_x_ = static_cast<int>(wl_fixed_to_double(x) * d.scale120_ / 120);
            d.pointer_y_ = static_cast<int>(wl_fixed_to_double(y) * d.scale120_ / 120);
            d.show_cursor();
        },
    .leave = [](void*, wl_pointer*, std::uint32_t, wl_surface*) {},
    .motion =
        [](void* data, wl_pointer*, std::uint32_t time, wl_fixed_t x, wl_fixed_t y) {
            WaylandDisplay& d = *self(data);
            d.pointer_x_ = static_cast<int>(wl_fixed_to_double(x) * d.scale120_ / 120);
            d.pointer_y_ = static_cast<int>(wl_fixed_to_double(y) * d.scale120_ / 120);
            push_coalesced(d.pending_, MouseEvent{.kind = MouseEvent::Kind::Move,
                                                  .x = d.pointer_x_,
                                                  .y = d.pointer_y_,
                                                  .mods = d.pointer_mods(),
                                                  .time = time});
        },
    .button =
        [](void* data, wl_pointer*, std::uint32_t serial, std::uint32_t time, std::uint32_t button,
           std::uint32_t state) {
            WaylandDisplay& d = *self(data);
            const bool press = state == WL_POINTER_BUTTON_STATE_PRESSED;
            if (press)
                d.press_serial_ = serial;
            int which = 0;
            if (button == BTN_LEFT)
                which = 1;
            else if (button == BTN_MIDDLE)
                which = 2;
            else if (button == BTN_RIGHT)
                which = 3;
            if (which == 0)
                return;
            d.pending_.push_back(
                MouseEvent{.kind = press ? MouseEvent::Kind::Press : MouseEvent::Kind::Release,
                           .button = which,
                           .x = d.pointer_x_,
                           .y = d.pointer_y_,
                           .mods = d.pointer_mods(),
                           .time = time});
        },
    .axis =
        [](void* data, wl_pointer*, std::uint32_t, std::uint32_t axis, wl_fixed_t value) {
            WaylandDisplay& d = *self(data);
            if (axis != WL_POINTER_AXIS_VERTICAL_SCROLL || d.axis_discrete_seen_)
                return;
            // A wheel without steps (a touchpad): ten units of travel are one notch.
            d.axis_rest_ += wl_fixed_to_double(value);
            while (d.axis_rest_ >= 10 || d.axis_rest_ <= -10) {
                const bool down = d.axis_rest_ > 0;
                d.axis_rest_ += down ? -10 : 10;
                d.pending_.push_back(MouseEvent{
                    .kind = down ? MouseEvent::Kind::WheelDown : MouseEvent::Kind::WheelUp,
                    .x = d.pointer_x_,
                    .y = d.pointer_y_,
                    .mods = d.pointer_mods()});
            }
        },
    .frame = [](void* data, wl_pointer*) { self(data)->axis_discrete_seen_ = false; },
    .axis_source = [](void*, wl_pointer*, std::uint32_t) {},
    .axis_stop = [](void*, wl_pointer*, std::uint32_t, std::uint32_t) {},
    .axis_discrete =
        [](void* data, wl_pointer*, std::uint32_t axis, std::int32_t discrete) {
            WaylandDisplay& d = *self(data);
            if (axis != WL_POINTER_AXIS_VERTICAL_SCROLL)
                return;
            d.axis_discrete_seen_ = true;
            d.axis_rest_ = 0;
            const int steps = std::clamp(discrete < 0 ? -discrete : discrete, 0, 100);
            for (int i = 0; i < steps; ++i)
                d.pending_.push_back(MouseEvent{
                    .kind = discrete > 0 ? MouseEvent::Kind::WheelDown : MouseEvent::Kind::WheelUp,
                    .x = d.pointer_x_,
                    .y = d.pointer_y_,
                    .mods = d.pointer_mods()});
        },
    .axis_value120 = [](void*, wl_pointer*, std::uint32_t, std::int32_t) {},
};

const wp_fractional_scale_v1_listener WaylandDisplay::kFractionalScale = {
    .preferred_scale = [](void* data, wp_fractional_scale_v1*,
                          std::uint32_t scale) { self(data)->preferred_scale_ = scale; },
};

const wl_buffer_listener WaylandDisplay::kBuffer = {
    .release =
        [](void* data, wl_buffer*) {
            // The compositor reads the buffer no more: it may be drawn into again (or, of an
            // old size, dropped by the next target()).
            static_cast<Buffer*>(data)->busy = false;
        },
};

const wl_callback_listener WaylandDisplay::kFirstFrame = {
    .done =
        [](void* data, wl_callback* callback, std::uint32_t) {
            // The first picture is on the screen: whatever activation the compositor gave the
            // window on mapping it has come by now, and is USER's to show.
            wl_callback_destroy(callback);
            WaylandDisplay& d = *self(data);
            d.first_frame_ = nullptr;
            d.first_shown_ = true;
            d.report_state();
        },
};

// ---------------------------------------------------------------------------------------------
// Opening
// ---------------------------------------------------------------------------------------------

std::unique_ptr<WaylandDisplay> WaylandDisplay::open(std::string& error) {
    std::unique_ptr<WaylandDisplay> d(new WaylandDisplay());
    errno = 0;
    d->display_ = wl_display_connect(nullptr);
    if (!d->display_) {
        const char* name = std::getenv("WAYLAND_DISPLAY");
        error = "cannot connect to the Wayland compositor \"" +
                printable_name(name && *name ? name : "wayland-0") + "\"" +
                (errno ? std::string(": ") + std::strerror(errno) : std::string());
        return nullptr;
    }
    d->buffer_queue_ = wl_display_create_queue(d->display_);
    d->registry_ = wl_display_get_registry(d->display_);
    wl_registry_add_listener(d->registry_, &kRegistry, d.get());
    // The globals, then what binding them brought (outputs' scales, the seat's devices, the
    // keymap and repeat rate).
    if (wl_display_roundtrip(d->display_) < 0 || wl_display_roundtrip(d->display_) < 0) {
        error = "the Wayland compositor closed the connection";
        return nullptr;
    }
    if (!d->compositor_ || !d->shm_ || !d->wm_base_) {
        error = std::string("the Wayland compositor offers no ") +
                (!d->compositor_ ? "wl_compositor"
                 : !d->shm_      ? "wl_shm"
                                 : "xdg_wm_base") +
                ": kelx cannot open a window there";
        return nullptr;
    }
    // The densest output's scale: the window is drawn for it, and the compositor scales it
    // down where it shows on a less dense one. Where the compositor offers fractional scales
    // (and the viewport that fits a buffer of any density to the surface), the scale it
    // prefers for the window instead, when it tells it as the surface is made.
    int whole_scale = 1;
    for (const auto& output : d->outputs_)
        whole_scale = std::max(whole_scale, output->scale);
    d->scale120_ = 120 * whole_scale;
    d->surface_ = wl_compositor_create_surface(d->compositor_);
    if (d->viewporter_ && d->fractional_manager_) {
        d->viewport_ = wp_viewporter_get_viewport(d->viewporter_, d->surface_);
        d->fractional_scale_ = wp_fractional_scale_manager_v1_get_fractional_scale(
            d->fractional_manager_, d->surface_);
        wp_fractional_scale_v1_add_listener(d->fractional_scale_, &kFractionalScale, d.get());
        if (wl_display_roundtrip(d->display_) < 0) {
            error = "the Wayland compositor closed the connection";
            return nullptr;
        }
        // Half a step to eight, as the outputs' scales are held to one to eight.
        if (d->preferred_scale_ > 0)
            d->scale120_ =
                static_cast<int>(std::clamp<std::uint32_t>(d->preferred_scale_, 60, 960));
    }

    // 16 pixels at 96 dpi times the density, rounded as the X11 display rounds them at that dpi.
    const int pixel_size = std::clamp((16 * d->scale120_ + 60) / 120, 6, 96);
    const std::string size_part = ":pixelsize=" + std::to_string(pixel_size);
    d->mono_ = FontFace::open("DejaVu Sans Mono" + size_part, error);
    if (d->mono_)
        d->sans_ = FontFace::open("DejaVu Sans:bold" + size_part, error);
    release_font_matching();
    if (!d->sans_)
        return nullptr;
    d->mono_metrics_ = d->mono_->metrics(true);
    d->sans_metrics_ = d->sans_->metrics(false);
    const int unit = std::max(1, (pixel_size + 8) / 16);
    d->parts_.set_unit(unit);
    d->frame_ = pixel_frame_metrics(d->mono_metrics_, d->sans_metrics_, unit);

    // The first size: 80 columns and 25 rows of the fixed font with the frame, the menu bar and
    // both bars, in whole surface units.
    const Size first = pixel_window_size(d->frame_, d->mono_metrics_, 80, 25);
    d->floating_size_ = {d->to_surface(first.width), d->to_surface(first.height)};

    d->xdg_surface_ = xdg_wm_base_get_xdg_surface(d->wm_base_, d->surface_);
    xdg_surface_add_listener(d->xdg_surface_, &kXdgSurface, d.get());
    d->toplevel_ = xdg_surface_get_toplevel(d->xdg_surface_);
    xdg_toplevel_add_listener(d->toplevel_, &kToplevel, d.get());
    xdg_toplevel_set_app_id(d->toplevel_, "kelx");
    xdg_toplevel_set_title(d->toplevel_, "kelx");
    const Size least = pixel_min_window_size(d->frame_, d->mono_metrics_);
    d->min_size_ = {d->to_surface(least.width), d->to_surface(least.height)};
    xdg_toplevel_set_min_size(d->toplevel_, d->min_size_.width, d->min_size_.height);
    if (d->decoration_manager_) {
        // kelx draws its own frame: the compositor is asked to draw none.
        d->decoration_ = zxdg_decoration_manager_v1_get_toplevel_decoration(d->decoration_manager_,
                                                                            d->toplevel_);
        zxdg_toplevel_decoration_v1_set_mode(d->decoration_,
                                             ZXDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE);
    }
    if (!d->viewport_ && wl_surface_get_version(d->surface_) >= 3)
        wl_surface_set_buffer_scale(d->surface_, d->scale());
    wl_surface_commit(d->surface_);
    while (!d->configured_) {
        if (wl_display_dispatch(d->display_) < 0) {
            error = "the Wayland compositor closed the connection before the window was shown";
            return nullptr;
        }
    }

    return d;
}

std::unique_ptr<Driver> open_wayland_display(std::string& error) {
    return WaylandDisplay::open(error);
}

WaylandDisplay::~WaylandDisplay() {
    buffers_.clear();
    if (first_frame_)
        wl_callback_destroy(first_frame_);
    if (cursor_surface_)
        wl_surface_destroy(cursor_surface_);
    for (const CursorShape& shape : cursor_shapes_)
        if (shape.owned)
            wl_buffer_destroy(shape.buffer);
    if (cursor_theme_)
        wl_cursor_theme_destroy(cursor_theme_);
    if (keyboard_)
        wl_keyboard_destroy(keyboard_);
    if (pointer_)
        wl_pointer_destroy(pointer_);
    if (decoration_)
        zxdg_toplevel_decoration_v1_destroy(decoration_);
    if (toplevel_)
        xdg_toplevel_destroy(toplevel_);
    if (xdg_surface_)
        xdg_surface_destroy(xdg_surface_);
    if (fractional_scale_)
        wp_fractional_scale_v1_destroy(fractional_scale_);
    if (viewport_)
        wp_viewport_destroy(viewport_);
    if (surface_)
        wl_surface_destroy(surface_);
    for (const auto& output : outputs_)
        wl_output_destroy(output->output);
    if (decoration_manager_)
        zxdg_decoration_manager_v1_destroy(decoration_manager_);
    if (fractional_manager_)
        wp_fractional_scale_manager_v1_destroy(fractional_manager_);
    if (viewporter_)
        wp_viewporter_destroy(viewporter_);
    if (seat_)
        wl_seat_destroy(seat_);
    if (wm_base_)
        xdg_wm_base_destroy(wm_base_);
    if (shm_)
        wl_shm_destroy(shm_);
    if (compositor_)
        wl_compositor_destroy(compositor_);
    if (registry_)
        wl_registry_destroy(registry_);
    if (buffer_queue_)
        wl_event_queue_destroy(buffer_queue_);
    if (display_) {
        wl_display_flush(display_);
        wl_display_disconnect(display_);
    }
}

// ---------------------------------------------------------------------------------------------
// The window's size and state, and the buffers
// ---------------------------------------------------------------------------------------------

void WaylandDisplay::apply_configure(std::uint32_t serial) {
    xdg_surface_ack_configure(xdg_surface_, serial);
    commit_needed_ = true;
    // A size of 0 x 0 leaves it to us: the window's own size, the one it had before it was
    // maximized.
    const Size surface = configured_size_.width > 0 && configured_size_.height > 0
                             ? configured_size_
                             : floating_size_;
    if (!maximized_)
        floating_size_ = surface;
    const Size wanted{std::clamp(surface.width, 1, most_units()),
                      std::clamp(surface.height, 1, most_units())};
    if (!configured_) {
        configured_ = true;
        resize_to(wanted);
    } else if (wanted != units_) {
        resize_to(wanted);
        push_coalesced(pending_, ResizeEvent{size_});
    }
    // A configure sent once the first picture is committed is the compositor's word on the
    // mapped window, as much as the picture's frame being done is.
    if (first_frame_)
        first_shown_ = true;
    report_state();
    // A configure that gives USER nothing to redraw is applied at once (no present follows
    // it); otherwise the present of what it redraws commits it.
    if (pending_.empty() && !back_ && front_current()) {
        wl_surface_commit(surface_);
        commit_needed_ = false;
    }
}

void WaylandDisplay::report_state() {
    WindowStateEvent now{maximized_ ? WindowState::Maximized : WindowState::Normal, activated_};
    // A window is configured inactive until it is mapped, and a compositor activates it, if at
    // all, as it maps it: until the compositor has answered the first picture (its frame done,
    // or a configure after it), USER keeps the activation it assumes, so that a window
    // activated on mapping is not drawn inactive and then at once active again, which takes a
    // second buffer while the compositor holds the first.
    if (!first_shown_)
        now.active = reported_.active;
    if (now != reported_) {
        reported_ = now;
        pending_.push_back(now);
    }
}

void WaylandDisplay::resize_to(Size surface) {
    units_ = surface;
    size_ = {to_buffer(surface.width), to_buffer(surface.height)};
    // The viewport's destination, like the buffer, is taken with the next commit.
    if (viewport_)
        wp_viewport_set_destination(viewport_, surface.width, surface.height);
    parts_.set_screen(screen_rect());
    dirty_ = dirty_.intersect(screen_rect());
    // Buffers of the old size are dropped, or once the compositor lets them go; the front one
    // stays readable until a new one has been brought up to date from it.
    for (auto& buffer : buffers_)
        if (buffer->canvas.size() != size_)
            buffer->doomed = true;
    if (back_ && back_->doomed) {
        // What was drawn for the old size is the newest picture: it becomes the front.
        front_ = back_;
        back_ = nullptr;
    }
}

Buffer* WaylandDisplay::new_buffer(Size size) {
    auto buffer = std::make_unique<Buffer>();
    buffer->buffer = shm_buffer(shm_, size, WL_SHM_FORMAT_XRGB8888, buffer->memory, buffer->bytes);
    if (!buffer->buffer)
        return nullptr;
    wl_buffer_add_listener(buffer->buffer, &kBuffer, buffer.get());
    // Releases come on a queue of their own, so that waiting for one handles nothing else.
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(buffer->buffer), buffer_queue_);
    buffer->canvas = Canvas(static_cast<std::uint32_t*>(buffer->memory), size);
    buffer->lacks = buffer->canvas.rect();
    buffers_.push_back(std::move(buffer));
    return buffers_.back().get();
}

void WaylandDisplay::drop_spare_buffers() {
    // Buffers of an old size that the compositor let go are of no more use; nor is any other
    // once the compositor has let the front one go (it took a copy of it), since the next
    // picture is drawn into the front one itself. A compositor that reads the buffer it shows
    // keeps it until the next replaces it: the other is then kept for that next picture.
    const bool front_free = front_ && front_->usable();
    std::erase_if(buffers_, [this, front_free](const std::unique_ptr<Buffer>& b) {
        return b.get() != front_ && b.get() != back_ && !b->busy && (b->doomed || front_free);
    });
}

Canvas& WaylandDisplay::target() {
    if (back_)
        return back_->canvas;
    drop_spare_buffers();
    // The front buffer itself when the compositor has let it go (it took a copy), else another
    // free one; with none, the releases that have come, then those that come soon, before one
    // more buffer is made: two are enough for a compositor that reads the buffer it shows.
    auto pick = [this] {
        if (front_ && front_->usable())
            return front_;
        for (const auto& buffer : buffers_)
            if (buffer->usable())
                return buffer.get();
        return static_cast<Buffer*>(nullptr);
    };
    back_ = pick();
    if (!back_ && !buffers_.empty()) {
        read_releases(0);
        back_ = pick();
        const auto live =
            std::count_if(buffers_.begin(), buffers_.end(),
                          [](const std::unique_ptr<Buffer>& b) { return !b->doomed; });
        if (!back_ && live >= 2) {
            read_releases(100);
            back_ = pick();
        }
    }
    if (!back_)
        back_ = new_buffer(size_);
    if (!back_) {
        // No memory for a buffer: drawing lands nowhere, and the next present tries again.
        static std::uint32_t nowhere = 0;
        static Canvas none(&nowhere, {1, 1});
        return none;
    }
    if (front_ && front_ != back_) {
        back_->canvas.copy_from(front_->canvas, back_->lacks);
        if (!front_current()) {
            // The front was of the old size: what it does not cover is black, as a new window
            // is, until the platform repaints it.
            const Rect kept = back_->lacks.intersect(front_->canvas.rect());
            const Rect all = back_->lacks;
            back_->canvas.fill({kept.right, all.top, all.right, all.bottom}, 0);
            back_->canvas.fill({all.left, kept.bottom, kept.right, all.bottom}, 0);
        }
    } else if (!front_) {
        back_->canvas.fill(back_->lacks, 0);
    }
    back_->lacks = {};
    return back_->canvas;
}

void WaylandDisplay::present() {
    if (back_ && configured_ && (!dirty_.empty() || commit_needed_ || !front_)) {
        wl_surface_attach(surface_, back_->buffer, 0, 0);
        // What changed since the front picture, or all of a first picture or a new size's.
        const Rect damage = front_current() ? dirty_ : screen_rect();
        if (!damage.empty())
            wl_surface_damage_buffer(surface_, damage.left, damage.top, damage.width(),
                                     damage.height());
        back_->busy = true;
        if (!first_shown_ && !first_frame_) {
            first_frame_ = wl_surface_frame(surface_);
            wl_callback_add_listener(first_frame_, &kFirstFrame, this);
        }
        for (auto& buffer : buffers_)
            if (buffer.get() != back_)
                buffer->lacks = buffer->lacks.united(dirty_);
        front_ = back_;
        back_ = nullptr;
        dirty_ = {};
        wl_surface_commit(surface_);
        commit_needed_ = false;
    } else if (commit_needed_ && front_current()) {
        wl_surface_commit(surface_);
        commit_needed_ = false;
    }
    if (wl_display_flush(display_) < 0 && errno != EAGAIN)
        connection_lost();
}

void WaylandDisplay::set_title(std::string_view utf8) {
    xdg_toplevel_set_title(toplevel_, std::string(utf8).c_str());
    wl_display_flush(display_);
}

const WaylandDisplay::CursorShape* WaylandDisplay::cursor_shape(std::size_t which) {
    CursorShape& shape = cursor_shapes_[which];
    if (!shape.tried) {
        shape.tried = true;
        const char* size_text = std::getenv("XCURSOR_SIZE");
        const int size =
            (size_text && *size_text ? std::clamp(std::atoi(size_text), 8, 256) : 24) * scale();
        const char* theme = std::getenv("XCURSOR_THEME");
        // The installed theme's file of the shape, read when the shape is first shown...
        for (const char* name : kCursorNames[which]) {
            const std::optional<CursorImage> image =
                load_theme_cursor(theme ? theme : "", name, size);
            if (!image)
                continue;
            void* memory = MAP_FAILED;
            std::size_t bytes = 0;
            shape.buffer = shm_buffer(shm_, {image->width, image->height}, WL_SHM_FORMAT_ARGB8888,
                                      memory, bytes);
            if (!shape.buffer)
                break;
            std::memcpy(memory, image->pixels.data(), bytes);
            munmap(memory, bytes);  // the compositor's mapping is the one that reads it
            shape.owned = true;
            shape.width = image->width;
            shape.height = image->height;
            shape.hot_x = image->hot_x;
            shape.hot_y = image->hot_y;
            break;
        }
        // ...else libwayland-cursor's, which has a small theme of its own when none is
        // installed, and reads a whole theme at once.
        if (!shape.buffer) {
            if (!cursor_theme_)
                cursor_theme_ = wl_cursor_theme_load(theme, size, shm_);
            wl_cursor* cursor = nullptr;
            for (const char* name : kCursorNames[which])
                if (!cursor && cursor_theme_)
                    cursor = wl_cursor_theme_get_cursor(cursor_theme_, name);
            if (cursor && cursor->image_count > 0) {
                const wl_cursor_image* image = cursor->images[0];
                shape.buffer = wl_cursor_image_get_buffer(cursor->images[0]);
                shape.width = static_cast<int>(image->width);
                shape.height = static_cast<int>(image->height);
                shape.hot_x = static_cast<int>(image->hotspot_x);
                shape.hot_y = static_cast<int>(image->hotspot_y);
            }
        }
    }
    if (shape.buffer)
        return &shape;
    // The arrow stands in for a shape that no theme has.
    return which != 0 ? cursor_shape(0) : nullptr;
}

void WaylandDisplay::show_cursor() {
    if (!pointer_)
        return;
    if (!cursor_surface_)
        cursor_surface_ = wl_compositor_create_surface(compositor_);
    if (!cursor_surface_)
        return;
    const CursorShape* shape =
        cursor_shape(static_cast<std::size_t>(cursor_) % std::size(kCursorNames));
    if (!shape) {
        wl_pointer_set_cursor(pointer_, pointer_serial_, nullptr, 0, 0);
        return;
    }
    if (wl_surface_get_version(cursor_surface_) >= 3)
        wl_surface_set_buffer_scale(cursor_surface_, scale());
    wl_pointer_set_cursor(pointer_, pointer_serial_, cursor_surface_, shape->hot_x / scale(),
                          shape->hot_y / scale());
    wl_surface_attach(cursor_surface_, shape->buffer, 0, 0);
    wl_surface_damage_buffer(cursor_surface_, 0, 0, shape->width, shape->height);
    wl_surface_commit(cursor_surface_);
}

WindowAbilities WaylandDisplay::window_abilities() const {
    return {.move = pointer_ != nullptr,
            .size = true,
            .minimize = can_minimize_,
            .maximize = can_maximize_,
            .move_by_keys = false};
}

void WaylandDisplay::set_window_state(WindowState state) {
    // The compositor answers a maximize or a restore with a configure; a minimized window is
    // never told so, nor when it is shown again.
    if (state == WindowState::Minimized && can_minimize_)
        xdg_toplevel_set_minimized(toplevel_);
    else if (state == WindowState::Maximized && can_maximize_)
        xdg_toplevel_set_maximized(toplevel_);
    else if (state == WindowState::Normal && maximized_)
        xdg_toplevel_unset_maximized(toplevel_);
    wl_display_flush(display_);
}

void WaylandDisplay::begin_move(int, int) {
    if (!seat_ || !press_serial_)
        return;
    xdg_toplevel_move(toplevel_, seat_, press_serial_);
    wl_display_flush(display_);
}

void WaylandDisplay::begin_size(Edge edge, int, int) {
    if (!seat_ || !press_serial_)
        return;
    static constexpr std::uint32_t kEdges[] = {
        XDG_TOPLEVEL_RESIZE_EDGE_LEFT,        XDG_TOPLEVEL_RESIZE_EDGE_RIGHT,
        XDG_TOPLEVEL_RESIZE_EDGE_TOP,         XDG_TOPLEVEL_RESIZE_EDGE_BOTTOM,
        XDG_TOPLEVEL_RESIZE_EDGE_TOP_LEFT,    XDG_TOPLEVEL_RESIZE_EDGE_TOP_RIGHT,
        XDG_TOPLEVEL_RESIZE_EDGE_BOTTOM_LEFT, XDG_TOPLEVEL_RESIZE_EDGE_BOTTOM_RIGHT,
    };
    xdg_toplevel_resize(toplevel_, seat_, press_serial_,
                        kEdges[static_cast<std::size_t>(edge) % std::size(kEdges)]);
    wl_display_flush(display_);
}

void WaylandDisplay::size_window(Edge edge, int dx, int dy) {
    if (maximized_)
        return;
    // A side moves only along its own axis; a left or top side that moves out grows the
    // window as a right or bottom one would.
    const bool left = edge == Edge::Left || edge == Edge::TopLeft || edge == Edge::BottomLeft;
    const bool right = edge == Edge::Right || edge == Edge::TopRight || edge == Edge::BottomRight;
    const bool top = edge == Edge::Top || edge == Edge::TopLeft || edge == Edge::TopRight;
    const bool bottom =
        edge == Edge::Bottom || edge == Edge::BottomLeft || edge == Edge::BottomRight;
    // The surface grows in whole units of it: what of a step is less than one is kept for the
    // next, so that steps and their taking back come to the same size. The steps are in buffer
    // pixels, kept in 120ths so that one unit is the density's whole number of them.
    size_rest_.width += 120 * (right ? dx : left ? -dx : 0);
    size_rest_.height += 120 * (bottom ? dy : top ? -dy : 0);
    const int width = units_.width + size_rest_.width / scale120_;
    const int height = units_.height + size_rest_.height / scale120_;
    size_rest_ = {size_rest_.width % scale120_, size_rest_.height % scale120_};
    const Size wanted{std::clamp(width, min_size_.width, most_units()),
                      std::clamp(height, min_size_.height, most_units())};
    if (wanted == units_)
        return;
    resize_to(wanted);
    floating_size_ = units_;
    commit_needed_ = true;
    push_coalesced(pending_, ResizeEvent{size_});
}

void WaylandDisplay::set_cursor(Cursor cursor) {
    if (cursor == cursor_)
        return;
    cursor_ = cursor;
    if (pointer_serial_)
        show_cursor();
}

// ---------------------------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------------------------

void WaylandDisplay::fill_drawn(const Rect& r, Color color) {
    target().fill(r, pixel_of(color));
    dirty_ = dirty_.united(r);
}

void WaylandDisplay::fill(const Rect& rect, Color color) {
    const Rect area = rect.intersect(screen_rect());
    if (!area.empty())
        fill_drawn(area, color);
}

void WaylandDisplay::text(int x, int y, Font font, const Ink& ink, std::u32string_view glyphs,
                          const Rect& clip) {
    const Rect area = clip.intersect(screen_rect());
    if (glyphs.empty() || area.empty())
        return;
    const bool fixed = font != Font::System;
    FontFace& face = fixed ? *mono_ : *sans_;
    const FontMetrics& m = fixed ? mono_metrics_ : sans_metrics_;
    const int count = static_cast<int>(std::min<std::size_t>(glyphs.size(), kMaxPixelSide));
    auto glyph_at = [&](int i) { return drawn_glyph(glyphs[static_cast<std::size_t>(i)]); };
    auto advance_of = [&](int first, int n) {
        if (fixed)
            return n * m.ave_char_width;
        int width = 0;
        for (int i = first; i < first + n; ++i)
            width += face.advance(glyph_at(i));
        return width;
    };
    const int width = advance_of(0, count);

    // The run's cells, opaque, and the glyphs clipped to them, as the X11 display draws them.
    const Rect box = Rect{x, y, x + width, y + m.height}.intersect(area);
    if (box.empty())
        return;
    Canvas& canvas = target();
    const std::uint32_t fg = pixel_of(ink.fg);
    const int baseline = y + m.ascent;
    if (!fixed || !fixed_cells(canvas, x, y, ink, glyphs.substr(0, count), box)) {
        canvas.fill(box, pixel_of(ink.bg));
        int pen = x;
        for (int i = 0; i < count; ++i) {
            const char32_t c = glyph_at(i);
            const int cell = fixed ? m.ave_char_width : face.advance(c);
            if (pen + cell > box.left && pen < box.right && c != U' ') {
                const Glyph& g = face.glyph(c);
                canvas.blend(pen + g.left, baseline - g.top, g.mask(), fg, box);
            }
            pen += cell;
            if (pen >= box.right && fixed)
                break;
        }
    }
    if (ink.underline >= 0 && ink.underline < count) {
        const int ux = x + advance_of(0, ink.underline);
        const int uw = advance_of(ink.underline, 1);
        canvas.fill(Rect{ux, baseline + 1, ux + uw, baseline + 2}.intersect(box), fg);
    }
    dirty_ = dirty_.united(box);
}

// The fixed font's run as whole cells from the cache of drawn cells, when every glyph lies
// inside its own cell (then no glyph touches another's pixels, and a cell drawn once for its
// glyph and colours is the same wherever it goes); false, drawing nothing, when one does not.
bool WaylandDisplay::fixed_cells(Canvas& canvas, int x, int y, const Ink& ink,
                                 std::u32string_view glyphs, const Rect& box) {
    const FontMetrics& m = mono_metrics_;
    const int cw = m.ave_char_width;
    auto inside = [&](const Glyph& g) {
        return g.width == 0 || (g.left >= 0 && g.left + g.width <= cw && g.top <= m.ascent &&
                                g.height - g.top <= m.descent);
    };
    const int first = std::max(0, (box.left - x) / cw);
    const int last = std::min(static_cast<int>(glyphs.size()), (box.right - x + cw - 1) / cw);
    for (int i = first; i < last; ++i)
        if (!inside(mono_->glyph(drawn_glyph(glyphs[static_cast<std::size_t>(i)]))))
            return false;
    if (cells_.size() > 4096)
        cells_.clear();
    const std::uint32_t fg = pixel_of(ink.fg);
    const std::uint32_t bg = pixel_of(ink.bg);
    for (int i = first; i < last; ++i) {
        const char32_t c = drawn_glyph(glyphs[static_cast<std::size_t>(i)]);
        const std::uint64_t key = static_cast<std::uint64_t>(c) |
                                  static_cast<std::uint64_t>(static_cast<int>(ink.fg) & 15) << 32 |
                                  static_cast<std::uint64_t>(static_cast<int>(ink.bg) & 15) << 36;
        auto [cell, made] = cells_.try_emplace(key);
        if (made) {
            cell->second.assign(static_cast<std::size_t>(cw) * static_cast<std::size_t>(m.height),
                                bg);
            if (c != U' ') {
                const Glyph& g = mono_->glyph(c);
                Canvas(cell->second.data(), {cw, m.height})
                    .blend(g.left, m.ascent - g.top, g.mask(), fg, {0, 0, cw, m.height});
            }
        }
        canvas.put(x + i * cw, y, cell->second.data(), {cw, m.height}, box);
    }
    return true;
}

int WaylandDisplay::text_width(Font font, std::u32string_view glyphs) const {
    if (font != Font::System)
        return static_cast<int>(glyphs.size()) * mono_metrics_.ave_char_width;
    int width = 0;
    for (const char32_t c : glyphs.substr(0, kMaxPixelSide))
        width += sans_->advance(drawn_glyph(c));
    return width;
}

void WaylandDisplay::copy(const Rect& src, int dx, int dy, const Rect& clip) {
    const Rect to =
        src.intersect(screen_rect()).offset(dx, dy).intersect(clip).intersect(screen_rect());
    if (to.empty())
        return;
    target().copy(src, dx, dy, clip);
    dirty_ = dirty_.united(to);
}

// ---------------------------------------------------------------------------------------------
// Input
// ---------------------------------------------------------------------------------------------

// The compositor is gone: as Xlib does when its server goes away, the program ends at once,
// with a line on standard error and status 1; nothing of the window is left to close.
void WaylandDisplay::connection_lost() {
    const int code = wl_display_get_error(display_);
    std::fprintf(stderr, "kelx: lost the connection to the Wayland compositor%s%s\n",
                 code ? ": " : "", code ? std::strerror(code) : "");
    std::fflush(stderr);
    std::_Exit(1);
}

void WaylandDisplay::pump(int wait_ms) {
    while (wl_display_prepare_read(display_) != 0)
        if (wl_display_dispatch_pending(display_) < 0)
            connection_lost();
    if (wl_display_flush(display_) < 0 && errno != EAGAIN)
        connection_lost();
    pollfd connection{wl_display_get_fd(display_), POLLIN, 0};
    if (poll(&connection, 1, wait_ms) > 0) {
        if (wl_display_read_events(display_) < 0)
            connection_lost();
    } else {
        wl_display_cancel_read(display_);
    }
    if (wl_display_dispatch_pending(display_) < 0 ||
        wl_display_dispatch_queue_pending(display_, buffer_queue_) < 0)
        connection_lost();
    drop_spare_buffers();
}

void WaylandDisplay::read_releases(int wait_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
    auto any_free = [this] {
        return std::any_of(buffers_.begin(), buffers_.end(),
                           [](const std::unique_ptr<Buffer>& b) { return !b->busy && !b->doomed; });
    };
    for (;;) {
        if (wl_display_dispatch_queue_pending(display_, buffer_queue_) < 0)
            connection_lost();
        if (any_free())
            return;
        if (wl_display_prepare_read_queue(display_, buffer_queue_) != 0)
            continue;
        wl_display_flush(display_);
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd connection{wl_display_get_fd(display_), POLLIN, 0};
        if (poll(&connection, 1, static_cast<int>(std::max<long long>(0, left))) > 0) {
            if (wl_display_read_events(display_) < 0)
                connection_lost();
        } else {
            wl_display_cancel_read(display_);
            wl_display_dispatch_queue_pending(display_, buffer_queue_);
            return;
        }
    }
}

bool WaylandDisplay::close_requested() {
    pump(0);
    return std::any_of(pending_.begin(), pending_.end(),
                       [](const Event& e) { return std::holds_alternative<CloseEvent>(e); });
}

std::optional<Event> WaylandDisplay::next_event(std::optional<std::chrono::milliseconds> timeout) {
    const auto deadline = timeout ? std::optional(Clock::now() + *timeout) : std::nullopt;
    for (;;) {
        if (pending_.empty())
            pump(0);
        if (!pending_.empty()) {
            Event event = pending_.front();
            pending_.pop_front();
            return event;
        }
        const auto now = Clock::now();
        if (repeat_key_ && now >= repeat_due_) {
            // A held key types again at the compositor's rate, counted from when it was due, so
            // a busy program catches up by at most one key.
            repeat_due_ = std::max(repeat_due_ + std::chrono::milliseconds(1000) / repeat_rate_,
                                   now - std::chrono::milliseconds(1000) / repeat_rate_);
            return repeat_event_;
        }
        std::optional<Clock::time_point> until = deadline;
        if (repeat_key_ && (!until || repeat_due_ < *until))
            until = repeat_due_;
        int wait_ms = -1;
        if (until) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - now).count();
            if (left <= 0 && until == deadline)
                return std::nullopt;
            wait_ms = static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
        }
        pump(wait_ms);
    }
}

}  // namespace kelx::display
