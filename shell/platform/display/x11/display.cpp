// display.cpp: the X11 display: window, fonts, backing pixmap, drawing and input on Xlib and Xft.
//
// Life of a frame: the platform draws with fill/text/copy/image, all of which land in the
// backing pixmap and grow the dirty rectangle; present() copies that rectangle to the window
// and flushes. Input is read only in next_event(): X events become driver events in
// translate(), which also answers exposes at once by blitting from the pixmap (the picture is
// whole there) and still reports them as damage so the platform's update regions stay true.
#include "display/x11/display.h"

#include <X11/Xatom.h>
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "display/event_queue.h"
#include "display/pixel_parts.h"
#include "display/x11/keys.h"
#include "display/x11/window_manager.h"

namespace kelx::display {
namespace {

// ---------------------------------------------------------------------------------------------
// Owners of X resources: each frees its handle with the display it was made on.
// ---------------------------------------------------------------------------------------------

// Fontconfig keeps its configuration and caches for the life of the process unless told
// otherwise; the last display to close hands them back (a later open sets them up again).
class FontconfigUse {
  public:
    FontconfigUse() { ++users(); }
    ~FontconfigUse() {
        if (--users() == 0)
            FcFini();
    }
    FontconfigUse(const FontconfigUse&) = delete;
    FontconfigUse& operator=(const FontconfigUse&) = delete;

  private:
    static int& users() {
        static int count = 0;
        return count;
    }
};

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

template <typename Handle, void (*release)(Display*, Handle)>
class XHandle {
  public:
    XHandle() = default;
    XHandle(Display* display, Handle handle) : display_(display), handle_(handle) {}
    ~XHandle() { reset(); }
    XHandle(XHandle&& other) noexcept
        : display_(other.display_), handle_(std::exchange(other.handle_, Handle{})) {}
    XHandle& operator=(XHandle&& other) noexcept {
        if (this != &other) {
            reset();
            display_ = other.display_;
            handle_ = std::exchange(other.handle_, Handle{});
        }
        return *this;
    }
    Handle get() const { return handle_; }
    explicit operator bool() const { return handle_ != Handle{}; }
    void reset() {
        if (handle_ != Handle{})
            release(display_, handle_);
        handle_ = Handle{};
    }
    // Forgets the handle without freeing it (the server already destroyed it).
    void forget() { handle_ = Handle{}; }

  private:
    Display* display_ = nullptr;
    Handle handle_{};
};

void destroy_window(Display* d, Window w) {
    XDestroyWindow(d, w);
}
void free_pixmap(Display* d, Pixmap p) {
    XFreePixmap(d, p);
}
void free_gc(Display* d, GC gc) {
    XFreeGC(d, gc);
}
void close_font(Display* d, XftFont* f) {
    XftFontClose(d, f);
}
void destroy_draw(Display*, XftDraw* draw) {
    XftDrawDestroy(draw);
}

using WindowHandle = XHandle<Window, destroy_window>;
using PixmapHandle = XHandle<Pixmap, free_pixmap>;
using GcHandle = XHandle<GC, free_gc>;
using FontHandle = XHandle<XftFont*, close_font>;
using DrawHandle = XHandle<XftDraw*, destroy_draw>;

// The sixteen colours as Xft colours (their pixel values serve the core GC too).
class Palette {
  public:
    Palette(Display* display, Visual* visual, Colormap colormap)
        : display_(display), visual_(visual), colormap_(colormap) {
        for (int i = 0; i < kColorCount; ++i) {
            const std::uint32_t value = rgb(static_cast<Color>(i));
            XRenderColor render{static_cast<unsigned short>(((value >> 16) & 0xFF) * 257),
                                static_cast<unsigned short>(((value >> 8) & 0xFF) * 257),
                                static_cast<unsigned short>((value & 0xFF) * 257), 0xFFFF};
            allocated_[i] = XftColorAllocValue(display, visual, colormap, &render, &colors_[i]);
        }
    }
    ~Palette() {
        for (int i = 0; i < kColorCount; ++i)
            if (allocated_[i])
                XftColorFree(display_, visual_, colormap_, &colors_[i]);
    }
    Palette(const Palette&) = delete;
    Palette& operator=(const Palette&) = delete;

    bool complete() const {
        return std::all_of(allocated_.begin(), allocated_.end(), [](bool b) { return b; });
    }
    const XftColor& operator[](Color color) const { return colors_[static_cast<int>(color) & 15]; }

  private:
    Display* display_;
    Visual* visual_;
    Colormap colormap_;
    std::array<XftColor, kColorCount> colors_{};
    std::array<bool, kColorCount> allocated_{};
};

// A stray protocol error (a request on a window the server has just destroyed, say) is no
// reason to end the program, which Xlib's default handler would do.
int ignore_x_error(Display*, XErrorEvent*) {
    return 0;
}

FontMetrics metrics_of(Display* display, XftFont* font, int pixel_size, bool fixed) {
    FontMetrics m;
    m.ascent = font->ascent;
    m.descent = font->descent;
    // A cell is ascent + descent: Xft's own height can be a pixel less, and rows would overlap.
    m.height = font->ascent + font->descent;
    m.internal_leading = std::max(0, m.height - pixel_size);
    m.external_leading = std::max(0, font->height - m.height);
    m.max_char_width = font->max_advance_width;
    if (fixed) {
        m.ave_char_width = font->max_advance_width;
    } else {
        // The proportional font's average is that of the letters, as dialog units expect.
        static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
        XGlyphInfo extents{};
        XftTextExtents8(display, font, reinterpret_cast<const FcChar8*>(letters), 52, &extents);
        m.ave_char_width = std::max(1, (extents.xOff + 26) / 52);
    }
    return m;
}

XRectangle to_xrect(const Rect& r) {
    return XRectangle{static_cast<short>(r.left), static_cast<short>(r.top),
                      static_cast<unsigned short>(r.width()),
                      static_cast<unsigned short>(r.height())};
}

// Glyphs as Xft takes them, each as the display draws it (a control code as a blank).
std::vector<FcChar32> drawn_run(std::u32string_view glyphs) {
    std::vector<FcChar32> run(glyphs.size());
    std::transform(glyphs.begin(), glyphs.end(), run.begin(), drawn_glyph);
    return run;
}

std::string printable_name(const std::string& name) {
    std::string out;
    for (char c : name)
        out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
    return out;
}

}  // namespace

std::optional<double> density_from_resource(std::string_view value) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!value.empty() && blank(value.front()))
        value.remove_prefix(1);
    while (!value.empty() && blank(value.back()))
        value.remove_suffix(1);
    double whole = 0, fraction = 0, scale = 1;
    bool digits = false, point = false;
    for (const char c : value) {
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            digits = true;
            if (point)
                fraction += (c - '0') * (scale /= 10);
            else
                whole = whole * 10 + (c - '0');
        } else {
            return std::nullopt;
        }
    }
    const double dpi = whole + fraction;
    if (!digits || dpi < 24 || dpi > 1200)
        return std::nullopt;
    return dpi;
}

namespace {

// The screen's density in dots per inch: the Xft.dpi resource when there is one (desktops set
// it, and Xft itself reads it this way), else the screen's height in pixels over its height in
// millimetres, else 96.
double screen_dpi(Display* display, int screen) {
    if (const char* resource = XGetDefault(display, "Xft", "dpi"))
        if (const std::optional<double> dpi = density_from_resource(resource))
            return *dpi;
    const int mm = DisplayHeightMM(display, screen);
    if (mm > 0) {
        const double dpi = DisplayHeight(display, screen) * 25.4 / mm;
        if (dpi >= 24 && dpi <= 1200)
            return dpi;
    }
    return 96;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// State: declared in the order it is built, so it is freed in reverse and the connection last.
// ---------------------------------------------------------------------------------------------

struct X11Display::State {
    FontconfigUse fontconfig;  // outlives the connection, whose closing frees Xft's fonts
    DisplayPtr display;
    int screen = 0;
    Visual* visual = nullptr;
    Colormap colormap = 0;
    int depth = 0;
    std::unique_ptr<Palette> palette;
    FontHandle mono;  // the system fixed and OEM fixed fonts
    FontHandle sans;  // the system font
    FontMetrics mono_metrics;
    FontMetrics sans_metrics;
    FrameMetrics frame;
    // The window parts, drawn into the pixmap; their unit, the width of a line or a bevel's
    // step, is 1 pixel at 96 dpi and grows with the font.
    PixelParts parts{[this](const Rect& r, Color color) { fill_drawn(r, color); }, 1,
                     [this](const std::vector<PixelParts::Dot>& dots, Color color) {
                         draw_points(dots, color);
                     }};
    WindowHandle window;
    GcHandle gc;
    PixmapHandle pixmap;
    DrawHandle draw;

    Atom wm_protocols = 0;
    Atom wm_delete_window = 0;
    Atom net_wm_name = 0;
    Atom net_wm_icon_name = 0;
    Atom net_wm_icon = 0;
    Atom utf8_string = 0;

    // Window management. `manager` speaks to the window manager, when one runs; with
    // `own_frame` the platform draws the caption and the border and the manager draws none.
    std::unique_ptr<WindowManager> manager;
    bool own_frame = true;
    Size min_size;
    // A drag of the frame that the platform began at a press: armed until the pointer moves
    // (a click stays a click, and a double click reaches the platform whole), then handed to
    // the manager or, with none, tracked here until the release.
    struct Drag {
        enum class Phase : std::uint8_t { Idle, Armed, Tracking };
        Phase phase = Phase::Idle;
        std::optional<Edge> edge;  // the border's part being dragged; none for a move
        int root_x = 0;            // the pointer at the press, on the root window
        int root_y = 0;
        Rect start;  // the window at the press, on the root window
    } drag;
    int press_root_x = 0;  // where the last press was, on the root window
    int press_root_y = 0;
    bool self_maximized = false;  // maximized by the display itself (no manager offers it)
    Rect restored;                // where the window was before that
    WindowStateEvent reported{};  // the state and activation last reported
    bool focused = false;
    display::Cursor cursor = display::Cursor::Arrow;
    std::array<::Cursor, 6> cursors{};

    Size size;
    Rect dirty;  // drawn in the pixmap since the last present
    std::deque<Event> pending;

    Display* dpy() const { return display.get(); }
    Rect screen_rect() const { return {0, 0, size.width, size.height}; }
    void fill_pixmap(Drawable target, const Rect& r, Color color);
    // Fills `r`, which lies on the screen, in the pixmap and counts it as drawn.
    void fill_drawn(const Rect& r, Color color);
    // Sets single pixels, all on the screen, in the pixmap and counts them as drawn.
    void draw_points(const std::vector<PixelParts::Dot>& dots, Color color);
    void blit(const Rect& r);
    void resize_pixmap(Size new_size);
    void translate(XEvent& event);

    // The window's rectangle on the root window.
    Rect geometry() const;
    void place(const Rect& r);
    // Reports the window's state and activation when either changed.
    void report_state();
    // The drag's answer to the pointer's motion to (root_x, root_y): true when it took it.
    bool drag_motion(int root_x, int root_y);
    void begin_drag(std::optional<Edge> edge);
    void set_maximized(bool maximized);
};

Rect X11Display::State::geometry() const {
    Window root = None;
    int x = 0;
    int y = 0;
    unsigned width = 0;
    unsigned height = 0;
    unsigned border = 0;
    unsigned depth_unused = 0;
    if (!window ||
        !XGetGeometry(dpy(), window.get(), &root, &x, &y, &width, &height, &border, &depth_unused))
        return {0, 0, size.width, size.height};
    Window child = None;
    XTranslateCoordinates(dpy(), window.get(), root, 0, 0, &x, &y, &child);
    return {x, y, x + static_cast<int>(width), y + static_cast<int>(height)};
}

void X11Display::State::place(const Rect& r) {
    if (!window || r.empty())
        return;
    XMoveResizeWindow(dpy(), window.get(), r.left, r.top, static_cast<unsigned>(r.width()),
                      static_cast<unsigned>(r.height()));
    XFlush(dpy());
}

void X11Display::State::report_state() {
    WindowStateEvent now{};
    const bool managed = manager->running();
    now.state = managed ? manager->read_state() : WindowState::Normal;
    if (self_maximized && now.state == WindowState::Normal)
        now.state = WindowState::Maximized;
    // With no manager nobody hands the focus around: the one window is the active one.
    now.active = !managed || focused;
    if (now != reported) {
        reported = now;
        pending.push_back(now);
    }
}

void X11Display::State::begin_drag(std::optional<Edge> edge) {
    Window root = None;
    Window child = None;
    int root_x = 0;
    int root_y = 0;
    int x = 0;
    int y = 0;
    unsigned mask = 0;
    // Only a drag whose button is still down: a press already released is a click.
    if (!window ||
        !XQueryPointer(dpy(), window.get(), &root, &child, &root_x, &root_y, &x, &y, &mask) ||
        !(mask & Button1Mask))
        return;
    drag.phase = Drag::Phase::Armed;
    drag.edge = edge;
    drag.root_x = press_root_x;
    drag.root_y = press_root_y;
    drag.start = geometry();
    // The platform asks for a move only once the pointer has gone some way from the press:
    // the window follows it at once. A size is asked at the press, and waits for the pointer.
    if (!edge)
        drag_motion(root_x, root_y);
}

bool X11Display::State::drag_motion(int root_x, int root_y) {
    if (drag.phase == Drag::Phase::Idle)
        return false;
    if (drag.phase == Drag::Phase::Armed) {
        if (root_x == drag.root_x && root_y == drag.root_y)
            return true;  // not yet moved: a release now is still a click
        if (manager->running() && manager->supports(manager->net_wm_moveresize())) {
            manager->move_resize(drag.root_x, drag.root_y,
                                 drag.edge ? moveresize_direction(*drag.edge) : kMoveResizeMove, 1);
            drag.phase = Drag::Phase::Idle;
            return true;
        }
        drag.phase = Drag::Phase::Tracking;
    }
    const int dx = root_x - drag.root_x;
    const int dy = root_y - drag.root_y;
    place(drag.edge ? sized_rect(drag.start, *drag.edge, dx, dy, min_size)
                    : drag.start.offset(dx, dy));
    return true;
}

void X11Display::State::set_maximized(bool maximized) {
    if (manager->running() && manager->supports(manager->net_wm_state_maximized_vert()) &&
        manager->supports(manager->net_wm_state_maximized_horz())) {
        manager->request_maximized(maximized);
        return;
    }
    // Nobody to ask: the window takes the whole screen, and gives it back, itself.
    if (maximized == self_maximized)
        return;
    if (maximized) {
        restored = geometry();
        self_maximized = true;
        place({0, 0, DisplayWidth(dpy(), screen), DisplayHeight(dpy(), screen)});
    } else {
        self_maximized = false;
        place(restored);
    }
    report_state();
}

void X11Display::State::fill_pixmap(Drawable target, const Rect& r, Color color) {
    XSetForeground(dpy(), gc.get(), (*palette)[color].pixel);
    XFillRectangle(dpy(), target, gc.get(), r.left, r.top, static_cast<unsigned>(r.width()),
                   static_cast<unsigned>(r.height()));
}

void X11Display::State::fill_drawn(const Rect& r, Color color) {
    fill_pixmap(pixmap.get(), r, color);
    dirty = dirty.united(r);
}

void X11Display::State::draw_points(const std::vector<PixelParts::Dot>& dots, Color color) {
    std::vector<XPoint> points;
    points.reserve(dots.size());
    Rect drawn;
    for (const PixelParts::Dot& d : dots) {
        points.push_back(XPoint{static_cast<short>(d.x), static_cast<short>(d.y)});
        drawn = drawn.united({d.x, d.y, d.x + 1, d.y + 1});
    }
    XSetForeground(dpy(), gc.get(), (*palette)[color].pixel);
    XDrawPoints(dpy(), pixmap.get(), gc.get(), points.data(), static_cast<int>(points.size()),
                CoordModeOrigin);
    dirty = dirty.united(drawn);
}

void X11Display::State::blit(const Rect& r) {
    const Rect area = r.intersect(screen_rect());
    if (!window || area.empty())
        return;
    XCopyArea(dpy(), pixmap.get(), window.get(), gc.get(), area.left, area.top,
              static_cast<unsigned>(area.width()), static_cast<unsigned>(area.height()), area.left,
              area.top);
}

// A new pixmap of the new size keeps what fits of the old picture; the rest is black until the
// platform repaints it.
void X11Display::State::resize_pixmap(Size new_size) {
    new_size.width = std::clamp(new_size.width, 1, kMaxPixelSide);
    new_size.height = std::clamp(new_size.height, 1, kMaxPixelSide);
    PixmapHandle next(
        dpy(), XCreatePixmap(dpy(), window.get(), static_cast<unsigned>(new_size.width),
                             static_cast<unsigned>(new_size.height), static_cast<unsigned>(depth)));
    fill_pixmap(next.get(), {0, 0, new_size.width, new_size.height}, Color::Black);
    if (pixmap) {
        XCopyArea(dpy(), pixmap.get(), next.get(), gc.get(), 0, 0,
                  static_cast<unsigned>(std::min(size.width, new_size.width)),
                  static_cast<unsigned>(std::min(size.height, new_size.height)), 0, 0);
    }
    if (draw)
        XftDrawChange(draw.get(), next.get());
    pixmap = std::move(next);
    size = new_size;
    parts.set_screen(screen_rect());
    dirty = dirty.intersect(screen_rect());
}

void X11Display::State::translate(XEvent& event) {
    switch (event.type) {
        case Expose: {
            const XExposeEvent& e = event.xexpose;
            const Rect rect{e.x, e.y, e.x + e.width, e.y + e.height};
            blit(rect);
            pending.push_back(DamageEvent{rect.intersect(screen_rect())});
            break;
        }
        case ConfigureNotify: {
            const Size new_size{event.xconfigure.width, event.xconfigure.height};
            if (new_size != size) {
                // A manager that maximizes or restores the window may configure it before the
                // state's property change reaches us: the state, read now, comes first, so the
                // platform lays out the new size in the new state.
                report_state();
                resize_pixmap(new_size);
                push_coalesced(pending, ResizeEvent{size});
            }
            break;
        }
        case KeyPress: {
            char buffer[16];
            KeySym typed = NoSymbol;
            XLookupString(&event.xkey, buffer, sizeof buffer, &typed, nullptr);
            const KeySym unshifted = XLookupKeysym(&event.xkey, 0);
            if (auto key = key_from_x11(unshifted, typed, event.xkey.state))
                pending.push_back(*key);
            break;
        }
        case ButtonPress:
        case ButtonRelease: {
            const XButtonEvent& b = event.xbutton;
            if (event.type == ButtonPress) {
                press_root_x = b.x_root;
                press_root_y = b.y_root;
            } else if (b.button == Button1 && drag.phase != Drag::Phase::Idle) {
                // The end of a drag tracked here is the drag's own; an armed one that never
                // moved was a click, whose release the platform gets.
                const bool tracked = drag.phase == Drag::Phase::Tracking;
                drag.phase = Drag::Phase::Idle;
                if (tracked)
                    break;
            }
            MouseEvent mouse;
            mouse.x = b.x;
            mouse.y = b.y;
            mouse.mods = mods_from_x11(b.state);
            mouse.time = static_cast<std::uint32_t>(b.time);
            const bool press = event.type == ButtonPress;
            if (b.button >= Button1 && b.button <= Button3) {
                mouse.kind = press ? MouseEvent::Kind::Press : MouseEvent::Kind::Release;
                mouse.button = static_cast<int>(b.button);
            } else if (press && (b.button == Button4 || b.button == Button5)) {
                // The wheel: each notch is a press and release of button 4 (up) or 5 (down).
                mouse.kind =
                    b.button == Button4 ? MouseEvent::Kind::WheelUp : MouseEvent::Kind::WheelDown;
            } else {
                break;
            }
            pending.push_back(mouse);
            break;
        }
        case MotionNotify: {
            if (drag_motion(event.xmotion.x_root, event.xmotion.y_root))
                break;
            MouseEvent mouse;
            mouse.kind = MouseEvent::Kind::Move;
            mouse.x = event.xmotion.x;
            mouse.y = event.xmotion.y;
            mouse.mods = mods_from_x11(event.xmotion.state);
            mouse.time = static_cast<std::uint32_t>(event.xmotion.time);
            push_coalesced(pending, mouse);
            break;
        }
        case ClientMessage: {
            const XClientMessageEvent& m = event.xclient;
            if (m.message_type == wm_protocols && m.format == 32 &&
                static_cast<Atom>(m.data.l[0]) == wm_delete_window)
                pending.push_back(CloseEvent{.from_window = true});
            break;
        }
        case DestroyNotify:
            // Someone destroyed the window under us: nothing is left to show, so ask to close.
            if (event.xdestroywindow.window == window.get()) {
                window.forget();
                pending.push_back(CloseEvent{});
            }
            break;
        case PropertyNotify:
            if (manager->is_state_property(event.xproperty.atom))
                report_state();
            break;
        case FocusIn:
        case FocusOut:
            // The focus moving among our own window's parts, following the pointer, or taken
            // for a while by a grab (the manager's own move or size of the window) says nothing
            // of which top-level window is the active one.
            if (event.xfocus.detail == NotifyInferior || event.xfocus.detail == NotifyPointer ||
                event.xfocus.mode == NotifyGrab || event.xfocus.mode == NotifyUngrab)
                break;
            focused = event.type == FocusIn;
            report_state();
            break;
        case MapNotify:
        case UnmapNotify:
            report_state();
            break;
        case MappingNotify:
            XRefreshKeyboardMapping(&event.xmapping);
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------------------------------------
// Opening
// ---------------------------------------------------------------------------------------------

namespace {

// The system's reason for a failure of Xlib or Xft when it is a lack of file descriptors (the
// one cause errno still tells once they have given up), as ": Too many open files"; else "".
std::string descriptor_shortage() {
    return errno == EMFILE || errno == ENFILE ? std::string(": ") + std::strerror(errno) : "";
}

}  // namespace

std::unique_ptr<X11Display> X11Display::open(const Options& options, std::string& error) {
    XSetErrorHandler(ignore_x_error);
    auto state = std::make_unique<State>();
    const char* name = options.display_name.empty() ? nullptr : options.display_name.c_str();
    errno = 0;
    state->display.reset(XOpenDisplay(name));
    if (!state->display) {
        const char* shown = name ? name : std::getenv("DISPLAY");
        error = shown && *shown ? "cannot open X display \"" + printable_name(shown) + "\"" +
                                      descriptor_shortage()
                                : std::string("cannot open an X display: DISPLAY is not set");
        return nullptr;
    }
    Display* d = state->dpy();
    state->screen = DefaultScreen(d);
    state->visual = DefaultVisual(d, state->screen);
    state->colormap = DefaultColormap(d, state->screen);
    state->depth = DefaultDepth(d, state->screen);
    state->palette = std::make_unique<Palette>(d, state->visual, state->colormap);
    if (!state->palette->complete()) {
        error = "cannot allocate the sixteen colours on the X display";
        return nullptr;
    }

    // 16 pixels at 96 dpi, in proportion at any other density.
    const int wanted = options.pixel_size > 0
                           ? options.pixel_size
                           : static_cast<int>(16 * screen_dpi(d, state->screen) / 96 + 0.5);
    const int pixel_size = std::clamp(wanted, 6, 96);
    const std::string size_part = ":pixelsize=" + std::to_string(pixel_size);
    errno = 0;
    state->mono =
        FontHandle(d, XftFontOpenName(d, state->screen, ("DejaVu Sans Mono" + size_part).c_str()));
    state->sans =
        FontHandle(d, XftFontOpenName(d, state->screen, ("DejaVu Sans:bold" + size_part).c_str()));
    if (!state->mono || !state->sans) {
        error = std::string("cannot open the font ") +
                (state->mono ? "DejaVu Sans Bold" : "DejaVu Sans Mono") + " through Xft" +
                descriptor_shortage();
        return nullptr;
    }
    state->mono_metrics = metrics_of(d, state->mono.get(), pixel_size, true);
    state->sans_metrics = metrics_of(d, state->sans.get(), pixel_size, false);

    // The platform draws the whole frame, unless the X resource kelx.frame is "manager": then
    // the window manager draws its caption and border, as for any other X program. Lines and
    // bevels grow with the font, one pixel for each 16 pixels of it.
    if (const char* frame_owner = XGetDefault(d, "kelx", "frame"))
        state->own_frame = std::string_view(frame_owner) != "manager";
    const int u = std::max(1, (pixel_size + 8) / 16);
    state->parts.set_unit(u);
    state->frame =
        pixel_frame_metrics(state->mono_metrics, state->sans_metrics, u, state->own_frame);
    const FrameMetrics& frame = state->frame;

    const int columns = std::clamp(options.columns, 1, 1000);
    const int rows = std::clamp(options.rows, 1, 1000);
    const Size asked = pixel_window_size(frame, state->mono_metrics, columns, rows);
    const int width = std::min(asked.width, DisplayWidth(d, state->screen));
    const int height = std::min(asked.height, DisplayHeight(d, state->screen));

    // No background: the server never clears the window, so only our blits reach it.
    XSetWindowAttributes attributes{};
    attributes.background_pixmap = None;
    attributes.bit_gravity = NorthWestGravity;
    // Every motion, not only drags: the platform shows the sizing cursors over the border.
    attributes.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | StructureNotifyMask | PropertyChangeMask |
                            FocusChangeMask;
    state->window = WindowHandle(
        d, XCreateWindow(d, RootWindow(d, state->screen), 0, 0, static_cast<unsigned>(width),
                         static_cast<unsigned>(height), 0, state->depth, InputOutput, state->visual,
                         CWBackPixmap | CWBitGravity | CWEventMask, &attributes));
    const Window w = state->window.get();

    XSizeHints size_hints{};
    // Static gravity: a move places the window itself, not a frame around it, where asked.
    size_hints.flags = PSize | PMinSize | PWinGravity;
    size_hints.width = width;
    size_hints.height = height;
    state->min_size = pixel_min_window_size(frame, state->mono_metrics);
    size_hints.min_width = state->min_size.width;
    size_hints.min_height = state->min_size.height;
    size_hints.win_gravity = StaticGravity;
    XWMHints wm_hints{};
    wm_hints.flags = InputHint | StateHint;
    wm_hints.input = True;
    wm_hints.initial_state = NormalState;
    char res_name[] = "kelx";
    char res_class[] = "KELXView";
    XClassHint class_hint{res_name, res_class};
    XSetWMProperties(d, w, nullptr, nullptr, nullptr, 0, &size_hints, &wm_hints, &class_hint);

    state->wm_protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    state->wm_delete_window = XInternAtom(d, "WM_DELETE_WINDOW", False);
    state->net_wm_name = XInternAtom(d, "_NET_WM_NAME", False);
    state->net_wm_icon_name = XInternAtom(d, "_NET_WM_ICON_NAME", False);
    state->net_wm_icon = XInternAtom(d, "_NET_WM_ICON", False);
    state->utf8_string = XInternAtom(d, "UTF8_STRING", False);
    XSetWMProtocols(d, w, &state->wm_delete_window, 1);
    state->manager = std::make_unique<WindowManager>(d, state->screen, w);
    if (state->own_frame)
        state->manager->drop_decoration();
    const long pid = static_cast<long>(getpid());
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);

    // Copies move pixels inside the pixmap, whose every pixel is always there: no
    // GraphicsExpose is ever needed.
    XGCValues gc_values{};
    gc_values.graphics_exposures = False;
    state->gc = GcHandle(d, XCreateGC(d, w, GCGraphicsExposures, &gc_values));
    state->resize_pixmap({width, height});
    state->draw =
        DrawHandle(d, XftDrawCreate(d, state->pixmap.get(), state->visual, state->colormap));

    auto display = std::unique_ptr<X11Display>(new X11Display(std::move(state)));
    display->set_title("kelx");
    XMapWindow(d, w);
    XFlush(d);
    return display;
}

std::unique_ptr<Driver> open_x11_display(std::string& error) {
    return X11Display::open(X11Display::Options{}, error);
}

X11Display::X11Display(std::unique_ptr<State> state) : state_(std::move(state)) {}
X11Display::~X11Display() = default;

unsigned long X11Display::window_id() const {
    return state_->window.get();
}

// ---------------------------------------------------------------------------------------------
// Geometry and window-manager facts
// ---------------------------------------------------------------------------------------------

Size X11Display::screen_size() const {
    return state_->size;
}

FontMetrics X11Display::font_metrics(Font font) const {
    return font == Font::System ? state_->sans_metrics : state_->mono_metrics;
}

FrameMetrics X11Display::frame_metrics() const {
    return state_->frame;
}

void X11Display::set_title(std::string_view utf8) {
    State& s = *state_;
    if (!s.window)
        return;
    Display* d = s.dpy();
    const std::string title(utf8);
    const auto* bytes = reinterpret_cast<const unsigned char*>(title.data());
    const int length = static_cast<int>(title.size());
    // The UTF-8 names for window managers that read them, and the ICCCM names (Latin-1 or
    // compound text, converted from the UTF-8) for those that do not.
    XChangeProperty(d, s.window.get(), s.net_wm_name, s.utf8_string, 8, PropModeReplace, bytes,
                    length);
    XChangeProperty(d, s.window.get(), s.net_wm_icon_name, s.utf8_string, 8, PropModeReplace, bytes,
                    length);
    char* list[] = {const_cast<char*>(title.c_str())};
    XTextProperty property{};
    if (Xutf8TextListToTextProperty(d, list, 1, XStdICCTextStyle, &property) >= Success) {
        XSetWMName(d, s.window.get(), &property);
        XSetWMIconName(d, s.window.get(), &property);
        XFree(property.value);
    }
    XFlush(d);
}

void X11Display::set_icon(const Image& icon) {
    State& s = *state_;
    const auto count = static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height);
    if (!s.window || icon.width <= 0 || icon.height <= 0 || icon.width > 512 || icon.height > 512 ||
        icon.pixels.size() != count)
        return;
    const bool masked = icon.transparent.size() == count;
    // _NET_WM_ICON is width, height, then ARGB pixels row by row; format 32 data travels as
    // longs on the client side.
    std::vector<unsigned long> data;
    data.reserve(count + 2);
    data.push_back(static_cast<unsigned long>(icon.width));
    data.push_back(static_cast<unsigned long>(icon.height));
    for (std::size_t i = 0; i < count; ++i)
        data.push_back(masked && icon.transparent[i] ? 0UL : 0xFF000000UL | rgb(icon.pixels[i]));
    XChangeProperty(s.dpy(), s.window.get(), s.net_wm_icon, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data.data()),
                    static_cast<int>(data.size()));
    XFlush(s.dpy());
}

// ---------------------------------------------------------------------------------------------
// Drawing: everything into the pixmap, clipped by hand to the screen and the caller's clip
// ---------------------------------------------------------------------------------------------

void X11Display::fill(const Rect& rect, Color color) {
    State& s = *state_;
    const Rect area = rect.intersect(s.screen_rect());
    if (!area.empty())
        s.fill_drawn(area, color);
}

void X11Display::text(int x, int y, Font font, const Ink& ink, std::u32string_view glyphs,
                      const Rect& clip) {
    State& s = *state_;
    const Rect area = clip.intersect(s.screen_rect());
    if (glyphs.empty() || area.empty())
        return;
    const bool fixed = font != Font::System;
    XftFont* xft = fixed ? s.mono.get() : s.sans.get();
    const FontMetrics& m = fixed ? s.mono_metrics : s.sans_metrics;
    Display* d = s.dpy();

    // No control code is ever drawn: each becomes a blank, in its own cell.
    const std::vector<FcChar32> run = drawn_run(glyphs);
    const int count = static_cast<int>(std::min<std::size_t>(run.size(), kMaxPixelSide));

    auto advance_of = [&](int first, int n) {
        if (fixed)
            return n * m.ave_char_width;
        XGlyphInfo extents{};
        XftTextExtents32(d, xft, run.data() + first, n, &extents);
        return static_cast<int>(extents.xOff);
    };
    const int width = advance_of(0, count);

    // The run's cells, opaque; the glyphs are clipped to them, so what a cell shows depends on
    // what was drawn in it alone, and a partial repaint draws the same pixels as a full one.
    const Rect box = Rect{x, y, x + width, y + m.height}.intersect(area);
    if (box.empty())
        return;
    s.fill_pixmap(s.pixmap.get(), box, ink.bg);
    XRectangle xclip = to_xrect(box);
    XftDrawSetClipRectangles(s.draw.get(), 0, 0, &xclip, 1);
    const XftColor& fg = (*s.palette)[ink.fg];
    const int baseline = y + m.ascent;
    if (fixed) {
        // One cell per glyph, whatever the glyph's own advance: columns stay columns.
        std::vector<XftCharSpec> specs;
        specs.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            const int cx = x + i * m.ave_char_width;
            if (cx + m.ave_char_width <= box.left || cx >= box.right || run[i] == U' ')
                continue;
            specs.push_back(XftCharSpec{run[static_cast<std::size_t>(i)], static_cast<short>(cx),
                                        static_cast<short>(baseline)});
        }
        XftDrawCharSpec(s.draw.get(), &fg, xft, specs.data(), static_cast<int>(specs.size()));
    } else {
        XftDrawString32(s.draw.get(), &fg, xft, x, baseline, run.data(), count);
    }
    XftDrawSetClip(s.draw.get(), nullptr);

    if (ink.underline >= 0 && ink.underline < count) {
        const int ux = x + advance_of(0, ink.underline);
        const int uw = advance_of(ink.underline, 1);
        const Rect line = Rect{ux, baseline + 1, ux + uw, baseline + 2}.intersect(box);
        if (!line.empty())
            s.fill_pixmap(s.pixmap.get(), line, ink.fg);
    }
    s.dirty = s.dirty.united(box);
}

void X11Display::copy(const Rect& src, int dx, int dy, const Rect& clip) {
    State& s = *state_;
    const Rect from = src.intersect(s.screen_rect());
    const Rect to = from.offset(dx, dy).intersect(clip).intersect(s.screen_rect());
    if (to.empty())
        return;
    XCopyArea(s.dpy(), s.pixmap.get(), s.pixmap.get(), s.gc.get(), to.left - dx, to.top - dy,
              static_cast<unsigned>(to.width()), static_cast<unsigned>(to.height()), to.left,
              to.top);
    s.dirty = s.dirty.united(to);
}

void X11Display::image(const Rect& dst, const Image& picture, const Rect& clip) {
    state_->parts.image(dst, picture, clip);
}

int X11Display::text_width(Font font, std::u32string_view glyphs) const {
    const State& s = *state_;
    if (font != Font::System)
        return static_cast<int>(glyphs.size()) * s.mono_metrics.ave_char_width;
    const std::vector<FcChar32> run = drawn_run(glyphs);
    XGlyphInfo extents{};
    XftTextExtents32(s.dpy(), s.sans.get(), run.data(),
                     static_cast<int>(std::min<std::size_t>(run.size(), kMaxPixelSide)), &extents);
    return extents.xOff;
}

void X11Display::button(const Rect& rect, bool pressed, const Rect& clip) {
    state_->parts.button(rect, pressed, clip);
}

void X11Display::thumb(const Rect& rect, const Rect& clip) {
    state_->parts.button(rect, false, clip);
}

void X11Display::trough(const Rect& rect, const Rect& clip) {
    state_->parts.trough(rect, clip);
}

void X11Display::arrow(const Rect& rect, Direction direction, const Rect& clip) {
    state_->parts.arrow(rect, direction, clip);
}

void X11Display::push_button(const PushButton& button, const Rect& clip) {
    state_->parts.push_button(button, clip);
}

void X11Display::frame(const Rect& rect, int thickness, const Rect& clip) {
    state_->parts.frame(rect, thickness, clip);
}

void X11Display::line(const Rect& rect, Color color, const Rect& clip) {
    state_->parts.paint(rect, color, clip);
}

void X11Display::focus_rect(const Rect& rect, const Rect& clip) {
    state_->parts.focus_rect(rect, clip);
}

void X11Display::caption_button(const Rect& rect, CaptionButton which, bool pressed,
                                const Rect& clip) {
    state_->parts.caption_button(rect, which, pressed, clip);
}

void X11Display::system_box(const Rect& rect, const Rect& clip) {
    state_->parts.system_box(rect, clip);
}

void X11Display::sizing_border(const Rect& rect, int thickness, int corner, const Rect& clip) {
    state_->parts.sizing_border(rect, thickness, corner, clip);
}

void X11Display::present() {
    State& s = *state_;
    s.blit(s.dirty);
    s.dirty = {};
    XFlush(s.dpy());
}

// ---------------------------------------------------------------------------------------------
// The whole window: what the manager, or the display itself, does to it
// ---------------------------------------------------------------------------------------------

WindowAbilities X11Display::window_abilities() const {
    // Moving, sizing and maximizing are done by the manager or, with none, by the display;
    // only a manager can minimize (it keeps the icon).
    return {.move = true, .size = true, .minimize = state_->manager->running(), .maximize = true};
}

void X11Display::set_window_state(WindowState wanted) {
    State& s = *state_;
    if (!s.window)
        return;
    const WindowState now = s.reported.state;
    switch (wanted) {
        case WindowState::Minimized:
            if (s.manager->running())
                s.manager->iconify();
            break;
        case WindowState::Maximized:
            if (now == WindowState::Minimized)
                s.manager->deiconify();
            s.set_maximized(true);
            break;
        case WindowState::Normal:
            // From the icon the window comes back as it was, maximized or not, as it does when
            // the user picks it from the manager's list.
            if (now == WindowState::Minimized)
                s.manager->deiconify();
            else
                s.set_maximized(false);
            break;
    }
}

void X11Display::begin_move(int /*x*/, int /*y*/) {
    state_->begin_drag(std::nullopt);
}

void X11Display::begin_size(Edge edge, int /*x*/, int /*y*/) {
    state_->begin_drag(edge);
}

void X11Display::move_window(int dx, int dy) {
    State& s = *state_;
    s.place(s.geometry().offset(dx, dy));
}

void X11Display::size_window(Edge edge, int dx, int dy) {
    State& s = *state_;
    s.place(sized_rect(s.geometry(), edge, dx, dy, s.min_size));
}

void X11Display::set_cursor(display::Cursor cursor) {
    State& s = *state_;
    const auto index = static_cast<std::size_t>(cursor);
    if (!s.window || index >= s.cursors.size() || cursor == s.cursor)
        return;
    static constexpr std::array<unsigned, 6> kShapes = {
        XC_left_ptr,           XC_sb_v_double_arrow,
        XC_sb_h_double_arrow,  XC_bottom_right_corner,
        XC_bottom_left_corner, XC_fleur};
    if (!s.cursors[index])
        s.cursors[index] = XCreateFontCursor(s.dpy(), kShapes[index]);
    XDefineCursor(s.dpy(), s.window.get(), s.cursors[index]);
    XFlush(s.dpy());
    s.cursor = cursor;
}

// ---------------------------------------------------------------------------------------------
// Input
// ---------------------------------------------------------------------------------------------

bool X11Display::close_requested() {
    // What has come is translated and queued for next_event, in order; nothing is waited for.
    State& s = *state_;
    while (XPending(s.dpy()) > 0) {
        XEvent event;
        XNextEvent(s.dpy(), &event);
        s.translate(event);
    }
    return std::any_of(s.pending.begin(), s.pending.end(),
                       [](const Event& e) { return std::holds_alternative<CloseEvent>(e); });
}

std::optional<Event> X11Display::next_event(std::optional<std::chrono::milliseconds> timeout) {
    using Clock = std::chrono::steady_clock;
    State& s = *state_;
    const auto deadline = timeout ? std::optional(Clock::now() + *timeout) : std::nullopt;
    Display* d = s.dpy();
    for (;;) {
        // XPending flushes what we sent and reads what has come.
        while (s.pending.empty() && XPending(d) > 0) {
            XEvent event;
            XNextEvent(d, &event);
            s.translate(event);
        }
        if (!s.pending.empty()) {
            Event event = s.pending.front();
            s.pending.pop_front();
            return event;
        }
        int wait_ms = -1;
        if (deadline) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            if (left <= 0)
                return std::nullopt;
            wait_ms = static_cast<int>(std::min<long long>(left, 1 << 30));
        }
        pollfd connection{ConnectionNumber(d), POLLIN, 0};
        if (poll(&connection, 1, wait_ms) < 0 && errno != EINTR)
            return std::nullopt;
    }
}

}  // namespace kelx::display
