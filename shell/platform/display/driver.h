// driver.h: the one interface between USER/GDI and a display (headless, terminal, X11, the
// web page, Wayland).
//
// A driver is a screen of pixels and a source of raw input. It knows nothing of windows or
// messages: it fills rectangles, draws runs of glyphs in a stock font, moves rectangles of
// pixels, shows what was drawn when asked, and reports keys, mouse, resizes, damage and close
// requests. USER turns that input into window messages; only window procedures paint.
//
// Glyphs are Unicode code points chosen by GDI (bytes become glyphs in exactly one place);
// a driver never sees a file's bytes and must never emit a control code: drivers draw every
// glyph as drawn_glyph() makes it, which blanks any code point below U+0020 or in
// U+007F..U+009F.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelx::display {

// Pixel rectangle in screen coordinates; right and bottom are exclusive.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool empty() const { return right <= left || bottom <= top; }
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    Rect intersect(const Rect& other) const;
    // The smallest rectangle holding both; an empty one adds nothing.
    Rect united(const Rect& other) const;
    Rect offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The longest side, in pixels, of anything a pixel display creates or draws in one call:
// window-system and canvas coordinates, like the platform's, are 16-bit.
inline constexpr int kMaxPixelSide = 32767;

struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// The sixteen colours of the standard VGA palette, in their usual order (the icon's 4-bit
// pixels index the same table).
enum class Color : std::uint8_t {
    Black,
    Maroon,
    Green,
    Olive,
    Navy,
    Purple,
    Teal,
    Silver,  // light grey
    Gray,    // dark grey
    Red,
    Lime,
    Yellow,
    Blue,
    Fuchsia,
    Aqua,
    White,
};
inline constexpr int kColorCount = 16;
// 0xRRGGBB of each colour.
std::uint32_t rgb(Color color);

// Whether a display may draw code point `c` as it is: not a control code (U+0000..U+001F,
// U+007F..U+009F), not a surrogate, not past U+10FFFF. Inline: it is asked for every cell.
constexpr bool printable(char32_t c) {
    return c >= 0x20 && !(c >= 0x7F && c <= 0x9F) && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
}
// The glyph a display draws for `c`: `c`, or a blank for anything not printable.
constexpr char32_t drawn_glyph(char32_t c) {
    return printable(c) ? c : U' ';
}
// UTF-8 of one code point.
void append_utf8(std::string& out, char32_t c);

enum class Font : std::uint8_t {
    SystemFixed,  // the system fixed font: the viewer's cell, menus and dialogs
    Oem,          // the OEM fixed font: code page 437 glyphs
    System,       // the proportional system font (fixed on character displays)
};

struct FontMetrics {
    int height = 0;  // ascent + descent
    int ascent = 0;
    int descent = 0;
    int internal_leading = 0;
    int external_leading = 0;
    int ave_char_width = 0;
    int max_char_width = 0;
};

// Sizes of the parts of a window frame, in pixels, and the colours of its states, as the
// display wants them drawn.
struct FrameMetrics {
    int caption_height = 0;  // 0: the display has a native caption (a window manager's)
    int menu_height = 0;     // the menu bar, its line under it included
    int vscroll_width = 0;
    int hscroll_height = 0;
    int line = 1;        // the width of a frame's lines (the menu bar's, a popup menu's)
    Size popup_border;   // between a popup menu's edge and its items
    Size dialog_border;  // a dialog frame, on each side
    Size grid;          // dialog boxes and their controls are laid on it: the cell where only whole
                        // cells show, one pixel where pixels do
    Color selection{};  // behind a highlighted menu item, whose text is white
    Color pressed_face{};  // behind a pushed button's label
    // An overlapped window's frame, drawn by USER inside the screen when caption_height > 0:
    int caption_button = 0;  // the width of the system-menu box and of each caption button
                             // (minimize, maximize or restore); 0: no buttons, and the box as
                             // wide as the vertical scroll bar
    int border = 0;          // the sizing border on each side; 0: none (the host sizes the
                             // window, or nothing does)
};

// Where an arrow points.
enum class Direction : std::uint8_t { Up, Down, Left, Right };

// The buttons at the right of an overlapped window's caption.
enum class CaptionButton : std::uint8_t { Minimize, Maximize, Restore };

// Window management. The screen a driver reports is the whole top-level window, frame
// included; USER lays the caption, its buttons and the sizing border inside it. What happens
// to the window itself (where it is on the desktop, how big, iconic or maximized) is the
// host's: a window manager, a compositor, the page, or nothing at all for a terminal.
//
// What the host lets the program do to its window; the system menu greys what it cannot.
struct WindowAbilities {
    bool move = false;  // with the pointer, from the caption
    bool size = false;
    bool minimize = false;
    bool maximize = false;  // and restore from it
    // Where the window moves at all: by keys too (the system menu's Move). A host that moves a
    // window only under the pointer (a Wayland compositor) cannot.
    bool move_by_keys = true;
    friend bool operator==(const WindowAbilities&, const WindowAbilities&) = default;
};
enum class WindowState : std::uint8_t { Normal, Maximized, Minimized };
// A part of the sizing border: a side, or a corner (which moves two sides).
enum class Edge : std::uint8_t {
    Left,
    Right,
    Top,
    Bottom,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight
};
// The pointer's shape: the arrow, the sizing arrows over the border (north-south, west-east,
// and the two diagonals), and the four-way arrow of a keyboard move.
enum class Cursor : std::uint8_t { Arrow, SizeNS, SizeWE, SizeNWSE, SizeNESW, Move };

// A push button as USER lays it out: the whole button and the box its label is drawn in.
struct PushButton {
    Rect rect;
    Rect label;
    bool is_default = false;  // the dialog's default button, Enter's target
    bool pressed = false;
};

// A small picture with 4-bit pixels (a Color each) and a transparency mask: the icon.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<Color> pixels;      // width * height, row by row, top row first
    std::vector<bool> transparent;  // same size; true where the background shows through
};

// How a run of text is drawn: its colours, and the glyph to underline (a menu mnemonic).
struct Ink {
    Color fg = Color::Black;
    Color bg = Color::White;
    int underline = -1;  // index into the run, -1 for none
    friend bool operator==(const Ink&, const Ink&) = default;
};

namespace mod {
inline constexpr std::uint8_t shift = 1;
inline constexpr std::uint8_t ctrl = 2;
inline constexpr std::uint8_t alt = 4;
}  // namespace mod

// A key press. vk is the platform's virtual-key code (VK_DOWN, 'A', VK_F1, ...); ch is the
// character it types, if any (0 for none).
struct KeyEvent {
    std::uint8_t vk = 0;
    std::uint8_t mods = 0;
    char32_t ch = 0;
    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// The US keyboard, the layout the character displays and the input script assume: the key
// (a virtual-key code, see vk.h) that types a printable ASCII character other than the space,
// and whether Shift is held for it.
struct TypingKey {
    std::uint8_t vk = 0;
    bool shift = false;
    friend bool operator==(const TypingKey&, const TypingKey&) = default;
};
std::optional<TypingKey> us_key_typing(char32_t c);
// What key `vk` of the US keyboard types, with or without Shift: 0 for a key that is not a
// letter, a digit or a punctuation key.
char32_t us_key_types(std::uint8_t vk, bool shift);

struct MouseEvent {
    enum class Kind : std::uint8_t { Press, Release, Move, WheelUp, WheelDown };
    Kind kind = Kind::Move;
    int button = 1;  // 1 left, 2 middle, 3 right
    int x = 0;       // pixels, screen coordinates
    int y = 0;
    std::uint8_t mods = 0;
    // When it happened, in milliseconds of the display's own clock (wrapping; X11's and
    // Wayland's event times are such a clock): USER makes a second press soon after the first,
    // in the same place, a double-click. 0 for a display that keeps no time: its presses never
    // pair.
    std::uint32_t time = 0;
    // The wheel: how many steps it turned, each a line or, across, a page of the horizontal
    // bar (up is left); 0 is one notch of a mouse's wheel: three steps. A swipe on a touch
    // screen counts its steps by its length.
    int steps = 0;
    bool across = false;
    friend bool operator==(const MouseEvent&, const MouseEvent&) = default;
};

// The screen has a new size in pixels.
struct ResizeEvent {
    Size size;
    friend bool operator==(const ResizeEvent&, const ResizeEvent&) = default;
};

// Part of the screen lost its pixels (an X expose) and must be drawn again.
struct DamageEvent {
    Rect rect;
    friend bool operator==(const DamageEvent&, const DamageEvent&) = default;
};

// The user or the system asks the program to close.
struct CloseEvent {
    // True for the window system's close of the window (a window manager's close button):
    // like any input, a window that takes none (the owner of a modal box) ignores it. False
    // for a signal, the end of a script or the display gone: the program ends whatever is open.
    bool from_window = false;
    friend bool operator==(const CloseEvent&, const CloseEvent&) = default;
};

// The host changed the window's state (iconified it, maximized it, gave it back its size) or
// its activation (another window of the desktop took the keyboard, or gave it back). A size
// that comes with a state comes as its own ResizeEvent.
struct WindowStateEvent {
    WindowState state = WindowState::Normal;
    bool active = true;
    friend bool operator==(const WindowStateEvent&, const WindowStateEvent&) = default;
};

using Event =
    std::variant<KeyEvent, MouseEvent, ResizeEvent, DamageEvent, CloseEvent, WindowStateEvent>;

// A call added here is added to the display modules' list of calls too (module/boundary.h),
// which makes their boundary and its forwarding driver.
class Driver {
  public:
    virtual ~Driver() = default;

    // Geometry.
    virtual Size screen_size() const = 0;
    virtual FontMetrics font_metrics(Font font) const = 0;
    virtual FrameMetrics frame_metrics() const = 0;

    // Window-manager facts, for displays that have one (others ignore them).
    virtual void set_title(std::string_view /*utf8*/) {}
    virtual void set_icon(const Image& /*icon*/) {}

    // Drawing. Everything is clipped to the screen and to `clip`; nothing needs to be visible
    // before present().
    virtual void fill(const Rect& rect, Color color) = 0;
    // Draws glyphs from (x, y), the top left corner of the first character cell, each on an
    // opaque background.
    virtual void text(int x, int y, Font font, const Ink& ink, std::u32string_view glyphs,
                      const Rect& clip) = 0;
    // Moves the pixels of `src` by (dx, dy); the parts of the destination outside `clip` stay.
    // What the move uncovers keeps its old pixels: the caller repaints it.
    virtual void copy(const Rect& src, int dx, int dy, const Rect& clip) = 0;
    // Draws `image` scaled into `dst`.
    virtual void image(const Rect& dst, const Image& image, const Rect& clip) = 0;
    // How wide `glyphs` are in `font`, in pixels.
    virtual int text_width(Font font, std::u32string_view glyphs) const = 0;

    // Window parts and controls. USER works out where each part lies, once; each display
    // draws it its own way (bevels in pixels on X11, glyphs on a character display).
    // A raised (or, while held, pressed) button face: a scroll bar's arrow button.
    virtual void button(const Rect& rect, bool pressed, const Rect& clip) = 0;
    // A solid arrow centred in `rect`, drawn over a button face.
    virtual void arrow(const Rect& rect, Direction direction, const Rect& clip) = 0;
    // A scroll bar's trough, and its thumb: a raised button of its own.
    virtual void trough(const Rect& rect, const Rect& clip) = 0;
    virtual void thumb(const Rect& rect, const Rect& clip) = 0;
    // A push button's face and outline; USER draws the label into `button.label` after it.
    virtual void push_button(const PushButton& button, const Rect& clip) = 0;
    // A frame inside `rect`, `thickness` pixels on each side: a line when it is no wider than
    // the frame metrics' line, else a dialog's thick frame.
    virtual void frame(const Rect& rect, int thickness, const Rect& clip) = 0;
    // A straight line filling `rect` (wider than high: across; else down).
    virtual void line(const Rect& rect, Color color, const Rect& clip) = 0;
    // Marks the control whose text lies in `rect` as the one with the focus.
    virtual void focus_rect(const Rect& rect, const Rect& clip) = 0;
    // An overlapped window's frame. By default each is made of the calls above: a caption
    // button is a button face with its arrows (down to minimize, up to maximize, both to
    // restore); the system-menu box a grey face with a bar across it; the sizing border a
    // thick frame.
    virtual void caption_button(const Rect& rect, CaptionButton which, bool pressed,
                                const Rect& clip);
    virtual void system_box(const Rect& rect, const Rect& clip);
    // A band `thickness` wide inside `rect`; `corner` is how far from each corner along the
    // band its corner parts reach (the display may mark where they end).
    virtual void sizing_border(const Rect& rect, int thickness, int corner, const Rect& clip);

    // Shows everything drawn so far: one composed update.
    virtual void present() = 0;

    // Input. Waits at most `timeout` for the next event (forever when it is nullopt);
    // nullopt when the time ran out.
    virtual std::optional<Event> next_event(std::optional<std::chrono::milliseconds> timeout) = 0;
    // Looks at the input without waiting, for a caller in the middle of long work (the first
    // paint's scan of a large file): true when the user or the system has asked the program to
    // close. The request stays queued for next_event.
    virtual bool close_requested() { return false; }

    // Window management (see WindowAbilities). By default the display can do none of it, and
    // every call below is ignored; a display that can answers each by itself or through its
    // host, and reports what came of it as ResizeEvent and WindowStateEvent.
    virtual WindowAbilities window_abilities() const { return {}; }
    // The window's state as the display opened it: a display that is a whole screen of its
    // own (a terminal) is a maximized window; later changes come as WindowStateEvent.
    virtual WindowState window_state() const { return WindowState::Normal; }
    // Minimize, maximize or restore.
    virtual void set_window_state(WindowState /*state*/) {}
    // The left button went down on the caption, at (x, y) of the screen, and is still held:
    // the host moves the window with the pointer until it is let go. USER asks only once the
    // pointer has gone a few pixels with the button held, so that a click or a double-click on
    // the caption stays one.
    virtual void begin_move(int /*x*/, int /*y*/) {}
    // The same on the sizing border's part `edge`: the host sizes the window from it.
    virtual void begin_size(Edge /*edge*/, int /*x*/, int /*y*/) {}
    // One step of a keyboard Move: the window moves by (dx, dy) pixels.
    virtual void move_window(int /*dx*/, int /*dy*/) {}
    // One step of a keyboard Size: the side or sides of `edge` move by (dx, dy) pixels
    // (a side moves only along its own axis).
    virtual void size_window(Edge /*edge*/, int /*dx*/, int /*dy*/) {}
    virtual void set_cursor(Cursor /*cursor*/) {}
};

}  // namespace kelx::display
