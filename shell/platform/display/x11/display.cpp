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
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include "display/x11/keys.h"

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

Rect bounding(const Rect& a, const Rect& b) {
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

// X coordinates are 16-bit: keep every size we create inside them.
constexpr int kMaxSide = 32767;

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

// The screen's density in dots per inch: the Xft.dpi resource when there is one (desktops set
// it, and Xft itself reads it this way), else the screen's height in pixels over its height in
// millimetres, else 96.
double screen_dpi(Display* display, int screen) {
    if (const char* resource = XGetDefault(display, "Xft", "dpi")) {
        char* end = nullptr;
        const double dpi = std::strtod(resource, &end);
        if (end != resource && dpi >= 24 && dpi <= 1200)
            return dpi;
    }
    const int mm = DisplayHeightMM(display, screen);
    if (mm > 0) {
        const double dpi = DisplayHeight(display, screen) * 25.4 / mm;
        if (dpi >= 24 && dpi <= 1200)
            return dpi;
    }
    return 96;
}

Rect inset(const Rect& r, int by) {
    return {r.left + by, r.top + by, r.right - by, r.bottom - by};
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
    int unit = 1;  // the width of a line or a bevel's step, in pixels: 1 at 96 dpi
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

    Size size;
    Rect dirty;  // drawn in the pixmap since the last present
    std::deque<Event> pending;

    Display* dpy() const { return display.get(); }
    Rect screen_rect() const { return {0, 0, size.width, size.height}; }
    void fill_pixmap(Drawable target, const Rect& r, Color color);
    // Fills what of `r` lies inside `clip` and the screen, and counts it as drawn.
    void paint(const Rect& r, Color color, const Rect& clip);
    // A ring `width` pixels wide just inside `r`.
    void ring(const Rect& r, int width, Color color, const Rect& clip);
    // A button's face inside its outline: raised (white light above and left, dark grey
    // shadow, twice as deep, below and right) or pressed (the shadow above and left).
    void bevel(const Rect& r, bool raised, const Rect& clip);
    void blit(const Rect& r);
    void resize_pixmap(Size new_size);
    void translate(XEvent& event);
    void push_coalesced(const Event& event);
};

void X11Display::State::fill_pixmap(Drawable target, const Rect& r, Color color) {
    XSetForeground(dpy(), gc.get(), (*palette)[color].pixel);
    XFillRectangle(dpy(), target, gc.get(), r.left, r.top, static_cast<unsigned>(r.width()),
                   static_cast<unsigned>(r.height()));
}

void X11Display::State::paint(const Rect& r, Color color, const Rect& clip) {
    const Rect area = r.intersect(clip).intersect(screen_rect());
    if (area.empty())
        return;
    fill_pixmap(pixmap.get(), area, color);
    dirty = bounding(dirty, area);
}

void X11Display::State::ring(const Rect& r, int width, Color color, const Rect& clip) {
    paint({r.left, r.top, r.right, r.top + width}, color, clip);
    paint({r.left, r.bottom - width, r.right, r.bottom}, color, clip);
    paint({r.left, r.top + width, r.left + width, r.bottom - width}, color, clip);
    paint({r.right - width, r.top + width, r.right, r.bottom - width}, color, clip);
}

void X11Display::State::bevel(const Rect& r, bool raised, const Rect& clip) {
    paint(r, Color::Silver, clip);
    const int u = unit;
    if (raised) {
        paint({r.left, r.top, r.right, r.top + u}, Color::White, clip);
        paint({r.left, r.top, r.left + u, r.bottom}, Color::White, clip);
        paint({r.left + u, r.bottom - 2 * u, r.right, r.bottom}, Color::Gray, clip);
        paint({r.right - 2 * u, r.top + u, r.right, r.bottom}, Color::Gray, clip);
    } else {
        paint({r.left, r.top, r.right, r.top + u}, Color::Gray, clip);
        paint({r.left, r.top, r.left + u, r.bottom}, Color::Gray, clip);
    }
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
    new_size.width = std::clamp(new_size.width, 1, kMaxSide);
    new_size.height = std::clamp(new_size.height, 1, kMaxSide);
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
    dirty = dirty.intersect(screen_rect());
}

// Motion and resizes that pile up while the program is busy are only worth their last value.
void X11Display::State::push_coalesced(const Event& event) {
    if (!pending.empty()) {
        Event& last = pending.back();
        const auto* move = std::get_if<MouseEvent>(&event);
        const auto* last_move = std::get_if<MouseEvent>(&last);
        if ((std::holds_alternative<ResizeEvent>(event) &&
             std::holds_alternative<ResizeEvent>(last)) ||
            (move && last_move && move->kind == MouseEvent::Kind::Move &&
             last_move->kind == MouseEvent::Kind::Move)) {
            last = event;
            return;
        }
    }
    pending.push_back(event);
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
                resize_pixmap(new_size);
                push_coalesced(ResizeEvent{size});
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
            MouseEvent mouse;
            mouse.x = b.x;
            mouse.y = b.y;
            mouse.mods = mods_from_x11(b.state);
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
            MouseEvent mouse;
            mouse.kind = MouseEvent::Kind::Move;
            mouse.x = event.xmotion.x;
            mouse.y = event.xmotion.y;
            mouse.mods = mods_from_x11(event.xmotion.state);
            push_coalesced(mouse);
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

    // The window manager draws the caption. The menu bar holds one line of the system font
    // with a line's width of white above and below it and its black line under it; scroll
    // bars are one cell of the fixed font high, so an arrow button is square. Lines and bevels
    // grow with the font, one pixel for each 16 pixels of it.
    const int cell_height = state->mono_metrics.height + state->mono_metrics.external_leading;
    const int cell_width = state->mono_metrics.ave_char_width;
    const int menu_line = state->sans_metrics.height + state->sans_metrics.external_leading;
    const int u = std::max(1, (pixel_size + 8) / 16);
    state->unit = u;
    FrameMetrics& frame = state->frame;
    frame.caption_height = 0;
    frame.menu_height = menu_line + 3 * u;
    frame.vscroll_width = frame.hscroll_height = cell_height;
    frame.line = u;
    frame.popup_border = {2 * u, 2 * u};
    frame.dialog_border = {4 * u + 1, 4 * u + 1};
    frame.grid = {1, 1};
    frame.selection = Color::Navy;
    frame.pressed_face = Color::Silver;

    const int columns = std::clamp(options.columns, 1, 1000);
    const int rows = std::clamp(options.rows, 1, 1000);
    const int width =
        std::min(columns * cell_width + state->frame.vscroll_width, DisplayWidth(d, state->screen));
    const int height =
        std::min(rows * cell_height + state->frame.menu_height + state->frame.hscroll_height,
                 DisplayHeight(d, state->screen));

    // No background: the server never clears the window, so only our blits reach it.
    XSetWindowAttributes attributes{};
    attributes.background_pixmap = None;
    attributes.bit_gravity = NorthWestGravity;
    attributes.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask |
                            Button1MotionMask | StructureNotifyMask;
    state->window = WindowHandle(
        d, XCreateWindow(d, RootWindow(d, state->screen), 0, 0, static_cast<unsigned>(width),
                         static_cast<unsigned>(height), 0, state->depth, InputOutput, state->visual,
                         CWBackPixmap | CWBitGravity | CWEventMask, &attributes));
    const Window w = state->window.get();

    XSizeHints size_hints{};
    size_hints.flags = PSize | PMinSize;
    size_hints.width = width;
    size_hints.height = height;
    size_hints.min_width = 4 * cell_width + state->frame.vscroll_width;
    size_hints.min_height = cell_height + state->frame.menu_height + state->frame.hscroll_height;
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
    if (area.empty())
        return;
    s.fill_pixmap(s.pixmap.get(), area, color);
    s.dirty = bounding(s.dirty, area);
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
    const int count = static_cast<int>(std::min<std::size_t>(run.size(), kMaxSide));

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
    s.dirty = bounding(s.dirty, box);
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
    s.dirty = bounding(s.dirty, to);
}

void X11Display::image(const Rect& dst, const Image& picture, const Rect& clip) {
    State& s = *state_;
    const auto count =
        static_cast<std::size_t>(std::max(picture.width, 0)) * std::max(picture.height, 0);
    const Rect area = dst.intersect(clip).intersect(s.screen_rect());
    if (count == 0 || picture.pixels.size() != count || area.empty())
        return;
    const bool masked = picture.transparent.size() == count;
    // Nearest-pixel scaling, drawn as horizontal runs of one colour; transparent pixels leave
    // what is under them.
    for (int y = area.top; y < area.bottom; ++y) {
        const int sy = (y - dst.top) * picture.height / dst.height();
        int x = area.left;
        while (x < area.right) {
            const auto at = [&](int px) {
                const int sx = (px - dst.left) * picture.width / dst.width();
                return static_cast<std::size_t>(sy) * static_cast<std::size_t>(picture.width) +
                       static_cast<std::size_t>(sx);
            };
            const std::size_t first = at(x);
            const bool clear = masked && picture.transparent[first];
            const Color color = picture.pixels[first];
            int end = x + 1;
            while (end < area.right) {
                const std::size_t i = at(end);
                if ((masked && picture.transparent[i]) != clear ||
                    (!clear && picture.pixels[i] != color))
                    break;
                ++end;
            }
            if (!clear)
                s.fill_pixmap(s.pixmap.get(), {x, y, end, y + 1}, color);
            x = end;
        }
    }
    s.dirty = bounding(s.dirty, area);
}

int X11Display::text_width(Font font, std::u32string_view glyphs) const {
    const State& s = *state_;
    if (font != Font::System)
        return static_cast<int>(glyphs.size()) * s.mono_metrics.ave_char_width;
    const std::vector<FcChar32> run = drawn_run(glyphs);
    XGlyphInfo extents{};
    XftTextExtents32(s.dpy(), s.sans.get(), run.data(),
                     static_cast<int>(std::min<std::size_t>(run.size(), kMaxSide)), &extents);
    return extents.xOff;
}

// A scroll bar's arrow button and thumb: a black outline around a bevel.
void X11Display::button(const Rect& rect, bool pressed, const Rect& clip) {
    State& s = *state_;
    s.ring(rect, s.unit, Color::Black, clip);
    s.bevel(inset(rect, s.unit), !pressed, clip);
}

void X11Display::thumb(const Rect& rect, const Rect& clip) {
    button(rect, false, clip);
}

// The trough is the face colour between black lines along its long sides.
void X11Display::trough(const Rect& rect, const Rect& clip) {
    State& s = *state_;
    const int u = s.unit;
    s.paint(rect, Color::Silver, clip);
    if (rect.height() >= rect.width()) {
        s.paint({rect.left, rect.top, rect.left + u, rect.bottom}, Color::Black, clip);
        s.paint({rect.right - u, rect.top, rect.right, rect.bottom}, Color::Black, clip);
    } else {
        s.paint({rect.left, rect.top, rect.right, rect.top + u}, Color::Black, clip);
        s.paint({rect.left, rect.bottom - u, rect.right, rect.bottom}, Color::Black, clip);
    }
}

// A solid black arrow: a triangular head on a short stem, centred, drawn one pixel row (or
// column) of it at a time.
void X11Display::arrow(const Rect& rect, Direction direction, const Rect& clip) {
    State& s = *state_;
    const bool vertical = direction == Direction::Up || direction == Direction::Down;
    const int across = vertical ? rect.width() : rect.height();
    const int along = vertical ? rect.height() : rect.width();
    const int head = std::max(2, (std::min(across, along) - 2 * s.unit) / 4);  // half its base
    const int stem = std::max(1, head / 3);                                    // half its width
    const int stem_length = head / 2 + 1;
    const int length = head + 1 + stem_length;
    const int centre = (vertical ? rect.left : rect.top) + (across - 1) / 2;
    const int first = (vertical ? rect.top : rect.left) + (along - length) / 2;
    const bool reversed = direction == Direction::Down || direction == Direction::Right;
    for (int k = 0; k < length; ++k) {
        const int half = k <= head ? k : stem;
        const int at = reversed ? first + length - 1 - k : first + k;
        const Rect step = vertical ? Rect{centre - half, at, centre + half + 1, at + 1}
                                   : Rect{at, centre - half, at + 1, centre + half + 1};
        s.paint(step, Color::Black, clip);
    }
}

// A push button: a black outline with its corners cut round (twice as heavy on the default
// button), and a bevel inside it.
void X11Display::push_button(const PushButton& button, const Rect& clip) {
    State& s = *state_;
    const Rect& r = button.rect;
    const int u = s.unit;
    const int border = (button.is_default ? 2 : 1) * u;
    s.paint(r, Color::White, clip);
    s.paint({r.left + u, r.top, r.right - u, r.top + border}, Color::Black, clip);
    s.paint({r.left + u, r.bottom - border, r.right - u, r.bottom}, Color::Black, clip);
    s.paint({r.left, r.top + u, r.left + border, r.bottom - u}, Color::Black, clip);
    s.paint({r.right - border, r.top + u, r.right, r.bottom - u}, Color::Black, clip);
    s.bevel(inset(r, border), !button.pressed, clip);
}

// A line is black; a thick dialog frame is a black line outside, a band of the active caption's
// navy, and a black line inside.
void X11Display::frame(const Rect& rect, int thickness, const Rect& clip) {
    State& s = *state_;
    if (thickness <= s.unit) {
        s.ring(rect, thickness, Color::Black, clip);
        return;
    }
    const int u = std::min(s.unit, thickness / 3);
    s.ring(rect, u, Color::Black, clip);
    s.ring(inset(rect, u), thickness - 2 * u, Color::Navy, clip);
    s.ring(inset(rect, thickness - u), u, Color::Black, clip);
}

void X11Display::line(const Rect& rect, Color color, const Rect& clip) {
    state_->paint(rect, color, clip);
}

// A dotted rectangle, every other pixel black, around the text's box with a line's width of
// space either side of it: a glyph may reach the edge of its advance (the "K" of OK), while
// above and below the font's own leading and descent leave room.
void X11Display::focus_rect(const Rect& rect, const Rect& clip) {
    State& s = *state_;
    const Rect r{rect.left - 2 * s.unit, rect.top, rect.right + 2 * s.unit, rect.bottom};
    const Rect allowed = clip.intersect(s.screen_rect());
    if (r.empty() || allowed.empty())
        return;
    std::vector<XPoint> dots;
    auto dot = [&](int x, int y) {
        if (allowed.contains(x, y) && (x + y) % 2 == 0)
            dots.push_back(XPoint{static_cast<short>(x), static_cast<short>(y)});
    };
    for (int x = r.left; x < r.right; ++x) {
        dot(x, r.top);
        dot(x, r.bottom - 1);
    }
    for (int y = r.top + 1; y < r.bottom - 1; ++y) {
        dot(r.left, y);
        dot(r.right - 1, y);
    }
    if (dots.empty())
        return;
    XSetForeground(s.dpy(), s.gc.get(), (*s.palette)[Color::Black].pixel);
    XDrawPoints(s.dpy(), s.pixmap.get(), s.gc.get(), dots.data(), static_cast<int>(dots.size()),
                CoordModeOrigin);
    s.dirty = bounding(s.dirty, r.intersect(allowed));
}

void X11Display::present() {
    State& s = *state_;
    s.blit(s.dirty);
    s.dirty = {};
    XFlush(s.dpy());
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
